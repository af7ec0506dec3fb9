// tpstool: looks inside TPS files, checks that they are sound, and moves songs in and out of
// the catalog. The program's entry: the command's dispatch and the program's --help.
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/run_token.h"
#include "tools/tpstool/commands.h"
#include "tools/tpstool/owner.h"
#include "tools/tpstool/tool.h"

namespace {

// Picks the command named by the first argument from a table, runs it with the arguments after it,
// and returns its result as the exit code. A request for help is answered before the table is
// searched. Results of commands and of the help pass through WithOutputChecked, which can replace
// them when standard output failed; the two usage errors write to standard error and return
// directly.
const char* const kProgramHelp =
    "usage: tpstool COMMAND [ARGUMENTS]\n"
    "\n"
    "Looks inside TPS files, checks that they are sound, and moves songs in and out of the\n"
    "catalog. Tables without a compiled declaration are read through a declaration made from\n"
    "their stored definition.\n"
    "\n"
    "commands\n"
    "  info FILE                      header, sections, pages, compression, tables, keys, memos\n"
    "  check FILE                     verify pages and tree, records, keys, counts and memos\n"
    "  export FILE [--table NAME] [--order KEY] [--format csv|json] [--snapshot]\n"
    "                                 the records to standard output\n"
    "  import FILE --csv SOURCE | --json SOURCE\n"
    "                                 add songs to the catalog in one transaction\n"
    "  build FILE [--table NAME]      build the keys\n"
    "  pack FILE [--table NAME]       build the keys and cut the file to its used length\n"
    "\n"
    "'tpstool COMMAND --help' describes a command. A FILE without extension gets \".TPS\".\n"
    "\n"
    "exit codes\n"
    "  0  done (check: the file is sound)\n"
    "  1  problems found (check: one line each; import: the refused rows, nothing imported;\n"
    "     build, pack: a key that allows no duplicates meets two records with one value)\n"
    "  2  usage: an unknown command or option, a missing argument\n"
    "  3  file error: the file or source cannot be opened, read or written, or the file is\n"
    "     damaged (nothing is written to it; tpstool check tells where); the message gives\n"
    "     the engine's error text and code, e.g. \"File Not Found (2)\"\n"
    "\n"
    "import, build and pack check the whole file as check does before they write.\n"
    "\n"
    "encrypted files (every command takes these)\n";

// Ties a command's name to the function that runs it. The function gets the arguments after the
// name and returns the exit code.
struct Command {
    const char* name;
    int (*run)(const tpstool::CommandArguments&);
};

// A new command needs a row here to be reachable and its own lines in kProgramHelp, which is not
// made from this table.
const Command kCommands[] = {
    {"info", tpstool::InfoCommand},     {"check", tpstool::CheckCommand},
    {"export", tpstool::ExportCommand}, {"import", tpstool::ImportCommand},
    {"build", tpstool::BuildCommand},   {"pack", tpstool::PackCommand},
};

// Every command's standard output must reach its file: one that cannot be written (a full
// disk, a closed pipe) turns the command's result into a file error.
int WithOutputChecked(int result) {
    // The flush comes first because buffered text may fail only when it is written out; ferror
    // also catches a write that failed earlier.
    const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    // A file error is passed on as it is, without a second message. Other results are replaced,
    // even kExitProblems, since its findings may not have reached the reader.
    if (!failed || result == tpstool::kExitFileError) return result;
    return tpstool::FileError("standard output", "cannot be written");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kProgramHelp, stderr);
        return tpstool::kExitUsage;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        std::fputs(kProgramHelp, stdout);
        std::fputs(tpstool::kOwnerHelp, stdout);
        return WithOutputChecked(tpstool::kExitDone);
    }
    tpstool::InstallFatalReport();
    // The tool runs the engine on this one thread, which holds the run token as a procedure
    // thread of the program does; the token goes with the process.
    rt::AcquireRunToken();
    const tpstool::CommandArguments args(argv + 2, argv + argc);
    for (const Command& c : kCommands)
        if (name == c.name) return WithOutputChecked(c.run(args));
    std::fprintf(stderr, "tpstool: unknown command %s\nTry 'tpstool --help'.\n", name.c_str());
    return tpstool::kExitUsage;
}
