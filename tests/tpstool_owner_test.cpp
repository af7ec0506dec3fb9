// tpstool on enciphered files: the right owner text reads and writes, a wrong or missing one is
// the engine's error and writes nothing, the text asked on a terminal, unusable owner options.
#include <gtest/gtest.h>

#include "tests/support/tpstool_fixture.h"

namespace tpstool_fixture {
namespace {

// ---- Encrypted files ------------------------------------------------------------------------

// Runs the program on a terminal of its own (its controlling terminal; standard input from
// /dev/null, standard output and error to files) and types `typed` once it asks. Answers what
// the terminal showed; `arguments` gets the process's arguments as the system showed them while
// it waited for the answer.
struct TerminalRun {
    Outcome outcome;
    std::string shown, arguments;
};

TerminalRun TypedOnTerminal(const std::string& cwd, const std::vector<std::string>& args,
                            const std::string& typed) {
    TerminalRun run;
    const std::string outPath = cwd + "/.tty-out", errPath = cwd + "/.tty-err";
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return run;
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0) ::_exit(120);
        // The terminal stays open in the program (not as a standard stream) until it ends.
        if (::dup(0) < 0) ::_exit(123);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) ::_exit(121);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ExecTool(args);
    }
    char buffer[4096];
    bool typedIn = false;
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the program has ended
        run.shown.append(buffer, static_cast<std::size_t>(n));
        if (!typedIn && run.shown.find("Owner text: ") != std::string::npos) {
            run.arguments = ReadText("/proc/" + std::to_string(pid) + "/cmdline");
            std::replace(run.arguments.begin(), run.arguments.end(), '\0', ' ');
            const std::string line = typed + "\n";
            if (::write(master, line.data(), line.size()) < 0) break;
            typedIn = true;
        }
    }
    // The end of the terminal would hang up a program that is still running.
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid)
        run.outcome.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ::close(master);
    run.outcome.out = ReadText(outPath);
    run.outcome.err = ReadText(errPath);
    return run;
}

class EncryptedFileTest : public TpsToolTest {
  protected:
    static constexpr const char* kOwner = "Tr0ub4dor&3";
    static constexpr const char* kSongs =
        "artist,title,album,media,file_number,release_date,notes\n"
        "Zyxwvutsrq Quintet,Glassharp Nocturne,Ombrelune,CD,A-17,1999-04-01,kept in the attic\n"
        "Plain Singer,Second Song,Other Album,LP,B-2,,\n";

    void SetUp() override {
        WriteText(Path("songs.csv"), kSongs);
        WriteText(Path("owner"), std::string(kOwner) + "\n");
        WriteText(Path("wrong"), "Tr0ub4dor&4\n");
        ASSERT_EQ(Do({"import", "PLAIN", "--csv", "songs.csv"}).exit, 0);
        const Outcome made =
            Do({"import", "SECRET", "--csv", "songs.csv", "--owner-file", "owner"});
        ASSERT_EQ(made.exit, 0) << made.err;
        plainExport_ = Do({"export", "PLAIN"}).out;
        ASSERT_NE(plainExport_.find("Glassharp Nocturne"), std::string::npos);
    }

    // Neither the program's output nor its messages show the owner text.
    static void ExpectNoOwnerIn(const Outcome& r) {
        EXPECT_EQ(r.out.find(kOwner), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find(kOwner), std::string::npos) << r.err;
    }

    std::string plainExport_;
};

TEST_F(EncryptedFileTest, TheRightOwnerTextReadsAndWritesWhatAPlainCatalogHolds) {
    // The songs are stored enciphered: the plain catalog shows them in its bytes, this one not.
    const std::vector<std::uint8_t> plain = ReadRaw(Path("PLAIN.TPS"));
    const std::vector<std::uint8_t> secret = ReadRaw(Path("SECRET.TPS"));
    const std::string needle = "Zyxwvutsrq";
    EXPECT_NE(std::search(plain.begin(), plain.end(), needle.begin(), needle.end()), plain.end());
    EXPECT_EQ(std::search(secret.begin(), secret.end(), needle.begin(), needle.end()),
              secret.end());

    const Outcome exported = Do({"export", "SECRET", "--owner-file", "owner"});
    EXPECT_EQ(exported.exit, 0) << exported.err;
    EXPECT_EQ(exported.out, plainExport_);
    ExpectNoOwnerIn(exported);
    const Outcome json = Do({"export", "SECRET", "--format", "json", "--owner-file=owner"});
    EXPECT_EQ(json.exit, 0);
    EXPECT_EQ(json.out, Do({"export", "PLAIN", "--format", "json"}).out);

    const Outcome check = Do({"check", "SECRET", "--owner-file", "owner"});
    EXPECT_EQ(check.exit, 0) << check.err;
    EXPECT_EQ(check.out, Path("SECRET.TPS") + ": sound (1 page, 1 table, 2 data records)\n");
    EXPECT_EQ(Do({"info", "SECRET", "--owner-file", "owner"}).exit, 0);
    EXPECT_EQ(Do({"export", "SECRET", "--snapshot", "--owner-file", "owner"}).out, plainExport_);

    // Writes keep the file enciphered and readable with the same text.
    const Outcome added = Do({"import", "SECRET", "--csv", "songs.csv", "--owner-file", "owner"});
    EXPECT_EQ(added.exit, 0) << added.err;
    EXPECT_EQ(Do({"build", "SECRET", "--owner-file", "owner"}).exit, 0);
    EXPECT_EQ(Do({"pack", "SECRET", "--owner-file", "owner"}).exit, 0);
    const Outcome again = Do({"export", "SECRET", "--owner-file", "owner"});
    EXPECT_EQ(std::count(again.out.begin(), again.out.end(), '\n'), 5) << again.out;
    const std::vector<std::uint8_t> after = ReadRaw(Path("SECRET.TPS"));
    EXPECT_EQ(std::search(after.begin(), after.end(), needle.begin(), needle.end()), after.end());
    ExpectNoOwnerIn(again);
}

TEST_F(EncryptedFileTest, AWrongOrMissingOwnerTextIsTheEnginesErrorAndWritesNothing) {
    const std::vector<std::uint8_t> before = ReadRaw(Path("SECRET.TPS"));
    const std::string wrong =
        "tpstool: " + Path("SECRET.TPS") +
        ": Invalid Data File (36): the owner text is not this file's, or it is no TPS file\n";
    const std::string missing = "tpstool: " + Path("SECRET.TPS") + ": Invalid Data File (36)\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"export", "SECRET", "--owner-file", "wrong"}, wrong},
        {{"export", "SECRET", "--snapshot", "--owner-file", "wrong"}, wrong},
        {{"info", "SECRET", "--owner-file", "wrong"}, wrong},
        {{"check", "SECRET", "--owner-file", "wrong"}, wrong},
        {{"export", "SECRET"}, missing},
        {{"check", "SECRET"}, missing},
        {{"import", "SECRET", "--csv", "songs.csv", "--owner-file", "wrong"},
         "tpstool: " + Path("SECRET.TPS") +
             ": Invalid Data File (36): the owner text is not this file's, or it is no TPS "
             "file; nothing imported\n"},
        {{"build", "SECRET", "--owner-file", "wrong"},
         "tpstool: " + Path("SECRET.TPS") +
             ": Invalid Data File (36): the owner text is not this file's, or it is no TPS "
             "file; nothing built\n"},
        {{"pack", "SECRET"},
         "tpstool: " + Path("SECRET.TPS") + ": Invalid Data File (36); nothing packed\n"},
    };
    for (const Case& c : cases) {
        const Outcome r = Do(c.args);
        EXPECT_EQ(r.exit, 3) << Joined(c.args);
        // Never a deciphered guess at the records; info names the file and its size.
        EXPECT_EQ(r.out, c.args[0] == "info" ? "file                  " + Path("SECRET.TPS") +
                                                   ", " + std::to_string(before.size()) + " bytes\n"
                                             : "")
            << Joined(c.args);
        EXPECT_EQ(r.err, c.err) << Joined(c.args);
        ExpectNoOwnerIn(r);
    }
    EXPECT_EQ(ReadRaw(Path("SECRET.TPS")), before);
    // An owner text given for a plain file deciphers its header into no header either.
    const Outcome plain = Do({"export", "PLAIN", "--owner-file", "owner"});
    EXPECT_EQ(plain.exit, 3);
    EXPECT_EQ(plain.out, "");
}

TEST_F(EncryptedFileTest, TheOwnerTextAskedOnTheTerminalIsNeitherEchoedNorAnArgument) {
    const TerminalRun right = TypedOnTerminal(dir_.path(), {"export", "SECRET", "--owner"}, kOwner);
    EXPECT_EQ(right.outcome.exit, 0) << right.outcome.err;
    EXPECT_EQ(right.outcome.out, plainExport_);
    EXPECT_NE(right.arguments.find("export SECRET --owner"), std::string::npos) << right.arguments;
    EXPECT_EQ(right.arguments.find(kOwner), std::string::npos) << right.arguments;
    EXPECT_NE(right.shown.find("Owner text: "), std::string::npos) << right.shown;
    EXPECT_EQ(right.shown.find(kOwner), std::string::npos) << right.shown;
    ExpectNoOwnerIn(right.outcome);

    const TerminalRun wrong =
        TypedOnTerminal(dir_.path(), {"export", "SECRET", "--owner"}, "Tr0ub4dor&4");
    EXPECT_EQ(wrong.outcome.exit, 3);
    EXPECT_EQ(wrong.outcome.out, "");
    EXPECT_EQ(wrong.shown.find("Tr0ub4dor"), std::string::npos) << wrong.shown;
    EXPECT_NE(wrong.outcome.err.find("Invalid Data File (36)"), std::string::npos);

    // A new catalog made with a text typed in reads back with the same text from a file.
    const TerminalRun made =
        TypedOnTerminal(dir_.path(), {"import", "TYPED", "--csv", "songs.csv", "--owner"}, kOwner);
    EXPECT_EQ(made.outcome.exit, 0) << made.outcome.err;
    EXPECT_EQ(Do({"export", "TYPED", "--owner-file", "owner"}).out, plainExport_);
}

TEST_F(EncryptedFileTest, UnusableOwnerOptions) {
    WriteText(Path("empty"), "\n");
    WriteText(Path("twolines"), "one\ntwo\n");
    WriteText(Path("zero"), std::string("ab\0cd", 5));
    WriteText(Path("crlf"), std::string(kOwner) + "\r\n");
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string err;
    };
    const Case cases[] = {
        {{"export", "SECRET", "--owner", "--owner-file", "owner"},
         2,
         "tpstool export: give either --owner or --owner-file\nTry 'tpstool export --help'.\n"},
        {{"export", "SECRET", "--owner-file"},
         2,
         "tpstool export: --owner-file needs a value\nTry 'tpstool export --help'.\n"},
        {{"export", "SECRET", "--owner=x"},
         2,
         "tpstool export: --owner takes no value\nTry 'tpstool export --help'.\n"},
        {{"check", "SECRET", "--owner-file", "nothere"},
         3,
         "tpstool: nothere: No such file or directory\n"},
        {{"check", "SECRET", "--owner-file", "empty"},
         3,
         "tpstool: empty: the owner text is empty\n"},
        {{"check", "SECRET", "--owner-file", "twolines"},
         3,
         "tpstool: twolines: the owner text must be one line without zero bytes\n"},
        {{"check", "SECRET", "--owner-file", "zero"},
         3,
         "tpstool: zero: the owner text must be one line without zero bytes\n"},
        {{"check", "SECRET", "--owner-file", "."}, 3, "tpstool: .: Is a directory\n"},
    };
    for (const Case& c : cases) {
        const Outcome r = Do(c.args);
        EXPECT_EQ(r.exit, c.exit) << Joined(c.args);
        EXPECT_EQ(r.err, c.err) << Joined(c.args);
    }
    // A line end written by another system is not part of the text.
    EXPECT_EQ(Do({"export", "SECRET", "--owner-file", "crlf"}).out, plainExport_);
    // Without a terminal to ask on, --owner asks nobody: standard input is not read for it.
    RunSetup detached;
    const std::string typed = std::string(kOwner) + "\n";
    detached.input = &typed;
    detached.noTerminal = true;
    const Outcome asked = Tool(dir_.path(), {"export", "SECRET", "--owner"}, detached);
    EXPECT_EQ(asked.exit, 2);
    EXPECT_EQ(asked.err,
              "tpstool export: no terminal to ask for the owner text on; name a file with "
              "--owner-file\nTry 'tpstool export --help'.\n");
    EXPECT_EQ(asked.out, "");
    // Every command's help names both options.
    for (const char* command : {"info", "check", "export", "import", "build", "pack"}) {
        const Outcome help = Do({command, "--help"});
        EXPECT_NE(help.out.find("--owner-file F"), std::string::npos) << command;
        EXPECT_NE(help.out.find("never given on the\n"), std::string::npos) << command;
    }
    EXPECT_NE(Do({"--help"}).out.find("--owner "), std::string::npos);
}

}  // namespace
}  // namespace tpstool_fixture
