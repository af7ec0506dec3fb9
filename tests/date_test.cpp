// Tests of the date routines: day numbers, the leap rule and the ISO form.
#include "runtime/date.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace rt;

// One date and its day number, used in both directions: DayNumber must give the number, and
// DateOfDay must give the three parts back.
struct Known {
    int year, month, day;
    std::int32_t number;
};

TEST(DateTest, KnownDayNumbers) {
    // The pairs sit at the edges of the rules. 1801-12-31 is 4 + 364 = 368, so 1801 has 365 days;
    // 36221 and 36222 are neighbours, so 1900 has no 29 February; 72687 + 31 + 28 = 72746 is the
    // 29 February that 2000 does have.
    const Known cases[] = {
        {1800, 12, 28, 0},    {1801, 1, 1, 4},        {1801, 12, 31, 368}, {1802, 1, 1, 369},
        {1900, 2, 28, 36221}, {1900, 3, 1, 36222},    {2000, 1, 1, 72687}, {2000, 2, 29, 72746},
        {2000, 3, 1, 72747},  {2099, 12, 31, 109211},
    };
    for (const Known& k : cases) {
        SCOPED_TRACE(std::to_string(k.year) + "-" + std::to_string(k.month) + "-" +
                     std::to_string(k.day));
        EXPECT_EQ(DayNumber(k.year, k.month, k.day), k.number);
        const CalendarDate c = DateOfDay(k.number);
        EXPECT_EQ(c.year, k.year);
        EXPECT_EQ(c.month, k.month);
        EXPECT_EQ(c.day, k.day);
    }
}

TEST(DateTest, LeapRuleEveryFourthYearButNot1900) {
    EXPECT_TRUE(IsLeapYear(1804));
    EXPECT_TRUE(IsLeapYear(1896));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2096));
    EXPECT_FALSE(IsLeapYear(2001));
    EXPECT_EQ(DaysInMonth(1900, 2), 28);
    EXPECT_EQ(DaysInMonth(2000, 2), 29);
    EXPECT_EQ(DaysInMonth(2001, 4), 30);
}

TEST(DateTest, EveryDayOfTheRangeReadsBackAsItself) {
    // One below the first day, so that the step of exactly 1 also holds for the first round.
    std::int32_t previous = kFirstDay - 1;
    for (std::int32_t day = kFirstDay; day <= kLastDay; ++day) {
        const std::string iso = IsoDate(day);
        // Lies below the range, so a parse that reports success without storing a day cannot
        // match.
        std::int32_t back = -1;
        std::string reason;
        // ASSERT ends the test at the first bad day; EXPECT could report each of the 109208 days
        // from 4 to 109211.
        ASSERT_TRUE(ParseIsoDate(iso, back, reason)) << iso << ": " << reason;
        ASSERT_EQ(back, day) << iso;
        ASSERT_EQ(back, previous + 1);
        previous = back;
    }
    EXPECT_EQ(IsoDate(kFirstDay), "1801-01-01");
    EXPECT_EQ(IsoDate(kLastDay), "2099-12-31");
}

TEST(DateTest, NoDateIsEmpty) {
    EXPECT_EQ(IsoDate(kNoDate), "");
    // Differs from kNoDate, so the last check proves that the empty text stores kNoDate and does
    // not merely succeed.
    std::int32_t day = 99;
    std::string reason;
    EXPECT_TRUE(ParseIsoDate("", day, reason));
    EXPECT_EQ(day, kNoDate);
}

TEST(DateTest, RefusedTexts) {
    struct Case {
        const char* text;
        const char* reason;
    };
    // Three kinds of refusal, each with its own reason: a well-formed text that names no calendar
    // day, a real day outside the range, and a text whose shape is wrong. Blanks at either end are
    // not trimmed, and "+200" fails because a sign is not a digit.
    const Case cases[] = {
        {"2001-02-29", "is not a date"},
        {"1900-02-29", "is not a date"},
        {"2000-04-31", "is not a date"},
        {"2000-13-01", "is not a date"},
        {"2000-00-10", "is not a date"},
        {"2000-01-00", "is not a date"},
        {"1800-12-31", "lies outside 1801-01-01 to 2099-12-31"},
        {"2100-01-01", "lies outside 1801-01-01 to 2099-12-31"},
        {"0000-01-01", "lies outside 1801-01-01 to 2099-12-31"},
        {"2000-1-1", "is not a date of the form YYYY-MM-DD"},
        {"01/01/2000", "is not a date of the form YYYY-MM-DD"},
        {"2000-01-01 ", "is not a date of the form YYYY-MM-DD"},
        {" 2000-01-01", "is not a date of the form YYYY-MM-DD"},
        {"20000101", "is not a date of the form YYYY-MM-DD"},
        {"2000/01/01", "is not a date of the form YYYY-MM-DD"},
        {"+200-01-01", "is not a date of the form YYYY-MM-DD"},
        {"2000-01-1a", "is not a date of the form YYYY-MM-DD"},
    };
    for (const Case& c : cases) {
        // An arbitrary mark that must survive: a refused text leaves the caller's day untouched.
        std::int32_t day = 12345;
        std::string reason;
        EXPECT_FALSE(ParseIsoDate(c.text, day, reason)) << c.text;
        EXPECT_EQ(reason, c.reason) << c.text;
        EXPECT_EQ(day, 12345) << c.text;
    }
}

TEST(DateTest, DaysOutsideTheRangeStillHaveADate) {
    // The range limits only what ParseIsoDate accepts. IsoDate goes on counting past both ends:
    // 109212 is the day after 2099-12-31, and negative numbers run back from day 0.
    EXPECT_EQ(IsoDate(1), "1800-12-29");
    EXPECT_EQ(IsoDate(109212), "2100-01-01");
    EXPECT_EQ(IsoDate(-1), "1800-12-27");
}

}  // namespace
