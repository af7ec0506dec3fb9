// Tests of the character tables: upper-case rule, collating tables, and the ANSI/OEM conversion
// checked against the system's own converter.
#include "runtime/char_tables.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <set>
#include <string>

namespace {

// Holds the runtime's byte tables against facts obtained another way: iconv for the code page
// data, the two upper-half tables for the ANSI/OEM pairing, and arithmetic on letters for the
// default case rule. SystemCodePoint asks iconv for one byte as UTF-8, and DecodeUtf8 turns the
// answer into the number the tables hold. The tables are shared by the whole process, so TearDown
// resets them after each test; otherwise the settings made by one test would reach the next.
class CharTablesTest : public ::testing::Test {
  protected:
    void TearDown() override { rt::ResetCharacterTables(); }
};

// Decodes one UTF-8 character; answers 0 for anything else.
uint32_t DecodeUtf8(const std::string& s) {
    if (s.size() == 1) return static_cast<uint8_t>(s[0]);
    auto cont = [&](std::size_t i) { return static_cast<uint32_t>(s[i] & 0x3F); };
    uint8_t lead = static_cast<uint8_t>(s[0]);
    // A two-byte lead carries five bits, a three-byte lead four, and each later byte six. E acute
    // arrives as C3 A9: (0x03 << 6) | 0x29 = 0xE9. The euro sign, E2 82 AC, takes the next branch:
    // 0x2000 | 0x80 | 0x2C = 0x20AC.
    if (s.size() == 2 && (lead & 0xE0) == 0xC0) return ((lead & 0x1Fu) << 6) | cont(1);
    if (s.size() == 3 && (lead & 0xF0) == 0xE0)
        return ((lead & 0x0Fu) << 12) | (cont(1) << 6) | cont(2);
    return 0;
}

// The code point the system's converter gives a byte of a code page; 0 when it refuses it.
uint32_t SystemCodePoint(const char* code_page, uint8_t byte) {
    iconv_t cd = iconv_open("UTF-8", code_page);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "the system has no converter for " << code_page;
        return 0;
    }
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    // iconv advances these pointers and lowers the counts, so the length written is sizeof out -
    // out_left, counted from the untouched start of out.
    char* in_ptr = in;
    char* out_ptr = out;
    std::size_t in_left = 1, out_left = sizeof out;
    std::size_t done = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    iconv_close(cd);
    // A byte the code page leaves unassigned fails here and gives 0, which is also what the tables
    // must hold for it.
    if (done == static_cast<std::size_t>(-1)) return 0;
    return DecodeUtf8(std::string(out, sizeof out - out_left));
}

TEST_F(CharTablesTest, CodePageDataAgreesWithTheSystemConverter) {
    for (int b = 0x80; b < 0x100; ++b) {
        EXPECT_EQ(rt::Windows1252UpperHalf()[b - 0x80], SystemCodePoint("CP1252", b))
            << "Windows-1252 byte " << std::hex << b;
        EXPECT_EQ(rt::CodePage850UpperHalf()[b - 0x80], SystemCodePoint("CP850", b))
            << "code page 850 byte " << std::hex << b;
    }
    // The upper-half tables do not cover this range; here the converter itself shows that both
    // pages match printable ASCII.
    for (int b = 0x20; b < 0x7F; ++b) {
        EXPECT_EQ(SystemCodePoint("CP1252", b), static_cast<uint32_t>(b));
        EXPECT_EQ(SystemCodePoint("CP850", b), static_cast<uint32_t>(b));
    }
}

TEST_F(CharTablesTest, ConversionIsABijectionThatKeepsAsciiAndRoundTrips) {
    std::set<int> oem_codes;
    for (int b = 0; b < 256; ++b) {
        const uint8_t oem = rt::AnsiToOem(static_cast<uint8_t>(b));
        oem_codes.insert(oem);
        EXPECT_EQ(rt::OemToAnsi(oem), b) << "ANSI byte " << b;
        EXPECT_EQ(rt::AnsiToOem(rt::OemToAnsi(static_cast<uint8_t>(b))), b) << "OEM byte " << b;
        if (b < 0x80) {
            EXPECT_EQ(oem, b);
        }
    }
    // 256 inputs with 256 different results: no OEM code is used twice, so none is left out.
    EXPECT_EQ(oem_codes.size(), 256u);
}

TEST_F(CharTablesTest, EveryCommonCharacterMapsToTheSameCharacter) {
    int common = 0;
    for (int a = 0x80; a < 0x100; ++a) {
        const uint16_t unicode = rt::Windows1252UpperHalf()[a - 0x80];
        for (int o = 0x80; o < 0x100; ++o) {
            // Zero marks a byte without a character, so it must not count as a match between the
            // pages.
            if (unicode != 0 && rt::CodePage850UpperHalf()[o - 0x80] == unicode) {
                EXPECT_EQ(rt::AnsiToOem(static_cast<uint8_t>(a)), o) << "ANSI " << a;
                ++common;
            }
        }
    }
    // The other 128 - 97 = 31 bytes on each side have no counterpart and are paired with each
    // other to keep the conversion reversible.
    EXPECT_EQ(common, 97);  // all of 0xA0 to 0xFF, and the florin sign
}

TEST_F(CharTablesTest, KnownLettersAndTheLeftOverPairing) {
    // In the left-over pairs 0x84 follows 0x82 directly (0xB3 after 0xB2), because 0x83 is the
    // florin sign and already has its own partner.
    const struct {
        uint8_t ansi;
        uint8_t oem;
    } cases[] = {
        {0xE9, 0x82},  // e acute
        {0xC4, 0x8E},  // A diaeresis
        {0xFC, 0x81},  // u diaeresis
        {0xDF, 0xE1},  // sharp s
        {0xA0, 0xFF},  // no-break space
        {0x83, 0x9F},  // florin sign
        {0x80, 0xB0},  // euro sign: first ANSI-only byte to the first OEM-only code
        {0x81, 0xB1},  // unassigned byte: the next
        {0x82, 0xB2}, {0x84, 0xB3}, {0x9F, 0xFE},  // last ANSI-only byte to the last OEM-only code
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rt::AnsiToOem(c.ansi), c.oem) << std::hex << int(c.ansi);
        EXPECT_EQ(rt::OemToAnsi(c.oem), c.ansi) << std::hex << int(c.oem);
    }
}

TEST_F(CharTablesTest, BufferAndTextConversionRoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string oem = rt::AnsiToOem(all);
    ASSERT_EQ(oem.size(), 256u);
    // A conversion that changed nothing would also pass the round trip below.
    EXPECT_NE(oem, all);
    EXPECT_EQ(rt::OemToAnsi(oem), all);

    // The zero sits before the last byte to show that the given size, not a terminator, ends the
    // conversion: 0x80 after it still becomes 0xB0.
    uint8_t buffer[] = {'M', 0xF6, 't', 'l', 0xE9, 'y', 0x00, 0x80};
    rt::AnsiToOem(buffer, sizeof buffer);
    const uint8_t expected_oem[] = {'M', 0x94, 't', 'l', 0x82, 'y', 0x00, 0xB0};
    EXPECT_EQ(std::string(buffer, buffer + 8), std::string(expected_oem, expected_oem + 8));
    rt::OemToAnsi(buffer, sizeof buffer);
    const uint8_t expected_ansi[] = {'M', 0xF6, 't', 'l', 0xE9, 'y', 0x00, 0x80};
    EXPECT_EQ(std::string(buffer, buffer + 8), std::string(expected_ansi, expected_ansi + 8));
}

TEST_F(CharTablesTest, DefaultUpperCaseRuleFoldsOnlyAToZ) {
    for (int b = 0; b < 256; ++b) {
        const int expected = (b >= 'a' && b <= 'z') ? b - 32 : b;
        EXPECT_EQ(rt::ToUpper(static_cast<uint8_t>(b)), expected) << b;
        EXPECT_EQ(rt::IsUpperLetter(static_cast<uint8_t>(b)), b >= 'A' && b <= 'Z') << b;
    }
    uint8_t text[] = {'a', 'b', 'b', 'a', ' ', 0xE9, 'Z', '1'};
    rt::ToUpper(text, sizeof text);
    const uint8_t expected[] = {'A', 'B', 'B', 'A', ' ', 0xE9, 'Z', '1'};
    EXPECT_EQ(std::string(text, text + 8), std::string(expected, expected + 8));
}

TEST_F(CharTablesTest, DefaultCollatingTablesAreTheIdentity) {
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(rt::AnsiCollate(static_cast<uint8_t>(b)), b);
        EXPECT_EQ(rt::OemCollate(static_cast<uint8_t>(b)), b);
    }
}

TEST_F(CharTablesTest, LocaleSettingsReplaceTheTablesAndResetRestoresThem) {
    rt::ByteTable reversed{};
    for (int b = 0; b < 256; ++b) reversed[b] = static_cast<uint8_t>(255 - b);
    rt::ByteTable upper{};
    // All other bytes map to themselves, so 'a' staying 'a' below proves that the default rule is
    // replaced, not merged with the new one.
    for (int b = 0; b < 256; ++b) upper[b] = static_cast<uint8_t>(b);
    upper[0xE9] = 0xC9;  // e acute folds to E acute
    std::array<bool, 256> letters{};
    letters[0xC9] = true;

    rt::SetAnsiCollation(reversed);
    EXPECT_EQ(rt::AnsiCollate(0), 255);
    EXPECT_EQ(rt::OemCollate(0), 0);  // the OEM table is set on its own
    rt::SetOemCollation(reversed);
    EXPECT_EQ(rt::OemCollate('A'), 255 - 'A');
    rt::SetUpperCaseRule(upper);
    EXPECT_EQ(rt::ToUpper(0xE9), 0xC9);
    EXPECT_EQ(rt::ToUpper('a'), 'a');
    rt::SetUpperCaseLetters(letters);
    EXPECT_TRUE(rt::IsUpperLetter(0xC9));
    EXPECT_FALSE(rt::IsUpperLetter('A'));

    rt::ResetCharacterTables();
    EXPECT_EQ(rt::AnsiCollate(0), 0);
    EXPECT_EQ(rt::OemCollate('A'), 'A');
    EXPECT_EQ(rt::ToUpper('a'), 'A');
    EXPECT_EQ(rt::ToUpper(0xE9), 0xE9);
    EXPECT_TRUE(rt::IsUpperLetter('A'));
}

}  // namespace
