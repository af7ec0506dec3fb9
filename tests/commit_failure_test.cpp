// Failed and short writes of a commit, through the fault seam: a failure in phase 0 makes the
// commit answer the error and leave the old state; a short switch write leaves exactly one.
#include <gtest/gtest.h>

#include "tests/support/commit_crash_harness.h"

namespace tps::commit_crash_harness {
namespace {

// ---- failed and short writes ----

TEST(CommitFailure, FailedOrShortWriteInPhaseZeroAnswersTheErrorAndKeepsTheOldState) {
    CommitCrash run("", BasePlan(330), FullChange);
    ASSERT_NO_FATAL_FAILURE(run.prepare());
    struct Case {
        const char* name;
        size_t write;
        FaultVerdict verdict;
        int error;
    };
    const size_t sw = run.switchWrite_;
    const Case cases[] = {
        {"first write fails", 0, FaultVerdict::Fail(29), 29},
        {"a middle write fails", sw / 2, FaultVerdict::Fail(112), 112},
        {"the header copy fails", sw - 1, FaultVerdict::Fail(29), 29},
        {"the switch fails", sw, FaultVerdict::Fail(21), 21},
        {"first write is short", 0, FaultVerdict::Short(64), 5},
        {"a middle write is short", sw / 2, FaultVerdict::Short(256), 5},
        {"the header copy is short", sw - 1, FaultVerdict::Short(0), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteRaw(run.path_, run.baseBytes_);
        Opened file(run.path_, kWriter, "");
        ASSERT_TRUE(file);
        Apply(*file, run.change_);
        {
            FaultRecorder recorder(run.faults_);
            recorder.planWrite(c.write, c.verdict);
            EXPECT_EQ(file->commit(), c.error);
            // Nothing after the failing write reaches the disk.
            std::vector<FaultRecorder::Entry> writes = recorder.writes();
            ASSERT_EQ(writes.size(), c.write + 1);
            EXPECT_EQ(writes.back().verdict.action, c.verdict.action);
        }
        // The old state's bytes are untouched: phase 0 wrote beyond the old end only.
        Bytes raw = ReadRaw(run.path_);
        ASSERT_GE(raw.size(), run.baseBytes_.size());
        EXPECT_TRUE(std::equal(run.baseBytes_.begin(), run.baseBytes_.end(), raw.begin()));
        // The in-memory state is abandoned: the next read shows the old state.
        EXPECT_FALSE(file->updateInProgress());
        EXPECT_EQ(file->dirtyCount(), 0u);
        file->giveUpHeaderLock();
        EXPECT_EQ(ReadAll(*file), run.oldContent_);
        EXPECT_EQ(VerifyProblems(*file), "");
        // The same changes then commit normally.
        Apply(*file, run.change_);
        EXPECT_EQ(file->commit(), 0);
        EXPECT_EQ(ReadAll(*file), run.newContent_);
        EXPECT_EQ(file.close(), 0);
        run.expectClean();
        Opened again(run.path_, kReader, "");
        ASSERT_TRUE(again);
        EXPECT_EQ(ReadAll(*again), run.newContent_);
        again.close();
    }
}

// A short write of the switch header itself: the first bytes of the header, which hold both
// ends, reach the disk. The commit answers the error, yet the file now says the new state, and
// the next read (the in-memory state having been abandoned) recovers and shows exactly it.
TEST(CommitFailure, ShortSwitchWriteLeavesExactlyOneState) {
    CommitCrash run("", BasePlan(330), FullChange);
    ASSERT_NO_FATAL_FAILURE(run.prepare());
    for (uint32_t reached : {0u, 64u, 448u}) {
        SCOPED_TRACE("switch write short after " + std::to_string(reached) + " bytes");
        WriteRaw(run.path_, run.baseBytes_);
        Opened file(run.path_, kWriter, "");
        ASSERT_TRUE(file);
        Apply(*file, run.change_);
        {
            FaultRecorder recorder(run.faults_);
            recorder.planWrite(run.switchWrite_, FaultVerdict::Short(reached));
            EXPECT_EQ(file->commit(), 5);
        }
        file->giveUpHeaderLock();
        const Content& want = reached == 0 ? run.oldContent_ : run.newContent_;
        EXPECT_EQ(ReadAll(*file), want);
        EXPECT_EQ(VerifyProblems(*file), "");
        EXPECT_EQ(file.close(), 0);
        run.expectClean();
    }
}

}  // namespace
}  // namespace tps::commit_crash_harness
