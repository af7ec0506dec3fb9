// The run-token watchdog of the test builds: a procedure thread that holds the run token longer
// than a bound without waiting, or a GUI thread that waits for a procedure thread (for the token,
// or by not running its events for longer than a bound), is reported with every thread's stack.
#pragma once

#include <functional>
#include <string>

namespace rt::watchdog {

struct Settings {
    // Longest time a thread may hold the run token without giving it up.
    int tokenMilliseconds = 5000;
    // Longest time the GUI thread may leave a call posted to it unrun.
    int guiMilliseconds = 5000;
    // Told the report of the first fault; the default writes it to stderr and ends the process
    // with exit code kFaultExitCode.
    std::function<void(const std::string& report)> onFault;
};

inline constexpr int kFaultExitCode = 70;

// The settings with bounds from CANTABOX_WATCHDOG_TOKEN_MS and CANTABOX_WATCHDOG_GUI_MS where set.
Settings SettingsFromEnvironment();

// Starts watching (a thread of its own); a second start while watching is ignored. Called once
// the window system runs (from a thread other than its own), it learns the GUI thread at once.
void Start(Settings settings);

// Stops watching and removes the watch from the token.
void Stop();

// The stacks of every thread of the process, each headed by its id and name, and `marks`
// telling which thread is which.
std::string AllThreadStacks(const std::function<std::string(int tid)>& marks);

}  // namespace rt::watchdog
