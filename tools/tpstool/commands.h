// The commands of tpstool, one function each: the arguments after the command's name in, the
// exit code out.
#pragma once

#include <string>
#include <vector>

namespace tpstool {

using CommandArguments = std::vector<std::string>;

int InfoCommand(const CommandArguments& args);
int CheckCommand(const CommandArguments& args);
int ExportCommand(const CommandArguments& args);
int ImportCommand(const CommandArguments& args);
int BuildCommand(const CommandArguments& args);
int PackCommand(const CommandArguments& args);

// The text of --help for each command and for the program.
extern const char* const kInfoHelp;
extern const char* const kCheckHelp;
extern const char* const kExportHelp;
extern const char* const kImportHelp;
extern const char* const kBuildHelp;
extern const char* const kPackHelp;

}  // namespace tpstool
