// Tests of key values and index entries: the encoding of every field type, the byte order of
// encoded keys against the values' order, case folding and collation, optional keys, entries.
#include "tps/record/key_value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "runtime/char_tables.h"
#include "tests/support/fatal_trap.h"

namespace {

using namespace tps;
using Bytes = std::vector<std::uint8_t>;

// Sets just the type, offset and size. Key components keep a pointer to the descriptor rather than
// a copy, so a caller must hold the result in a variable that outlives the key using it.
FieldDescriptor Field(std::uint8_t type, std::uint32_t offset, std::uint32_t size) {
    FieldDescriptor f;
    f.type = type;
    f.offset = offset;
    f.totalSize = size;
    return f;
}

// Text longer than the width is cut by the min, so the result has exactly `width` bytes. "adda" at
// width 20 gives four letters and sixteen blanks.
Bytes Text(const std::string& s, std::size_t width) {  // blank padded, as a STRING field
    Bytes b(width, ' ');
    std::memcpy(b.data(), s.data(), std::min(s.size(), width));
    return b;
}

// Sizes the buffer with KeyValueLength and fills it with 0xCC first, so a byte that BuildKeyValue
// fails to write shows up in the caller's comparison. EXPECT_TRUE does not stop the test: after a
// failure the buffer is still returned.
Bytes Value(const KeyDescriptor& key, const Bytes& record, bool oem = false) {
    Bytes v(KeyValueLength(key), 0xCC);
    EXPECT_TRUE(BuildKeyValue(key, record, oem, v));
    return v;
}

// Restores the default character tables after tests that change them.
class KeyValueTest : public ::testing::Test {
  protected:
    // The tables are shared by the whole process. Without the reset, a collation or upper-case
    // rule set in one test would change the encodings expected by the tests that run after it.
    void TearDown() override { rt::ResetCharacterTables(); }
};

// --- The catalog ------------------------------------------------------------------------------

struct Catalog {
    // Artist, Title, Album, Media (STRING 20), FileNumber (STRING 10), ReleaseDate (LONG).
    FieldDescriptor fields[6] = {
        Field(field_type::kString, 0, 20),  Field(field_type::kString, 20, 20),
        Field(field_type::kString, 40, 20), Field(field_type::kString, 60, 20),
        Field(field_type::kString, 80, 10), Field(field_type::kLong, 90, 4),
    };
    // Their components point into `fields` of this same object. A copied Catalog would have keys
    // that still refer to the fields of the original, so the tests use it in place.
    KeyDescriptor keys[4];
    Catalog() {
        // Each row lists field indexes in key order, with -1 filling the unused places. Row 3 is
        // Media, FileNumber, Title: 20 + 10 + 20 = 50 bytes of key value.
        const int components[4][3] = {{0, 1, -1}, {1, 0, -1}, {2, 0, 1}, {3, 4, 1}};
        for (int k = 0; k < 4; ++k) {
            keys[k].number = static_cast<std::uint8_t>(k);
            keys[k].flags = key_flag::kDuplicates | key_flag::kNoCase;  // 0x05
            for (int c : components[k])
                if (c >= 0) keys[k].components.push_back({&fields[c], false});
        }
    }
    // Lays the parts end to end at the offsets given in `fields`: four texts of 20, one of 10 at
    // offset 80, then the date at 90, 94 bytes in all. A change to one of those sizes or offsets
    // has to be made in both places.
    static Bytes Record(const std::string& artist, const std::string& title,
                        const std::string& album = "", const std::string& media = "",
                        const std::string& fileNumber = "", std::int32_t date = 0) {
        Bytes r;
        for (const Bytes& part : {Text(artist, 20), Text(title, 20), Text(album, 20),
                                  Text(media, 20), Text(fileNumber, 10)})
            r.insert(r.end(), part.begin(), part.end());
        // Writes the date low byte first, the way a LONG is stored: 0x01020304 becomes 04 03 02
        // 01.
        for (int i = 0; i < 4; ++i) r.push_back(static_cast<std::uint8_t>(date >> (8 * i)));
        return r;
    }
};

// Pins the whole byte layout of an entry: a four-byte number with its high byte first, one byte of
// key number, the key value, then the record number, again high byte first. Here that is 4 + 1 +
// 40 + 4 = 49 bytes.
TEST_F(KeyValueTest, SongsByArtistEntryOfAddaWenderlo) {
    Catalog cat;
    const Bytes record = Catalog::Record("adda", "Wenderlo");
    ASSERT_EQ(record.size(), 94u);
    const StoredRecord entry =
        BuildEntry(NumberFromValue(1), cat.keys[0], record, NumberFromValue(5), /*oem=*/true);
    Bytes expected = {0x00, 0x00, 0x00, 0x01, 0x00, 0x41, 0x44, 0x44, 0x41};
    expected.insert(expected.end(), 16, 0x20);
    for (std::uint8_t b : {0x57, 0x45, 0x4E, 0x44, 0x45, 0x52, 0x4C, 0x4F}) expected.push_back(b);
    expected.insert(expected.end(), 12, 0x20);
    for (std::uint8_t b : {0x00, 0x00, 0x00, 0x05}) expected.push_back(b);
    EXPECT_EQ(entry.TotalLength(), 49);
    // The key allows duplicates, so the record number is part of the key and the key covers the
    // entire entry. Compare the 45 and 49 of the key without duplicates further down.
    EXPECT_EQ(entry.KeyLength(), 49);
    EXPECT_EQ(Bytes(entry.Bytes().begin(), entry.Bytes().end()), expected);

    // The allocation-free key part agrees with the entry.
    Bytes keyPart(EntryKeyLength(cat.keys[0]));
    EXPECT_TRUE(BuildEntryKeyPart(NumberFromValue(1), cat.keys[0], record, NumberFromValue(5), true,
                                  keyPart));
    EXPECT_EQ(keyPart, expected);
}

// The 5 is the leading number plus the key number byte, and the 4 is the record number, which
// counts as key here because these keys allow duplicates. The last field ends at 94, so a record
// of that length holds each component.
TEST_F(KeyValueTest, CatalogKeyLengths) {
    Catalog cat;
    const std::size_t values[4] = {40, 40, 60, 50};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(KeyValueLength(cat.keys[k]), values[k]);
        EXPECT_EQ(EntryKeyLength(cat.keys[k]), 5 + values[k] + 4);
        EXPECT_TRUE(KeyFitsRecord(cat.keys[k], 94));
    }
}

TEST_F(KeyValueTest, CatalogKeysSortAsTheCatalogExpects) {
    Catalog cat;
    // Returns just the key part as a byte vector. Vector comparison goes byte by byte on unsigned
    // values, so EXPECT_LT below checks the order of the raw key bytes.
    auto entry = [&](int key, const Bytes& record, std::uint32_t number) {
        StoredRecord e =
            BuildEntry(NumberFromValue(1), cat.keys[key], record, NumberFromValue(number), true);
        return Bytes(e.Key().begin(), e.Key().end());
    };
    // Lower case and capitals sort together; equal values order by record number.
    const Bytes a = entry(0, Catalog::Record("adda", "Wenderlo"), 7);
    // Folds to the same 40 bytes of value as `a`, so the trailing record number decides: 3 comes
    // before 7.
    const Bytes b = entry(0, Catalog::Record("ADDA", "WENDERLO"), 3);
    const Bytes c = entry(0, Catalog::Record("ADDA", "Wenderlo"), 9);
    // Differs at the third letter, E against D, so it sorts last although its record number 1 is
    // the lowest: the number counts only once the values are equal.
    const Bytes d = entry(0, Catalog::Record("Ade", "A"), 1);
    EXPECT_LT(b, a);
    EXPECT_LT(a, c);
    EXPECT_LT(c, d);
    // Leaves out the last four bytes, the record number, to show that nothing else differs between
    // the two keys.
    EXPECT_TRUE(std::equal(a.begin(), a.end() - 4, b.begin()));
    // With equal Media, FileNumber "9" sorts after "10": it is text.
    EXPECT_LT(entry(3, Catalog::Record("x", "y", "", "CD", "10"), 1),
              entry(3, Catalog::Record("x", "y", "", "CD", "9"), 2));
}

// --- Encoding of each type --------------------------------------------------------------------

struct EncodingCase {
    const char* name;
    std::uint8_t type;
    Bytes stored;  // the field's bytes in the record buffer (the field is exactly this long)
    // The descending form is the ascending one with each bit inverted, which reverses the byte
    // order without changing the length.
    Bytes ascending, descending;
};

// Signed integers are turned high byte first and get their sign bit flipped: SHORT -2 is stored FE
// FF, reads FF FE and encodes as 7F FE. Reals do the same when positive, but a negative one has
// all its bits inverted: -1.0 is BF 80 00 00 and gives 40 7F FF FF. A negative DECIMAL is the
// inverse of its positive twin. CSTRING zeroes what follows the terminator. PSTRING drops its
// count byte and fills the end with zeros, and a count of 200 in a four-byte field is held to the
// three bytes that exist.
const EncodingCase kEncodings[] = {
    {"LONG -1",
     field_type::kLong,
     {0xFF, 0xFF, 0xFF, 0xFF},
     {0x7F, 0xFF, 0xFF, 0xFF},
     {0x80, 0x00, 0x00, 0x00}},
    {"LONG 0", field_type::kLong, {0, 0, 0, 0}, {0x80, 0, 0, 0}, {0x7F, 0xFF, 0xFF, 0xFF}},
    {"LONG 0x01020304", field_type::kLong, {4, 3, 2, 1}, {0x81, 2, 3, 4}, {0x7E, 0xFD, 0xFC, 0xFB}},
    {"SHORT -2", field_type::kShort, {0xFE, 0xFF}, {0x7F, 0xFE}, {0x80, 0x01}},
    {"USHORT 0x1234", field_type::kUShort, {0x34, 0x12}, {0x12, 0x34}, {0xED, 0xCB}},
    {"ULONG 0x80000001",
     field_type::kULong,
     {1, 0, 0, 0x80},
     {0x80, 0, 0, 1},
     {0x7F, 0xFF, 0xFF, 0xFE}},
    {"SREAL 1.0",
     field_type::kSReal,
     {0, 0, 0x80, 0x3F},
     {0xBF, 0x80, 0, 0},
     {0x40, 0x7F, 0xFF, 0xFF}},
    {"SREAL -1.0",
     field_type::kSReal,
     {0, 0, 0x80, 0xBF},
     {0x40, 0x7F, 0xFF, 0xFF},
     {0xBF, 0x80, 0, 0}},
    {"REAL 2.0",
     field_type::kReal,
     {0, 0, 0, 0, 0, 0, 0, 0x40},
     {0xC0, 0, 0, 0, 0, 0, 0, 0},
     {0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"REAL -2.0",
     field_type::kReal,
     {0, 0, 0, 0, 0, 0, 0, 0xC0},
     {0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     {0xC0, 0, 0, 0, 0, 0, 0, 0}},
    {"DECIMAL 12345",
     field_type::kDecimal,
     {0x01, 0x23, 0x45},
     {0x81, 0x23, 0x45},
     {0x7E, 0xDC, 0xBA}},
    {"DECIMAL -12345",
     field_type::kDecimal,
     {0xF1, 0x23, 0x45},
     {0x7E, 0xDC, 0xBA},
     {0x81, 0x23, 0x45}},
    {"DECIMAL 0", field_type::kDecimal, {0, 0, 0}, {0x80, 0, 0}, {0x7F, 0xFF, 0xFF}},
    {"BYTE", field_type::kByte, {0x7F}, {0x7F}, {0x80}},
    {"DATE as stored", field_type::kDate, {1, 2, 3, 4}, {1, 2, 3, 4}, {0xFE, 0xFD, 0xFC, 0xFB}},
    {"TIME as stored", field_type::kTime, {9, 8, 7, 6}, {9, 8, 7, 6}, {0xF6, 0xF7, 0xF8, 0xF9}},
    {"GROUP as stored", field_type::kGroup, {'a', 'b', ' '}, {'a', 'b', ' '}, {0x9E, 0x9D, 0xDF}},
    {"STRING of spaces", field_type::kString, {' ', ' '}, {' ', ' '}, {0xDF, 0xDF}},
    {"STRING", field_type::kString, {'A', 'b'}, {'A', 'b'}, {0xBE, 0x9D}},
    {"CSTRING empty", field_type::kCString, {0, 'x', 'y'}, {0, 0, 0}, {0xFF, 0xFF, 0xFF}},
    {"CSTRING short",
     field_type::kCString,
     {'a', 'b', 0, 'x', 'y'},
     {'a', 'b', 0, 0, 0},
     {0x9E, 0x9D, 0xFF, 0xFF, 0xFF}},
    {"CSTRING full", field_type::kCString, {'a', 'b', 'c'}, {'a', 'b', 'c'}, {0x9E, 0x9D, 0x9C}},
    {"PSTRING empty",
     field_type::kPString,
     {0, 'x', 'y', 'z'},
     {0, 0, 0, 0},
     {0xFF, 0xFF, 0xFF, 0xFF}},
    {"PSTRING abc",
     field_type::kPString,
     {3, 'a', 'b', 'c', 'x', 'y'},
     {'a', 'b', 'c', 0, 0, 0},
     {0x9E, 0x9D, 0x9C, 0xFF, 0xFF, 0xFF}},
    {"PSTRING count too large",
     field_type::kPString,
     {200, 'a', 'b', 'c'},
     {'a', 'b', 'c', 0},
     {0x9E, 0x9D, 0x9C, 0xFF}},
    {"PSTRING count only", field_type::kPString, {5}, {0}, {0xFF}},
};

TEST_F(KeyValueTest, EncodesEveryTypeAscendingAndDescending) {
    for (const EncodingCase& c : kEncodings) {
        // The field sits after two bytes of other data, to check the offset is used.
        Bytes record = {0xAA, 0xBB};
        record.insert(record.end(), c.stored.begin(), c.stored.end());
        const FieldDescriptor f = Field(c.type, 2, static_cast<std::uint32_t>(c.stored.size()));
        KeyDescriptor key;
        key.components.push_back({&f, false});
        EXPECT_EQ(Value(key, record), c.ascending) << c.name;
        // Reuses the same key and record, so the direction flag is the one thing that differs
        // between the two results.
        key.components[0].descending = true;
        EXPECT_EQ(Value(key, record), c.descending) << c.name << " descending";
    }
}

// The key order a, b, c is not the record order: `a` sits at offset 4 and `b` at 0, and the byte
// at offset 3 belongs to no field. Only `b` is inverted, so "xyz" (78 79 7A) becomes 87 86 85
// while its neighbours keep their ascending form.
TEST_F(KeyValueTest, ComponentsFollowEachOtherWithTheirOwnDirection) {
    const FieldDescriptor a = Field(field_type::kLong, 4, 4);
    const FieldDescriptor b = Field(field_type::kString, 0, 3);
    const FieldDescriptor c = Field(field_type::kLong, 8, 4);
    KeyDescriptor key;
    key.components = {{&a, false}, {&b, true}, {&c, false}};
    const Bytes record = {'x', 'y', 'z', 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Value(key, record), (Bytes{0x80, 0, 0, 1, 0x87, 0x86, 0x85, 0x7F, 0xFF, 0xFF, 0xFF}));
}

// Both buffers are one byte short, 39 for a value of 40 and 48 for a key part of 49. The 0xCC
// filling must survive whole, so the length has to be checked before the first byte is written.
TEST_F(KeyValueTest, ShortDestinationIsRefusedAndLeftAlone) {
    Catalog cat;
    const Bytes record = Catalog::Record("adda", "Wenderlo");
    Bytes small(39, 0xCC);
    EXPECT_FALSE(BuildKeyValue(cat.keys[0], record, true, small));
    EXPECT_EQ(small, Bytes(39, 0xCC));
    Bytes keyPart(48, 0xCC);
    EXPECT_FALSE(BuildEntryKeyPart(NumberFromValue(1), cat.keys[0], record, NumberFromValue(5),
                                   true, keyPart));
    EXPECT_EQ(keyPart, Bytes(48, 0xCC));
}

// The field needs bytes 2 to 5 and the record ends after byte 3, so it reads as 11 22 00 00, which
// is 00 00 22 11 with the high byte first. KeyFitsRecord reports this case and accepts a record
// from 2 + 4 = 6 bytes on.
TEST_F(KeyValueTest, FieldBeyondTheRecordReadsAsZero) {
    const FieldDescriptor f = Field(field_type::kULong, 2, 4);
    KeyDescriptor key;
    key.components.push_back({&f, false});
    const Bytes record = {9, 9, 0x11, 0x22};  // only two of the field's bytes exist
    EXPECT_FALSE(KeyFitsRecord(key, record.size()));
    EXPECT_TRUE(KeyFitsRecord(key, 6));
    EXPECT_EQ(Value(key, record), (Bytes{0, 0, 0x22, 0x11}));
    // Lies wholly outside the record. Even a STRING then reads as zeros, not as blanks.
    const FieldDescriptor far = Field(field_type::kString, 100, 2);
    key.components = {{&far, false}};
    EXPECT_EQ(Value(key, record), (Bytes{0, 0}));
}

// --- Order of encoded numbers
// -----------------------------------------------------------------

// Encodes `stored` as a one-component key of `type`.
Bytes Encode(std::uint8_t type, const Bytes& stored, bool descending) {
    const FieldDescriptor f = Field(type, 0, static_cast<std::uint32_t>(stored.size()));
    KeyDescriptor key;
    key.components.push_back({&f, descending});
    return Value(key, stored);
}

// Copies the number as the machine holds it in memory, so the result matches the record layout
// only on a little-endian host.
template <typename T>
Bytes StoredBytes(T v) {
    Bytes b(sizeof v);
    std::memcpy(b.data(), &v,
                sizeof v);  // little-endian, as the record
                            // buffer holds numbers
    return b;
}

// Checks for every pair that the byte order of the encodings
// is the values' order (ascending) and its reverse
// (descending).
template <typename T>
void ExpectOrderKept(std::uint8_t type, const std::vector<T>& values,
                     Bytes (*store)(T) = &StoredBytes<T>) {
    // Encodes each value once per direction, then compares the full square of pairs. The inputs
    // may hold duplicates, because equal values are expected to give equal bytes.
    std::vector<Bytes> up, down;
    for (T v : values) {
        up.push_back(Encode(type, store(v), false));
        down.push_back(Encode(type, store(v), true));
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        for (std::size_t j = 0; j < values.size(); ++j) {
            const bool less = values[i] < values[j], equal = values[i] == values[j];
            ASSERT_EQ(up[i] < up[j], less) << +type << " " << values[i] << " " << values[j];
            // Order alone would miss two different values collapsing into one encoding, so
            // equality has to match as well.
            ASSERT_EQ(up[i] == up[j], equal) << +type << " " << values[i] << " " << values[j];
            // The operands are swapped: when values[i] is the smaller, its descending key must be
            // the larger.
            ASSERT_EQ(down[j] < down[i], less) << +type << " " << values[i] << " " << values[j];
        }
    }
}

template <typename T>
std::vector<T> RandomIntegers(std::mt19937& rng, int n) {
    // Starts with the edges of the type, where a wrong sign or byte order shows first. For an
    // unsigned type min() and T(0) are the same number, which also puts an equal pair into the
    // set. These values count towards `n`.
    std::vector<T> v = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), T(0), T(1)};
    if (std::numeric_limits<T>::is_signed) v.push_back(T(-1));
    // Draws in long long, which holds the full range of each 16-bit and 32-bit type used here,
    // signed or not; the cast back to T therefore loses nothing.
    std::uniform_int_distribution<long long> d(std::numeric_limits<T>::min(),
                                               std::numeric_limits<T>::max());
    while (static_cast<int>(v.size()) < n) v.push_back(static_cast<T>(d(rng)));
    return v;
}

// Random finite, non-zero floating-point numbers of every
// magnitude and both signs, from random bit patterns, plus a
// few plain ones.
template <typename T, typename Bits>
std::vector<T> RandomReals(std::mt19937_64& rng, int n) {
    std::vector<T> v = {T(1), T(-1), T(0.5), T(-0.5), T(1e-30), T(-1e-30), T(2), T(-2)};
    while (static_cast<int>(v.size()) < n) {
        // For float this keeps the low 32 bits of the 64-bit draw. Random bit patterns spread over
        // the exponents, where a uniform distribution of values would give almost nothing but
        // large numbers.
        const Bits bits = static_cast<Bits>(rng());
        T x;
        std::memcpy(&x, &bits, sizeof x);
        // NaN has no place in an order. Zero is left out because +0 and -0 compare equal while
        // their bit patterns differ, which would clash with the equality check on the encodings.
        if (std::isfinite(x) && x != 0) v.push_back(x);
    }
    return v;
}

TEST_F(KeyValueTest, IntegerKeysSortAsTheirValues) {
    std::mt19937 rng(11);
    ExpectOrderKept<std::int16_t>(field_type::kShort, RandomIntegers<std::int16_t>(rng, 150));
    ExpectOrderKept<std::uint16_t>(field_type::kUShort, RandomIntegers<std::uint16_t>(rng, 150));
    ExpectOrderKept<std::int32_t>(field_type::kLong, RandomIntegers<std::int32_t>(rng, 150));
    ExpectOrderKept<std::uint32_t>(field_type::kULong, RandomIntegers<std::uint32_t>(rng, 150));
}

TEST_F(KeyValueTest, RealKeysSortAsTheirValuesNegativesIncluded) {
    std::mt19937_64 rng(12);
    ExpectOrderKept<float>(field_type::kSReal, RandomReals<float, std::uint32_t>(rng, 150));
    ExpectOrderKept<double>(field_type::kReal, RandomReals<double, std::uint64_t>(rng, 150));
}

// A DECIMAL of 4 bytes: a sign nibble (0 positive, nonzero
// negative) and seven BCD digits.
Bytes StoreDecimal(long v) {
    // Holds at most seven digits, so `v` must lie within -9999999 to 9999999; higher digits would
    // be dropped by the loop.
    Bytes b(4, 0);
    long m = v < 0 ? -v : v;
    for (int digit = 0; digit < 7; ++digit, m /= 10) {
        // Digits are taken from the lowest up and placed from the right: the units go to nibble 7,
        // the low half of b[3], and the tens to nibble 6, its high half. Nibble 0 is never reached
        // and stays free for the sign.
        const int at = 7 - digit;  // nibble position from the left, 1..7
        const auto d = static_cast<std::uint8_t>(m % 10);
        b[at / 2] |= (at % 2 == 0) ? static_cast<std::uint8_t>(d << 4) : d;
    }
    // The table above marks a negative with F and this with D, so both sign nibbles are covered.
    // Zero gets no sign, so there is no negative zero with a second encoding.
    if (v < 0) b[0] |= 0xD0;
    return b;
}

TEST_F(KeyValueTest, DecimalKeysSortAsTheirValuesNegativesIncluded) {
    EXPECT_EQ(StoreDecimal(-1234567), (Bytes{0xD1, 0x23, 0x45, 0x67}));
    std::mt19937 rng(13);
    std::vector<long> v = {9999999, -9999999, 1, -1, 0, 10, -10};
    std::uniform_int_distribution<long> d(-9999999, 9999999);
    while (v.size() < 150) {
        const long x = d(rng);
        // Roughly a third of the draws shrink to four digits or fewer. Without this nearly all
        // numbers would fill six or seven digits and leading zeros would hardly be tried.
        v.push_back(x % 3 == 0 ? x / 1000 : x);  // small magnitudes too
    }
    ExpectOrderKept<long>(field_type::kDecimal, v, &StoreDecimal);
}

// --- Case folding and collation
// ---------------------------------------------------------------

Bytes EncodeText(std::uint8_t type, const Bytes& stored, bool noCase, bool oem) {
    const FieldDescriptor f = Field(type, 0, static_cast<std::uint32_t>(stored.size()));
    KeyDescriptor key;
    // With flags 0 the bytes keep their case; code page conversion and collation still apply as
    // the tables and `oem` say.
    key.flags = noCase ? key_flag::kNoCase : 0;
    key.components.push_back({&f, false});
    return Value(key, stored, oem);
}

TEST_F(KeyValueTest, CaseIgnoredFoldsLettersOnly) {
    for (bool oem : {false, true}) {
        const Bytes lower = EncodeText(field_type::kString, Text("adda 1z", 10), true, oem);
        const Bytes upper = EncodeText(field_type::kString, Text("ADDA 1Z", 10), true, oem);
        EXPECT_EQ(lower, upper);
        EXPECT_EQ(upper, Text("ADDA 1Z", 10));
        // adda < ADDC only when case is ignored.
        EXPECT_LT(lower, EncodeText(field_type::kString, Text("ADDC", 10), true, oem));
        // Unfolded, 'a' is 0x61 and 'A' is 0x41, so any lower-case word sorts after a capital one
        // and the result turns round.
        EXPECT_GT(EncodeText(field_type::kString, Text("adda", 10), false, oem),
                  EncodeText(field_type::kString, Text("ADDC", 10), false, oem));
    }
    // Folding applies to CSTRING and PSTRING too, not to
    // GROUP.
    EXPECT_EQ(EncodeText(field_type::kCString, {'a', 'b', 0}, true, false), (Bytes{'A', 'B', 0}));
    EXPECT_EQ(EncodeText(field_type::kPString, {2, 'a', 'b'}, true, false), (Bytes{'A', 'B', 0}));
    EXPECT_EQ(EncodeText(field_type::kGroup, {'a', 'b'}, true, false), (Bytes{'a', 'b'}));
}

// Shows the order of the steps, folding first and code page second, using one letter that has a
// capital and one that already is a capital.
TEST_F(KeyValueTest, OemFilesConvertAccentedLetters) {
    // e acute and A diaeresis of the ANSI code page are 0x82
    // and 0x8E in the OEM one.
    const Bytes text = {0xE9, 0xC4, 'a'};
    EXPECT_EQ(EncodeText(field_type::kString, text, false, true), (Bytes{0x82, 0x8E, 'a'}));
    EXPECT_EQ(EncodeText(field_type::kString, text, false, false), text);
    // The default upper-case rule leaves accented letters
    // alone...
    EXPECT_EQ(EncodeText(field_type::kString, text, true, true), (Bytes{0x82, 0x8E, 'A'}));
    // ...and a locale's rule is applied before the
    // conversion: E acute is 0x90 in OEM.
    rt::ByteTable upper;
    // Starts from the rule in force so that plain letters still fold, then changes a single entry.
    // The table has to be filled completely before it is handed over.
    for (int i = 0; i < 256; ++i) upper[i] = rt::ToUpper(static_cast<std::uint8_t>(i));
    upper[0xE9] = 0xC9;
    rt::SetUpperCaseRule(upper);
    // E9 folds to C9, which converts to 90. Converting first would give 82, and the new rule has
    // its entry at E9, not there. C4 has no entry of its own and becomes 8E as before.
    EXPECT_EQ(EncodeText(field_type::kString, text, true, true), (Bytes{0x90, 0x8E, 'A'}));
    EXPECT_EQ(EncodeText(field_type::kString, text, true, false), (Bytes{0xC9, 0xC4, 'A'}));
}

TEST_F(KeyValueTest, CollatingTablesApplyToTextAndItsZeroFilling) {
    rt::ByteTable ansi, oem;
    // Begins with the identity, so a byte that changes in the results can be traced to one of the
    // entries set below.
    for (int i = 0; i < 256; ++i) ansi[i] = oem[i] = static_cast<std::uint8_t>(i);
    ansi['a'] = 'b';
    ansi['b'] = 'a';
    ansi[0] = 0x01;
    ansi[0xE9] = 0x65;  // e acute collates as e in ANSI files
    oem[0x82] = 0x66;   // and as f in OEM files (after conversion)
    oem[0] = 0x02;
    rt::SetAnsiCollation(ansi);
    rt::SetOemCollation(oem);
    EXPECT_EQ(EncodeText(field_type::kString, {'a', 'b', 0xE9}, false, false),
              (Bytes{'b', 'a', 0x65}));
    // The OEM table is indexed with the converted byte: E9 becomes 82, and entry 82 gives 66. The
    // letters a and b stay put because only the ANSI table swaps them.
    EXPECT_EQ(EncodeText(field_type::kString, {'a', 'b', 0xE9}, false, true),
              (Bytes{'a', 'b', 0x66}));
    // The 'z' after the terminator is not used; both it and the terminator become the filling
    // byte, which itself goes through the table as entry 0 and comes out as 01.
    EXPECT_EQ(EncodeText(field_type::kCString, {'a', 0, 'z'}, false, false),
              (Bytes{'b', 0x01, 0x01}));
    // The count of 1 leaves one text byte, and the two places after it are filled with entry 0 of
    // the OEM table, 02.
    EXPECT_EQ(EncodeText(field_type::kPString, {1, 'a', 'z'}, false, true),
              (Bytes{'a', 0x02, 0x02}));
    // Numbers and groups do not go through the tables.
    EXPECT_EQ(EncodeText(field_type::kByte, {'a'}, false, false), (Bytes{'a'}));
    EXPECT_EQ(EncodeText(field_type::kGroup, {'a', 0}, false, false), (Bytes{'a', 0}));
}

// --- Optional keys
// ----------------------------------------------------------------------------

struct EmptyCase {
    const char* name;
    std::uint8_t type;
    Bytes stored;
    bool empty;
};

// What counts as empty depends on the type: only blanks for STRING and GROUP, where zeros are
// content; a zero first byte for CSTRING; a zero count for PSTRING; zero in each byte for the
// numbers. Bytes after a terminator or count of 0 are ignored, and a BYTE holding 0x20 is the
// number 32, not a blank.
const EmptyCase kEmptyCases[] = {
    {"STRING spaces", field_type::kString, {' ', ' ', ' '}, true},
    {"STRING text", field_type::kString, {' ', 'a', ' '}, false},
    {"STRING zeros", field_type::kString, {0, 0, 0}, false},
    {"GROUP spaces", field_type::kGroup, {' ', ' '}, true},
    {"GROUP zeros", field_type::kGroup, {0, 0}, false},
    {"CSTRING first byte 0", field_type::kCString, {0, 'x', 'y'}, true},
    {"CSTRING text", field_type::kCString, {'a', 0, 0}, false},
    {"CSTRING spaces", field_type::kCString, {' ', 0, 0}, false},
    {"PSTRING count 0", field_type::kPString, {0, 'x', 'y'}, true},
    {"PSTRING count 1", field_type::kPString, {1, ' ', 0}, false},
    {"LONG 0", field_type::kLong, {0, 0, 0, 0}, true},
    {"LONG 256", field_type::kLong, {0, 1, 0, 0}, false},
    {"REAL 0", field_type::kReal, {0, 0, 0, 0, 0, 0, 0, 0}, true},
    {"DECIMAL 0", field_type::kDecimal, {0, 0}, true},
    {"BYTE space", field_type::kByte, {' '}, false},
};

// Runs each case twice, since the same blank field is empty for an optional key and not for
// another.
TEST_F(KeyValueTest, EmptyComponentsOfOptionalKeys) {
    for (const EmptyCase& c : kEmptyCases) {
        const FieldDescriptor f = Field(c.type, 0, static_cast<std::uint32_t>(c.stored.size()));
        KeyDescriptor key;
        key.components.push_back({&f, false});
        key.flags = key_flag::kOptional;
        EXPECT_EQ(IsEmptyForKey(key, c.stored), c.empty) << c.name;
        key.flags = key_flag::kDuplicates | key_flag::kNoCase;  // not optional:
                                                                // always stored
        EXPECT_FALSE(IsEmptyForKey(key, c.stored)) << c.name;
    }
}

TEST_F(KeyValueTest, OptionalKeyNeedsEveryComponentEmpty) {
    const FieldDescriptor s = Field(field_type::kString, 0, 2);
    const FieldDescriptor n = Field(field_type::kLong, 2, 4);
    KeyDescriptor key;
    key.flags = key_flag::kOptional;
    key.components = {{&s, false}, {&n, true}};
    EXPECT_TRUE(IsEmptyForKey(key, Bytes{' ', ' ', 0, 0, 0, 0}));
    // Sets only the highest byte of the number (0x01000000), so a test that stopped at the first
    // bytes would wrongly call it empty.
    EXPECT_FALSE(IsEmptyForKey(key, Bytes{' ', ' ', 0, 0, 0, 1}));
    EXPECT_FALSE(IsEmptyForKey(key, Bytes{'a', ' ', 0, 0, 0, 0}));
    // The test reads the record, not the encoding: a table
    // that collates a space as 0 and a number that encodes
    // as 80 00 00 00 change nothing.
    rt::ByteTable ansi;
    for (int i = 0; i < 256; ++i) ansi[i] = static_cast<std::uint8_t>(i);
    ansi[' '] = 0;
    rt::SetAnsiCollation(ansi);
    EXPECT_TRUE(IsEmptyForKey(key, Bytes{' ', ' ', 0, 0, 0, 0}));
}

// --- Index entries
// ----------------------------------------------------------------------------

TEST_F(KeyValueTest, KeyWithoutDuplicatesPutsTheRecordNumberInTheDataPart) {
    Catalog cat;
    // The copy has its own flags and number, but its components still point at the fields inside
    // `cat`, which must stay alive until the entry is built.
    KeyDescriptor key = cat.keys[1];  // Title, Artist
    key.number = 7;
    key.flags = key_flag::kNoCase;
    const Bytes record = Catalog::Record("adda", "Wenderlo");
    const StoredRecord entry =
        BuildEntry(NumberFromValue(0x01020304), key, record, NumberFromValue(0x0A0B0C0D), true);
    // 4 + 1 + 40 bytes of key; the record number follows outside it. Entries with equal values
    // thus have equal keys, which is how a second one can be recognised as a duplicate.
    EXPECT_EQ(entry.KeyLength(), 45);
    EXPECT_EQ(entry.TotalLength(), 49);
    Bytes expectedKey = {0x01, 0x02, 0x03, 0x04, 0x07};
    const Bytes title = Text("WENDERLO", 20), artist = Text("ADDA", 20);
    expectedKey.insert(expectedKey.end(), title.begin(), title.end());
    expectedKey.insert(expectedKey.end(), artist.begin(), artist.end());
    EXPECT_EQ(Bytes(entry.Key().begin(), entry.Key().end()), expectedKey);
    EXPECT_EQ(Bytes(entry.DataPart().begin(), entry.DataPart().end()),
              (Bytes{0x0A, 0x0B, 0x0C, 0x0D}));
    // Its last four bytes are the record number, as in every
    // entry.
    const auto number = IndexRecordNumber(entry);
    // Must stop the test on failure, because reading the empty optional on the next line would be
    // undefined.
    ASSERT_TRUE(number.has_value());
    EXPECT_EQ(*number, NumberFromValue(0x0A0B0C0D));
}

// With no components nothing is read from the record, so an empty one will do. What remains is 4 +
// 1 + 0 + 4 = 9 bytes, all of them key.
TEST_F(KeyValueTest, KeyWithoutComponentsMakesAnEntryOfPrefixAndNumber) {
    KeyDescriptor key;
    key.number = 2;
    key.flags = key_flag::kDuplicates;
    const StoredRecord entry = BuildEntry(NumberFromValue(1), key, {}, NumberFromValue(9), false);
    EXPECT_EQ(Bytes(entry.Bytes().begin(), entry.Bytes().end()),
              (Bytes{0, 0, 0, 1, 2, 0, 0, 0, 9}));
    EXPECT_EQ(entry.KeyLength(), 9);
}

// Checks both sides of the limit: a total of 15094 bytes raises the error and 15093 still builds.
TEST_F(KeyValueTest, EntryOfTooLongAKeyIsInternalError814) {
    const FieldDescriptor f = Field(field_type::kString, 0, 15085);  // 15085 + 9 = 15094
    KeyDescriptor key;
    key.flags = key_flag::kDuplicates;
    key.components.push_back({&f, false});
    const Bytes record(15085, 'x');
    EXPECT_INTERNAL_ERROR(BuildEntry(NumberFromValue(1), key, record, NumberFromValue(2), false),
                          814);
    const FieldDescriptor g = Field(field_type::kString, 0, 15084);
    // Swaps the field pointer and keeps the rest of the key. The record stays at 15085 bytes, one
    // more than the field now covers, so the entry length follows the field and not the record.
    key.components[0].field = &g;
    EXPECT_EQ(BuildEntry(NumberFromValue(1), key, record, NumberFromValue(2), false).TotalLength(),
              15093);
}

}  // namespace
