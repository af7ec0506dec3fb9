// The program's command line: --help and --version answer on standard output; --desktop (the
// desktop entry's start) and --folder DIR choose the folder of the catalog, which is otherwise
// the current one. Options with one dash are the window system's and are left to it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cantabox {

struct StartOptions {
    enum class Folder { kCurrent, kUserData, kNamed };
    Folder folder = Folder::kCurrent;
    std::string named;            // for kNamed
    std::optional<int> exitCode;  // set: the program ends at once with this code
    std::string output, error;    // what to print on standard output and standard error
};

// Reads the arguments after the program's name.
StartOptions ReadCommandLine(const std::vector<std::string>& args);

// The user's data folder of Cantabox: $XDG_DATA_HOME/cantabox when that is an absolute path,
// else $HOME/.local/share/cantabox. Empty when neither can be had.
std::string UserDataFolder();

// Makes the folder that the options choose the current directory, creating the user's data
// folder (and its parents) when missing; a named folder must exist. False with `problem`.
bool EnterCatalogFolder(const StartOptions& options, std::string& problem);

// The texts of --help and --version.
extern const char* const kProgramHelp;
std::string VersionText();

}  // namespace cantabox
