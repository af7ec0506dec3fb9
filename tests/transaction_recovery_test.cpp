// The recovery at open of files left by a process that died in the middle of a commit of several
// files: rolled back before the commit point, completed after it.
#include <gtest/gtest.h>

#include "tests/support/transaction_fixture.h"

namespace tps::transaction_fixture {
namespace {

// A station runs a commit of two files (A: 1 record + 400, B: 1 record + 600, so that pages
// split and the shadow areas hold many pages) and dies at a step.
struct CrashCase {
    const char* name;
    const char* stage;
    int occurrence;
    bool completed;    // the files hold the new records after recovery (else the old ones)
    bool aUnfinished;  // A's header shows new pages not yet made current
    bool bUnfinished;
    bool controlFileRemoved = false;  // the control file is deleted after the crash
};

class CommitCrash : public TransactionTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CommitCrash, NextOpenRollsBackBeforeTheCommitPointAndCompletesAfterIt) {
    const CrashCase& c = GetParam();
    Table a("A"), b("B");
    Make(a);
    Make(b);
    Fill(a, 1);
    Fill(b, 1);
    f::Close(a.declaration);
    f::Close(b.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);

    {
        Station station;
        ASSERT_TRUE(station.running());
        ASSERT_EQ(station.ask("tcf " + control_), "0");
        ASSERT_EQ(station.ask("open 0 A"), "0");
        ASSERT_EQ(station.ask("open 1 B"), "0");
        ASSERT_EQ(station.ask("logout 2 0 1"), "0");
        ASSERT_EQ(station.ask("add 0 400"), "0");
        ASSERT_EQ(station.ask("add 1 600"), "0");
        ASSERT_EQ(station.ask("dieat " + std::to_string(c.occurrence) + " " + c.stage), "0");
        EXPECT_EQ(station.ask("commit"), "<eof>");
        EXPECT_EQ(station.exitStatus(), 3);
    }
    if (c.controlFileRemoved) {
        ASSERT_TRUE(std::filesystem::remove(control_));
    }

    const FileHeader ha = HeaderOf(Raw(a)), hb = HeaderOf(Raw(b));
    EXPECT_EQ(ha.committedEnd() != ha.shadowEnd(), c.aUnfinished);
    EXPECT_EQ(hb.committedEnd() != hb.shadowEnd(), c.bUnfinished);
    const uint32_t wantA = c.completed ? 401 : 1, wantB = c.completed ? 601 : 1;

    // A reader sees the outcome without repairing anything.
    for (auto [t, want] : {std::pair{&a, wantA}, std::pair{&b, wantB}}) {
        const Bytes crashed = Raw(*t);
        f::Open(t->declaration, f::kReadOnlyDenyNone);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        EXPECT_EQ(f::Records(t->declaration), want) << t->name << " read only";
        f::Close(t->declaration);
        EXPECT_TRUE(Raw(*t) == crashed) << t->name << ": the reader changed the file";
    }
    // Opening for writing repairs each file to the same outcome.
    for (auto [t, want] : {std::pair{&a, wantA}, std::pair{&b, wantB}}) {
        f::Open(t->declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        EXPECT_EQ(f::Records(t->declaration), want) << t->name;
        EXPECT_EQ(DataRecords(*t), want) << t->name;
        const FileHeader h = HeaderOf(Raw(*t));
        EXPECT_EQ(h.committedEnd(), h.shadowEnd()) << t->name;
        f::Close(t->declaration);
        f::Open(t->declaration);
        EXPECT_EQ(f::Records(t->declaration), want) << t->name << " reopened";
        f::Close(t->declaration);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stages, CommitCrash,
    ::testing::Values(
        CrashCase{"AfterTheControlRecord", "control record written", 1, false, false, false},
        CrashCase{"AfterTheFirstFilesFirstPhase", "first phase done", 1, false, true, false},
        CrashCase{"BeforeTheCommitPoint", "before commit point", 1, false, true, true},
        CrashCase{"AfterTheCommitPoint", "after commit point", 1, true, true, true},
        CrashCase{"AfterTheFirstFilesSecondPhase", "second phase done", 1, true, false, true},
        // Without its control file the number counts as gone: the commit is completed.
        CrashCase{"BeforeTheCommitPointControlFileGone", "before commit point", 1, true, true, true,
                  true}),
    [](const ::testing::TestParamInfo<CrashCase>& p) { return p.param.name; });

}  // namespace
}  // namespace tps::transaction_fixture
