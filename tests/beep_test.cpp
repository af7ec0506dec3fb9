// Tests of the beep: every beep is counted, from any thread, and sounds the installed sound.
#include "runtime/beep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(BeepTest, EveryBeepIsCountedAndSoundedFromAnyThread) {
    std::atomic<int> sounded{0};
    rt::SetBeepSound([&] { ++sounded; });
    const int before = rt::BeepCount();
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([] {
            for (int j = 0; j < 25; ++j) rt::Beep();
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(rt::BeepCount() - before, 100);
    EXPECT_EQ(sounded.load(), 100);

    rt::SetBeepSound(nullptr);  // silent, still counted
    rt::Beep();
    EXPECT_EQ(rt::BeepCount() - before, 101);
    EXPECT_EQ(sounded.load(), 100);
}

}  // namespace
