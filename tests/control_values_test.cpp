// Use variables as the controls show them: texts between Windows-1252 and UTF-8, day numbers as
// mm/dd/yyyy, whole numbers, and what each picture refuses.
#include "runtime/control_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(ControlValuesTest, DatesShowAsMonthDayYear) {
    struct Case {
        std::int32_t day;
        const char* shown;
    };
    // Day 4 is January 1, 1801, and 0 means no date, shown as empty text. For 1/01/1900, 99 years
    // of 365 days plus 24 leap days make 36159, and adding 4 gives 36163.
    const Case cases[] = {
        {0, ""},
        {4, "1/01/1801"},
        {5, "1/02/1801"},
        {3, "12/31/1800"},
        {81512, "2/29/2024"},
        {72686, "12/31/1999"},
        {36163, "1/01/1900"},
        {109211, "12/31/2099"},
    };
    for (const Case& c : cases) {
        std::int32_t day = c.day;
        EXPECT_EQ(rt::FormatUseVariable(rt::UseLong(&day), "@d2"), c.shown) << c.day;
        std::int32_t back = -7;
        // Day 3 can be shown but not read back, since reading refuses dates before 1801; day 0 is
        // read in the next test.
        if (c.day >= 4) {
            ASSERT_TRUE(rt::ReadUseVariable(c.shown, "@d2", rt::UseLong(&back))) << c.shown;
            EXPECT_EQ(back, c.day) << c.shown;
        }
    }
}

TEST(ControlValuesTest, DateReadingTakesShortFormsAndRefusesTheRest) {
    struct Case {
        const char* typed;
        bool taken;
        std::int32_t day;
    };
    // Outer blanks are ignored and blank input means day 0. The year needs four digits. 1900 has
    // no February 29 but 2000 does, 60 days after 12/31/1999: 72686 + 60 = 72746.
    const Case cases[] = {
        {"2/29/2024", true, 81512}, {" 02/29/2024 ", true, 81512}, {"", true, 0},
        {"   ", true, 0},           {"2/29/2023", false, 0},       {"2/30/2024", false, 0},
        {"0/10/2000", false, 0},    {"13/1/2000", false, 0},       {"1/0/2000", false, 0},
        {"1/1/99", false, 0},       {"1/1/12345", false, 0},       {"12/31/1800", false, 0},
        {"1-1-2000", false, 0},     {"1/1/2000/1", false, 0},      {"a/b/cdef", false, 0},
        {"2/29/1900", false, 0},    {"2/29/2000", true, 72746},    {"123/1/2000", false, 0},
    };
    for (const Case& c : cases) {
        // The 99 shows that a refused text leaves the variable as it was.
        std::int32_t day = 99;
        EXPECT_EQ(rt::ReadUseVariable(c.typed, "@d2", rt::UseLong(&day)), c.taken) << c.typed;
        EXPECT_EQ(day, c.taken ? c.day : 99) << c.typed;
    }
}

TEST(ControlValuesTest, TextsConvertBetweenTheCodePageAndUtf8) {
    // The variable is a fixed field padded with blanks and has no terminating zero, so its size
    // has to travel with it. The blank before the euro sign is inside the text and must survive.
    char buffer[10];
    std::memset(buffer, ' ', sizeof buffer);
    std::memcpy(buffer, "Bj\xF6lm \x80", 7);
    EXPECT_EQ(rt::FormatUseVariable(rt::UseText(buffer, sizeof buffer), "@s10"),
              "Bj\xC3\xB6lm \xE2\x82\xAC");
    // The picture cuts what is shown; trailing blanks go.
    EXPECT_EQ(rt::FormatUseVariable(rt::UseText(buffer, sizeof buffer), "@s3"), "Bj\xC3\xB6");

    struct Case {
        const char* typed;
        bool taken;
        const char* stored;  // 10 bytes
    };
    // The euro literals are split before the 5 because a hex escape takes in every hex digit that
    // follows it.
    const Case cases[] = {
        {"Adda", true, "Adda      "},
        {"\xC3\xA9t\xC3\xA9", true, "\xE9t\xE9       "},
        {"\xE2\x82\xAC"
         "5",
         true,
         "\x80"
         "5        "},
        {"1234567890", true, "1234567890"},
        {"12345678901", false, nullptr},       // longer than the picture
        {"\xC4\x81", false, nullptr},          // a character Windows-1252 lacks
        {"\xF0\x9F\x8E\xB5", false, nullptr},  // and another
        {"\xC3", false, nullptr},              // not UTF-8
        {"\xC0\xAF", false, nullptr},          // an overlong form
    };
    for (const Case& c : cases) {
        char text[10];
        // The # filling shows two things: an accepted text is padded with blanks to the full ten
        // bytes, and a refused one changes none of them.
        std::memset(text, '#', sizeof text);
        EXPECT_EQ(rt::ReadUseVariable(c.typed, "@s10", rt::UseText(text, sizeof text)), c.taken)
            << c.typed;
        EXPECT_EQ(std::string(text, 10), c.taken ? std::string(c.stored, 10) : std::string(10, '#'))
            << c.typed;
    }
}

TEST(ControlValuesTest, NumbersTakeTheirPicturesDigits) {
    struct Case {
        const char* picture;
        const char* typed;
        bool taken;
        std::int32_t value;
    };
    // The picture limits the digits, and its @ and lower case are optional. A minus sign needs a
    // digit after it, and empty input gives 0. With no picture the variable's own range is the
    // limit, so 2147483648 is refused by one.
    const Case cases[] = {
        {"@n3", "42", true, 42},       {"@n3", "999", true, 999},
        {"@n3", "1000", false, 0},     {"N3", "7", true, 7},
        {"@n5", "12345", true, 12345}, {"@n5", "", true, 0},
        {"@n5", "-3", true, -3},       {"@n5", "3x", false, 0},
        {"@n5", "-", false, 0},        {"", "2147483647", true, 2147483647},
        {"", "2147483648", false, 0},
    };
    for (const Case& c : cases) {
        std::int32_t value = 55;
        EXPECT_EQ(rt::ReadUseVariable(c.typed, c.picture, rt::UseLong(&value)), c.taken)
            << c.picture << " " << c.typed;
        EXPECT_EQ(value, c.taken ? c.value : 55) << c.picture << " " << c.typed;
    }
    std::int16_t small = 0;
    // 40000 is above 32767, the most a 16-bit variable holds.
    EXPECT_FALSE(rt::ReadUseVariable("40000", "", rt::UseShort(&small)));
    std::uint8_t byte = 0;
    EXPECT_TRUE(rt::ReadUseVariable("255", "@n3", rt::UseByte(&byte)));
    EXPECT_EQ(byte, 255);
    // 256 fits the three digits of the picture but not the byte, so both limits have to be
    // checked.
    EXPECT_FALSE(rt::ReadUseVariable("256", "@n3", rt::UseByte(&byte)));
    std::int32_t shown = -17;
    EXPECT_EQ(rt::FormatUseVariable(rt::UseLong(&shown), "@n5"), "-17");
}

TEST(ControlValuesTest, CharactersOfKeys) {
    EXPECT_EQ(rt::AnsiOfCharacter(U'm'), 'm');
    EXPECT_EQ(rt::AnsiOfCharacter(U'\u00e9'), '\xE9');
    EXPECT_EQ(rt::AnsiOfCharacter(U'\u20ac'), '\x80');
    // 0 is the answer for a character that Windows-1252 lacks, so a caller cannot tell it from the
    // character 0 itself.
    EXPECT_EQ(rt::AnsiOfCharacter(U'\u0101'), 0);
    EXPECT_EQ(rt::AnsiOfCharacter(0), 0);
}

}  // namespace
