// tpstool pack: builds the keys of a table through the engine's PACK and cuts the file to the
// length its header records.
#include <cstdio>

#include "tools/tpstool/commands.h"
#include "tools/tpstool/maintenance.h"

namespace tpstool {

const char* const kPackHelp =
    "usage: tpstool pack FILE [--table NAME] [--oem]\n"
    "\n"
    "Builds every ordinary key of the table, as build does, and cuts the file to the length\n"
    "its header records, through the engine's PACK; without --table every table of the file.\n"
    "The file must not be open for writing by another program meanwhile.\n"
    "\n"
    "Nothing is written unless the whole file passes the check of tpstool check first (run on\n"
    "a copy taken in a moment, so that other programs need not wait for it); a damaged file\n"
    "is refused with exit 3, and tpstool check tells where. A file without tables has\n"
    "nothing to pack (exit 3).\n"
    "\n"
    "  --table NAME   only this table\n"
    "  --oem          the text of tables other than the catalog is stored in the OEM\n"
    "                 character set\n";

int PackCommand(const CommandArguments& args) {
    return RunMaintenance(Maintenance::kPack, args);
}

}  // namespace tpstool
