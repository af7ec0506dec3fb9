// BUILD and PACK of one or every table of a file through the engine entry.
#include "tools/tpstool/maintenance.h"

#include <cstdio>

#include "runtime/error_state.h"
#include "tools/tpstool/owner.h"
#include "tools/tpstool/tool.h"
#include "tools/tpstool/write_check.h"
#include "tps/base/errors.h"
#include "tps/entry/driver_entry.h"
#include "tps/entry/operation_table.h"

namespace tpstool {

int RunMaintenance(Maintenance which, const CommandArguments& args) {
    const char* const command = which == Maintenance::kBuild ? "build" : "pack";
    Arguments a;
    std::string error;
    if (!ParseArguments(args, {"table"}, {"oem"}, a, error)) return UsageError(command, error);
    if (a.help) {
        PrintCommandHelp(which == Maintenance::kBuild ? kBuildHelp : kPackHelp);
        return kExitDone;
    }
    if (a.positional.size() != 1) return UsageError(command, "name one FILE");
    if (const int e = TakeOwnerText(a, command); e >= 0) return e;

    std::string path, problem;
    if (!ResolveTarget(a.positional[0], path, problem)) return FileError(path, problem);

    // Never written to while damaged: the whole check first (of the whole file, which the
    // engine's BUILD and PACK walk and change).
    if (!SoundBeforeWriting(path, a.flags.count("oem") != 0, problem))
        return FileError(
            path, problem + "; nothing " + (which == Maintenance::kBuild ? "built" : "packed"));

    std::vector<TableName> chosen;
    {
        ReadOnlyFile opened;
        if (int e = opened.Open(path); e != 0) return FileError(path, OpenErrorText(e, path));
        if (opened.unwritten())
            return FileError(
                path, std::string("nothing to ") + command + ": " + UnwrittenHeaderText(path));
        const std::vector<TableName> tables = ListTables(opened.file());
        if (a.values.count("table")) {
            TableName t;
            if (!ChooseTable(tables, a.values["table"], t, error))
                return UsageError(command, path + ": " + error);
            chosen.push_back(t);
        } else {
            for (const TableName& t : tables)
                if (t.readable) chosen.push_back(t);
            if (chosen.empty())
                return FileError(
                    path, std::string("nothing to ") + command + ": the file holds no table");
        }
    }

    int result = kExitDone;
    for (const TableName& t : chosen) {
        DeclaredTable table;
        std::string declareProblem;
        {
            ReadOnlyFile opened;
            if (int e = opened.Open(path); e != 0) return FileError(path, OpenErrorText(e, path));
            if (table.Declare(opened.file(), t, path, a.flags.count("oem") != 0, declareProblem) !=
                0)
                return FileError(path, "table " + t.name + ": " + declareProblem);
        }
        const std::uint32_t code =
            which == Maintenance::kBuild ? tps::op::kBuildFile : tps::op::kPack;
        tps::DriverEntry(code, table.file(), nullptr);
        const int e = rt::ErrorCode();
        if (e == tps::kCreatesDuplicateKey) {
            std::fprintf(stderr, "tpstool: %s: table %s: %s\n", path.c_str(), t.name.c_str(),
                         ErrorStateText().c_str());
            result = kExitProblems;
        } else if (e != 0) {
            return FileError(path, "table " + t.name + ": " + ErrorStateText());
        } else {
            std::printf("%s: table %s: %s\n", path.c_str(), t.name.c_str(),
                        which == Maintenance::kBuild ? "keys built" : "keys built, file packed");
        }
    }
    return result;
}

}  // namespace tpstool
