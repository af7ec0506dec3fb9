// The ways the program ends with a box, on the Qt backend, seen from outside in a child process
// that answers every box: the catalog that cannot be used at a procedure's first use (its
// warning, then the final message, the exit procedures and exit code 1), the first start in an
// empty folder (the catalog is created), and the fatal report (the stop icon and the caption
// "Runtime error", then exit code 2).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/helpers/other_layout_catalog.h"
#include "tests/helpers/temp_dir.h"
#include "tests/qt/support/child_process_run.h"

namespace {

using testing_support::TempDir;

// A catalog file written with another record layout: a song record without media.
void WriteOtherLayout(const TempDir& dir) {
    testing_support::WriteOtherLayoutCatalog(dir.file("CANTABOX.TPS"));
}

TEST(ProgramEndingTest, ACatalogThatCannotBeUsedEndsTheProgramWithItsWarning) {
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> prepare;
        int exitCode;
        std::string out;
    };
    const Case cases[] = {
        {"empty folder: created", [](const TempDir&) {}, 0, "open count=1\n"},
        {"another record layout", WriteOtherLayout, 1,
         "box Invalid File|Error: (Invalid Record Declaration (47)) accessing CANTABOX.  Press "
         "OK to end this application.|exclamation|1|1\n"
         "box |Invalid File!|none|1|1\n"
         "exit procedures ran\n"},
        {"a folder in its place",
         [](const TempDir& dir) { std::filesystem::create_directory(dir.file("CANTABOX.TPS")); }, 1,
         "box File Access Error|File (CANTABOX) could not be opened.  Error: Access Denied "
         "(5).|exclamation|1|1\n"
         "box |Disk Error|none|1|1\n"
         "exit procedures ran\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.prepare(dir);
        const testing_support::ChildOutcome o = testing_support::RunBoxChild({"open", dir.path()});
        EXPECT_EQ(o.exitCode, c.exitCode) << o.err;
        EXPECT_EQ(o.out, c.out);
        EXPECT_TRUE(std::filesystem::exists(dir.file("CANTABOX.TPS")));
    }
    // The first start left a catalog that the next start opens as it is.
    TempDir dir;
    EXPECT_EQ(testing_support::RunBoxChild({"open", dir.path()}).out, "open count=1\n");
    const auto size = std::filesystem::file_size(dir.file("CANTABOX.TPS"));
    EXPECT_EQ(testing_support::RunBoxChild({"open", dir.path()}).out, "open count=1\n");
    EXPECT_EQ(std::filesystem::file_size(dir.file("CANTABOX.TPS")), size);
}

TEST(ProgramEndingTest, TheFatalReportIsABoxWithTheStopIconThenExitCode2) {
    const testing_support::ChildOutcome o =
        testing_support::RunBoxChild({"fatal", "Internal error : tpsbt line 2276"});
    EXPECT_EQ(o.exitCode, 2) << o.err;
    EXPECT_EQ(o.out,
              "box Runtime error|Internal error : tpsbt line 2276|stop|1|1\n"
              "exit procedures ran\n");
}

}  // namespace
