// Tests of procedure threads: stack sizes, thread numbers and their limit, per-thread variables,
// and the run token that lets only one procedure run program code at a time.
#include "runtime/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/events.h"
#include "runtime/run_token.h"
#include "tests/helpers/wait_until.h"

namespace {

using namespace std::chrono_literals;
using testing_support::WaitUntil;

// Asks the system for the attributes of the running thread, so it has to be called on the thread
// to be measured. A failed query gives 0, which fails the lower bounds the caller checks.
std::size_t OwnStackSize() {
    pthread_attr_t attributes;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    return size;
}

TEST(ThreadsTest, SmallStackRequestsBecome20000Bytes) {
    const struct {
        // The floor is 20000 bytes: 19999 is raised to it, 20000 and above stay as asked. What the
        // system is asked for is at least 1 MiB even then, and grows with a request larger than
        // that.
        std::size_t requested, effective;
    } cases[] = {{0, 20000},     {1, 20000},     {19999, 20000},
                 {20000, 20000}, {50000, 50000}, {20001, 20001}};
    for (const auto& c : cases) {
        EXPECT_EQ(rt::EffectiveStackSize(c.requested), c.effective) << c.requested;
        EXPECT_GE(rt::OsStackSize(c.requested), c.effective);
        EXPECT_GE(rt::OsStackSize(c.requested), std::size_t{1} << 20);
    }
    EXPECT_GE(rt::OsStackSize(std::size_t{64} << 20), std::size_t{64} << 20);
}

TEST(ThreadsTest, AProcedureThreadHasAGenerousStack) {
    std::size_t small_request_stack = 0, large_request_stack = 0;
    int deep_use = 0;
    ASSERT_NE(rt::Start(
                  [&] {
                      small_request_stack = OwnStackSize();
                      // Far more than the 50000 bytes asked for.
                      volatile char frame[512 * 1024];
                      // Writing the first and the last byte touches both ends of the half-megabyte
                      // frame, and volatile keeps the accesses from being dropped. On a stack of
                      // just 50000 bytes this would run over the end.
                      frame[0] = 1;
                      frame[sizeof frame - 1] = 2;
                      deep_use = frame[0] + frame[sizeof frame - 1];
                  },
                  50000),
              0);
    ASSERT_NE(rt::Start([&] { large_request_stack = OwnStackSize(); }, std::size_t{32} << 20), 0);
    rt::WaitForAllThreads();
    EXPECT_GE(small_request_stack, std::size_t{1} << 20);
    EXPECT_GE(large_request_stack, std::size_t{32} << 20);
    EXPECT_EQ(deep_use, 3);
}

TEST(ThreadsTest, StartedProcedureRunsHoldingTheTokenUnderItsNumber) {
    EXPECT_EQ(rt::ThreadNumber(), 0);
    std::atomic<int> seen_number{-1};
    std::atomic<bool> held{false};
    // The lambda writes to locals of the test by reference, so the test has to wait for the thread
    // before it reads them or returns.
    const int number = rt::Start([&] {
        seen_number = rt::ThreadNumber();
        held = rt::HoldsRunToken();
    });
    ASSERT_GE(number, 1);
    ASSERT_LE(number, rt::kMaxThreads);
    rt::WaitForAllThreads();
    EXPECT_EQ(seen_number, number);
    EXPECT_TRUE(held);
    EXPECT_EQ(rt::ThreadCount(), 0);
    EXPECT_FALSE(rt::HoldsRunToken());
}

TEST(ThreadsTest, StartedProcedureWaitsUntilTheStarterGivesTheTokenUp) {
    std::atomic<bool> ran{false};
    rt::AcquireRunToken();
    ASSERT_NE(rt::Start([&] { ran = true; }), 0);
    // Once one thread is queued for the token, the procedure has reached its gate. Without this
    // wait the next check could pass merely because the thread had not begun to run.
    ASSERT_TRUE(WaitUntil([] { return rt::RunTokenWaiters() == 1; }));
    EXPECT_FALSE(ran);
    rt::ReleaseRunToken();
    rt::WaitForAllThreads();
    EXPECT_TRUE(ran);
}

TEST(ThreadsTest, AtMost64ThreadsExistAtOnce) {
    std::atomic<int> mismatched{0};
    std::vector<int> numbers;
    for (int i = 0; i < rt::kMaxThreads; ++i) {
        // Each thread parks in WaitForEvent, which keeps its number taken until the test posts to
        // it. The event carries the number it was sent to, so a thread woken by another's event
        // counts as a mismatch.
        const int number = rt::Start([&] {
            const int own = rt::ThreadNumber();
            rt::Event event = rt::WaitForEvent();
            if (event.field != own) ++mismatched;
        });
        ASSERT_NE(number, 0) << "thread " << i + 1 << " refused";
        numbers.push_back(number);
    }
    EXPECT_EQ(rt::ThreadCount(), rt::kMaxThreads);
    std::atomic<bool> extra_ran{false};
    EXPECT_EQ(rt::Start([&] { extra_ran = true; }), 0);
    EXPECT_EQ(rt::ThreadCount(), rt::kMaxThreads);

    // 64 different numbers with 1 as the lowest and 64 as the highest leave no gap: they are
    // exactly 1 to 64.
    const std::set<int> distinct(numbers.begin(), numbers.end());
    EXPECT_EQ(distinct.size(), 64u);
    EXPECT_EQ(*distinct.begin(), 1);
    EXPECT_EQ(*distinct.rbegin(), 64);
    for (int number : numbers) EXPECT_TRUE(rt::Post(number, {rt::EventKind::CloseWindow, number}));
    rt::WaitForAllThreads();
    EXPECT_EQ(mismatched, 0);
    EXPECT_FALSE(extra_ran);
    EXPECT_EQ(rt::ThreadCount(), 0);

    // Numbers are free again once their threads have ended.
    EXPECT_EQ(rt::Start([] {}), 1);
    rt::WaitForAllThreads();
}

TEST(ThreadsTest, AnEmptyProcedureIsRefused) {
    EXPECT_EQ(rt::Start(std::function<void()>()), 0);
    EXPECT_EQ(rt::ThreadCount(), 0);
}

// Two procedure threads running program code at once would lose increments of this counter
// (read, pause, write) and would see each other inside.
TEST(ThreadsTest, OnlyOneProcedureRunsAtATime) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    // A plain int on purpose of the check: the run token is all that orders access to it. With 8
    // threads of 40 rounds it must end at 320.
    int counter = 0;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> without_token{0};
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_NE(rt::Start(
                      [&] {
                          for (int r = 0; r < kRounds; ++r) {
                              if (!rt::HoldsRunToken()) ++without_token;
                              // exchange answers the former value, so a 1 means that another
                              // procedure is between this line and the reset below.
                              if (inside.exchange(1) != 0) ++overlaps;
                              const int seen = counter;
                              std::this_thread::sleep_for(100us);
                              counter = seen + 1;
                              inside = 0;
                              // The flag is cleared before the token is offered to the others; the
                              // other way round, a thread let in here would count an overlap that
                              // is none.
                              rt::PauseOutsideRunToken(0);
                          }
                      },
                      50000),
                  0);
    }
    rt::WaitForAllThreads();
    EXPECT_EQ(counter, kThreads * kRounds);
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(without_token, 0);
}

thread_local int tPerThreadCount = 0;

TEST(ThreadsTest, PerThreadVariablesStartClearedInEveryThread) {
    tPerThreadCount = 17;
    std::atomic<int> first_seen{-1}, second_seen{-1};
    ASSERT_NE(rt::Start([&] {
                  first_seen = tPerThreadCount;
                  tPerThreadCount += 5;
              }),
              0);
    ASSERT_NE(rt::Start([&] { second_seen = tPerThreadCount; }), 0);
    rt::WaitForAllThreads();
    EXPECT_EQ(first_seen, 0);
    EXPECT_EQ(second_seen, 0);
    EXPECT_EQ(tPerThreadCount, 17);
}

// What a thread's end must do runs on that thread while it holds the token, last registered
// first, before its per-thread variables are destroyed; an action registered meanwhile runs too.
struct EndTrace {
    std::mutex mutex;
    std::vector<std::string> steps;
    void add(const std::string& step) {
        std::lock_guard<std::mutex> lock(mutex);
        steps.push_back(step);
    }
};

struct PerThreadWitness {
    EndTrace* trace = nullptr;
    // Runs when the thread ends, in a thread that has used the variable. A null trace marks one
    // that took no part in the recording.
    ~PerThreadWitness() {
        if (trace != nullptr) trace->add("per-thread variable destroyed");
    }
};
thread_local PerThreadWitness tWitness;

TEST(ThreadsTest, EndActionsRunOnTheEndingThreadHoldingTheToken) {
    EndTrace trace;
    std::atomic<int> number{0};
    // Makes an action that records its name, with a remark added when it runs on another thread or
    // without the token. The name is copied into the action because it runs long after this call.
    auto step = [&](const std::string& name) {
        return [&trace, &number, name] {
            const bool own = rt::ThreadNumber() == number && rt::HoldsRunToken();
            trace.add(name + (own ? "" : " (not on its thread with the token)"));
        };
    };
    EXPECT_FALSE(rt::AtThreadEnd(step("main"))) << "the test's main thread is no procedure";
    ASSERT_NE(rt::Start([&] {
                  number = rt::ThreadNumber();
                  tWitness.trace = &trace;
                  EXPECT_TRUE(rt::AtThreadEnd(step("first")));
                  EXPECT_TRUE(rt::AtThreadEnd([&, step] {
                      step("second")();
                      rt::AtThreadEnd(step("added by second"));
                  }));
                  trace.add("procedure returns");
              }),
              0);
    rt::WaitForAllThreads();
    // Last registered goes first: "second" before "first". What "second" registers while it runs
    // comes next, ahead of the older "first".
    EXPECT_EQ(trace.steps,
              (std::vector<std::string>{"procedure returns", "second", "added by second", "first",
                                        "per-thread variable destroyed"}));
}

TEST(ThreadsTest, WaitForAllThreadsFromAProcedureWaitsForTheOthers) {
    std::atomic<bool> worker_done{false};
    std::atomic<bool> saw_done{false};
    ASSERT_NE(rt::Start([&] {
                  const int worker = rt::Start([&] {
                      rt::WaitForEvent();
                      worker_done = true;
                  });
                  rt::Post(worker, {rt::EventKind::Accepted, 1});
                  // Called from inside a procedure, the wait has to leave out the caller itself,
                  // which cannot end before it returns. The token must be held again afterwards,
                  // which the lines below check.
                  rt::WaitForAllThreads();
                  saw_done = worker_done.load();
                  if (!rt::HoldsRunToken()) saw_done = false;
              }),
              0);
    rt::WaitForAllThreads();
    EXPECT_TRUE(saw_done);
}

TEST(ThreadsDeathTest, AnExceptionLeavingAProcedureIsAFatalError) {
    // In this style googletest starts the test program afresh for the death test, so the child
    // does not inherit a process in which other threads have been running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            rt::Start([] { throw std::runtime_error("broken procedure"); });
            rt::WaitForAllThreads();
        },
        ::testing::ExitedWithCode(2),
        "Runtime error: Unhandled exception in thread 1: broken procedure");
}

}  // namespace
