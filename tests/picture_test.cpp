// Tests of the display pictures: reading picture tokens, showing variables, and checking typed
// text, with the dates, lengths, digits and characters that do not fit.
#include "runtime/picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "runtime/date.h"

namespace {

using rt::Picture;
using rt::PictureError;
using rt::PictureKind;

Picture P(const char* token) {
    // Callers pass tokens that must parse. EXPECT is used because ASSERT cannot return from a
    // function with a result; a bad token is recorded as a failure and the test goes on with a
    // default Picture instead of reading an empty optional.
    std::optional<Picture> p = rt::ParsePicture(token);
    EXPECT_TRUE(p.has_value()) << token;
    return p.value_or(Picture{});
}

// The letter may be in either case, but only the number picture may drop the @: N3 parses, s20
// does not. Text widths run from 1 to 65535 and numbers reach 18 digits, which always fit a signed
// 64-bit value, while 19 digits might not. The date picture's width is 10, the length of
// 12/31/1999, and not the 2 in its token.
TEST(PictureTest, ReadsPictureTokens) {
    struct Case {
        const char* token;
        std::optional<Picture> picture;
    };
    const Case cases[] = {
        {"@s20", Picture{PictureKind::kText, 20}},
        {"@S10", Picture{PictureKind::kText, 10}},
        {"@d2", Picture{PictureKind::kDate, 10}},
        {"@D2", Picture{PictureKind::kDate, 10}},
        {"N3", Picture{PictureKind::kNumber, 3}},
        {"n5", Picture{PictureKind::kNumber, 5}},
        {"@n5", Picture{PictureKind::kNumber, 5}},
        {"@N18", Picture{PictureKind::kNumber, 18}},
        {"@s65535", Picture{PictureKind::kText, 65535}},
        {"", std::nullopt},
        {"@", std::nullopt},
        {"@s", std::nullopt},
        {"@s0", std::nullopt},
        {"@s-3", std::nullopt},
        {"@s20x", std::nullopt},
        {"@s65536", std::nullopt},
        {"@n19", std::nullopt},
        {"@d1", std::nullopt},
        {"@d", std::nullopt},
        {"@x3", std::nullopt},
        {"s20", std::nullopt},
        {"N", std::nullopt},
        {" N3", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        // Comparing whole optionals checks rejection, kind and width in one step.
        EXPECT_EQ(rt::ParsePicture(c.token), c.picture);
    }
}

// Day 4 is 1 January 1801, and day 0 stands for no date and shows as nothing. The month is not
// padded but the day is, so the first of January 2000 is 1/01/2000. It is day 72687, and 59 days
// later comes 72746, 29 February, as 2000 is a leap year. A value too large for a date fills the
// picture's 10 places with #.
TEST(PictureTest, ShowsDates) {
    struct Case {
        std::int64_t day;
        const char* text;
    };
    const Case cases[] = {
        {0, ""},
        {4, "1/01/1801"},
        {72687, "1/01/2000"},
        {72746, "2/29/2000"},
        {rt::DayNumber(1999, 12, 31), "12/31/1999"},
        {rt::DayNumber(1977, 10, 5), "10/05/1977"},
        {109211, "12/31/2099"},
        {1, "12/29/1800"},  // outside the range the routines accept, still a calendar day
        {std::int64_t{1} << 40, "##########"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.day);
        EXPECT_EQ(rt::FormatNumber(P("@d2"), c.day), c.text);
    }
}

// Typed dates are looser than shown ones: month and day may have one or two digits, and blanks
// around the whole text are ignored. Blanks inside it, other separators and signs are refused.
// Blank text is day 0, not an error. Years run from 1801 to 2099, and 2/29/1900 fails because a
// century year is a leap year only when 400 divides it.
TEST(PictureTest, ReadsTypedDates) {
    struct Case {
        const char* text;
        PictureError error;
        std::int64_t day;  // when it fits
    };
    const Case cases[] = {
        {"1/01/2000", PictureError::kNone, 72687},
        {"1/1/2000", PictureError::kNone, 72687},
        {"01/01/2000", PictureError::kNone, 72687},
        {" 2/29/2000 ", PictureError::kNone, 72746},
        {"12/31/2099", PictureError::kNone, 109211},
        {"1/01/1801", PictureError::kNone, 4},
        {"", PictureError::kNone, 0},
        {"   ", PictureError::kNone, 0},
        {"2/29/1900", PictureError::kNotADate, 0},
        {"2/29/2001", PictureError::kNotADate, 0},
        {"4/31/2000", PictureError::kNotADate, 0},
        {"13/01/2000", PictureError::kNotADate, 0},
        {"0/10/2000", PictureError::kNotADate, 0},
        {"1/00/2000", PictureError::kNotADate, 0},
        {"12/31/1800", PictureError::kNotADate, 0},
        {"1/01/2100", PictureError::kNotADate, 0},
        {"1/2/99", PictureError::kNotADate, 0},  // the year takes four digits
        {"1/2/01999", PictureError::kNotADate, 0},
        {"001/2/1999", PictureError::kNotADate, 0},
        {"1-2-1999", PictureError::kNotADate, 0},
        {"1999-01-02", PictureError::kNotADate, 0},
        {"1/2", PictureError::kNotADate, 0},
        {"1/2/1999/", PictureError::kNotADate, 0},
        {"1//1999", PictureError::kNotADate, 0},
        {"1 /2/1999", PictureError::kNotADate, 0},
        {"+1/2/1999", PictureError::kNotADate, 0},
        {"tomorrow", PictureError::kNotADate, 0},
        {"1/2/1999\xE2\x82\xAC", PictureError::kNotADate, 0},
        {"1/2/\xD9\xA1\xD9\xA9\xD9\xA9\xD9\xA9", PictureError::kNotADate, 0},  // Arabic digits
        {"1/2/19\xFF", PictureError::kInvalidUtf8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No case expects -7, so finding it afterwards proves that a rejected text left the output
        // alone.
        std::int64_t day = -7;
        EXPECT_EQ(rt::ParseNumber(P("@d2"), c.text, day), c.error);
        EXPECT_EQ(day, c.error == PictureError::kNone ? c.day : -7);
    }
}

// Formatting and parsing have to agree over the whole accepted range, both ends included. ASSERT
// ends the test at the first bad day, where EXPECT could print a failure for every day.
TEST(PictureTest, EveryDayShownReadsBackAsItself) {
    for (std::int32_t day = rt::kFirstDay; day <= rt::kLastDay; ++day) {
        std::int64_t back = 0;
        const std::string text = rt::FormatNumber(P("@d2"), day);
        ASSERT_EQ(rt::ParseNumber(P("@d2"), text, back), PictureError::kNone) << text;
        ASSERT_EQ(back, day) << text;
    }
}

// The picture's number counts digits, not characters: the minus sign comes on top, so N3 shows
// -999 in four places. A number that does not fit becomes # signs rather than losing digits, but
// under a text picture it is cut like text, so 12345 in @s3 gives 123.
TEST(PictureTest, ShowsAndReadsNumbers) {
    struct Shown {
        const char* picture;
        std::int64_t value;
        const char* text;
    };
    const Shown shown[] = {
        {"N3", 0, "0"},        {"N3", 33, "33"},        {"N3", 100, "100"},
        {"N3", 999, "999"},    {"N3", 1000, "###"},     {"N3", -5, "-5"},
        {"N3", -999, "-999"},  {"@n5", 12345, "12345"}, {"@n5", 123456, "#####"},
        {"@s3", 12345, "123"},
    };
    for (const Shown& s : shown) {
        SCOPED_TRACE(std::string(s.picture) + " " + std::to_string(s.value));
        EXPECT_EQ(rt::FormatNumber(P(s.picture), s.value), s.text);
    }

    struct Typed {
        const char* picture;
        const char* text;
        PictureError error;
        std::int64_t value;
    };
    // Zeros in front are dropped before the digits are counted, so N3 takes 0007 but not 1000.
    // Blank text reads as 0, and a minus sign is accepted while a plus sign is not.
    const Typed typed[] = {
        {"N3", "42", PictureError::kNone, 42},
        {"N3", " 42 ", PictureError::kNone, 42},
        {"N3", "", PictureError::kNone, 0},
        {"N3", "007", PictureError::kNone, 7},
        {"N3", "0007", PictureError::kNone, 7},  // leading zeros do not count
        {"N3", "000", PictureError::kNone, 0},
        {"N3", "-12", PictureError::kNone, -12},
        {"N3", "1000", PictureError::kTooManyDigits, 0},
        {"N3", "4 2", PictureError::kNotANumber, 0},
        {"N3", "4.5", PictureError::kNotANumber, 0},
        {"N3", "-", PictureError::kNotANumber, 0},
        {"N3", "--1", PictureError::kNotANumber, 0},
        {"N3", "+1", PictureError::kNotANumber, 0},
        {"N3", "1,0", PictureError::kNotANumber, 0},
        {"N3", "x", PictureError::kNotANumber, 0},
        {"N3", "\xE2\x85\xA0", PictureError::kNotANumber, 0},  // Roman numeral one
        {"@n5", "99999", PictureError::kNone, 99999},
        {"@n5", "100000", PictureError::kTooManyDigits, 0},
        {"@n18", "999999999999999999", PictureError::kNone, 999999999999999999},
    };
    for (const Typed& t : typed) {
        SCOPED_TRACE(std::string(t.picture) + " \"" + t.text + "\"");
        // A marker that no case expects, to show that errors do not write to the output.
        std::int64_t value = -77;
        EXPECT_EQ(rt::ParseNumber(P(t.picture), t.text, value), t.error);
        EXPECT_EQ(value, t.error == PictureError::kNone ? t.value : -77);
    }
}

// Stored text is Windows-1252 and shown text is UTF-8, so the single byte E9 becomes the two bytes
// C3 A9. Trailing blanks are padding and disappear, leading ones are content and stay, and a zero
// byte ends the text. Under a number picture the text is read as a number first, and "forty" shows
// as 0.
TEST(PictureTest, ShowsText) {
    struct Case {
        const char* picture;
        // A std::string, because one case has a zero byte inside; its length of 13 is given
        // explicitly, as a plain literal would end after "Short".
        std::string ansi;
        const char* text;
    };
    const Case cases[] = {
        {"@s20", "Adda                ", "Adda"},
        {"@s20", "  Leading blanks    ", "  Leading blanks"},
        {"@s20", "Caf\xE9 \x80             ", "Caf\xC3\xA9 \xE2\x82\xAC"},
        {"@s10", "0012      ", "0012"},
        {"@s10", "A longer text than ten", "A longer t"},
        {"@s20", std::string("Short\0garbage", 13), "Short"},
        {"@s20", "                    ", ""},
        {"N3", " 42 ", "42"},
        {"N3", "forty", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ansi);
        EXPECT_EQ(rt::FormatText(P(c.picture), c.ansi), c.text);
    }
}

// The width limits characters, not UTF-8 bytes, which is why twenty accented letters in 40 bytes
// fit @s20. Trailing blanks do not count either: 20 digits and 3 blanks are accepted, 21 digits
// are not. Text that is valid UTF-8 but has no Windows-1252 form gets an error of its own,
// distinct from malformed UTF-8.
TEST(PictureTest, ReadsTypedText) {
    struct Case {
        const char* picture;
        const char* text;
        PictureError error;
        std::string ansi;
    };
    const Case cases[] = {
        {"@s20", "Adda", PictureError::kNone, "Adda"},
        {"@s20", "", PictureError::kNone, ""},
        {"@s20", "  Leading", PictureError::kNone, "  Leading"},
        {"@s20", "Caf\xC3\xA9 \xE2\x82\xAC", PictureError::kNone, "Caf\xE9 \x80"},
        {"@s20", "7\" Single", PictureError::kNone, "7\" Single"},
        {"@s20", "12345678901234567890", PictureError::kNone, "12345678901234567890"},
        {"@s20", "12345678901234567890   ", PictureError::kNone, "12345678901234567890"},
        {"@s20", "123456789012345678901", PictureError::kTooLong, ""},
        {"@s20",
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         PictureError::kNone, std::string(20, '\xE9')},  // 20 characters, 40 bytes of UTF-8
        {"@s10", "0012", PictureError::kNone, "0012"},
        {"@s10", "12345678901", PictureError::kTooLong, ""},
        {"@s20", "Dlo\xC5\x99\xC3\xA1m", PictureError::kNotInWindows1252, ""},  // r with caron
        {"@s20", "\xE2\x99\xAB notes", PictureError::kNotInWindows1252, ""},
        {"@s20", "bad \xC3", PictureError::kInvalidUtf8, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Must survive every rejected text unchanged.
        std::string ansi = "kept";
        EXPECT_EQ(rt::ParseText(P(c.picture), c.text, ansi), c.error);
        EXPECT_EQ(ansi, c.error == PictureError::kNone ? c.ansi : "kept");
    }
}

TEST(PictureTest, StoresIntoUseVariables) {
    char artist[20];
    // Filled with a visible character so that the blanks expected below can only come from the
    // store.
    std::memset(artist, 'x', sizeof artist);
    EXPECT_EQ(rt::StoreVariable(P("@s20"), "Adda", rt::BoundType::kText, artist, sizeof artist),
              PictureError::kNone);
    // Text variables have a fixed size and no terminator: 4 letters and 16 blanks fill all 20
    // bytes. The length must therefore be passed whenever one is turned into a string.
    EXPECT_EQ(std::string(artist, 20), "Adda                ");
    EXPECT_EQ(rt::FormatVariable(P("@s20"), rt::BoundType::kText, artist, sizeof artist), "Adda");

    // A rejected text leaves the variable as it was.
    EXPECT_EQ(rt::StoreVariable(P("@s20"), "\xE2\x99\xAB", rt::BoundType::kText, artist, 20),
              PictureError::kNotInWindows1252);
    EXPECT_EQ(std::string(artist, 20), "Adda                ");
    // The variable is narrower than the picture.
    char narrow[4] = {'a', 'b', 'c', 'd'};
    // Five characters fit the picture's 20 but not the variable's 4 bytes, so the smaller limit
    // decides, and the text is refused rather than cut.
    EXPECT_EQ(rt::StoreVariable(P("@s20"), "Quedo", rt::BoundType::kText, narrow, 4),
              PictureError::kTooLong);
    EXPECT_EQ(std::string(narrow, 4), "abcd");

    // A LONG at an odd address, as in the record buffer (ReleaseDate lies at offset 90).
    unsigned char record[8] = {};
    // One byte past the start of the buffer; the value takes bytes 1 to 4 of the 8.
    void* date = record + 1;
    EXPECT_EQ(rt::StoreVariable(P("@d2"), "1/01/2000", rt::BoundType::kLong, date, 4),
              PictureError::kNone);
    std::int32_t stored = 0;
    // Copied out with memcpy, since reading through an int32_t pointer at a misaligned address is
    // undefined behaviour.
    std::memcpy(&stored, date, 4);
    EXPECT_EQ(stored, 72687);
    EXPECT_EQ(rt::FormatVariable(P("@d2"), rt::BoundType::kLong, date, 4), "1/01/2000");
    EXPECT_EQ(rt::StoreVariable(P("@d2"), "2/30/2000", rt::BoundType::kLong, date, 4),
              PictureError::kNotADate);
    std::memcpy(&stored, date, 4);
    EXPECT_EQ(stored, 72687);
    // Clearing the field is a valid entry that stores day 0, unlike the impossible date above,
    // which kept the old value.
    EXPECT_EQ(rt::StoreVariable(P("@d2"), "", rt::BoundType::kLong, date, 4), PictureError::kNone);
    std::memcpy(&stored, date, 4);
    EXPECT_EQ(stored, 0);

    std::int32_t page = 3;
    EXPECT_EQ(rt::StoreVariable(P("@n5"), "120", rt::BoundType::kLong, &page, 4),
              PictureError::kNone);
    EXPECT_EQ(page, 120);
    EXPECT_EQ(rt::FormatVariable(P("@n5"), rt::BoundType::kLong, &page, 4), "120");
    // Ten digits satisfy @n18, but 9999999999 exceeds 2147483647, the most a 4-byte variable
    // holds. The same error therefore covers a number too large for its variable.
    EXPECT_EQ(rt::StoreVariable(P("@n18"), "9999999999", rt::BoundType::kLong, &page, 4),
              PictureError::kTooManyDigits);
    EXPECT_EQ(page, 120);

    // A number picture over a text variable stores the decimal form.
    char count[5];
    // The number is parsed and written out again, so the blank and zeros typed in front are lost:
    // " 007" is stored as 7 and four blanks of padding.
    EXPECT_EQ(rt::StoreVariable(P("N3"), " 007", rt::BoundType::kText, count, 5),
              PictureError::kNone);
    EXPECT_EQ(std::string(count, 5), "7    ");
}

TEST(PictureTest, EveryErrorHasAText) {
    // The list is written by hand, so a new error value is covered only once it is added here.
    // kNone needs a text too.
    for (PictureError e :
         {PictureError::kNone, PictureError::kInvalidUtf8, PictureError::kNotInWindows1252,
          PictureError::kTooLong, PictureError::kNotADate, PictureError::kNotANumber,
          PictureError::kTooManyDigits}) {
        EXPECT_FALSE(rt::PictureErrorText(e).empty());
    }
    EXPECT_EQ(rt::PictureErrorText(PictureError::kNotADate), "is not a date");
}

}  // namespace
