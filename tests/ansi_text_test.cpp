// Tests of the conversion between Windows-1252 and UTF-8: every byte and back, the characters
// the code page lacks, and malformed UTF-8.
#include "runtime/ansi_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Checks the conversion in both directions through whole strings and single characters. The first
// two tests cover what must convert, as a full sweep of the 256 bytes and as a table of fixed
// pairs. The sweep alone would pass if both directions shared the same mistake, which the table
// rules out. The others cover refusals, with their reason and offset, and the UTF-8 coder at its
// length limits.
TEST(AnsiTextTest, EveryByteRoundTrips) {
    std::string all;
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string utf8 = rt::AnsiToUtf8(all);
    // Starts with other text, to show that a successful conversion replaces the output and does
    // not append to it.
    std::string back = "untouched";
    ASSERT_EQ(rt::Utf8ToAnsi(utf8, back), rt::Utf8ToAnsiResult::kOk);
    EXPECT_EQ(back, all);
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        EXPECT_EQ(rt::AnsiOfUnicode(rt::UnicodeOfAnsi(byte)), byte) << b;
    }
}

TEST(AnsiTextTest, KnownCharacters) {
    struct Case {
        std::uint8_t byte;
        char32_t unicode;
        const char* utf8;
    };
    // The UTF-8 column can be worked out by hand: 0x8A is U+0160, whose bits split into 00101 and
    // 100000, giving C5 A0.
    const Case cases[] = {
        {0x41, U'A', "A"},
        {0x80, U'\u20AC', "\xE2\x82\xAC"},  // euro sign
        {0x81, U'\u0081', "\xC2\x81"},      // unassigned: its own control character
        {0x8A, U'\u0160', "\xC5\xA0"},      // S with caron
        {0x93, U'\u201C', "\xE2\x80\x9C"},  // left double quotation mark
        {0x9F, U'\u0178', "\xC5\xB8"},      // Y with diaeresis
        {0xA0, U'\u00A0', "\xC2\xA0"},
        {0xE9, U'\u00E9', "\xC3\xA9"},  // e acute
        {0xFF, U'\u00FF', "\xC3\xBF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        EXPECT_EQ(rt::UnicodeOfAnsi(c.byte), c.unicode);
        EXPECT_EQ(rt::AnsiToUtf8(std::string(1, static_cast<char>(c.byte))), c.utf8);
        std::string ansi;
        EXPECT_EQ(rt::Utf8ToAnsi(c.utf8, ansi), rt::Utf8ToAnsiResult::kOk);
        EXPECT_EQ(ansi, std::string(1, static_cast<char>(c.byte)));
    }
    // The spaces after the escapes matter: a hex escape takes every hex digit that follows, so
    // "\x805" would be read as one number.
    EXPECT_EQ(rt::AnsiToUtf8("Caf\xE9 \x80 5"), "Caf\xC3\xA9 \xE2\x82\xAC 5");
}

TEST(AnsiTextTest, RefusedText) {
    struct Case {
        const char* name;
        std::string utf8;
        rt::Utf8ToAnsiResult result;
        std::size_t offset;
    };
    // The offset is where the refused character starts, not where decoding stopped: the cut
    // sequence after "ab" reports 2, although the text ends at 4.
    const Case cases[] = {
        {"A with macron", "ab\xC4\x80", rt::Utf8ToAnsiResult::kNotInWindows1252, 2},
        {"a CJK character", "\xE4\xB8\xAD", rt::Utf8ToAnsiResult::kNotInWindows1252, 0},
        {"a musical emoji", "x\xF0\x9F\x8E\xB5", rt::Utf8ToAnsiResult::kNotInWindows1252, 1},
        {"a C1 control the code page uses for a letter", "\xC2\x80",
         rt::Utf8ToAnsiResult::kNotInWindows1252, 0},
        {"the euro sign's neighbour U+20AD", "\xE2\x82\xAD",
         rt::Utf8ToAnsiResult::kNotInWindows1252, 0},
        {"a lone continuation byte", "a\x80", rt::Utf8ToAnsiResult::kInvalidUtf8, 1},
        {"a cut sequence", "ab\xE2\x82", rt::Utf8ToAnsiResult::kInvalidUtf8, 2},
        {"an overlong slash", "\xC0\xAF", rt::Utf8ToAnsiResult::kInvalidUtf8, 0},
        {"an overlong three-byte form", "\xE0\x80\xAF", rt::Utf8ToAnsiResult::kInvalidUtf8, 0},
        {"a surrogate", "\xED\xA0\x80", rt::Utf8ToAnsiResult::kInvalidUtf8, 0},
        {"above U+10FFFF", "\xF4\x90\x80\x80", rt::Utf8ToAnsiResult::kInvalidUtf8, 0},
        {"a five-byte lead", "\xF8\x88\x80\x80\x80", rt::Utf8ToAnsiResult::kInvalidUtf8, 0},
        {"Latin-1 bytes, not UTF-8", "Caf\xE9", rt::Utf8ToAnsiResult::kInvalidUtf8, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string ansi = "kept";
        // No case expects 999, so a conversion that fails to set the offset is noticed even where
        // 0 is expected.
        std::size_t offset = 999;
        EXPECT_EQ(rt::Utf8ToAnsi(c.utf8, ansi, &offset), c.result);
        EXPECT_EQ(offset, c.offset);
        // A refused text must leave the output as it was, without the part converted before the
        // bad character.
        EXPECT_EQ(ansi, "kept");
    }
}

// The values are the edges of the UTF-8 lengths: one byte to U+007F, two to U+07FF, three from
// U+0800, four from U+10000 to U+10FFFF.
TEST(AnsiTextTest, DecodesAndEncodesEveryLength) {
    for (char32_t c : {U'\u0000', U'\u007F', U'\u0080', U'\u07FF', U'\u0800', U'\uFFFD',
                       U'\U00010000', U'\U0010FFFF'}) {
        std::string s;
        rt::AppendUtf8Character(s, c);
        std::size_t i = 0;
        char32_t back = 0;
        ASSERT_TRUE(rt::DecodeUtf8Character(s, i, back)) << static_cast<unsigned>(c);
        EXPECT_EQ(back, c);
        // Decoding must move the index past the whole character: 1 for U+0000, which is stored as
        // a real zero byte, and 4 for U+10FFFF.
        EXPECT_EQ(i, s.size());
    }
}

}  // namespace
