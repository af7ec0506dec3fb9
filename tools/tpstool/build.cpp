// tpstool build: rebuilds every ordinary key of a table (or of every table of the file) through
// the engine's BUILD, which opens the file for itself, others may read meanwhile.
#include <cstdio>

#include "tools/tpstool/commands.h"
#include "tools/tpstool/maintenance.h"

namespace tpstool {

const char* const kBuildHelp =
    "usage: tpstool build FILE [--table NAME] [--oem]\n"
    "\n"
    "Builds every ordinary key of the table from its records (for each key from its build\n"
    "mark on), through the engine's BUILD; without --table every table of the file. The file\n"
    "must not be open for writing by another program meanwhile. Answers 1 when a key that\n"
    "allows no duplicates finds two records with one value (the second is left out and the\n"
    "build mark stays on it).\n"
    "\n"
    "Nothing is written unless the whole file passes the check of tpstool check first (run on\n"
    "a copy taken in a moment, so that other programs need not wait for it); a damaged file\n"
    "is refused with exit 3, and tpstool check tells where. A file without tables has\n"
    "nothing to build (exit 3).\n"
    "\n"
    "  --table NAME   only this table\n"
    "  --oem          the text of tables other than the catalog is stored in the OEM\n"
    "                 character set\n";

int BuildCommand(const CommandArguments& args) {
    return RunMaintenance(Maintenance::kBuild, args);
}

}  // namespace tpstool
