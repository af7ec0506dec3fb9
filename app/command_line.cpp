// The program's command line and the folder its catalog lives in.
#include "app/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifndef CANTABOX_VERSION
// Turns the program's arguments into a StartOptions and then makes the chosen catalog folder the
// current directory. ReadCommandLine touches no files: help, version and usage errors come back as
// an exit code with the text to print, and otherwise the exit code stays unset. EnterCatalogFolder
// acts on the folder choice afterwards, and has to run before the catalog is opened by its bare
// name. Its failures are returned as a problem text, not printed.
#define CANTABOX_VERSION "0"
#endif

namespace cantabox {

const char* const kProgramHelp =
    "usage: cantabox [--desktop | --folder DIR]\n"
    "       cantabox --help | --version\n"
    "\n"
    "Cantabox keeps the catalog of a music collection: browse it in four orders, add, change\n"
    "and delete songs in a form, print four lists of it through a preview.\n"
    "\n"
    "The catalog is the file CANTABOX.TPS, created empty when missing, in the current folder.\n"
    "  --desktop      work in the user's data folder instead, $XDG_DATA_HOME/cantabox (else\n"
    "                 ~/.local/share/cantabox), created when missing; the desktop entry starts\n"
    "                 the program so\n"
    "  --folder DIR   work in DIR, which must exist\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "Window positions are kept in $XDG_CONFIG_HOME/cantabox/CANTAB95.INI (else\n"
    "~/.config/cantabox/CANTAB95.INI); reports printed without a printer become PDF files in\n"
    "the documents folder. tpstool checks, repairs, exports and imports a catalog on the\n"
    "command line. The window system's own options (-style NAME, -platform NAME, ...) are\n"
    "passed to it.\n"
    "\n"
    "exit codes: 0 done, 1 no display or the folder cannot be used, 2 usage\n";

std::string VersionText() {
    return std::string("cantabox (Cantabox 95) ") + CANTABOX_VERSION + "\n";
}

namespace {

// Gives the result for a bad command line: exit code 2 and the message for standard error, with
// the folder choice left at its default.
StartOptions Usage(const std::string& message) {
    StartOptions out;
    out.exitCode = 2;
    out.error = "cantabox: " + message + "\nTry 'cantabox --help'.\n";
    return out;
}

// stat follows symbolic links, so a link to a folder counts as one. A path that cannot be examined
// counts as none.
bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p, mode 0700 for what it makes (the user's own data).
bool MakeFolders(const std::string& path, std::string& problem) {
    // Tries each prefix that ends before a slash, then the whole path: "/home/u/.local" gives
    // "/home", "/home/u" and "/home/u/.local". Starting at 1 keeps the leading slash from giving
    // an empty prefix.
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (IsDirectory(part)) continue;
        // Another process may make the folder between the test and mkdir, so EEXIST is fine if a
        // folder is there now. A plain file of that name still fails.
        if (::mkdir(part.c_str(), 0700) != 0 && !(errno == EEXIST && IsDirectory(part))) {
            problem = part + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace

// Reads from left to right and stops at the first help, version or error. "--folder x --help"
// therefore shows the help, while "--bad --help" is a usage error.
StartOptions ReadCommandLine(const std::vector<std::string>& args) {
    StartOptions out;
    bool chosen = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A copy, since an option written with "=" is cut down to its name below.
        std::string a = args[i];
        if (a == "--help" || a == "-h") {
            StartOptions help;
            help.exitCode = 0;
            help.output = kProgramHelp;
            return help;
        }
        if (a == "--version") {
            StartOptions version;
            version.exitCode = 0;
            version.output = VersionText();
            return version;
        }
        if (a.rfind("--", 0) != 0) {
            // The window system's options (one dash), with the value of those that take one.
            if (a.size() > 1 && a[0] == '-') {
                static const char* const kValued[] = {
                    "-style",           "-platform",      "-display",   "-geometry",
                    "-qwindowgeometry", "-platformtheme", "-stylesheet"};
                // Steps over the option's value, which would otherwise be refused as an unexpected
                // argument. With "-style=NAME" nothing matches and nothing more is skipped.
                for (const char* v : kValued)
                    if (a == v) ++i;
                continue;
            }
            return Usage("unexpected argument " + a);
        }
        std::string value;
        bool hasValue = false;
        // Splits at the first "=", so "--folder=/a=b" gives the value "/a=b".
        if (const auto eq = a.find('='); eq != std::string::npos) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
            hasValue = true;
        }
        if (a == "--desktop") {
            if (hasValue) return Usage("--desktop takes no value");
            // One flag serves both options, so repeating either is refused as well as mixing them.
            if (chosen) return Usage("give one of --desktop and --folder, once");
            out.folder = StartOptions::Folder::kUserData;
            chosen = true;
        } else if (a == "--folder") {
            if (!hasValue) {
                if (i + 1 >= args.size()) return Usage("--folder needs a value");
                // Takes the next argument whatever it looks like and moves past it: "--folder
                // --desktop" names a folder called "--desktop".
                value = args[++i];
            }
            // Catches both "--folder=" and an empty next argument.
            if (value.empty()) return Usage("--folder needs a value");
            if (chosen) return Usage("give one of --desktop and --folder, once");
            out.folder = StartOptions::Folder::kNamed;
            out.named = value;
            chosen = true;
        } else {
            return Usage("unknown option " + a);
        }
    }
    return out;
}

std::string UserDataFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative or empty value is passed over as if unset, and HOME is tried next.
    if (data != nullptr && data[0] == '/') return std::string(data) + "/cantabox";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share/cantabox";
    return {};
}

// Leaves the current directory unchanged when it fails, though some of the user's data folders may
// have been made by then.
bool EnterCatalogFolder(const StartOptions& options, std::string& problem) {
    std::string folder;
    switch (options.folder) {
        case StartOptions::Folder::kCurrent:
            return true;
        case StartOptions::Folder::kUserData:
            folder = UserDataFolder();
            if (folder.empty()) {
                problem = "no data folder: neither XDG_DATA_HOME nor HOME names one";
                return false;
            }
            if (!MakeFolders(folder, problem)) return false;
            break;
        case StartOptions::Folder::kNamed:
            folder = options.named;
            // Tested before chdir so that a missing path and a path that is no folder get their
            // own messages.
            if (struct stat st{}; ::stat(folder.c_str(), &st) != 0) {
                problem = folder + ": " + std::strerror(errno);
                return false;
            } else if (!S_ISDIR(st.st_mode)) {
                problem = folder + ": not a folder";
                return false;
            }
            break;
    }
    // Can still fail for an existing folder, for instance when the user has no search permission
    // on it.
    if (::chdir(folder.c_str()) != 0) {
        problem = folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace cantabox
