// What a tpstool user meets: read-only file systems, the engine's errors in words, unreadable
// sources, full disks, damaged files and odd targets, usage, help, file errors and progress.
#include <gtest/gtest.h>

#include "tests/support/tpstool_fixture.h"

namespace tpstool_fixture {
namespace {

// A catalog on a read-only file system: the engine's Access Denied comes with the reason. The
// program runs in a mount namespace of its own where the test's directory is bound read-only.
TEST_F(TpsToolTest, ReadOnlyFileSystemIsNamed) {
    MakeCatalog("CAT", 5, 12);
    WriteText(Path("one.csv"), "artist,title\nADDA,Wenderlo\n");
    const std::vector<std::uint8_t> before = ReadRaw(Path("CAT.TPS"));
    TempDir outputs;
    struct Case {
        std::vector<std::string> args;
        std::string firstLine;
    };
    const std::string cat = Path("CAT.TPS");
    const Case cases[] = {
        {{"import", "CAT", "--csv", "one.csv"},
         "tpstool: " + cat + ": Access Denied (5): the file system is read-only"},
        {{"build", "CAT"},
         "tpstool: " + cat + ": table UNNAMED: Access Denied (5): the file system is read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const std::string errPath = outputs.file("err");
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int null = ::open("/dev/null", O_RDWR);
            if (err < 0 || null < 0) ::_exit(121);
            if (::unshare(CLONE_NEWNS) != 0) ::_exit(99);
            const std::string dir = dir_.path();
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
                    0)
                ::_exit(99);
            if (::chdir(dir.c_str()) != 0) ::_exit(120);
            ::setenv("TMPDIR", outputs.path().c_str(), 1);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(err, 2);
            ExecTool(c.args);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 99) GTEST_SKIP() << "no read-only mount can be made here";
        EXPECT_EQ(WEXITSTATUS(status), 3);
        const std::vector<std::string> lines = Outcome::Lines(ReadText(errPath));
        EXPECT_EQ(lines.empty() ? std::string() : lines.front(), c.firstLine) << ReadText(errPath);
        EXPECT_EQ(ReadRaw(cat), before);
    }
}

// The system's errors that reach the engine without a text of their own get plain words; the
// engine's texts stay; the code follows either.
TEST(ErrorWordsTest, EveryCodeReadsInWordsWithItsNumber) {
    struct Case {
        int code;
        std::string text;
    };
    const Case cases[] = {
        {112,
         "no room to write: the disk is full, the disk quota is used up or the file has reached "
         "the largest size allowed (112)"},
        {31, "the system failed to read or write the file (an input/output error) (31)"},
        {206, "the file name is too long (206)"},
        {2, "File Not Found (2)"},
        {5, "Access Denied (5)"},
        {36, "Invalid Data File (36)"},
        {1234, "Unknown Error Posted : 1234 (1234)"},
    };
    for (const Case& c : cases) EXPECT_EQ(tpstool::EngineErrorText(c.code), c.text) << c.code;
}

// ---- What a user meets: unreadable sources, full disks, damaged files, odd targets ---------

// One run of the program on a fresh copy of a small catalog CAT.TPS: its exit code, the first
// line of its standard error (or of its standard output when the error is to be empty), and,
// where nothing was to be written, CAT.TPS byte for byte as it was before the run.
struct UserCase {
    UserCase(std::string caseName, std::vector<std::string> caseArgs, int exitCode,
             std::string expectedLine)
        : name(std::move(caseName)),
          args(std::move(caseArgs)),
          exit(exitCode),
          firstLine(std::move(expectedLine)) {}
    UserCase& Arrange(std::function<void()> f) {
        arrange = std::move(f);
        return *this;
    }
    // Only the start of the first line is known (a count that depends on the damage).
    UserCase& FirstLinePrefix() {
        prefixOnly = true;
        return *this;
    }
    UserCase& OnOutput() {
        onOutput = true;
        return *this;
    }
    UserCase& MayChange() {
        catalogUnchanged = false;
        return *this;
    }
    UserCase& Input(std::string path) {
        setup.inputPath = std::move(path);
        return *this;
    }
    UserCase& OutputTo(std::string path) {
        setup.outputPath = std::move(path);
        return *this;
    }
    UserCase& FileSizeLimit(long bytes) {
        setup.fileSizeLimit = bytes;
        return *this;
    }
    UserCase& NotMade(std::string path) {
        notMade = std::move(path);
        return *this;
    }
    // The file size limit at the catalog's size before the run: it may not grow.
    UserCase& NoGrowth() {
        noGrowth = true;
        return *this;
    }
    // Another file that must keep every byte.
    UserCase& Keeps(std::string path) {
        kept.push_back(std::move(path));
        return *this;
    }
    UserCase& LastLine(std::string line) {
        lastLine = std::move(line);
        return *this;
    }

    std::string name;
    std::vector<std::string> args;
    int exit;
    std::string firstLine;          // of standard error; of standard output when `onOutput`
    std::function<void()> arrange;  // makes what the case needs beside the catalog
    bool onOutput = false;
    bool catalogUnchanged = true;
    RunSetup setup;
    std::string notMade;   // a path that must not exist afterwards
    std::string lastLine;  // when not empty: the last line of the same stream
    bool noGrowth = false;
    bool prefixOnly = false;
    std::vector<std::string> kept;
};

class UserCaseTest : public TpsToolTest {
  protected:
    void Run(const std::vector<UserCase>& cases) {
        if (::access(Path("CAT.TPS").c_str(), F_OK) != 0) MakeCatalog("CAT", 20, 31);
        const std::vector<std::uint8_t> base = ReadRaw(Path("CAT.TPS"));
        for (const UserCase& c : cases) {
            SCOPED_TRACE(c.name);
            WriteRaw(Path("CAT.TPS"), base);
            if (c.arrange) c.arrange();
            const std::vector<std::uint8_t> before = ReadRaw(Path("CAT.TPS"));
            std::vector<std::vector<std::uint8_t>> keptBefore;
            for (const std::string& p : c.kept) keptBefore.push_back(ReadRaw(p));
            RunSetup setup = c.setup;
            if (c.noGrowth) setup.fileSizeLimit = static_cast<long>(before.size());
            const Outcome r = Tool(dir_.path(), c.args, setup);
            EXPECT_EQ(r.exit, c.exit) << r.out << r.err;
            const std::vector<std::string> lines = c.onOutput ? r.outLines() : r.errLines();
            const std::string first = lines.empty() ? std::string() : lines.front();
            EXPECT_EQ(c.prefixOnly ? first.substr(0, c.firstLine.size()) : first, c.firstLine)
                << r.out << r.err;
            if (!c.lastLine.empty()) {
                EXPECT_EQ(lines.empty() ? std::string() : lines.back(), c.lastLine) << r.err;
            }
            if (c.catalogUnchanged) {
                EXPECT_TRUE(ReadRaw(Path("CAT.TPS")) == before) << "the catalog changed";
            }
            EXPECT_EQ(::rmdir(Path(".tmp").c_str()), 0) << "a snapshot was left behind";
            for (std::size_t i = 0; i < c.kept.size(); ++i) {
                EXPECT_TRUE(ReadRaw(c.kept[i]) == keptBefore[i]) << c.kept[i] << " changed";
            }
            if (!c.notMade.empty()) {
                EXPECT_NE(::access(c.notMade.c_str(), F_OK), 0) << c.notMade << " was made";
            }
        }
    }
};

TEST_F(UserCaseTest, EachEndsWithItsExitCodeAndMessage) {
    ::mkdir(Path("dir").c_str(), 0755);
    const std::string csv = std::string("artist,title\n") + "ADDA,Wenderlo\n";
    WriteText(Path("one.csv"), csv);
    WriteText(Path("many.csv"), SongsCsv(MakeSongs(400, 5), {0, 1, 2, 3, 4, 5, 6}));
    MakeCatalog("CAT", 20, 31);
    const std::string cat = Path("CAT.TPS");
    const std::size_t catSize = ReadRaw(cat).size();
    auto wipeHeader = [&] {
        std::vector<std::uint8_t> bytes = ReadRaw(cat);
        std::fill(bytes.begin(), bytes.begin() + 512, 0);
        WriteRaw(cat, bytes);
    };
    const std::string wiped = "tpstool: " + cat +
                              ": Invalid Data File (36): its header is uninitialised (the first "
                              "512 bytes are zeros), yet " +
                              std::to_string(catSize - 512) +
                              " bytes follow that no header describes";
    auto damagePage = [&] {
        std::vector<std::uint8_t> bytes = ReadRaw(cat);
        bytes[512 + 7] ^= 0x5A;  // the first page's uncompressed size
        WriteRaw(cat, bytes);
    };
    auto damageCount = [&] {
        ChangeFile(cat, [](tps::PhysicalFile& f, const tps::TableNumber& t) {
            const tps::StoredRecord key = tps::MakeStatisticsRecord(t, tps::kStatisticsOfData);
            const tps::TreePosition at = tps::tree::find(f, key.Key());
            ASSERT_TRUE(at);
            tps::StoredRecord changed = tps::CopyRecord(at.record());
            tps::SetStatisticsCounter(changed, 0, 21);
            Replace(f, std::move(changed));
        });
    };
    const std::string damaged = "tpstool: " + cat +
                                ": the file is damaged (1 problem); tpstool check " + cat +
                                " tells where";
    const std::string empty = Path("E.TPS"), zeros = Path("Z.TPS");
    WriteRaw(empty, {});
    WriteRaw(zeros, std::vector<std::uint8_t>(512, 0));
    // The header a new file's first commit writes before its pages: the empty file's.
    const std::string claimed = Path("C.TPS");
    {
        std::vector<std::uint8_t> header(512, 0);
        header[0x05] = 0x02;                 // block size 0x200
        header[0x07] = header[0x0B] = 0x02;  // committed end and shadow end 0x200
        const std::uint8_t signature[] = {0x74, 0x4F, 0x70, 0x53};
        std::copy(std::begin(signature), std::end(signature), header.begin() + 0x0E);
        WriteRaw(claimed, header);
    }
    const std::string emptyText = "the file is empty: it holds no header and no table yet";
    const std::string zerosText =
        "its header is uninitialised (512 bytes, all zeros): it holds no table yet";
    const std::string noRoom =
        "no room to write: the disk is full, the disk quota is used up or the file has reached "
        "the largest size allowed (112); nothing imported";
    const std::vector<UserCase> cases = {
        // Sources that cannot be read are file errors naming the source and the system's reason.
        UserCase("a directory as source", {"import", "CAT", "--csv", "dir"}, 3,
                 "tpstool: dir: Is a directory"),
        UserCase("a directory as source of a new catalog", {"import", "NEW", "--json", "dir"}, 3,
                 "tpstool: dir: Is a directory")
            .NotMade(Path("NEW.TPS")),
        UserCase("a source the system refuses to read",
                 {"import", "CAT", "--csv", "/proc/self/mem"}, 3,
                 "tpstool: /proc/self/mem: Input/output error"),
        UserCase("standard input from a directory", {"import", "CAT", "--csv", "-"}, 3,
                 "tpstool: standard input: Is a directory")
            .Input(Path("dir")),

        // A full disk (here the file size limit) in plain words, with the engine's code; the
        // catalog as it was, a new one not left behind.
        UserCase("no room to grow the catalog", {"import", "CAT", "--csv", "many.csv"}, 3,
                 "tpstool: " + Path("CAT.TPS") + ": " + noRoom)
            .NoGrowth(),
        UserCase("no room for a new catalog", {"import", "NEW", "--csv", "many.csv"}, 3,
                 "tpstool: " + Path("NEW.TPS") + ": " + noRoom)
            .FileSizeLimit(4096)
            .NotMade(Path("NEW.TPS")),

        // A header of zeros: with pages after it no command takes it for a TPS file (nor
        // writes to it); without anything after it the file is empty and said to be so, and
        // the commands that write leave it alone.
        UserCase("info of a wiped header", {"info", "CAT"}, 3, wiped).Arrange(wipeHeader),
        UserCase("info shows what it sees", {"info", "CAT"}, 3,
                 "file                  " + cat + ", " + std::to_string(catSize) + " bytes")
            .Arrange(wipeHeader)
            .OnOutput()
            .LastLine("header                its header is uninitialised (the first 512 bytes "
                      "are zeros), yet " +
                      std::to_string(catSize - 512) + " bytes follow that no header describes"),
        UserCase("check of a wiped header", {"check", "CAT"}, 3, wiped).Arrange(wipeHeader),
        UserCase("export of a wiped header", {"export", "CAT"}, 3, wiped).Arrange(wipeHeader),
        UserCase("build of a wiped header", {"build", "CAT"}, 3, wiped + "; nothing built")
            .Arrange(wipeHeader),
        UserCase("pack of a wiped header", {"pack", "CAT"}, 3, wiped + "; nothing packed")
            .Arrange(wipeHeader),
        UserCase("import into a wiped header", {"import", "CAT", "--csv", "one.csv"}, 3,
                 wiped + "; nothing imported")
            .Arrange(wipeHeader),
        UserCase("info of an empty file", {"info", "E"}, 0,
                 "file                  " + empty + ", 0 bytes")
            .OnOutput()
            .LastLine("header                " + emptyText),
        UserCase("check of an empty file", {"check", "E"}, 0,
                 empty + ": nothing to check: " + emptyText)
            .OnOutput(),
        UserCase("build of an empty file", {"build", "E"}, 3,
                 "tpstool: " + empty + ": nothing to build: " + emptyText)
            .Keeps(empty),
        UserCase("pack of an empty file", {"pack", "E"}, 3,
                 "tpstool: " + empty + ": nothing to pack: " + emptyText)
            .Keeps(empty),
        UserCase("export of an empty file", {"export", "E"}, 3,
                 "tpstool: " + empty + ": nothing to export: " + emptyText),
        UserCase("import into an empty file", {"import", "E", "--csv", "one.csv"}, 3,
                 "tpstool: " + empty + ": not a catalog: " + emptyText + "; nothing imported")
            .Keeps(empty),
        UserCase("info of a header of zeros", {"info", "Z"}, 0,
                 "file                  " + zeros + ", 512 bytes")
            .OnOutput()
            .LastLine("header                " + zerosText),
        UserCase("info of a header that records no commit", {"info", "C"}, 0,
                 "file                  " + claimed + ", 512 bytes")
            .OnOutput()
            .LastLine("header                its header records no commit: it holds no table yet"),
        UserCase("build of a header that records no commit", {"build", "C"}, 3,
                 "tpstool: " + claimed +
                     ": nothing to build: its header records no commit: it holds no table yet")
            .Keeps(claimed),
        UserCase("pack of a header of zeros", {"pack", "Z"}, 3,
                 "tpstool: " + zeros + ": nothing to pack: " + zerosText)
            .Keeps(zeros),
        UserCase("import into a header of zeros", {"import", "Z", "--json", "one.json"}, 3,
                 "tpstool: " + zeros + ": not a catalog: " + zerosText + "; nothing imported")
            .Arrange([&] { WriteText(Path("one.json"), "[]"); })
            .Keeps(zeros),

        // Damaged files: the first line says so and where to look; the engine's own report
        // may follow. Commands that write check the whole file first and write nothing.
        UserCase("export stops on a damaged page", {"export", "CAT", "--order", "title"}, 3,
                 "tpstool: " + cat + ": the file is damaged; tpstool check " + cat + " tells where")
            .Arrange(damagePage)
            .LastLine("tpstool: the engine reported: Internal error : tpsbt line 1607"),
        UserCase("import into a damaged catalog", {"import", "CAT", "--csv", "one.csv"}, 3,
                 damaged + "; nothing imported")
            .Arrange(damageCount),
        UserCase("build of a damaged catalog", {"build", "CAT"}, 3, damaged + "; nothing built")
            .Arrange(damageCount),
        UserCase("pack of a damaged catalog", {"pack", "CAT"}, 3, damaged + "; nothing packed")
            .Arrange(damageCount),
        UserCase("import into a catalog with a damaged page", {"import", "CAT", "--csv", "one.csv"},
                 3, "tpstool: " + cat + ": the file is damaged (")
            .Arrange(damagePage)
            .FirstLinePrefix(),

        // A snapshot: the export of the copy, and a copy that cannot be written.
        UserCase("export of a snapshot", {"export", "CAT", "--snapshot"}, 0,
                 "artist,title,album,media,file_number,release_date,notes\r")
            .OnOutput(),
        UserCase("no room for the snapshot", {"export", "CAT", "--snapshot"}, 3,
                 "tpstool: " + cat + ": the copy cannot be written: File too large")
            .FileSizeLimit(1024),

        // Output that cannot be written is a file error for every command.
        UserCase("info to a full device", {"info", "CAT"}, 3,
                 "tpstool: standard output: cannot be written")
            .OutputTo("/dev/full"),
        UserCase("check to a full device", {"check", "CAT"}, 3,
                 "tpstool: standard output: cannot be written")
            .OutputTo("/dev/full"),
        UserCase("export to a full device", {"export", "CAT", "--format", "json"}, 3,
                 "tpstool: standard output: cannot be written")
            .OutputTo("/dev/full"),
        UserCase("help to a full device", {"import", "--help"}, 3,
                 "tpstool: standard output: cannot be written")
            .OutputTo("/dev/full"),
        // Counts in the singular.
        UserCase("one song added", {"import", "CAT", "--csv", "one.csv"}, 0,
                 Path("CAT.TPS") + ": 1 song added")
            .OnOutput()
            .MayChange(),
        UserCase("one problem found", {"check", "CAT"}, 1,
                 "tpstool: " + Path("CAT.TPS") + ": 1 problem found")
            .Arrange(damageCount),
        UserCase("a header row with two problems is one row refused",
                 {"import", "CAT", "--csv", "two.csv"}, 1, "two.csv:1: unknown column \"Artist\"")
            .Arrange([&] { WriteText(Path("two.csv"), "Artist,title,title\nx,y,z\n"); })
            .LastLine("tpstool: nothing imported: 1 row refused"),
        // FILE that is no regular file: said so, never extended with ".TPS", never made.
        UserCase("a directory as FILE of info", {"info", "dir"}, 3, "tpstool: dir: is a directory"),
        UserCase("a directory as FILE of check", {"check", "dir"}, 3,
                 "tpstool: dir: is a directory"),
        UserCase("a directory as FILE of import", {"import", "dir", "--csv", "one.csv"}, 3,
                 "tpstool: dir: is a directory")
            .NotMade(Path("dir.TPS")),
        UserCase("a directory named with .TPS", {"export", "box.TPS"}, 3,
                 "tpstool: box.TPS: is a directory")
            .Arrange([&] { ::mkdir(Path("box.TPS").c_str(), 0755); }),
        UserCase("a FIFO as FILE", {"info", "fifo"}, 3, "tpstool: fifo: not a regular file")
            .Arrange([&] { ::mkfifo(Path("fifo").c_str(), 0644); }),
        UserCase("a FIFO as FILE of build", {"build", "fifo"}, 3,
                 "tpstool: fifo: not a regular file"),
        UserCase("a device as FILE of import", {"import", "/dev/null", "--csv", "one.csv"}, 3,
                 "tpstool: /dev/null: not a regular file")
            .NotMade("/dev/null.TPS"),
    };
    Run(cases);
}

// ---- Usage, help and file errors -------------------------------------------------------------

TEST_F(TpsToolTest, HelpForTheProgramAndEveryCommand) {
    Outcome r = Do({"--help"});
    EXPECT_EQ(r.exit, 0);
    for (const char* text :
         {"exit codes", "0  done", "1  problems found", "2  usage", "3  file error"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    for (const char* command : {"info", "check", "export", "import", "build", "pack"}) {
        r = Do({command, "--help"});
        EXPECT_EQ(r.exit, 0) << command;
        EXPECT_EQ(r.out.rfind(std::string("usage: tpstool ") + command, 0), 0u) << r.out;
    }
}

TEST_F(TpsToolTest, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{}, ""},
        {{"frob"}, "tpstool: unknown command frob\n"},
        {{"info"}, "tpstool info: name one FILE\n"},
        {{"info", "a", "b"}, "tpstool info: name one FILE\n"},
        {{"check", "a", "--fast"}, "tpstool check: unknown option --fast\n"},
        {{"export", "a", "--format", "xml"}, "tpstool export: --format is csv or json, not xml\n"},
        {{"export", "a", "--order"}, "tpstool export: --order needs a value\n"},
        {{"export", "a", "--table", "x", "--table", "y"},
         "tpstool export: --table is given twice\n"},
        {{"import", "a"}, "tpstool import: give either --csv SOURCE or --json SOURCE\n"},
        {{"import", "a", "--csv", "x", "--json", "y"},
         "tpstool import: give either --csv SOURCE or --json SOURCE\n"},
        {{"build", "a", "--oem=yes"}, "tpstool build: --oem takes no value\n"},
    };
    for (const Case& c : cases) {
        const Outcome r = Do(c.args);
        EXPECT_EQ(r.exit, 2) << Joined(c.args);
        if (!c.err.empty()) {
            EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << Joined(c.args);
        }
    }
}

TEST_F(TpsToolTest, FileErrorsGiveTheEngineText) {
    WriteText(Path("junk.TPS"), std::string(1024, 'j'));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"info", "missing"}, "tpstool: " + Path("missing.TPS") + ": File Not Found (2)\n"},
        {{"check", "missing.TPS"}, "tpstool: " + Path("missing.TPS") + ": File Not Found (2)\n"},
        {{"export", "missing"}, "tpstool: " + Path("missing.TPS") + ": File Not Found (2)\n"},
        {{"info", "junk"}, "tpstool: " + Path("junk.TPS") + ": Invalid Data File (36)\n"},
        {{"import", "CAT", "--csv", "nothere.csv"},
         "tpstool: nothere.csv: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        const Outcome r = Do(c.args);
        EXPECT_EQ(r.exit, 3) << Joined(c.args);
        EXPECT_EQ(r.err, c.err) << Joined(c.args);
    }
}

// ---- Progress --------------------------------------------------------------------------------

// Runs the program with standard error on a terminal and answers what the terminal showed.
std::string OnTerminal(const std::string& cwd, const std::vector<std::string>& args) {
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "no terminal";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(master);
        if (::chdir(cwd.c_str()) != 0) ::_exit(120);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(slave, 2);
        ExecTool(args);
    }
    ::close(slave);
    std::string shown;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the program has ended
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return shown;
}

TEST_F(TpsToolTest, ProgressBarOnlyOnATerminal) {
    const std::vector<Song> songs = MakeSongs(1500, 21);
    WriteText(Path("many.csv"), SongsCsv(songs, {0, 1, 2, 3, 4, 5, 6}));
    const std::string shown = OnTerminal(dir_.path(), {"import", "CAT", "--csv", "many.csv"});
    EXPECT_NE(shown.find("import ["), std::string::npos) << shown;
    EXPECT_NE(shown.find("100%  1500/1500"), std::string::npos) << shown;
    EXPECT_NE(OnTerminal(dir_.path(), {"check", "CAT"}).find("check ["), std::string::npos);
    EXPECT_NE(OnTerminal(dir_.path(), {"export", "CAT"}).find("export ["), std::string::npos);
    // Standard error to a file: no bar.
    const Outcome r = Do({"export", "CAT"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace tpstool_fixture
