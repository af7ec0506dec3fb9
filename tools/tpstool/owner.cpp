// The owner text: from the terminal without echo or from a file, checked before any file opens.
#include "tools/tpstool/owner.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace tpstool {

const char* const kOwnerHelp =
    "  --owner          the file is encrypted: ask for its owner text on the terminal (not\n"
    "                   shown as it is typed)\n"
    "  --owner-file F   the file is encrypted: its owner text is the first line of file F\n"
    "                   (keep F readable only by you). The owner text is never given on the\n"
    "                   command line, where the process list shows it to everyone.\n";

namespace {

std::string& Owner() {
    static std::string text;
    return text;
}

// The terminal's settings while echo is off, to put back when a signal ends the prompt.
int gTerminal = -1;
termios gSaved{};

void RestoreAndRaise(int signal) {
    ::tcsetattr(gTerminal, TCSAFLUSH, &gSaved);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// A text of one line without a zero byte: the engine ends an owner text at its first zero, and
// a second line in an owner file is more likely a wrong file than part of the secret.
bool UsableText(std::string& text, std::string& problem) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty()) {
        problem = "the owner text is empty";
        return false;
    }
    if (text.find('\0') != std::string::npos || text.find('\n') != std::string::npos) {
        problem = "the owner text must be one line without zero bytes";
        return false;
    }
    return true;
}

// Reads a line from the controlling terminal with echo off. False with `problem` when there
// is no terminal or it cannot be read.
bool AskOnTerminal(std::string& text, std::string& problem) {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        problem = "no terminal to ask for the owner text on; name a file with --owner-file";
        return false;
    }
    termios settings{};
    const bool terminal = ::tcgetattr(fd, &settings) == 0;
    if (terminal) {
        gTerminal = fd;
        gSaved = settings;
        std::signal(SIGINT, RestoreAndRaise);
        std::signal(SIGTERM, RestoreAndRaise);
        std::signal(SIGQUIT, RestoreAndRaise);
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        settings.c_lflag |= ECHONL;
        ::tcsetattr(fd, TCSAFLUSH, &settings);
    }
    static const char kPrompt[] = "Owner text: ";
    bool ok = ::write(fd, kPrompt, sizeof kPrompt - 1) >= 0;
    text.clear();
    for (char c = 0; ok;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        text.push_back(c);
    }
    if (terminal) {
        ::tcsetattr(fd, TCSAFLUSH, &gSaved);
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGQUIT, SIG_DFL);
        gTerminal = -1;
    }
    ::close(fd);
    if (!ok) problem = "the terminal cannot be written";
    return ok;
}

bool ReadOwnerFile(const std::string& path, std::string& text, std::string& problem) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        problem = std::strerror(errno);
        return false;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            problem = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > 65536) {
            problem = "too large for an owner file";
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

}  // namespace

void PrintCommandHelp(const char* help) {
    std::fputs(help, stdout);
    std::fputs("\nencrypted files\n", stdout);
    std::fputs(kOwnerHelp, stdout);
}

const std::string& OwnerText() {
    return Owner();
}

int TakeOwnerText(const Arguments& a, const std::string& command) {
    const bool ask = a.flags.count("owner") != 0;
    const auto file = a.values.find("owner-file");
    if (ask && file != a.values.end())
        return UsageError(command, "give either --owner or --owner-file");
    if (!ask && file == a.values.end()) return -1;
    std::string text, problem;
    if (ask) {
        if (!AskOnTerminal(text, problem)) return UsageError(command, problem);
        if (!UsableText(text, problem)) return UsageError(command, problem);
    } else {
        if (!ReadOwnerFile(file->second, text, problem)) return FileError(file->second, problem);
        if (!UsableText(text, problem)) return FileError(file->second, problem);
    }
    Owner() = std::move(text);
    return -1;
}

}  // namespace tpstool
