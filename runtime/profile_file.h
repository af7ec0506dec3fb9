// Profile (INI) files: read and write one entry of a file. A file named without a path lives in
// the Windows directory, which here is the user's configuration folder for the program.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace rt {

// "$XDG_CONFIG_HOME/cantabox" (an absolute XDG_CONFIG_HOME only), else "$HOME/.config/cantabox";
// created when missing.
std::string WindowsDirectory();

// The path of a profile file: a name with "/" or "\" in it is a path of its own ("\" read as
// "/"), a name without one lives in the Windows directory.
std::string ProfilePath(std::string_view file);

// The entry's value, or `default_value` when the file, the section or the entry is missing, or
// the file cannot be read. Names compare without regard to case.
std::string ReadProfileEntry(std::string_view section, std::string_view entry,
                             std::string_view default_value, std::string_view file);

// Sets the entry (see SetProfileEntry), creating the file when missing; every other line stays.
// The new text goes to a temporary file beside the old one, which is then renamed over it, so
// the file is always either the old one or the new one. False, and the file unchanged, for an
// invalid section, entry or value, or when the file cannot be written.
bool WriteProfileEntry(std::string_view section, std::string_view entry, std::string_view value,
                       std::string_view file);

// For tests: called after the temporary file is written and before the rename; when it answers
// true the write stops there as a crash would (the temporary file stays, the rename is not
// done) and WriteProfileEntry answers false. An empty function removes it.
void SetProfileWriteInterruption(std::function<bool()> interruption);

}  // namespace rt
