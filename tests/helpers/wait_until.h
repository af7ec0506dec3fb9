// Test support: polls a condition that another thread makes true, with a deadline, so that a
// test waits only as long as it has to and fails instead of hanging.
#pragma once

#include <chrono>
#include <thread>

namespace testing_support {

// Polls `condition` until it holds or 20 seconds have passed; answers whether it held.
template <typename Condition>
bool WaitUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace testing_support
