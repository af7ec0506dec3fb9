// What build and pack share: choosing the tables, declaring each, and one engine operation on
// the closed declaration, which opens the file for the duration.
#pragma once

#include "tools/tpstool/commands.h"

namespace tpstool {

enum class Maintenance { kBuild, kPack };

int RunMaintenance(Maintenance which, const CommandArguments& args);

}  // namespace tpstool
