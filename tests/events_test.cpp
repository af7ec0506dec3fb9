// Tests of the procedure threads' event queues: order, current event, posting from threads that
// do not hold the run token, and the run token given up while a procedure waits.
#include "runtime/events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "runtime/run_token.h"
#include "runtime/threads.h"
#include "tests/helpers/wait_until.h"
#include "tests/support/fatal_trap.h"

namespace {

using namespace std::chrono_literals;
using rt::Event;
using rt::EventKind;
using testing_support::WaitUntil;

// Runs a procedure's event loop until its window closes, noting each event and what was current.
struct Recorder {
    std::vector<Event> received;
    std::vector<Event> current;
    std::vector<int> fields;
    Event before_first;

    void Loop() {
        before_first = rt::CurrentEvent();
        for (;;) {
            Event event = rt::WaitForEvent();
            received.push_back(event);
            current.push_back(rt::CurrentEvent());
            fields.push_back(rt::CurrentEventField());
            if (event.kind == EventKind::CloseWindow) break;
        }
    }
};

TEST(EventsTest, EventsArriveInOrderAndBecomeCurrent) {
    Recorder recorder;
    const int thread = rt::Start([&] { recorder.Loop(); });
    ASSERT_NE(thread, 0);
    const std::vector<Event> posted = {{EventKind::OpenWindow, 0},   {EventKind::Accepted, 3},
                                       {EventKind::NewSelection, 1}, {EventKind::Timer, 0},
                                       {EventKind::Accepted, -2},    {EventKind::CloseWindow, 0}};
    for (const Event& event : posted) EXPECT_TRUE(rt::Post(thread, event));
    rt::WaitForAllThreads();
    EXPECT_EQ(recorder.before_first, (Event{EventKind::None, 0}));
    EXPECT_EQ(recorder.received, posted);
    EXPECT_EQ(recorder.current, posted);
    ASSERT_EQ(recorder.fields.size(), posted.size());
    for (std::size_t i = 0; i < posted.size(); ++i) EXPECT_EQ(recorder.fields[i], posted[i].field);
}

TEST(EventsTest, AnEventPostedToItselfArrivesAfterTheCurrentOne) {
    std::vector<Event> received;
    const int thread = rt::Start([&] {
        Event event = rt::WaitForEvent();
        received.push_back(event);
        rt::Post(rt::ThreadNumber(), {EventKind::CloseWindow, 0});
        while (event.kind != EventKind::CloseWindow) {
            event = rt::WaitForEvent();
            received.push_back(event);
        }
    });
    ASSERT_NE(thread, 0);
    rt::Post(thread, {EventKind::Accepted, 4});
    rt::Post(thread, {EventKind::Accepted, 5});
    rt::WaitForAllThreads();
    const std::vector<Event> expected = {
        {EventKind::Accepted, 4}, {EventKind::Accepted, 5}, {EventKind::CloseWindow, 0}};
    EXPECT_EQ(received, expected);
}

TEST(EventsTest, AQueuedEventIsTakenOutOfTurnByAMatch) {
    std::vector<Event> received;
    std::vector<bool> taken;
    const int thread = rt::Start([&] {
        Event event = rt::WaitForEvent();  // the go-ahead: the others wait behind it
        received.push_back(event);
        auto field_is = [](int field) {
            return [field](const Event& e) {
                return e.kind == EventKind::Accepted && e.field == field;
            };
        };
        taken.push_back(rt::TakeQueuedEvent(field_is(7)));  // the second of two
        taken.push_back(rt::TakeQueuedEvent(field_is(9)));  // none waits
        taken.push_back(rt::TakeQueuedEvent(field_is(5)));  // the first that matches only
        while (event.kind != EventKind::CloseWindow) {
            event = rt::WaitForEvent();
            received.push_back(event);
        }
    });
    ASSERT_NE(thread, 0);
    rt::AcquireRunToken();  // the procedure takes none of its events before all are queued
    for (const Event& e : std::vector<Event>{{EventKind::OpenWindow, 0},
                                             {EventKind::Accepted, 5},
                                             {EventKind::Accepted, 7},
                                             {EventKind::Accepted, 5},
                                             {EventKind::CloseWindow, 0}}) {
        rt::Post(thread, e);
    }
    rt::ReleaseRunToken();
    rt::WaitForAllThreads();
    EXPECT_EQ(taken, (std::vector<bool>{true, false, true}));
    const std::vector<Event> expected = {
        {EventKind::OpenWindow, 0}, {EventKind::Accepted, 5}, {EventKind::CloseWindow, 0}};
    EXPECT_EQ(received, expected);
}

TEST(EventsTest, PostToNoProcedureThreadIsRefused) {
    for (int thread : {0, -1, rt::kMaxThreads + 1, 1000}) {
        EXPECT_FALSE(rt::Post(thread, {EventKind::Accepted, 1})) << thread;
    }
    ASSERT_EQ(rt::ThreadCount(), 0);
    EXPECT_FALSE(rt::Post(1, {EventKind::Accepted, 1}));
}

TEST(EventsTest, EventsLeftForAnEndedThreadDoNotReachTheNextThreadOfItsNumber) {
    const int first = rt::Start([] { rt::WaitForEvent(); });
    ASSERT_NE(first, 0);
    rt::Post(first, {EventKind::OpenWindow, 0});
    rt::Post(first, {EventKind::Accepted, 5});  // left in the queue when the thread ends
    rt::WaitForAllThreads();
    EXPECT_FALSE(rt::Post(first, {EventKind::Accepted, 6}));

    Event received;
    const int second = rt::Start([&] {
        rt::Post(rt::ThreadNumber(), {EventKind::Timer, 0});
        received = rt::WaitForEvent();
    });
    ASSERT_EQ(second, first);
    rt::WaitForAllThreads();
    EXPECT_EQ(received, (Event{EventKind::Timer, 0}));
}

// Posters that never hold the run token, as the window system's thread.
TEST(EventsTest, ManyThreadsPostWithoutTheRunToken) {
    constexpr int kPosters = 4;
    constexpr int kEach = 250;
    std::vector<Event> received;
    const int thread = rt::Start([&] {
        for (int i = 0; i < kPosters * kEach; ++i) received.push_back(rt::WaitForEvent());
    });
    ASSERT_NE(thread, 0);
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([p, thread] {
            for (int i = 0; i < kEach; ++i) {
                rt::Post(thread,
                         {static_cast<EventKind>(static_cast<int>(EventKind::Accepted) + p), i});
            }
        });
    }
    for (std::thread& poster : posters) poster.join();
    rt::WaitForAllThreads();
    ASSERT_EQ(received.size(), static_cast<std::size_t>(kPosters * kEach));
    int next[kPosters] = {};
    for (const Event& event : received) {
        const int p = static_cast<int>(event.kind) - static_cast<int>(EventKind::Accepted);
        ASSERT_GE(p, 0);
        ASSERT_LT(p, kPosters);
        EXPECT_EQ(event.field, next[p]) << "poster " << p;
        next[p] = event.field + 1;
    }
    for (int p = 0; p < kPosters; ++p) EXPECT_EQ(next[p], kEach);
}

// Thread A waits for an event; B, started while A holds the token, can only run if A's wait gave
// the token up; B posts A's event and A proceeds after B has run. Should A keep the token, the
// watchdog posts A an event itself so that the test fails instead of hanging.
TEST(EventsTest, WaitingForAnEventLetsAnotherProcedureRun) {
    std::atomic<bool> a_about_to_wait{false};
    std::atomic<bool> b_ran{false};
    std::atomic<bool> a_saw_b{false};
    std::atomic<bool> a_holds_after_wait{false};
    Event a_event;
    const int a = rt::Start([&] {
        a_about_to_wait = true;
        a_event = rt::WaitForEvent();
        a_saw_b = b_ran.load();
        a_holds_after_wait = rt::HoldsRunToken();
    });
    ASSERT_NE(a, 0);
    ASSERT_TRUE(WaitUntil([&] { return a_about_to_wait.load(); }));
    const int b = rt::Start([&] {
        b_ran = true;
        rt::Post(a, {EventKind::Accepted, 7});
    });
    ASSERT_NE(b, 0);
    const bool ended = WaitUntil([] { return rt::ThreadCount() == 0; });
    if (!ended) rt::Post(a, {EventKind::CloseWindow, 0});
    rt::WaitForAllThreads();
    EXPECT_TRUE(ended) << "B could not run while A waited for its event";
    EXPECT_TRUE(a_saw_b);
    EXPECT_EQ(a_event, (Event{EventKind::Accepted, 7}));
    EXPECT_TRUE(a_holds_after_wait);
}

TEST(EventsTest, WaitingOnAThreadWithoutAQueueIsAFatalError) {
    testing_support::FatalTrap trap;
    try {
        rt::WaitForEvent();
        ADD_FAILURE() << "no fatal report";
    } catch (const testing_support::FatalReported& e) {
        EXPECT_STREQ(e.what(), "event wait on a thread without an event queue");
    }
}

}  // namespace
