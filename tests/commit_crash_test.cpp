// Crash safety of the commit, through the fault seam: whatever the cut, a reader sees exactly the
// old or exactly the new content (new once the switch header reached the disk) without changing
// a byte, and a writer recovers the file to that content, sound and clean after its next commit.
#include <gtest/gtest.h>

#include "tests/support/commit_crash_harness.h"

namespace tps::commit_crash_harness {
namespace {

TEST(CommitCrash, EveryCutAndTearLeavesTheOldOrTheNewState) {
    CommitCrash run("", BasePlan(330), FullChange);
    ASSERT_NO_FATAL_FAILURE(run.prepare());
    run.checkCoverage(true);
    size_t tried = run.crashLoop();
    ::testing::Test::RecordProperty("crash_states", static_cast<int>(tried));
    std::printf("[ crashes  ] %zu crash states tried\n", tried);
    EXPECT_GT(tried, run.writes_.size());
}

TEST(CommitCrash, EncipheredFileSurvivesTheSameCuts) {
    CommitCrash run("Cantabox owner", BasePlan(200), ShortChange);
    ASSERT_NO_FATAL_FAILURE(run.prepare());
    run.checkCoverage(false);
    // The disk holds enciphered bytes: the header at offset 0 is not readable as plain text.
    EXPECT_NE(std::vector<uint8_t>(run.baseBytes_.begin() + 0x0E, run.baseBytes_.begin() + 0x12),
              (Bytes{0x74, 0x4F, 0x70, 0x53}));
    size_t tried = run.crashLoop();
    ::testing::Test::RecordProperty("crash_states", static_cast<int>(tried));
    std::printf("[ crashes  ] %zu crash states tried (enciphered)\n", tried);
}

// The base file was never truncated: beyond its committed end lie the old pages and shadow area
// of its earlier commits, which the crashed commit's new pages and shadow area overwrite.
TEST(CommitCrash, FileWithBytesBeyondItsEndSurvivesTheSameCuts) {
    CommitCrash run("", BasePlan(330), ShortChange);
    run.untruncatedBase_ = true;
    ASSERT_NO_FATAL_FAILURE(run.prepare());
    run.checkCoverage(false);
    size_t tried = run.crashLoop();
    std::printf("[ crashes  ] %zu crash states tried\n", tried);
}

// The first commit of a new, empty file. It writes the empty file's header first and flushes
// it, then pages, header copy and the switch. Before the switch the file opens as the old
// (empty) state: with no bytes, or with that header and pages beyond its end; after the switch
// it is the new state.
TEST(CommitCrash, CrashDuringTheFirstCommitOfANewFile) {
    CommitCrash run("", {}, [](const std::vector<Leaf>&) {
        Plan plan;
        for (uint32_t i = 1; i <= 150; ++i)
            Insert(plan, KeyOf(10 * i), i % 25 == 0 ? 6000 : 20 + (i * 31) % 300);
        return plan;
    });
    ASSERT_NO_FATAL_FAILURE(run.prepare());
    size_t tried = run.crashLoop();
    std::printf(
        "[ crashes  ] %zu crash states tried, %zu opens refused with 36 before the switch\n", tried,
        run.refusedNewFiles_);
    ::testing::Test::RecordProperty("refused_new_files", static_cast<int>(run.refusedNewFiles_));
}

// The top section loses a page (its end comes down before the commit) and gains a new one of
// the same size class: the new page is placed where the section's last page lay in the old
// state, which must not be written before the switch.
Plan TopSectionBase() {
    Plan plan;
    for (uint32_t i = 1; i <= 60; ++i) Insert(plan, KeyOf(10 * i), 30 + (i * 7) % 90);
    for (uint32_t i = 1; i <= 3; ++i) Insert(plan, KeyOf(1000 + 10 * i), 14000);
    return plan;
}

Plan ReplaceFirstTopPage(const std::vector<Leaf>&) {
    Plan plan;
    Remove(plan, KeyOf(1010));
    Insert(plan, KeyOf(2000), 14000);
    return plan;
}

TEST(CommitCrash, PageFreedInTheTopSectionIsNotOverwrittenBeforeTheSwitch) {
    CommitCrash run("", TopSectionBase(), ReplaceFirstTopPage);
    ASSERT_NO_FATAL_FAILURE(run.prepare());
    run.checkCoverage(false);
    size_t tried = run.crashLoop();
    std::printf("[ crashes  ] %zu crash states tried\n", tried);
}

// A crash during the recovery itself (the copy-back of the shadow area and the finish) is
// recovered by the next open.
TEST(CommitCrash, CrashDuringRecoveryIsRecoveredAgain) {
    CommitCrash run("", BasePlan(330), FullChange);
    ASSERT_NO_FATAL_FAILURE(run.prepare());
    size_t tried = 0;
    // Crash states after the switch: right after it, and before the last write of phase 1.
    for (size_t w : {run.switchWrite_ + 1, run.writes_.size() - 1}) {
        const Bytes crashed = run.crashedBytes(w, 0);
        ASSERT_FALSE(crashed.empty());
        // The recovery's own transfers, learnt from a clean recovery.
        std::vector<FaultRecorder::Entry> recovery;
        {
            FaultRecorder recorder(run.faults_);
            Opened file(run.path_, kWriter, "");
            ASSERT_TRUE(file);
            recovery = recorder.writes();
            file.drop();
        }
        ASSERT_GT(recovery.size(), 2u) << "the recovery wrote nothing";
        for (size_t r = 0; r < recovery.size(); ++r) {
            for (uint32_t tear : {0u, 512u}) {
                if (tear != 0 && recovery[r].length <= tear) continue;
                WriteRaw(run.path_, crashed);
                {
                    FaultRecorder recorder(run.faults_);
                    if (tear != 0) recorder.tearWrite(r, tear);
                    recorder.dropFrom(recovery[r].sequence);
                    Opened file(run.path_, kWriter, "");
                    ASSERT_TRUE(file) << "open answered " << file.error();
                    file.drop();
                    std::vector<FaultRecorder::Entry> got = recorder.writes();
                    ASSERT_GT(got.size(), r);
                    ASSERT_EQ(got[r].offset, recovery[r].offset) << "recovery is not repeatable";
                }
                ++tried;
                run.checkRecovered(run.newContent_, "crash after write " + std::to_string(w) +
                                                        ", again before recovery write " +
                                                        std::to_string(r) + " torn at " +
                                                        std::to_string(tear));
                ASSERT_LE(run.failures_, 3);
            }
        }
    }
    std::printf("[ crashes  ] %zu crash states during recovery tried\n", tried);
}

// Another process dies after the switch of its commit while this one is open: a read in
// reader mode sees the new state through the shadow area and repairs nothing; the next change
// in writer mode must complete that commit first, or its own commit drops the pages still
// waiting in the shadow area.
TEST(CommitCrash, AnInterruptedCommitSeenByAReaderIsCompletedByItsNextWrite) {
    CommitCrash run("", BasePlan(330), FullChange);
    ASSERT_NO_FATAL_FAILURE(run.prepare());
    for (size_t w : {run.switchWrite_ + 1, run.writes_.size() - 1}) {
        SCOPED_TRACE("crash before write " + std::to_string(w));
        const Bytes crashed = run.crashedBytes(w, 0);
        ASSERT_FALSE(crashed.empty());
        WriteRaw(run.path_, run.baseBytes_);
        FatalTrap trap;
        try {
            {
                Opened file(run.path_, kWriter, "");
                ASSERT_TRUE(file) << "open answered " << file.error();
                file->toReaderMode();
                WriteRaw(run.path_, crashed);  // the other process's commit, cut short
                ASSERT_TRUE(file->refresh());
                EXPECT_FALSE(file->redirections().empty());
                run.expectContent(ReadAll(*file), run.newContent_, "reader mode");
                file->toReaderMode();
                file->toWriterMode();
                ASSERT_TRUE(file->refresh());
                EXPECT_TRUE(file->redirections().empty()) << "writer mode kept the shadow area";
                tree::insert(*file, RecordOf(CommitCrash::Marker(), 77));
                EXPECT_EQ(file.close(), 0);
            }
            Content want = run.newContent_;
            StoredRecord marker = RecordOf(CommitCrash::Marker(), 77);
            want[CommitCrash::Marker()] = Bytes(marker.DataPart().begin(), marker.DataPart().end());
            Opened file(run.path_, kReader, "");
            ASSERT_TRUE(file) << "reopen answered " << file.error();
            run.expectContent(ReadAll(*file), want, "reopened");
            EXPECT_EQ(VerifyProblems(*file), "");
            file.close();
        } catch (const FatalReported& e) {
            ADD_FAILURE() << "internal error: " << e.what();
        }
    }
}

}  // namespace
}  // namespace tps::commit_crash_harness
