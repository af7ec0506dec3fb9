// Tests of the beep: every beep is counted, from any thread, also without a window system.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "runtime/window.h"

namespace {

TEST(BeepTest, EveryBeepIsCountedFromAnyThread) {
    const int before = rt::BeepCount();
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([] {
            for (int j = 0; j < 25; ++j) rt::Beep();
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(rt::BeepCount() - before, 100);
}

}  // namespace
