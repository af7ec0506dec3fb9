// Tests of the run token: misuse is fatal, waiters are served in turn, and a releaser or a pause
// lets a waiting thread run.
#include "runtime/run_token.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/helpers/wait_until.h"
#include "tests/support/fatal_trap.h"

namespace {

using namespace std::chrono_literals;
using testing_support::WaitUntil;

std::string FatalTextOf(void (*operation)()) {
    testing_support::FatalTrap trap;
    try {
        operation();
    } catch (const testing_support::FatalReported& e) {
        return e.what();
    }
    return "none";
}

TEST(RunTokenTest, TakingItTwiceOrGivingItUpUnheldIsFatal) {
    EXPECT_EQ(FatalTextOf(rt::ReleaseRunToken),
              "run token released by a thread that does not hold it");
    rt::AcquireRunToken();
    EXPECT_TRUE(rt::HoldsRunToken());
    EXPECT_EQ(FatalTextOf(rt::AcquireRunToken), "run token taken twice by one thread");
    EXPECT_TRUE(rt::HoldsRunToken());
    rt::ReleaseRunToken();
    EXPECT_FALSE(rt::HoldsRunToken());
    EXPECT_EQ(rt::RunTokenWaiters(), 0);
}

// A thread that gives the token up and asks for it again at once must let a waiting thread in
// first, or a busy event loop would starve every other procedure.
TEST(RunTokenTest, WaitingThreadsAreServedBeforeTheGiverTakesItBack) {
    std::atomic<bool> waiter_ran{false};
    rt::AcquireRunToken();
    std::thread waiter([&] {
        rt::AcquireRunToken();
        waiter_ran = true;
        rt::ReleaseRunToken();
    });
    ASSERT_TRUE(WaitUntil([] { return rt::RunTokenWaiters() == 1; }));
    EXPECT_FALSE(waiter_ran);
    rt::ReleaseRunToken();
    rt::AcquireRunToken();
    EXPECT_TRUE(waiter_ran);
    rt::ReleaseRunToken();
    waiter.join();
}

TEST(RunTokenTest, PauseOutsideTheTokenLetsAWaiterRun) {
    std::atomic<bool> waiter_ran{false};
    rt::AcquireRunToken();
    std::thread waiter([&] {
        rt::AcquireRunToken();
        waiter_ran = true;
        rt::ReleaseRunToken();
    });
    ASSERT_TRUE(WaitUntil([] { return rt::RunTokenWaiters() == 1; }));
    rt::PauseOutsideRunToken(1);
    EXPECT_TRUE(rt::HoldsRunToken());
    EXPECT_TRUE(waiter_ran);
    rt::ReleaseRunToken();
    waiter.join();
}

TEST(RunTokenTest, ReleaserGivesTheTokenUpForItsLifetimeOnlyWhenHeld) {
    {
        rt::RunTokenReleaser not_held;
        EXPECT_FALSE(rt::HoldsRunToken());
    }
    EXPECT_FALSE(rt::HoldsRunToken());

    rt::AcquireRunToken();
    {
        rt::RunTokenReleaser released;
        EXPECT_FALSE(rt::HoldsRunToken());
        bool other_took_it = false;
        std::thread other([&] {
            rt::AcquireRunToken();
            other_took_it = true;
            rt::ReleaseRunToken();
        });
        other.join();
        EXPECT_TRUE(other_took_it);
    }
    EXPECT_TRUE(rt::HoldsRunToken());
    rt::ReleaseRunToken();
}

}  // namespace
