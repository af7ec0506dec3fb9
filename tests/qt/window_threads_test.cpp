// Windows of several procedure threads: only one thread runs program code at a time, a thread's
// earlier window takes no input and keeps its events while a later one is open, timers wait at
// most once per window, and the end of the program closes every procedure's windows.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "runtime/threads.h"
#include "runtime/window_backend.h"
#include "tests/qt/support/window_fixture.h"

namespace {

using rt::EventKind;
using testing_support::Describe;
using testing_support::Seen;
using testing_support::WindowProbe;

using WindowThreadsTest = testing_support::WindowTest;

TEST_F(WindowThreadsTest, TwoProceduresNeverRunProgramCodeAtOnce) {
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<int> handled{0};
    // Each event's handling takes a while and checks that nobody else runs meanwhile.
    auto handler = [&](const rt::Event& event) {
        if (event.kind != EventKind::Accepted) return;
        const int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
        while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
        --inside;
        ++handled;
    };
    auto first = Open("TESTDIALOG$SMALL", {}, handler);
    auto second = Open("TESTDIALOG$SMALL", {}, handler);
    ASSERT_NE(first->thread(), second->thread());
    QWidget* buttons[] = {first->Control(2), second->Control(2)};
    for (int i = 0; i < 200; ++i) QTest::mouseClick(buttons[i % 2], Qt::LeftButton);
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    EXPECT_EQ(handled.load(), 200);
    EXPECT_EQ(most.load(), 1) << "two procedures ran program code at the same time";
    EXPECT_EQ(first->Take({EventKind::Accepted}).size(), 100u);
    EXPECT_EQ(second->Take({EventKind::Accepted}).size(), 100u);
}

TEST_F(WindowThreadsTest, AnEarlierWindowWaitsWhileALaterOneOfItsThreadIsOpen) {
    std::vector<Seen> inner;
    rt::WindowId inner_window = 0;
    std::atomic<bool> inner_open{false};
    // Insert opens a second window of the same thread and runs its loop, as a form does.
    auto probe = Open("TESTDIALOG$SMALL", {}, [&](const rt::Event& event) {
        if (event.kind != EventKind::Accepted || event.field != 2) return;
        inner_window = rt::CreateWindow("TESTDIALOG$PAGES", {});
        rt::OpenWindow();
        inner_open = true;
        while (rt::NextWindowEvent()) {
            const rt::Event e = rt::CurrentEvent();
            if (e.kind == EventKind::Timer) continue;
            inner.push_back({e.kind, e.field, 0, 0});
        }
        rt::CloseWindow();
        inner_open = false;
    });
    QWidget* outer = probe->Widget();
    QTest::mouseClick(probe->Control(2), Qt::LeftButton);
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    ASSERT_TRUE(inner_open.load());
    EXPECT_FALSE(probe->Control(2)->isEnabled()) << "the earlier window still takes input";
    // An event for the earlier window waits until it is current again.
    rt::Post(probe->thread(), rt::Event{EventKind::Accepted, 1, probe->window()});
    QWidget* pages = rt::qt::WindowWidget(inner_window);
    ASSERT_NE(pages, nullptr);
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    EXPECT_EQ(Describe(probe->Take({EventKind::Accepted})), "Accepted(2, key 1)");
    pages->close();
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    EXPECT_FALSE(inner_open.load());
    std::vector<EventKind> kinds;
    for (const Seen& seen : inner)
        if (seen.kind != EventKind::GainFocus) kinds.push_back(seen.kind);
    EXPECT_EQ(kinds, (std::vector<EventKind>{EventKind::OpenWindow, EventKind::CloseWindow}));
    EXPECT_EQ(Describe(probe->Take({EventKind::Accepted})), "Accepted(1, key 1)");
    EXPECT_TRUE(probe->Control(2)->isEnabled());
    EXPECT_EQ(outer, probe->Widget());
}

TEST_F(WindowThreadsTest, AtMostOneTimerEventWaitsPerWindow) {
    auto probe = Open("TESTDIALOG$PAGES");
    // The procedure is kept busy while ten periods of the window's 10 ms timer pass.
    std::atomic<bool> release{false};
    std::atomic<bool> busy{false};
    probe->Queue([&] {
        busy = true;
        while (!release) std::this_thread::yield();
    });
    while (!busy) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(rt::PendingEventCount(probe->thread()), 1);
    release = true;
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    EXPECT_FALSE(probe->Take({EventKind::Timer}).empty());
}

TEST_F(WindowThreadsTest, TheEndClosesTheWindowsOfEveryOtherProcedure) {
    auto frame = Open("TESTFRAME$FRAME");
    testing_support::ControlsRecord record;
    std::atomic<bool> nested_closed{false};
    // A browse-like window whose Insert opens a form-like window of its own.
    auto browse = OpenControls(record, [&](const rt::Event& event) {
        if (event.kind != EventKind::Accepted || event.field != 2) return;
        rt::CreateWindow("TESTDIALOG$SMALL", {});
        rt::OpenWindow();
        while (rt::NextWindowEvent()) {
        }
        rt::CloseWindow();
        nested_closed = true;
    });
    auto dialog = Open("TESTDIALOG$PAGES");
    QTest::mouseClick(browse->Control(2), Qt::LeftButton);
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    bool all_ended = false;
    frame->Run([&] { all_ended = rt::EndOtherProcedures(5000); });
    EXPECT_TRUE(all_ended);
    EXPECT_TRUE(nested_closed.load());
    EXPECT_TRUE(browse->ended());
    EXPECT_TRUE(dialog->ended());
    EXPECT_FALSE(frame->ended());
    EXPECT_EQ(rt::ThreadCount(), 1);
}

TEST_F(WindowThreadsTest, TheEndAnswersAnOpenPopupWithNothing) {
    auto probe = Open("TESTDIALOG$SMALL");
    std::atomic<int> chosen{-1};
    probe->Queue([&] { chosen = rt::Popup("&Insert|&Change"); });
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    std::atomic<bool> all_ended{false};
    ASSERT_NE(rt::Start([&] { all_ended = rt::EndOtherProcedures(5000); }), 0);
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    EXPECT_TRUE(all_ended.load());
    EXPECT_EQ(chosen.load(), 0);
    EXPECT_TRUE(probe->ended());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

}  // namespace
