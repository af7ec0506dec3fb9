// Tests of the program's command line: the options and their errors, the folder the catalog
// lives in (the user's data folder made when missing, a named one that must exist), and the
// built program answering --help, --version and a bad folder without a display.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "tests/helpers/exec_program.h"
#include "tests/helpers/temp_dir.h"

namespace {

using cantabox::StartOptions;
using Folder = StartOptions::Folder;

// Follows a start from arguments to folder: ReadCommandLine turns the arguments into StartOptions,
// either with an exit code and a text to print or with a folder choice, and EnterCatalogFolder
// acts on that choice by changing the working directory or filling in a problem. The first tests
// compare the parsed options with tables of cases, and the fixture tests enter real folders. The
// last test, built only when CANTABOX_PATH is defined, runs the program in a child process and
// checks its exit codes and output. Environment and working directory belong to the whole process,
// so the tests put both back.
TEST(CommandLineTest, OptionsChooseTheFolder) {
    struct Case {
        std::vector<std::string> args;
        Folder folder;
        std::string named;
    };
    const Case cases[] = {
        {{}, Folder::kCurrent, ""},
        {{"--desktop"}, Folder::kUserData, ""},
        {{"--folder", "/srv/music"}, Folder::kNamed, "/srv/music"},
        {{"--folder=relative/dir"}, Folder::kNamed, "relative/dir"},
        // The window system's options, with their values, are left to it.
        {{"-style", "fusion", "--desktop", "-reverse"}, Folder::kUserData, ""},
        {{"-platform", "offscreen", "--folder", "x"}, Folder::kNamed, "x"},
    };
    for (const Case& c : cases) {
        const StartOptions o = cantabox::ReadCommandLine(c.args);
        // An empty exitCode means that the program should go on and start; a set one means that it
        // should print and leave.
        EXPECT_FALSE(o.exitCode.has_value()) << o.error;
        EXPECT_EQ(o.folder, c.folder);
        EXPECT_EQ(o.named, c.named);
    }
}

TEST(CommandLineTest, HelpVersionAndUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string output, error;
    };
    // Each usage error has the same frame, so a case gives only its middle part.
    const auto usage = [](const std::string& m) {
        return "cantabox: " + m + "\nTry 'cantabox --help'.\n";
    };
    // Answers that were asked for go to output with exit code 0, usage errors to error with 2.
    // Help is given even after a valid --desktop, and an empty value, as in --folder=, counts as
    // no value.
    const Case cases[] = {
        {{"--help"}, 0, cantabox::kProgramHelp, ""},
        {{"--desktop", "-h"}, 0, cantabox::kProgramHelp, ""},
        {{"--version"}, 0, cantabox::VersionText(), ""},
        {{"--folder"}, 2, "", usage("--folder needs a value")},
        {{"--folder="}, 2, "", usage("--folder needs a value")},
        {{"--desktop", "--folder", "x"}, 2, "", usage("give one of --desktop and --folder, once")},
        {{"--desktop", "--desktop"}, 2, "", usage("give one of --desktop and --folder, once")},
        {{"--desktop=yes"}, 2, "", usage("--desktop takes no value")},
        {{"--colour"}, 2, "", usage("unknown option --colour")},
        {{"CANTABOX.TPS"}, 2, "", usage("unexpected argument CANTABOX.TPS")},
    };
    for (const Case& c : cases) {
        const StartOptions o = cantabox::ReadCommandLine(c.args);
        ASSERT_TRUE(o.exitCode.has_value()) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(*o.exitCode, c.exit);
        EXPECT_EQ(o.output, c.output);
        EXPECT_EQ(o.error, c.error);
    }
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // rest of the version text open.
    EXPECT_EQ(cantabox::VersionText().rfind("cantabox (Cantabox 95) ", 0), 0u);
}

// Sets an environment variable for the scope (unset for nullopt) and restores it after.
class EnvironmentSetting {
  public:
    EnvironmentSetting(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is copied because the text getenv points to may change or vanish with the
        // setenv below.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvironmentSetting() {
        // An empty old_ means the variable did not exist before; it is then removed again, which
        // is not the same as setting it to an empty text.
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

std::string CurrentDirectory() {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

class CatalogFolderTest : public ::testing::Test {
  protected:
    void SetUp() override { start_ = CurrentDirectory(); }
    // Runs before dir_ is destroyed, so the process no longer stands inside the temporary folder
    // by then.
    void TearDown() override { ASSERT_EQ(::chdir(start_.c_str()), 0); }
    std::string start_;
    testing_support::TempDir dir_;
};

TEST_F(CatalogFolderTest, TheUserDataFolderFollowsXdgThenHome) {
    {
        // HOME is left alone here, since an absolute XDG_DATA_HOME decides by itself. The inner
        // scopes end each setting before the next block begins.
        EnvironmentSetting data("XDG_DATA_HOME", "/data/home");
        EXPECT_EQ(cantabox::UserDataFolder(), "/data/home/cantabox");
    }
    {
        // A relative XDG_DATA_HOME is to be ignored.
        EnvironmentSetting data("XDG_DATA_HOME", "relative");
        EnvironmentSetting home("HOME", "/home/someone");
        EXPECT_EQ(cantabox::UserDataFolder(), "/home/someone/.local/share/cantabox");
    }
    {
        EnvironmentSetting data("XDG_DATA_HOME", std::nullopt);
        EnvironmentSetting home("HOME", std::nullopt);
        EXPECT_EQ(cantabox::UserDataFolder(), "");
        StartOptions o;
        o.folder = Folder::kUserData;
        std::string problem;
        // With no base for the path, the start is refused instead of falling back to the current
        // folder.
        EXPECT_FALSE(cantabox::EnterCatalogFolder(o, problem));
        EXPECT_EQ(problem, "no data folder: neither XDG_DATA_HOME nor HOME names one");
    }
}

TEST_F(CatalogFolderTest, TheDesktopStartMakesTheDataFolderAndWorksThere) {
    // Two levels, share and deeper, are named below the temporary folder, so the missing parents
    // have to be made along with cantabox itself.
    EnvironmentSetting data("XDG_DATA_HOME", dir_.file("share/deeper"));
    StartOptions o;
    o.folder = Folder::kUserData;
    std::string problem;
    ASSERT_TRUE(cantabox::EnterCatalogFolder(o, problem)) << problem;
    EXPECT_EQ(CurrentDirectory(), dir_.file("share/deeper/cantabox"));
    struct stat st {};
    ASSERT_EQ(::stat(dir_.file("share/deeper/cantabox").c_str(), &st), 0);
    // The mask drops the file type bits of st_mode; what remains must give access to the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A second start finds it there.
    ASSERT_EQ(::chdir(start_.c_str()), 0);
    ASSERT_TRUE(cantabox::EnterCatalogFolder(o, problem)) << problem;
    EXPECT_EQ(CurrentDirectory(), dir_.file("share/deeper/cantabox"));

    // A file where the folder should be is refused with its name.
    std::ofstream(dir_.file("blocked")) << "x";
    // This is a second setting of the same variable. Destruction runs in reverse order, so it
    // first gives back the deeper path and then data restores the value from before the test.
    EnvironmentSetting blocked("XDG_DATA_HOME", dir_.file("blocked"));
    EXPECT_FALSE(cantabox::EnterCatalogFolder(o, problem));
    // The problem names the path element that is in the way, not the cantabox folder that would
    // have been below it.
    EXPECT_EQ(problem, dir_.file("blocked") + ": File exists");
}

TEST_F(CatalogFolderTest, ANamedFolderMustExist) {
    std::ofstream(dir_.file("plain")) << "x";
    ::mkdir(dir_.file("music").c_str(), 0755);
    struct Case {
        std::string folder;
        bool entered;
        std::string problem;
    };
    const Case cases[] = {
        {dir_.file("music"), true, ""},
        {dir_.file("missing"), false, dir_.file("missing") + ": No such file or directory"},
        {dir_.file("plain"), false, dir_.file("plain") + ": not a folder"},
    };
    for (const Case& c : cases) {
        StartOptions o;
        o.folder = Folder::kNamed;
        o.named = c.folder;
        std::string problem;
        EXPECT_EQ(cantabox::EnterCatalogFolder(o, problem), c.entered) << c.folder;
        // A folder that is entered must leave the problem text empty.
        EXPECT_EQ(problem, c.problem);
        if (c.entered) {
            EXPECT_EQ(CurrentDirectory(), c.folder);
        }
        // Goes back after each case, since entering music moves the whole process and the check
        // after the loop expects start_.
        ASSERT_EQ(::chdir(start_.c_str()), 0);
    }
    // The current folder stays as it is.
    std::string problem;
    EXPECT_TRUE(cantabox::EnterCatalogFolder(StartOptions{}, problem));
    EXPECT_EQ(CurrentDirectory(), start_);
}

#ifdef CANTABOX_PATH
struct ProgramRun {
    // Stays -1 when the fork or the wait fails or a signal ends the child, so it cannot be
    // mistaken for a real exit code.
    int exit = -1;
    std::string out, err;
};

// Runs the built program without a display, with XDG_DATA_HOME set to `data`.
ProgramRun Program(const testing_support::TempDir& dir, const std::vector<std::string>& args,
                   const std::string& data) {
    const std::string outPath = dir.file(".out"), errPath = dir.file(".err");
    const pid_t pid = ::fork();
    if (pid == 0) {
        // QT_QPA_PLATFORM goes too, because a value such as offscreen would let the program start
        // without any display.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(name);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        // Relative folders in the arguments are looked up from here. The child leaves through
        // _exit, which skips the exit handlers and stream buffers copied from the test process;
        // 120 and 121 tell a failed setup from the program's own codes.
        if (::chdir(dir.path().c_str()) != 0) ::_exit(120);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0) ::_exit(121);
        ::dup2(out, 1);
        ::dup2(err, 2);
        testing_support::ExecProgram(CANTABOX_PATH, args);
    }
    ProgramRun r;
    int status = 0;
    // Waiting first also makes sure that the output files are complete before they are read.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.exit = WEXITSTATUS(status);
    // Reads the bytes unchanged, line ends included; a file that cannot be opened gives an empty
    // text.
    const auto read = [](const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    r.out = read(outPath);
    r.err = read(errPath);
    return r;
}

TEST(ProgramCommandLineTest, AnswersWithoutADisplay) {
    testing_support::TempDir dir;
    const std::string data = dir.file("data");
    const ProgramRun help = Program(dir, {"--help"}, data);
    EXPECT_EQ(help.exit, 0);
    EXPECT_EQ(help.out, cantabox::kProgramHelp);
    EXPECT_EQ(help.err, "");
    const ProgramRun version = Program(dir, {"--version"}, data);
    EXPECT_EQ(version.exit, 0);
    EXPECT_EQ(version.out, cantabox::VersionText());
    const ProgramRun bad = Program(dir, {"--bogus"}, data);
    EXPECT_EQ(bad.exit, 2);
    EXPECT_EQ(bad.err, "cantabox: unknown option --bogus\nTry 'cantabox --help'.\n");
    // Exit code 1 stands for a well-formed command line whose start fails, against 2 for a usage
    // error.
    const ProgramRun missing = Program(dir, {"--folder", "nowhere"}, data);
    EXPECT_EQ(missing.exit, 1);
    EXPECT_EQ(missing.err, "cantabox: nowhere: No such file or directory\n");
    // The folder comes before the display: a desktop start makes its folder, then finds no
    // display; neither start leaves a catalog behind.
    const ProgramRun desktop = Program(dir, {"--desktop"}, data);
    EXPECT_EQ(desktop.exit, 1);
    // Only a part of the message is required, so other text on the error stream does not matter.
    EXPECT_NE(desktop.err.find("no display"), std::string::npos) << desktop.err;
    struct stat st {};
    EXPECT_EQ(::stat((data + "/cantabox").c_str(), &st), 0);
    EXPECT_NE(::stat((data + "/cantabox/CANTABOX.TPS").c_str(), &st), 0);
    // The child's working directory was dir, so a catalog made before changing folders would show
    // up here.
    EXPECT_NE(::stat(dir.file("CANTABOX.TPS").c_str(), &st), 0);
}
#endif

}  // namespace
