// Tests of the value stack: order, capacity, numbers as texts, and one stack per thread.
#include "runtime/value_stack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

namespace {

// Exercises the runtime's value stack through its push, pop, depth and clear calls. Texts and
// numbers share one stack, so a test can push one kind and pop the other to see the conversion.
// The fixture empties the stack of the test's thread before and after each test, so depths and
// empty pops reflect only that test's own pushes.
class ValueStackTest : public ::testing::Test {
  protected:
    void SetUp() override { rt::ClearValueStack(); }
    void TearDown() override { rt::ClearValueStack(); }
};

TEST_F(ValueStackTest, PopsTheLastPushedFirst) {
    rt::PushText("first");
    rt::PushText("second");
    rt::PushText("third");
    EXPECT_EQ(rt::ValueStackDepth(), 3u);
    EXPECT_EQ(rt::PopText(), "third");
    EXPECT_EQ(rt::PopText(), "second");
    EXPECT_EQ(rt::PopText(), "first");
    EXPECT_EQ(rt::ValueStackDepth(), 0u);
}

TEST_F(ValueStackTest, PopOfAnEmptyStackAnswersAnEmptyText) {
    EXPECT_EQ(rt::PopText(), "");
    EXPECT_EQ(rt::PopNumber(), 0);
    rt::PushText("x");
    EXPECT_EQ(rt::PopText(), "x");
    EXPECT_EQ(rt::PopText(), "");
}

TEST_F(ValueStackTest, PushOntoAFullStackIsIgnored) {
    for (int i = 1; i <= 32; ++i) rt::PushNumber(i);
    EXPECT_EQ(rt::ValueStackDepth(), 32u);
    rt::PushText("thirty-three");
    rt::PushNumber(34);
    EXPECT_EQ(rt::ValueStackDepth(), 32u);
    // Counting down from 32 shows that the refused pushes displaced nothing, neither the newest
    // value nor the oldest.
    for (int i = 32; i >= 1; --i) EXPECT_EQ(rt::PopText(), std::to_string(i));
    EXPECT_EQ(rt::PopText(), "");
}

TEST_F(ValueStackTest, KeepsEveryByteOfAText) {
    // The explicit length of 10 (4 + 4 + 2 bytes) is needed because the text starts with a zero
    // byte. The literal is split so that \x05 does not take the hex digits of ADDA into its
    // escape.
    const std::string position(
        "\x00\x00\x00\x05"
        "ADDA\x00\xff",
        10);
    rt::PushText(position);
    // An empty text takes a place of its own; otherwise the first pop would give position.
    rt::PushText("");
    EXPECT_EQ(rt::PopText(), "");
    EXPECT_EQ(rt::PopText(), position);
}

TEST_F(ValueStackTest, NumbersAreHeldAsTheirDecimalText) {
    const struct {
        int64_t number;
        const char* text;
    } cases[] = {{0, "0"},
                 {42, "42"},
                 {-7, "-7"},
                 {2147483648LL, "2147483648"},
                 {INT64_MIN, "-9223372036854775808"}};
    for (const auto& c : cases) {
        rt::PushNumber(c.number);
        EXPECT_EQ(rt::PopText(), c.text);
        rt::PushText(c.text);
        EXPECT_EQ(rt::PopNumber(), c.number) << c.text;
    }
}

TEST_F(ValueStackTest, PopNumberOfATextThatIsNoNumberAnswersZero) {
    const struct {
        const char* text;
        int64_t number;
    } cases[] = {{"  12  ", 12}, {"+5", 5},  {"-0", 0},
                 {"12abc", 0},   {"abc", 0}, {"", 0},
                 {"+-5", 0},     {"1 2", 0}, {"99999999999999999999", 0},
                 {"-", 0}};
    for (const auto& c : cases) {
        rt::PushText(c.text);
        EXPECT_EQ(rt::PopNumber(), c.number) << '"' << c.text << '"';
        // A text that fails to convert is still removed.
        EXPECT_EQ(rt::ValueStackDepth(), 0u);
    }
}

TEST_F(ValueStackTest, EachThreadHasItsOwnStack) {
    rt::PushText("main");
    // Starting values the thread should not produce, so the checks show that it assigned both.
    size_t other_depth = 99;
    std::string other_pop = "unset";
    std::thread other([&] {
        other_depth = rt::ValueStackDepth();
        other_pop = rt::PopText();
        rt::PushText("other");
    });
    // Joining first makes the thread's writes safe to read here.
    other.join();
    EXPECT_EQ(other_depth, 0u);
    EXPECT_EQ(other_pop, "");
    EXPECT_EQ(rt::ValueStackDepth(), 1u);
    EXPECT_EQ(rt::PopText(), "main");
}

}  // namespace
