// Tests of the run-token watchdog: a procedure that keeps the token while it sleeps, a GUI thread
// that waits for the token or for a procedure, each reported with the stacks; a procedure that
// gives the token up while it waits is not.
#include "runtime/watchdog/watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "runtime/gui_thread.h"
#include "runtime/run_token.h"
#include "runtime/threads.h"

using namespace std::chrono_literals;

namespace {

// The first report the watchdog gives, waited for.
class Reports {
  public:
    void Give(const std::string& report) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!report_) report_ = report;
        given_.notify_all();
    }
    bool Given() {
        std::lock_guard<std::mutex> lock(mutex_);
        return report_.has_value();
    }
    // The report; empty when none comes within 20 seconds.
    std::string Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        given_.wait_for(lock, 20s, [&] { return report_.has_value(); });
        return report_.value_or("");
    }

  private:
    std::mutex mutex_;
    std::condition_variable given_;
    std::optional<std::string> report_;
};

Reports* gReports = nullptr;

// A GUI thread of the test's own: runs the calls posted to it until stopped, or does what the
// test gives it instead.
class TestGui : public rt::GuiDispatcher {
  public:
    TestGui() : thread_([this] { Loop(); }) {}
    ~TestGui() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    bool OnGuiThread() const override { return std::this_thread::get_id() == thread_.get_id(); }
    bool CallAndWait(std::function<void()> call) override {
        std::promise<void> done;
        CallLater([&] {
            call();
            done.set_value();
        });
        done.get_future().wait();
        return true;
    }
    bool CallLater(std::function<void()> call) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            calls_.push_back(std::move(call));
        }
        changed_.notify_all();
        return true;
    }

  private:
    void Loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            changed_.wait(lock, [&] { return stop_ || !calls_.empty(); });
            while (!calls_.empty()) {
                std::function<void()> call = std::move(calls_.front());
                calls_.pop_front();
                lock.unlock();
                call();
                lock.lock();
            }
        }
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> calls_;
    bool stop_ = false;
    std::thread thread_;
};

class WatchdogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gReports = &reports_;
        rt::SetGuiDispatcher(&gui_);
        rt::watchdog::Settings settings;
        settings.tokenMilliseconds = 200;
        settings.guiMilliseconds = 200;
        settings.onFault = [](const std::string& report) { gReports->Give(report); };
        rt::watchdog::Start(settings);
    }
    void TearDown() override {
        rt::watchdog::Stop();
        rt::WaitForAllThreads();
        rt::SetGuiDispatcher(nullptr);
        gReports = nullptr;
    }

    Reports reports_;
    TestGui gui_;
};

}  // namespace

// Outside the unnamed namespace and never inlined, so that its name shows in the stacks.
__attribute__((noinline)) void HoldsTheTokenWhileItSleeps() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!gReports->Given() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
}

__attribute__((noinline)) void GivesTheTokenUpWhileItWaits(int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < until) rt::PauseOutsideRunToken(20);
}

namespace {

TEST_F(WatchdogTest, AProcedureKeepingTheTokenWhileItSleepsIsReportedWithItsStack) {
    const int thread = rt::Start(HoldsTheTokenWhileItSleeps);
    ASSERT_NE(thread, 0);
    const std::string report = reports_.Wait();
    EXPECT_NE(report.find("watchdog: procedure thread " + std::to_string(thread) +
                          " has held the run token for "),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("[holds the run token, procedure thread " + std::to_string(thread)),
              std::string::npos)
        << report;
    // The holder's stack, and the GUI thread's among the others.
    EXPECT_NE(report.find("HoldsTheTokenWhileItSleeps"), std::string::npos) << report;
    EXPECT_NE(report.find("[the GUI thread]"), std::string::npos) << report;
}

TEST_F(WatchdogTest, AProcedureGivingTheTokenUpWhileItWaitsIsNotReported) {
    // Waits five times the bound, taking the token back between its pauses, while the GUI
    // thread answers its heartbeats.
    ASSERT_NE(rt::Start([] { GivesTheTokenUpWhileItWaits(1000); }), 0);
    rt::WaitForAllThreads();
    EXPECT_FALSE(reports_.Given()) << reports_.Wait();
}

TEST_F(WatchdogTest, TheGuiThreadWaitingForTheTokenIsReported) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_NE(rt::Start([released] {
                  rt::RunTokenReleaser waiting;  // holds the token only around the wait
                  released.wait();
              }),
              0);
    gui_.CallLater([] {
        rt::AcquireRunToken();
        rt::ReleaseRunToken();
    });
    const std::string report = reports_.Wait();
    release.set_value();
    EXPECT_NE(report.find("watchdog: the GUI thread waits for the run token"), std::string::npos)
        << report;
    EXPECT_NE(report.find("[the GUI thread]"), std::string::npos) << report;
}

TEST_F(WatchdogTest, TheGuiThreadWaitingForAProcedureIsReported) {
    std::promise<void> finished;
    std::shared_future<void> done = finished.get_future().share();
    // The procedure ends only once the report is there; the GUI thread waits for its end.
    ASSERT_NE(rt::Start([&finished] {
                  rt::RunTokenReleaser waiting;
                  gReports->Wait();
                  finished.set_value();
              }),
              0);
    gui_.CallLater([done] { done.wait(); });
    const std::string report = reports_.Wait();
    rt::WaitForAllThreads();  // before its promise goes
    EXPECT_NE(report.find("watchdog: the GUI thread has not run its events for "),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("[the GUI thread]"), std::string::npos) << report;
}

}  // namespace
