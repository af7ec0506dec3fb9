// Character tables. The conversion tables are built once from the two code pages' Unicode
// mappings: common characters map to each other, and the characters and unassigned bytes that
// only one side has are paired in ascending order, which makes the conversion a bijection.
#include "runtime/char_tables.h"

namespace rt {
namespace {

// Unicode character of each byte from 0x80, indexed by the byte less 0x80. Zero marks the five
// unassigned bytes; code that reads the table must test for it.
constexpr std::array<uint16_t, 128> kWindows1252 = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0000, 0x017D, 0x0000,  // 88
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178,  // 98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // C0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // D0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // D8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // F0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // F8
};

// Laid out like the table above, but with all 128 codes assigned, so no zero entry needs handling.
constexpr std::array<uint16_t, 128> kCodePage850 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // B0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // D0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // D8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // E0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // E8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // F0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // F8
};

struct Conversion {
    ByteTable to_oem;
    ByteTable to_ansi;
};

// Works in two passes over the upper half: shared characters first, then the leftovers of both
// sides in ascending order. The pairing comes out even only because neither table holds a
// character twice; an edit that repeats one would break the round trip.
Conversion BuildConversion() {
    Conversion c{};
    bool ansi_done[128] = {};
    bool oem_used[128] = {};
    for (int b = 0; b < 0x80; ++b) c.to_oem[b] = c.to_ansi[b] = static_cast<uint8_t>(b);
    for (int a = 0; a < 128; ++a) {
        // An unassigned byte has no character to look for, so it waits for the second pass.
        if (kWindows1252[a] == 0) continue;
        for (int o = 0; o < 128; ++o) {
            if (kCodePage850[o] == kWindows1252[a]) {
                // For example, U+00E9 is entry 0x69 of the first table and entry 2 of the second,
                // so ANSI 0xE9 becomes OEM 0x82.
                c.to_oem[0x80 + a] = static_cast<uint8_t>(0x80 + o);
                ansi_done[a] = oem_used[o] = true;
                break;
            }
        }
    }
    // `o` is not reset between bytes, which keeps the pairs ascending. ANSI 0x80 (U+20AC) has no
    // OEM counterpart and takes the first free code, 0xB0; the unassigned 0x81 then takes 0xB1,
    // and 0x82 takes 0xB2.
    int o = 0;
    for (int a = 0; a < 128; ++a) {
        if (ansi_done[a]) continue;
        while (o < 128 && oem_used[o]) ++o;  // as many OEM codes are left over as ANSI bytes
        if (o == 128) break;
        c.to_oem[0x80 + a] = static_cast<uint8_t>(0x80 + o);
        oem_used[o] = true;
    }
    // Inverting the finished table, rather than filling both along the way, makes OemToAnsi undo
    // AnsiToOem for every byte. The lower half was already set to itself above.
    for (int b = 0x80; b < 0x100; ++b) c.to_ansi[c.to_oem[b]] = static_cast<uint8_t>(b);
    return c;
}

// Built once, on first use, and constant afterwards; the locale setters and ResetCharacterTables
// do not touch it.
const Conversion& TheConversion() {
    static const Conversion conversion = BuildConversion();
    return conversion;
}

ByteTable Identity() {
    ByteTable t{};
    for (int b = 0; b < 256; ++b) t[b] = static_cast<uint8_t>(b);
    return t;
}

// Only a to z change. Bytes from 0x80 up, accented letters included, map to themselves until
// SetUpperCaseRule installs another table.
ByteTable DefaultUpper() {
    ByteTable t = Identity();
    for (int b = 'a'; b <= 'z'; ++b) t[b] = static_cast<uint8_t>(b - 'a' + 'A');
    return t;
}

std::array<bool, 256> DefaultUpperLetters() {
    std::array<bool, 256> letters{};
    for (int b = 'A'; b <= 'Z'; ++b) letters[b] = true;
    return letters;
}

// Locale settings; changed and read only by the thread holding the run token.
struct Settings {
    // The upper-case mapping and the set of letters are separate: replacing one does not update
    // the other.
    ByteTable upper = DefaultUpper();
    std::array<bool, 256> upper_letters = DefaultUpperLetters();
    ByteTable ansi_collation = Identity();
    // Initialised from the member above, so the order of declaration matters. This is only a
    // starting copy; a later SetAnsiCollation leaves it alone.
    ByteTable oem_collation = ansi_collation;
};

Settings& TheSettings() {
    static Settings settings;
    return settings;
}

// Converts in place, one byte to one byte, so the length never changes and a length of 0 does
// nothing. A table has an entry for every byte value, so no index needs checking.
void Convert(const ByteTable& table, uint8_t* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) data[i] = table[data[i]];
}

void Convert(const ByteTable& table, std::string& text) {
    // The cast to uint8_t is needed where char is signed: byte 0xE9 would otherwise become a
    // negative index.
    for (char& ch : text) ch = static_cast<char>(table[static_cast<uint8_t>(ch)]);
}

}  // namespace

uint8_t ToUpper(uint8_t c) {
    return TheSettings().upper[c];
}

void ToUpper(uint8_t* data, std::size_t length) {
    Convert(TheSettings().upper, data, length);
}

bool IsUpperLetter(uint8_t c) {
    return TheSettings().upper_letters[c];
}

// Gives a byte's sorting weight. By default it is the byte itself, so text sorts in plain byte
// order until a table is set.
uint8_t AnsiCollate(uint8_t c) {
    return TheSettings().ansi_collation[c];
}

uint8_t OemCollate(uint8_t c) {
    return TheSettings().oem_collation[c];
}

uint8_t AnsiToOem(uint8_t c) {
    return TheConversion().to_oem[c];
}

uint8_t OemToAnsi(uint8_t c) {
    return TheConversion().to_ansi[c];
}

void AnsiToOem(uint8_t* data, std::size_t length) {
    Convert(TheConversion().to_oem, data, length);
}

void OemToAnsi(uint8_t* data, std::size_t length) {
    Convert(TheConversion().to_ansi, data, length);
}

// Takes the text by value and converts that copy, so a caller's own string stays as it was.
std::string AnsiToOem(std::string text) {
    Convert(TheConversion().to_oem, text);
    return text;
}

std::string OemToAnsi(std::string text) {
    Convert(TheConversion().to_ansi, text);
    return text;
}

// Names already bound keep the upper-case form made under the earlier rule, while a lookup folds
// the wanted name under the new one. Changing the rule with scopes open can therefore make a bound
// name unfindable.
void SetUpperCaseRule(const ByteTable& upper) {
    TheSettings().upper = upper;
}

// IsNameStartByte looks up the upper-cased byte here, so a letter must be flagged at its
// upper-case form to start a name.
void SetUpperCaseLetters(const std::array<bool, 256>& letters) {
    TheSettings().upper_letters = letters;
}

void SetAnsiCollation(const ByteTable& table) {
    TheSettings().ansi_collation = table;
}

void SetOemCollation(const ByteTable& table) {
    TheSettings().oem_collation = table;
}

// Assigning a fresh Settings restores all four tables together.
void ResetCharacterTables() {
    TheSettings() = Settings();
}

// Returned raw, with zeros for unassigned bytes; UnicodeOfAnsi is the form that fills them in.
const std::array<uint16_t, 128>& Windows1252UpperHalf() {
    return kWindows1252;
}

const std::array<uint16_t, 128>& CodePage850UpperHalf() {
    return kCodePage850;
}

}  // namespace rt
