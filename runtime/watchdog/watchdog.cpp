// The watchdog's state and its thread: the token's holder and since when, the GUI thread's
// last heartbeat, and the report of the first fault.
#include "runtime/watchdog/watchdog.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "runtime/gui_thread.h"
#include "runtime/run_token.h"
#include "runtime/threads.h"

namespace rt::watchdog {
namespace {

using Clock = std::chrono::steady_clock;

// How often the watchdog looks, and posts a heartbeat to the GUI thread.
constexpr auto kLook = std::chrono::milliseconds(25);

// Shared by three sides: Watch on the threads that use the token, Beat on the GUI thread, and Run
// on the watchdog's own. Fields are changed under the mutex.
struct State {
    std::mutex mutex;
    std::condition_variable wake;
    Settings settings;
    std::thread watcher;
    bool running = false;
    // Set by the first report and cleared only by Start, so one run of the watchdog reports at
    // most one fault.
    bool faulted = false;
    // The token's holder: its OS thread id, procedure number, and since when.
    int holder = 0;
    // This and heldSince keep their old values after the token is given up; they count only while
    // holder is not 0.
    int holderNumber = 0;
    Clock::time_point heldSince;
    // The heartbeat posted to the GUI thread and not yet run, and when it was posted.
    bool beatPending = false;
    Clock::time_point beatPosted;
    int guiTid = 0;
    std::string pendingFault;  // a fault seen on a thread that is not the watchdog's
};

State& TheState() {
    static State state;
    return state;
}

// The kernel's thread id, the same number /proc/self/task lists, so Report can match it against
// the ids AllThreadStacks passes.
int Tid() {
    return static_cast<int>(::syscall(SYS_gettid));
}

// Entered and left with the lock held, but released in between: collecting stacks can take up to a
// second per thread, and Watch and Beat need the mutex meanwhile. The ids are copied first because
// they may change once it is free.
void Report(State& state, std::unique_lock<std::mutex>& lock, const std::string& fault) {
    if (state.faulted) return;
    state.faulted = true;
    const int holder = state.holder, number = state.holderNumber, gui = state.guiTid;
    lock.unlock();
    std::string report = "watchdog: " + fault + "\n";
    report += AllThreadStacks([&](int tid) {
        std::string mark;
        if (tid == holder)
            mark += " [holds the run token, procedure thread " + std::to_string(number) + "]";
        if (tid == gui) mark += " [the GUI thread]";
        return mark;
    });
    if (state.settings.onFault) {
        // Runs on the watchdog's thread, so the handler must not call Stop, which joins that
        // thread.
        state.settings.onFault(report);
    } else {
        std::fputs(report.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(kFaultExitCode);
    }
    lock.lock();
}

void Watch(RunTokenMoment moment) {
    State& state = TheState();
    const bool onGui = OnGuiThread();
    std::lock_guard<std::mutex> lock(state.mutex);
    switch (moment) {
        case RunTokenMoment::kWanted:
            // Only noted here; Run makes the report. A text already waiting is kept, so it cannot
            // change while Report reads it unlocked.
            if (onGui && state.pendingFault.empty()) {
                state.guiTid = Tid();
                state.pendingFault = "the GUI thread waits for the run token";
                state.wake.notify_all();
            }
            break;
        case RunTokenMoment::kTaken:
            state.holder = Tid();
            state.holderNumber = ThreadNumber();
            // Each taking starts the time afresh, so many short holds never add up to a fault.
            state.heldSince = Clock::now();
            break;
        case RunTokenMoment::kGiven:
            state.holder = 0;
            break;
    }
}

void Beat() {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.beatPending = false;
    state.guiTid = Tid();
}

void Run() {
    State& state = TheState();
    std::unique_lock<std::mutex> lock(state.mutex);
    while (state.running) {
        // An early or spurious wake only means an earlier look. Stop may have run during the wait,
        // hence the second test of running.
        state.wake.wait_for(lock, kLook);
        if (!state.running) break;
        const auto now = Clock::now();
        if (!state.pendingFault.empty()) {
            Report(state, lock, state.pendingFault);
            continue;
        }
        if (state.holder != 0 &&
            now - state.heldSince > std::chrono::milliseconds(state.settings.tokenMilliseconds)) {
            const auto held =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - state.heldSince);
            Report(state, lock,
                   "procedure thread " + std::to_string(state.holderNumber) +
                       " has held the run token for " + std::to_string(held.count()) +
                       " ms without waiting");
            continue;
        }
        if (state.beatPending) {
            const auto late =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - state.beatPosted);
            // Whole milliseconds are compared: with a bound of 5000, a beat 5000.9 ms late counts
            // as 5000 and passes, and 5001 is reported.
            if (late.count() > state.settings.guiMilliseconds) {
                Report(state, lock,
                       "the GUI thread has not run its events for " + std::to_string(late.count()) +
                           " ms");
            }
        } else if (GuiRunning()) {
            // Marked before posting, because Beat may run before PostToGui returns; marking
            // afterwards would leave a finished beat pending. The lock is released because Beat
            // takes it.
            state.beatPending = true;
            state.beatPosted = now;
            lock.unlock();
            const bool posted = PostToGui(Beat);
            lock.lock();
            // No Beat will come to clear the mark, and a later look would take the GUI thread for
            // stuck.
            if (!posted) state.beatPending = false;
        }
    }
}

// Accepts 1 to 3599999. "250" and "250ms" both give 250, as strtol stops at the first non-digit;
// "abc", "0" and "3600000" give the fallback.
int FromEnvironment(const char* name, int fallback) {
    const char* given = std::getenv(name);
    if (given == nullptr || *given == '\0') return fallback;
    const long value = std::strtol(given, nullptr, 10);
    return value > 0 && value < 3600000 ? static_cast<int>(value) : fallback;
}

}  // namespace

Settings SettingsFromEnvironment() {
    Settings settings;
    settings.tokenMilliseconds =
        FromEnvironment("CANTABOX_WATCHDOG_TOKEN_MS", settings.tokenMilliseconds);
    settings.guiMilliseconds =
        FromEnvironment("CANTABOX_WATCHDOG_GUI_MS", settings.guiMilliseconds);
    return settings;
}

void Start(Settings settings) {
    State& state = TheState();
    int gui = 0;  // known at once when a window system runs, else from its first heartbeat
    // Done before locking, since the GUI thread may itself be waiting for the mutex in Beat or
    // Watch. The captured reference relies on the call having finished on return.
    CallOnGui([&gui] { gui = Tid(); });
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.running) return;
    state.guiTid = gui;
    state.settings = std::move(settings);
    state.running = true;
    state.faulted = false;
    state.pendingFault.clear();
    state.beatPending = false;
    state.holder = 0;
    SetRunTokenWatch(Watch);
    state.watcher = std::thread(Run);
}

void Stop() {
    State& state = TheState();
    std::thread watcher;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!state.running) return;
        state.running = false;
        // Moved out so that the join happens without the lock, which Run needs to see that running
        // is false.
        watcher = std::move(state.watcher);
    }
    state.wake.notify_all();
    watcher.join();
    SetRunTokenWatch(nullptr);
}

}  // namespace rt::watchdog
