// LOCK and UNLOCK of a table through the engine entry: LOCK waits only while the lock is
// refused by another holder; any other answer of the system ends the wait with that error.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>

#include "runtime/error_state.h"
#include "runtime/run_token.h"
#include "tests/helpers/station_catalog.h"
#include "tests/helpers/temp_dir.h"
#include "tps/entry/file_statements.h"
#include "tps/os/fault_file_system.h"
#include "tps/os/file_locks.h"
#include "tps/os/file_sharing.h"
#include "tps/os/os_error.h"

namespace {

namespace f = tps::files;
using Clock = std::chrono::steady_clock;

class LockOperationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        catalog_ = std::make_unique<testing_support::StationCatalog>(dir_.file("LOCKS.TPS"));
        f::Create(catalog_->declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        f::Open(catalog_->declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    }
    void TearDown() override {
        faults_.setLockHook(nullptr);
        if (catalog_) f::Close(catalog_->declaration);
        catalog_.reset();
    }

    // Refuses the next requests for record and table locks (offsets from 0x80000400 on): the
    // first `refusals` with `first`, every later one with `then` (0: granted).
    void RefuseTableLock(int refusals, int first, int then) {
        faults_.setLockHook([=, this](std::string_view, int64_t offset, int64_t) {
            if (offset < tps::kRecordLockBase || offset >= tps::kSharingRegion) return 0;
            std::lock_guard<std::mutex> lock(mutex_);
            return asked_++ < refusals ? first : then;
        });
    }

    // Runs LOCK (with `seconds`, or without them when negative) holding the run token, and
    // answers its error code; a LOCK still waiting after 20 seconds waits for good, and the
    // program ends.
    int Lock(int seconds) {
        std::future<int> done = std::async(std::launch::async, [&] {
            rt::AcquireRunToken();
            if (seconds < 0) {
                f::Lock(catalog_->declaration);
            } else {
                f::Lock(catalog_->declaration, seconds);
            }
            const int error = rt::ErrorCode();
            rt::ReleaseRunToken();
            return error;
        });
        bool ended = false;
        {
            rt::RunTokenReleaser waiting;
            ended = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        }
        if (!ended) {
            ADD_FAILURE() << "LOCK keeps retrying: the program ends here";
            std::fflush(stdout);
            std::_Exit(1);
        }
        return done.get();
    }

    int asked() {
        std::lock_guard<std::mutex> lock(mutex_);
        return asked_;
    }

    // The catalog is opened through `faults_`, whose lock hook refuses the table locks.
    tps::FaultFileSystem faults_;
    tps::ScopedFileSystem useFaults_{faults_};
    testing_support::TempDir dir_;
    std::unique_ptr<testing_support::StationCatalog> catalog_;
    std::mutex mutex_;
    int asked_ = 0;
};

TEST_F(LockOperationTest, OnlyARefusedLockIsTriedAgain) {
    const struct Case {
        const char* name;
        int seconds;   // -1: LOCK without seconds
        int refusals;  // requests answered with `first`
        int first;     // the answer to them
        int then;      // the answer to every later request
        int expected;  // LOCK's error code
        int askedAtMost;
    } cases[] = {
        {"a system error ends LOCK without seconds", -1, 1, tps::kErrorGeneralFailure, 0,
         tps::kErrorGeneralFailure, 1},
        {"a system error ends LOCK with seconds at once", 5, 1, tps::kErrorInvalidHandle, 0,
         tps::kErrorInvalidHandle, 1},
        {"a system error after refusals ends the wait", -1, 3, tps::kErrorLockViolation,
         tps::kErrorDiskFull, tps::kErrorDiskFull, 4},
        {"refusals are waited out without seconds", -1, 3, tps::kErrorLockViolation, 0, 0, 4},
        {"refusals are waited out within the seconds", 5, 3, tps::kErrorLockViolation, 0, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asked_ = 0;
        RefuseTableLock(c.refusals, c.first, c.then);
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(Lock(c.seconds), c.expected);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
        EXPECT_LE(asked(), c.askedAtMost);
        EXPECT_GE(asked(), c.refusals);
        faults_.setLockHook(nullptr);
        // A LOCK that ended in an error holds nothing; one that succeeded is given up.
        f::Unlock(catalog_->declaration);
        EXPECT_EQ(Lock(0), 0);
        f::Unlock(catalog_->declaration);
    }
}

// Refusals with seconds go on until the time is up, then 32.
TEST_F(LockOperationTest, RefusalsUntilTheTimeIsUpAnswer32) {
    RefuseTableLock(1 << 30, tps::kErrorLockViolation, 0);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Lock(1), 32);
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_GT(asked(), 1);
}

}  // namespace
