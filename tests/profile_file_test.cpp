// Tests of profile files on disk: the Windows directory under XDG_CONFIG_HOME, a round trip that
// keeps comments, order and other entries, missing and unreadable files read as empty, and an
// interrupted write that leaves the old file whole.
#include "runtime/profile_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/helpers/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps "\r\n" as two characters, so comparisons with the result are exact to the
// byte. A file that cannot be opened yields an empty string, the same as an empty file.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller's next step reads it. Old content is replaced, but folders are not created, so
// the folder must already exist.
void Spill(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Each test gets its own temporary directory and points HOME and XDG_CONFIG_HOME into it, so that
// a bare file name resolves there and not in the real settings of whoever runs the tests. The
// environment belongs to the whole process, hence the restoring in TearDown.
class ProfileFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The text is copied into a member at once, because the pointer from getenv may no longer
        // hold the old value after setenv.
        const char* old = std::getenv("XDG_CONFIG_HOME");
        had_old_ = old != nullptr;
        if (had_old_) old_ = old;
        if (const char* home = std::getenv("HOME")) old_home_ = home;
        ::setenv("HOME", (dir_.path() + "/home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
        // Only the path is put together here. Neither the cantabox folder nor the file exists yet,
        // so a test that wants earlier content creates the folder first.
        ini_ = dir_.path() + "/cantabox/CANTAB95.INI";
    }
    void TearDown() override {
        // The hook lives outside the fixture and may hold references to a test's local variables,
        // so it must be gone before another test writes a profile.
        rt::SetProfileWriteInterruption({});
        ::setenv("HOME", old_home_.c_str(), 1);
        if (had_old_) {
            ::setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
    }

    testing_support::TempDir dir_;
    std::string ini_;
    // Tells a variable that was unset from one set to an empty string; the first has to be unset
    // again, not set to "".
    bool had_old_ = false;
    std::string old_;
    std::string old_home_;
};

TEST_F(ProfileFileTest, TheWindowsDirectoryIsTheConfigFolderCreatedWhenMissing) {
    // This has to come before the first call: WindowsDirectory creates the folder, and without the
    // check the later one would not show who made it.
    EXPECT_FALSE(fs::exists(dir_.path() + "/cantabox"));
    EXPECT_EQ(rt::WindowsDirectory(), dir_.path() + "/cantabox");
    EXPECT_TRUE(fs::is_directory(dir_.path() + "/cantabox"));
    EXPECT_EQ(rt::ProfilePath("CANTAB95.INI"), ini_);
    // A name with a folder in it counts as a path and is not moved into the Windows directory.
    // Backslashes become slashes, while the drive letter stays.
    EXPECT_EQ(rt::ProfilePath("sub/x.ini"), "sub/x.ini");
    EXPECT_EQ(rt::ProfilePath("C:\\dir\\x.ini"), "C:/dir/x.ini");

    ::setenv("XDG_CONFIG_HOME", "relative/path", 1);  // not absolute: ignored
    // The "home" folder was never created by SetUp, so the fallback has to make all three levels:
    // home, .config and cantabox.
    EXPECT_EQ(rt::WindowsDirectory(), dir_.path() + "/home/.config/cantabox");
    EXPECT_TRUE(fs::is_directory(dir_.path() + "/home/.config/cantabox"));
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(rt::ProfilePath("A.INI"), dir_.path() + "/home/.config/cantabox/A.INI");
}

TEST_F(ProfileFileTest, AFileNamedWithoutAPathIsWrittenInTheWindowsDirectory) {
    // Nothing exists on disk yet, so this one write makes the folder, the file, the section and
    // the entry.
    EXPECT_TRUE(rt::WriteProfileEntry("Main", "XPosit", "10", "CANTAB95.INI"));
    EXPECT_EQ(Slurp(ini_), "[Main]\nXPosit=10\n");
    EXPECT_EQ(rt::ReadProfileEntry("main", "xposit", "0", "cantab95.ini"), "0")
        << "file names are not folded: the file system tells them apart";
    EXPECT_EQ(rt::ReadProfileEntry("main", "xposit", "0", "CANTAB95.INI"), "10");
}

TEST_F(ProfileFileTest, RoundTripKeepsCommentsOrderAndOtherEntries) {
    fs::create_directories(dir_.path() + "/cantabox");
    const std::string before =
        "; Cantabox window places\r\n"
        "[Main]\r\n"
        "Maximize=No\r\n"
        "XPosit=12\r\n"
        "\r\n"
        "[Other]\r\n"
        "; someone else's\r\n"
        "Colour=Blue\r\n";
    Spill(ini_, before);
    ::chmod(ini_.c_str(), 0640);

    // The three writes take three different paths: the first replaces 12 by 30 and keeps the
    // stored spelling "XPosit", the second appends Height after the last entry of [Main] and
    // before the blank line, and the third adds a new section at the end. New lines take the
    // "\r\n" of the file.
    EXPECT_TRUE(rt::WriteProfileEntry("MAIN", "xposit", "30", "CANTAB95.INI"));
    EXPECT_TRUE(rt::WriteProfileEntry("Main", "Height", "200", "CANTAB95.INI"));
    EXPECT_TRUE(rt::WriteProfileEntry("BrowseCantabox", "Maximize", "Yes", "CANTAB95.INI"));
    EXPECT_EQ(Slurp(ini_),
              "; Cantabox window places\r\n"
              "[Main]\r\n"
              "Maximize=No\r\n"
              "XPosit=30\r\n"
              "Height=200\r\n"
              "\r\n"
              "[Other]\r\n"
              "; someone else's\r\n"
              "Colour=Blue\r\n"
              "[BrowseCantabox]\r\n"
              "Maximize=Yes\r\n");
    EXPECT_EQ(rt::ReadProfileEntry("main", "XPOSIT", "0", "CANTAB95.INI"), "30");
    EXPECT_EQ(rt::ReadProfileEntry("Other", "colour", "", "CANTAB95.INI"), "Blue");
    EXPECT_EQ(rt::ReadProfileEntry("browsecantabox", "maximize", "", "CANTAB95.INI"), "Yes");
    EXPECT_EQ(rt::ReadProfileEntry("Main", "Width", "none", "CANTAB95.INI"), "none");

    struct stat st {};
    // An assertion, since the mode below means nothing if stat failed. 0640 differs from both the
    // 0644 a usual umask gives and the 0600 of mkstemp, so a match shows that the mode was carried
    // over.
    ASSERT_EQ(::stat(ini_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
    for (const auto& e : fs::directory_iterator(dir_.path() + "/cantabox")) {
        EXPECT_EQ(e.path().filename(), "CANTAB95.INI") << "no temporary file is left behind";
    }
}

TEST_F(ProfileFileTest, MissingOrUnreadableFileReadsAsEmpty) {
    EXPECT_EQ(rt::ReadProfileEntry("Main", "XPosit", "7", "CANTAB95.INI"), "7");
    EXPECT_EQ(rt::ReadProfileEntry("Main", "XPosit", "", dir_.file("none/x.ini")), "");
    // A folder where the file should be cannot be read, and cannot be written over.
    fs::create_directories(ini_);
    EXPECT_EQ(rt::ReadProfileEntry("Main", "XPosit", "7", "CANTAB95.INI"), "7");
    // The write must fail without removing the folder that stands in its way, which the next line
    // checks.
    EXPECT_FALSE(rt::WriteProfileEntry("Main", "XPosit", "1", "CANTAB95.INI"));
    EXPECT_TRUE(fs::is_directory(ini_));
    // A missing folder in an explicit path is not created, unlike the Windows directory.
    EXPECT_FALSE(rt::WriteProfileEntry("Main", "XPosit", "1", dir_.file("none/x.ini")));
    EXPECT_EQ(rt::ReadProfileEntry("Main", "XPosit", "7", ""), "7");
    EXPECT_FALSE(rt::WriteProfileEntry("Main", "XPosit", "1", ""));
}

TEST_F(ProfileFileTest, InvalidNamesAndValuesChangeNothing) {
    const std::string path = dir_.file("x.ini");
    Spill(path, "[A]\nK=1\n");
    // Each of the five calls would damage the file's structure: a line break splits the entry in
    // two, "]" closes the header early, "K=" would read back as K with the value "=2", and an
    // empty or blank name could not be found again.
    EXPECT_FALSE(rt::WriteProfileEntry("A", "K", "two\nlines", path));
    EXPECT_FALSE(rt::WriteProfileEntry("A]", "K", "2", path));
    EXPECT_FALSE(rt::WriteProfileEntry("A", "K=", "2", path));
    EXPECT_FALSE(rt::WriteProfileEntry("", "K", "2", path));
    EXPECT_FALSE(rt::WriteProfileEntry("A", " ", "2", path));
    EXPECT_EQ(Slurp(path), "[A]\nK=1\n");
}

TEST_F(ProfileFileTest, InterruptedWriteLeavesTheOldFileWhole) {
    const std::string path = dir_.file("x.ini");
    const std::string before = "; keep\n[Main]\nXPosit=1\nYPosit=2\n";
    Spill(path, before);
    bool called = false;
    // The hook runs between writing the temporary file and replacing the old one. Returning true
    // makes the write stop there and report failure.
    rt::SetProfileWriteInterruption([&] {
        called = true;
        // The new text is complete in the temporary file, and the old file is still in place.
        EXPECT_EQ(Slurp(path), before);
        int temporaries = 0;
        // The temporary file is looked for beside the target, so the test directory must hold
        // nothing else for the count to be 1.
        for (const auto& e : fs::directory_iterator(dir_.path())) {
            if (e.path().filename() != "x.ini") {
                ++temporaries;
                EXPECT_EQ(Slurp(e.path().string()), "; keep\n[Main]\nXPosit=99\nYPosit=2\n");
            }
        }
        EXPECT_EQ(temporaries, 1);
        return true;
    });
    EXPECT_FALSE(rt::WriteProfileEntry("Main", "XPosit", "99", path));
    // The expectations inside the hook prove nothing if it never ran, so that is checked
    // separately.
    EXPECT_TRUE(called);
    EXPECT_EQ(Slurp(path), before);
    EXPECT_EQ(rt::ReadProfileEntry("Main", "XPosit", "0", path), "1");

    // After the "crash" the next write goes through; the left-over temporary file is no hindrance.
    rt::SetProfileWriteInterruption({});
    EXPECT_TRUE(rt::WriteProfileEntry("Main", "XPosit", "99", path));
    EXPECT_EQ(rt::ReadProfileEntry("Main", "XPosit", "0", path), "99");
    EXPECT_EQ(rt::ReadProfileEntry("Main", "YPosit", "0", path), "2");
}

TEST_F(ProfileFileTest, ASymbolicLinkStaysALink) {
    const std::string target = dir_.file("real.ini");
    Spill(target, "[A]\nK=1\n");
    fs::create_symlink(target, dir_.file("link.ini"));
    // Putting a new file at the link's own path would turn the link into a plain file and leave
    // real.ini at K=1; the write has to reach the target instead.
    EXPECT_TRUE(rt::WriteProfileEntry("A", "K", "2", dir_.file("link.ini")));
    EXPECT_TRUE(fs::is_symlink(dir_.file("link.ini")));
    EXPECT_EQ(Slurp(target), "[A]\nK=2\n");
}

}  // namespace
