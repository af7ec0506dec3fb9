// Tests of the runtime's clock: hundredths of a second, never going back.
#include "runtime/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Brackets two readings of the clock between steady_clock times to check its rate, then reads it
// in a tight loop to check its order.
TEST(ClockTest, CountsHundredthsOfASecond) {
    const auto start = std::chrono::steady_clock::now();
    const uint32_t before = rt::Clock();
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    const uint32_t after = rt::Clock();
    const auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
    const int64_t ticks = static_cast<int64_t>(after) - before;
    EXPECT_GE(ticks, 11);
    // The measured span encloses both readings; the extra tick allows for boundaries: 125 ms can
    // cross 13 of them, 125 / 10 + 1.
    EXPECT_LE(ticks, elapsed_ms / 10 + 1);
}

TEST(ClockTest, NeverGoesBack) {
    uint32_t last = rt::Clock();
    for (int i = 0; i < 100000; ++i) {
        const uint32_t now = rt::Clock();
        ASSERT_GE(now, last);
        last = now;
    }
}

}  // namespace
