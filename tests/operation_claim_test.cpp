// One thread's engine operation on a file is never interleaved with another thread's operation
// on it: threads that wait for another process (its update lock or reader slot, also in the
// second phase of a commit) resume with the locks their own operations chose, and the waits for
// another thread of the program (a held record, a table lock, a transaction) let it go on.
#include "tps/base/operation_claim.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/error_state.h"
#include "runtime/run_token.h"
#include "tests/helpers/instance_thread.h"
#include "tests/helpers/lock_station_client.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/wait_until.h"
#include "tests/support/fatal_trap.h"
#include "tps/entry/file_statements.h"
#include "tps/entry/transaction_statements.h"
#include "tps/page/physical_file.h"
#include "tps/page/verifier.h"

namespace testing_support {
void PrintTo(const Song& s, std::ostream* os) {
    *os << Format(s);
}
}  // namespace testing_support

namespace {

namespace f = tps::files;
using namespace std::chrono_literals;
using testing_support::FillBuffers;
using testing_support::FromBuffers;
using testing_support::InstanceThread;
using testing_support::LockStation;
using testing_support::Song;
using testing_support::StationCatalog;
using testing_support::WaitUntil;

Song MakeSong(int i, const std::string& tag = "") {
    Song s;
    s.texts[0] = "Artist " + std::to_string(i);
    s.texts[1] = "Title " + std::to_string(i) + tag;
    s.texts[2] = "Album" + tag;
    s.texts[3] = "CD";
    s.texts[4] = "F" + std::to_string(i);
    s.date = 70000 + i;
    s.notes = "notes of song " + std::to_string(i) + tag;
    return s;
}

// The answer of a task that ran on an instance thread, or the report's text when it ended in a
// fatal report. A task that does not end in time is stuck for good: its thread cannot be
// joined, so the failure ends the program.
std::string Outcome(std::future<int>& done) {
    if (done.wait_for(20s) != std::future_status::ready) {
        ADD_FAILURE() << "an engine call did not end: the program ends here";
        std::fflush(stdout);
        std::_Exit(1);
    }
    try {
        return std::to_string(done.get());
    } catch (const testing_support::FatalReported& e) {
        return e.what();
    }
}

bool Finished(std::future<int>& done) {
    return done.wait_for(0ms) == std::future_status::ready;
}

// ---- The claims themselves -----------------------------------------------------------------

class ClaimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        ASSERT_EQ(tps::PhysicalFile::Open(dir_.file("CLAIM.TPS"), 0x142, "", file_), 0);
    }
    void TearDown() override {
        if (file_ != nullptr) file_->release();
    }

    // Starts a thread that takes the run token, claims the file inside an operation and keeps
    // the claim until `letGo`; `claimed` tells when it has it.
    std::thread Claimer(std::atomic<bool>& claimed, std::atomic<bool>& letGo) {
        return std::thread([this, &claimed, &letGo] {
            rt::AcquireRunToken();
            {
                tps::OperationScope operation;
                tps::ClaimForOperation(*file_);
                claimed = tps::ClaimedByThisThread(*file_);
                while (!letGo) rt::PauseOutsideRunToken(1);
            }
            rt::ReleaseRunToken();
        });
    }

    testing_support::TempDir dir_;
    tps::PhysicalFile* file_ = nullptr;
};

// Another thread's operation waits for the claim, and gives the run token up meanwhile, so
// that the holder (paused outside the token) can go on and end its operation.
TEST_F(ClaimTest, AnotherThreadWaitsForTheClaimWithTheRunTokenGivenUp) {
    std::atomic<bool> claimed{false}, letGo{false};
    std::thread other;
    {
        tps::OperationScope operation;
        tps::ClaimForOperation(*file_);
        EXPECT_TRUE(tps::ClaimedByThisThread(*file_));
        other = Claimer(claimed, letGo);
        // The other thread takes the token, asks for the claim and must give the token back.
        std::this_thread::sleep_for(20ms);
        rt::AcquireRunToken();
        EXPECT_FALSE(claimed) << "the claim was taken while this thread's operation had it";
        rt::ReleaseRunToken();
    }
    EXPECT_FALSE(tps::ClaimedByThisThread(*file_));
    EXPECT_TRUE(WaitUntil([&] { return claimed.load(); }));
    letGo = true;
    other.join();
}

// Nested operations share the outer one's claim; it goes back when the outermost ends.
// Outside an operation nothing is claimed.
TEST_F(ClaimTest, NestedScopesKeepTheClaimUntilTheOutermostEnds) {
    tps::ClaimForOperation(*file_);
    EXPECT_FALSE(tps::ClaimedByThisThread(*file_));
    std::atomic<bool> claimed{false}, letGo{true};
    std::thread other;
    {
        tps::OperationScope outer;
        {
            tps::OperationScope inner;
            tps::ClaimForOperation(*file_);
            tps::ClaimForOperation(*file_);
        }
        EXPECT_TRUE(tps::ClaimedByThisThread(*file_));
        other = Claimer(claimed, letGo);
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(claimed);
    }
    EXPECT_TRUE(WaitUntil([&] { return claimed.load(); }));
    other.join();
}

// The pause of a retry loop lets another thread's operation have the file, and takes the
// claim back before the loop tries again.
TEST_F(ClaimTest, ThePauseBetweenAttemptsLetsAnotherOperationRun) {
    std::atomic<bool> claimed{false}, letGo{true};
    rt::AcquireRunToken();
    {
        tps::OperationScope operation;
        tps::ClaimForOperation(*file_);
        std::thread other = Claimer(claimed, letGo);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!claimed && std::chrono::steady_clock::now() < deadline) {
            tps::PauseBetweenAttempts(*file_);
            EXPECT_TRUE(tps::ClaimedByThisThread(*file_));
            EXPECT_TRUE(rt::HoldsRunToken());
        }
        EXPECT_TRUE(claimed);
        rt::ReleaseRunToken();
        other.join();
        rt::AcquireRunToken();
    }
    rt::ReleaseRunToken();
}

// ---- Threads on one file while another process holds its lock ------------------------------

// What one round of the mixed workload does and finds.
struct RoundResult {
    int writerError = -1, readerError = -1, transactionError = -1;
    Song seen;
    uint32_t added = 0;
};

// Runs `task`, keeping the first error code it meets in `error` (0 when none): the engine
// clears the error state at every call, so a later success must not hide an earlier failure.
class Steps {
  public:
    explicit Steps(int& error) : error_(error) { error_ = 0; }
    // Keeps the error state's code; true while no step has failed.
    bool ok() {
        if (error_ == 0) error_ = rt::ErrorCode();
        return error_ == 0;
    }

  private:
    int& error_;
};

class WaitsTest : public ::testing::Test {
  protected:
    static constexpr int kSongs = 6;
    static constexpr int kThreads = 3;

    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        path_ = dir_.file("WAITS.TPS");
        for (int i = 0; i < kThreads; ++i)
            threads_.push_back(std::make_unique<InstanceThread>(path_));
        ASSERT_EQ(threads_[0]->run([&](StationCatalog& c) {
            f::Create(c.declaration);
            if (rt::ErrorCode() == 0) f::Open(c.declaration);
            for (int i = 1; i <= kSongs && rt::ErrorCode() == 0; ++i) {
                FillBuffers(c, MakeSong(i));
                f::Add(c.declaration);
                model_[f::Pointer(c.declaration)] = MakeSong(i);
            }
        }),
                  0);
        for (int i = 1; i < kThreads; ++i) {
            ASSERT_EQ(threads_[i]->run([](StationCatalog& c) { f::Open(c.declaration); }), 0);
        }
        for (const auto& [number, song] : model_) numbers_.push_back(number);
        ASSERT_TRUE(station_.running());
        ASSERT_EQ(station_.askNumber("open " + path_ + " 0x42"), 0);
    }

    void TearDown() override {
        for (auto& t : threads_) t->run([](StationCatalog& c) { f::Close(c.declaration); });
        threads_.clear();
    }

    // Every thread opens the file again denying others to write, and the station opens it for
    // reading: then the update lock is taken only by phase 1 of a commit.
    void ReopenDenyingWrite() {
        ASSERT_EQ(station_.askNumber("close"), 0);
        for (auto& t : threads_) {
            ASSERT_EQ(t->run([](StationCatalog& c) {
                f::Close(c.declaration);
                f::Open(c.declaration, 0x22);
            }),
                      0);
        }
        ASSERT_EQ(station_.askNumber("open " + path_ + " 0x40"), 0);
    }

    // One round: the station takes its lock (`slot`: a reader slot, else the update lock); one
    // thread changes a record, one reads another, one runs a transaction that changes a third
    // and adds a song; the station lets go; every answer must be the proper one. With
    // `readsWait` the read cannot end while the station has its lock either.
    void Round(int round, bool slot, bool readsWait) {
        InstanceThread& writer = *threads_[round % kThreads];
        InstanceThread& reader = *threads_[(round + 1) % kThreads];
        InstanceThread& transactor = *threads_[(round + 2) % kThreads];
        const uint32_t a = numbers_[round % kSongs];
        const uint32_t b = numbers_[(round + 1) % kSongs];
        const uint32_t c = numbers_[(round + 2) % kSongs];
        const std::string tag = "r" + std::to_string(round);
        const Song changedA = MakeSong(static_cast<int>(a), tag + "w");
        const Song changedC = MakeSong(static_cast<int>(c), tag + "t");
        const Song addedSong = MakeSong(1000 + round, tag);
        const std::string lockArgs = slot ? "0 1" : "0 0";
        ASSERT_EQ(station_.askNumber("lock " + lockArgs + " 0"), 0);

        RoundResult r;
        std::future<int> writing = writer.post([&](StationCatalog& cat) {
            Steps steps(r.writerError);
            f::Get(cat.declaration, a);
            if (!steps.ok()) return;
            FillBuffers(cat, changedA);
            f::Put(cat.declaration);
            steps.ok();
        });
        std::future<int> reading = reader.post([&](StationCatalog& cat) {
            Steps steps(r.readerError);
            f::Get(cat.declaration, b);
            if (steps.ok()) r.seen = FromBuffers(cat);
        });
        std::future<int> transacting = transactor.post([&](StationCatalog& cat) {
            Steps steps(r.transactionError);
            f::Logout(2, {&cat.declaration});
            if (!steps.ok()) return;
            f::Get(cat.declaration, c);
            if (steps.ok()) {
                FillBuffers(cat, changedC);
                f::Put(cat.declaration);
            }
            if (steps.ok()) {
                FillBuffers(cat, addedSong);
                f::Add(cat.declaration);
                r.added = f::Pointer(cat.declaration);
            }
            if (steps.ok()) {
                f::Commit();
                steps.ok();
            } else {
                f::Rollback();
            }
        });

        // Give the threads time to reach their waits; none that writes may end meanwhile.
        std::this_thread::sleep_for(2ms);
        EXPECT_FALSE(Finished(writing)) << "a PUT went ahead under another process's lock";
        EXPECT_FALSE(Finished(transacting)) << "a transaction went ahead under another lock";
        if (readsWait) {
            EXPECT_FALSE(Finished(reading)) << "a GET went ahead beside a writer";
        }
        ASSERT_EQ(station_.ask("unlock " + lockArgs), "0");

        const std::string wrote = Outcome(writing), read = Outcome(reading),
                          transacted = Outcome(transacting);
        ASSERT_EQ(wrote, "0") << "round " << round;
        ASSERT_EQ(read, "0") << "round " << round;
        ASSERT_EQ(transacted, "0") << "round " << round;
        EXPECT_EQ(r.writerError, 0);
        EXPECT_EQ(r.readerError, 0);
        EXPECT_EQ(r.transactionError, 0);
        EXPECT_EQ(r.seen, model_[b]) << "round " << round;
        EXPECT_NE(r.added, 0u);
        model_[a] = changedA;
        model_[c] = changedC;
        model_[r.added] = addedSong;
    }

    // The file as the model says, and sound.
    void ExpectFileAsModelled() {
        ASSERT_EQ(threads_[0]->run([&](StationCatalog& cat) {
            EXPECT_EQ(f::Records(cat.declaration), model_.size());
            for (const auto& [number, song] : model_) {
                f::Get(cat.declaration, number);
                if (rt::ErrorCode() != 0) return;
                EXPECT_EQ(FromBuffers(cat), song) << "record " << number;
            }
            const tps::VerifyReport report = tps::VerifyFile(*cat.physical());
            for (const std::string& problem : report.problems) ADD_FAILURE() << problem;
        }),
                  0);
    }

    testing_support::FatalTrap trap_;  // an internal error fails the test instead of ending it
    testing_support::TempDir dir_;
    std::string path_;
    std::vector<std::unique_ptr<InstanceThread>> threads_;
    LockStation station_;
    std::map<uint32_t, Song> model_;
    std::vector<uint32_t> numbers_;
};

TEST_F(WaitsTest, ThreadsWaitingForAnotherProcessesUpdateLockResumeWithTheirOwnLocks) {
    for (int round = 0; round < 60 && !HasFatalFailure(); ++round) Round(round, false, true);
    ExpectFileAsModelled();
}

TEST_F(WaitsTest, ThreadsWaitingBesideAnotherProcessesReaderSlotResumeWithTheirOwnLocks) {
    for (int round = 0; round < 60 && !HasFatalFailure(); ++round) Round(round, true, false);
    ExpectFileAsModelled();
}

// On a file that denies others to write, commits wait for the update lock in their phase 1,
// halfway through: the other threads' operations wait for them.
TEST_F(WaitsTest, CommitsWaitingInTheirSecondPhaseAreNotInterleaved) {
    ReopenDenyingWrite();
    for (int round = 0; round < 60 && !HasFatalFailure(); ++round) Round(round, false, false);
    ExpectFileAsModelled();
}

// Two threads that open the file while another process holds its update lock both wait in
// the open, and then share the one physical file of the path.
TEST_F(WaitsTest, ThreadsOpeningWhileAnotherProcessHoldsTheLockShareOnePhysicalFile) {
    for (auto& t : threads_) t->run([](StationCatalog& c) { f::Close(c.declaration); });
    for (int round = 0; round < 8 && !HasFatalFailure(); ++round) {
        ASSERT_EQ(station_.askNumber("lock 0 0 0"), 0);
        std::array<tps::PhysicalFile*, kThreads> files{};
        std::vector<std::future<int>> opening;
        for (int i = 0; i < kThreads; ++i) {
            opening.push_back(threads_[i]->post([&files, i](StationCatalog& c) {
                f::Open(c.declaration);
                files[i] = c.physical();
            }));
        }
        std::this_thread::sleep_for(2ms);
        for (auto& o : opening) EXPECT_FALSE(Finished(o)) << "an OPEN went ahead under the lock";
        ASSERT_EQ(station_.ask("unlock 0 0"), "0");
        for (auto& o : opening) ASSERT_EQ(Outcome(o), "0");
        for (int i = 1; i < kThreads; ++i) EXPECT_EQ(files[i], files[0]) << "round " << round;
        for (auto& t : threads_) {
            ASSERT_EQ(t->run([](StationCatalog& c) { f::Close(c.declaration); }), 0);
        }
    }
    for (auto& t : threads_) t->run([](StationCatalog& c) { f::Open(c.declaration); });
    ExpectFileAsModelled();
}

}  // namespace
