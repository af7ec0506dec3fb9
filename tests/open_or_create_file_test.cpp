// Tests of opening the catalog at a procedure's first use: a missing file is created, the
// thread's procedures count in and out, and a catalog that cannot be used ends the program with
// its warning and message (seen from outside, in a child process, without a display: the boxes
// go to stderr).
#include "app/open_or_create_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/error_state.h"
#include "tests/helpers/child_run.h"
#include "tests/helpers/other_layout_catalog.h"
#include "tests/helpers/temp_dir.h"
#include "tests/support/test_table.h"
#include "tps/entry/file_statements.h"

namespace {

using Outcome = testing_support::ChildOutcome;

// Runs the catalog opener in `dir` without a display and collects what it says and how it ends.
Outcome RunOpener(const std::string& dir, const std::string& mode = "") {
    std::vector<std::string> args = {dir};
    if (!mode.empty()) args.push_back(mode);
    const std::vector<std::string> env = testing_support::EnvironmentWithoutDisplay();
    return testing_support::RunChild("catalog_opener", args, &env);
}

TEST(OpenOrCreateFileTest, FirstStartInAnEmptyFolderCreatesAnEmptyCatalog) {
    testing_support::TempDir dir;
    const Outcome first = RunOpener(dir.path());
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out, "open count=1 records=0\nclosed count=0 error=37\n");
    EXPECT_EQ(first.err, "");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("CANTABOX.TPS")));

    // The next start opens the file that is there.
    const auto size = std::filesystem::file_size(dir.file("CANTABOX.TPS"));
    const Outcome second = RunOpener(dir.path());
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(std::filesystem::file_size(dir.file("CANTABOX.TPS")), size);
}

TEST(OpenOrCreateFileTest, ASecondProcedureOfTheThreadOnlyCountsAndLeavesTheFileOpen) {
    testing_support::TempDir dir;
    const Outcome o = RunOpener(dir.path(), "twice");
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out,
              "open count=1 records=0\nagain count=2\nout count=1 records=0\n"
              "closed count=0 error=37\n");
}

TEST(OpenOrCreateFileTest, AFileWithAnotherRecordLayoutEndsTheProgramWithTheInvalidFileWarning) {
    testing_support::TempDir dir;
    testing_support::WriteOtherLayoutCatalog(dir.file("CANTABOX.TPS"));
    if (HasFatalFailure()) return;
    const Outcome o = RunOpener(dir.path());
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out, "exit procedures ran\n");
    // A file that did not open is named as declared.
    EXPECT_EQ(o.err,
              "Invalid File: Error: (Invalid Record Declaration (47)) accessing CANTABOX.  Press "
              "OK to end this application.\nInvalid File!\n");
}

TEST(OpenOrCreateFileTest, ACatalogThatCannotBeOpenedEndsTheProgramWithDiskError) {
    testing_support::TempDir dir;
    std::filesystem::create_directory(dir.file("CANTABOX.TPS"));
    const Outcome o = RunOpener(dir.path());
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out, "exit procedures ran\n");
    EXPECT_EQ(o.err,
              "File Access Error: File (CANTABOX) could not be opened.  Error: Access Denied "
              "(5).\nDisk Error\n");
}

TEST(OpenOrCreateFileTest, ACatalogThatCannotBeCreatedEndsTheProgramWithTheCreationWarning) {
    testing_support::TempDir parent;
    const std::string dir = parent.file("gone");
    std::filesystem::create_directory(dir);
    const Outcome o = RunOpener(dir, "vanish");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out, "exit procedures ran\n");
    EXPECT_EQ(o.err,
              "File Creation Error: Error: (File Not Found (2)) creating CANTABOX.  Press OK to "
              "end this application.\nFile Creation Error!\n");
}

// The branches the catalog's procedures never take, in this process: a missing file only
// reported, a caller's own access code, a file already open.
testing_support::TableShape CatalogShape() {
    testing_support::TableShape shape;
    shape.fieldTable = testing_support::CatalogFields();
    shape.recordLength = 94;
    shape.keys = testing_support::CatalogKeys(0x05);
    return shape;
}

TEST(OpenOrCreateFileTest, AMissingFileOnlyReportedIsNotCreatedAndTheCallReturns) {
    testing_support::TempDir dir;
    testing_support::TestTable table(dir.file("SONGS.TPS"), CatalogShape());
    testing::internal::CaptureStderr();
    cantabox::OpenOrCreateFile(table.declaration, true, true, 0, true);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rt::ErrorCode(), 2);
    EXPECT_EQ(err, "File Access Error: File (" + dir.file("SONGS.TPS") +
                       ") could not be opened.  Error: File Not Found (2).\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("SONGS.TPS")));
}

TEST(OpenOrCreateFileTest, TheCallersAccessCodeIsUsedUnlessTheStandardOneIsAskedFor) {
    testing_support::TempDir dir;
    testing_support::TestTable table(dir.file("SONGS.TPS"), CatalogShape());
    testing::internal::CaptureStderr();
    cantabox::OpenOrCreateFile(table.declaration, true, false, tps::files::kReadOnlyDenyNone,
                               false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(rt::ErrorCode(), 0);
    tps::files::Add(table.declaration);
    EXPECT_EQ(rt::ErrorCode(), 5);  // opened for reading only
    tps::files::Close(table.declaration);

    // The standard code wins over the one given: read/write.
    cantabox::OpenOrCreateFile(table.declaration, true, false, tps::files::kReadOnlyDenyNone, true);
    ASSERT_EQ(rt::ErrorCode(), 0);
    tps::files::Add(table.declaration);
    EXPECT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(tps::files::Records(table.declaration), 1u);

    // Already open (52): nothing to do, the file stays open as it was.
    cantabox::OpenOrCreateFile(table.declaration, true, false, 0, true);
    EXPECT_EQ(rt::ErrorCode(), 52);
    EXPECT_EQ(tps::files::Records(table.declaration), 1u);
    tps::files::Close(table.declaration);
}

}  // namespace
