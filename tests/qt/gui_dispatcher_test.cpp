// Calls to the GUI thread: from a procedure thread they run there and are awaited, on the GUI
// thread they run at once, and once the dispatcher has stopped none waits or runs.
#include "runtime/qt/gui_dispatcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <thread>

#include "runtime/gui_thread.h"

namespace {

TEST(GuiDispatcherTest, CallsRunOnTheGuiThreadAndAreAwaited) {
    rt::qt::QtDispatcher dispatcher;
    rt::SetGuiDispatcher(&dispatcher);
    QThread* gui = QThread::currentThread();
    bool direct = false;
    EXPECT_TRUE(rt::CallOnGui([&] { direct = QThread::currentThread() == gui; }));
    EXPECT_TRUE(direct) << "a call from the GUI thread runs at once";

    std::atomic<bool> done{false};
    std::atomic<bool> on_gui{false};
    std::atomic<int> answer{0};
    std::thread caller([&] {
        on_gui = !rt::OnGuiThread();
        std::optional<int> got =
            rt::CallOnGuiFor([&] { return QThread::currentThread() == gui ? 42 : -1; });
        answer = got.value_or(0);
        done = true;
    });
    while (!done) {
        QCoreApplication::processEvents();
        dispatcher.WaitForWork(1);
        dispatcher.RunQueued();
    }
    caller.join();
    EXPECT_TRUE(on_gui.load());
    EXPECT_EQ(answer.load(), 42);
    rt::SetGuiDispatcher(nullptr);
}

TEST(GuiDispatcherTest, AStoppedDispatcherAnswersWaitingCallsAndRefusesNewOnes) {
    rt::qt::QtDispatcher dispatcher;
    rt::SetGuiDispatcher(&dispatcher);
    std::atomic<int> ran{0};
    std::atomic<int> refused{0};
    std::thread caller([&] {
        if (!rt::CallOnGui([&] { ++ran; })) ++refused;
    });
    // The call is queued; the GUI stops before it runs it.
    while (dispatcher.Pending() == 0) std::this_thread::yield();
    dispatcher.Stop();
    caller.join();
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(refused.load(), 1);
    std::thread later([&] {
        if (!rt::CallOnGui([&] { ++ran; })) ++refused;
        if (!rt::PostToGui([&] { ++ran; })) ++refused;
    });
    later.join();
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(refused.load(), 3);
    rt::SetGuiDispatcher(nullptr);
    EXPECT_FALSE(rt::CallOnGui([&] { ++ran; })) << "no window system";
}

}  // namespace
