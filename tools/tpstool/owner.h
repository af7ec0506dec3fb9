// The owner text of an encrypted file, for every command: asked for on the terminal without
// echo (--owner) or read from a file (--owner-file FILE), never taken from the command line,
// where every user of the machine could read it in the process list.
#pragma once

#include <string>

#include "tools/tpstool/tool.h"

namespace tpstool {

// The owner text the files of this run are opened with; empty for files without one.
const std::string& OwnerText();

// Takes the owner text that --owner or --owner-file asks for. Answers -1 when the command may go
// on (also when neither is given), else the exit code to end with: a usage error for both options
// at once, no terminal to ask on or an unusable text, a file error for a file that cannot be read.
int TakeOwnerText(const Arguments& a, const std::string& command);

// The options' lines for --help.
extern const char* const kOwnerHelp;

// Prints a command's --help and the owner options, which every command takes.
void PrintCommandHelp(const char* help);

}  // namespace tpstool
