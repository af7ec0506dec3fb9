// HOLD and RELEASE through the engine entry: a held record is refused to others until released,
// a NEXT lets go of the hold, and a wait without limit ends when the holder releases.
#include <gtest/gtest.h>

#include "tests/support/read_catalog.h"

namespace tps::read_catalog {
namespace {

class HoldTest : public ReadOperationsTest {
  protected:
    void SetUp() override {
        ReadOperationsTest::SetUp();
        addSongs();
        f::Open(other_.declaration);  // another thread's instance of the same file
        ASSERT_EQ(rt::ErrorCode(), 0);
    }
    void TearDown() override {
        f::Close(other_.declaration);
        ReadOperationsTest::TearDown();
    }
    bool held(Catalog& c) { return (c.file().readFlags & read_flag::kRecordHeld) != 0; }

    Catalog other_;
};

TEST_F(HoldTest, HeldRecordIsRefusedUntilReleased) {
    Call(cat_, op::kHold);
    Call(cat_, op::kGetPointer, {DriverArgument{number(1)}});
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_TRUE(held(cat_));

    Call(other_, op::kHoldSeconds, {1});
    Call(other_, op::kWatch);
    const uint32_t start = rt::Clock();
    Call(other_, op::kGetPointer, {DriverArgument{number(1)}});
    const uint32_t waited = rt::Clock() - start;
    EXPECT_EQ(rt::ErrorCode(), 43);
    EXPECT_EQ(rt::ErrorText(), "Record Is Already Held");
    EXPECT_GE(waited, 100u);
    EXPECT_EQ(other_.file().readFlags & read_flag::kArmed, 0);
    EXPECT_EQ(other_.file().stateFlags & state::kRecordCurrent, 0u);
    // Without HOLD the record reads as usual.
    Call(other_, op::kGetPointer, {DriverArgument{number(1)}});
    EXPECT_EQ(rt::ErrorCode(), 0);
    EXPECT_FALSE(held(other_));

    Call(cat_, op::kRelease);
    EXPECT_FALSE(held(cat_));
    Call(other_, op::kHoldSeconds, {1});
    Call(other_, op::kGetPointer, {DriverArgument{number(1)}});
    EXPECT_EQ(rt::ErrorCode(), 0);
    EXPECT_TRUE(held(other_));
}

TEST_F(HoldTest, NextReadLetsGoOfTheHold) {
    Call(cat_, op::kHold);
    Call(cat_, op::kGetPointer, {DriverArgument{number(1)}});
    ASSERT_TRUE(held(cat_));
    Call(cat_, op::kGetPointer, {DriverArgument{number(2)}});
    EXPECT_FALSE(held(cat_));
    Call(other_, op::kHoldSeconds, {0});
    Call(other_, op::kGetPointer, {DriverArgument{number(1)}});
    EXPECT_EQ(rt::ErrorCode(), 0);
    EXPECT_TRUE(held(other_));
    // Reading the held record again under HOLD holds it again.
    Call(other_, op::kHold);
    Call(other_, op::kGetPointer, {DriverArgument{number(1)}});
    EXPECT_EQ(rt::ErrorCode(), 0);
    EXPECT_TRUE(held(other_));
}

TEST_F(HoldTest, RefusedNextLeavesTheCursor) {
    Call(cat_, op::kHold);
    Call(cat_, op::kGetPointer, {DriverArgument{number(1)}});
    Call(other_, op::kSetFile);
    Call(other_, op::kHoldSeconds, {0});
    Call(other_, op::kNext);
    EXPECT_EQ(rt::ErrorCode(), 43);
    Call(other_, op::kNext);
    EXPECT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(Read(other_), "F1");
}

// A read under HOLD without seconds waits for another thread's instance to let go; it gives
// up the run token while it waits, so that the holder's thread can run.
TEST_F(HoldTest, WaitWithoutLimitEndsWhenTheHolderReleases) {
    Call(cat_, op::kHold);
    Call(cat_, op::kGetPointer, {DriverArgument{number(1)}});
    ASSERT_TRUE(held(cat_));

    std::atomic<bool> started{false}, done{false};
    std::atomic<int> result{-1};
    std::thread reader([&] {
        rt::AcquireRunToken();
        started = true;
        Call(other_, op::kHold);
        Call(other_, op::kGetPointer, {DriverArgument{number(1)}});
        result = rt::ErrorCode();
        done = true;
        rt::ReleaseRunToken();
    });
    while (!started) rt::PauseOutsideRunToken(1);
    // The reader holds the token except in its pauses: it is waiting for the record.
    EXPECT_FALSE(done);
    Call(cat_, op::kRelease);
    {
        rt::RunTokenReleaser waiting;
        reader.join();
    }
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(held(other_));
}

}  // namespace
}  // namespace tps::read_catalog
