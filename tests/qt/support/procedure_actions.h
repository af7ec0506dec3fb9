// Test support: the actions a test hands to a procedure's thread, queued from the test's thread
// and run in order by the procedure between two of its events.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace testing_support {

class ProcedureActions {
  public:
    void Push(std::function<void()> action) {
        std::lock_guard<std::mutex> lock(mutex_);
        actions_.push_back(std::move(action));
    }

    // Runs the queued actions, also those queued while they run, until none is left. The lock
    // is not held while an action runs.
    void RunAll() {
        for (;;) {
            std::function<void()> action;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (actions_.empty()) return;
                action = std::move(actions_.front());
                actions_.pop_front();
            }
            action();
        }
    }

  private:
    std::mutex mutex_;
    std::deque<std::function<void()>> actions_;
};

}  // namespace testing_support
