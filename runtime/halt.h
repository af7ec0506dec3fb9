// Ending the program with a message: the message in a box (when there is one), then the exit
// procedures and exit code 1.
#pragma once

#include <string_view>

namespace rt {

// Exit code of a program ended with a message.
inline constexpr int kHaltExitCode = 1;

// Shows `message` in a message box with an OK button when it is not empty, waits until the user
// has closed it, then ends the program through the exit procedures with exit code 1.
[[noreturn]] void HaltProgram(std::string_view message);

}  // namespace rt
