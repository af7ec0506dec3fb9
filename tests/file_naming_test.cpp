// File naming: table names after "\!" and full paths with the default extension.
#include "tps/os/file_naming.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

namespace tps {
namespace {

// "\\!" in the source is the two characters \!, and only that pair splits: the plain backslashes
// of dir\sub\A stay in the file part. The table part is upper-cased.
TEST(FileNaming, TableNames) {
    EXPECT_EQ(SplitTableName("A\\!one").file, "A");
    EXPECT_EQ(SplitTableName("A\\!one").table, "ONE");
    EXPECT_EQ(SplitTableName("CANTABOX").table, "UNNAMED");
    EXPECT_EQ(SplitTableName("dir\\sub\\A\\!Two").file, "dir\\sub\\A");
}

TEST(FileNaming, FullPaths) {
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // Relative names are completed from the working directory, and its length counts towards the
    // 143-character limit: "/CANTABOX.TPS" takes 13, leaving 130 for the directory.
    std::string here = cwd;
    struct Case {
        const char* name;
        std::string path;
    };
    // A dot in the name holds back the default extension, and a trailing one is dropped.
    const Case cases[] = {
        {"CANTABOX", here + "/CANTABOX.TPS"},
        {"cantabox", here + "/cantabox.TPS"},  // named as given: Linux names are case-sensitive
        {"notes.dat", here + "/notes.dat"},
        {"PLAIN.", here + "/PLAIN"},
        {"/var/x/A", "/var/x/A.TPS"},
        {"sub\\A", here + "/sub/A.TPS"},
        {"./sub/../B", here + "/B.TPS"},
    };
    for (const Case& c : cases) {
        std::string path;
        ASSERT_EQ(CompleteFileName(c.name, path), 0) << c.name;
        EXPECT_EQ(path, c.path) << c.name;
    }
}

TEST(FileNaming, EmptyAndOverlongNamesAreInvalid) {
    std::string path;
    EXPECT_EQ(CompleteFileName("", path), 45);
    EXPECT_EQ(CompleteFileName("   ", path), 45);
    EXPECT_EQ(CompleteFileName("/" + std::string(138, 'a'), path), 0);  // 143 with ".TPS"
    EXPECT_EQ(path.size(), 143u);
    // The limit applies after completion: these 140 characters would fit until ".TPS" is added.
    EXPECT_EQ(CompleteFileName("/" + std::string(139, 'a'), path), 45);  // 144
}

}  // namespace
}  // namespace tps
