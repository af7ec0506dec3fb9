// Tests of the file cipher: key block from the owner text, the unit cipher and its inverse, and
// known answers that keep enciphered files readable forever.
#include "tps/os/cipher.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using tps::KeyBlock;
using Words = std::array<uint32_t, 16>;

KeyBlock FromWords(const Words& w) {
    KeyBlock b{};
    for (int i = 0; i < 16; ++i) {
        for (int k = 0; k < 4; ++k) b[4 * i + k] = static_cast<uint8_t>(w[i] >> (8 * k));
    }
    return b;
}

Words ToWords(const KeyBlock& b) {
    Words w{};
    for (int i = 0; i < 16; ++i) {
        for (int k = 0; k < 4; ++k) w[i] |= static_cast<uint32_t>(b[4 * i + k]) << (8 * k);
    }
    return w;
}

std::string Hex(const uint8_t* bytes, size_t n) {
    std::string s;
    char buf[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
        s += buf;
    }
    return s;
}

Words SampleWords() {
    Words x{};
    for (int i = 0; i < 16; ++i) x[i] = 0x11111111u * static_cast<uint32_t>(i) + 0x01020304u;
    return x;
}

TEST(CipherTest, ScatterIsAPermutationOfAllPositions) {
    std::array<int, 64> seen{};
    for (uint8_t p : tps::kKeyScatter) {
        ASSERT_LT(p, 64);
        ++seen[p];
    }
    for (int count : seen) EXPECT_EQ(count, 1);
}

TEST(CipherTest, WordsAreLittleEndian) {
    // With a zero key every step exchanges all bits of words i and 0: the words rotate by one.
    KeyBlock unit{};
    unit[0] = 0x01;  // word 0 = 1
    unit[7] = 0x80;  // word 1 = 0x80000000
    KeyBlock zero{};
    tps::EncipherUnit(unit.data(), zero.data());
    Words w = ToWords(unit);
    EXPECT_EQ(w[1], 1u);
    EXPECT_EQ(w[2], 0x80000000u);
}

TEST(CipherTest, ZeroKeyRotatesTheWords) {
    Words x = SampleWords();
    KeyBlock unit = FromWords(x);
    KeyBlock zero{};
    tps::EncipherUnit(unit.data(), zero.data());
    Words w = ToWords(unit);
    EXPECT_EQ(w[0], x[15]);
    for (int i = 1; i < 16; ++i) EXPECT_EQ(w[i], x[i - 1]) << "word " << i;
}

TEST(CipherTest, AllOnesKeyOnlyAddsToEachWordAndWordFifteen) {
    // k = 0xFFFFFFFF: j = 15, no bit is exchanged, and k (-1) is added to words i and 15; at
    // step 15 word 15 is both, so it gains -2.
    Words x = SampleWords();
    KeyBlock unit = FromWords(x);
    KeyBlock ones;
    ones.fill(0xFF);
    tps::EncipherUnit(unit.data(), ones.data());
    Words w = ToWords(unit);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(w[i], x[i] - 1) << "word " << i;
    EXPECT_EQ(w[15], x[15] - 17);
}

TEST(CipherTest, KeyWordExchangesOnlyItsZeroBits) {
    // Key word 0 = 0x0000FFF1 selects word 1; every other key word is 0 (full exchange with word
    // 0, which carries the words along by one place).
    Words x = SampleWords();
    Words key{};
    key[0] = 0x0000FFF1;
    KeyBlock unit = FromWords(x);
    KeyBlock k = FromWords(key);
    tps::EncipherUnit(unit.data(), k.data());
    uint32_t kw = key[0];
    uint32_t a = ((x[0] & kw) | (x[1] & ~kw)) + kw;
    uint32_t b = ((x[1] & kw) | (x[0] & ~kw)) + kw;
    Words w = ToWords(unit);
    EXPECT_EQ(w[0], x[15]);
    EXPECT_EQ(w[1], a);
    EXPECT_EQ(w[2], b);
    for (int i = 3; i < 16; ++i) EXPECT_EQ(w[i], x[i - 1]) << "word " << i;
}

TEST(CipherTest, KeyWordSelectingItsOwnWordAddsTwice) {
    // Key word 3 = 3 selects word 3 itself: it gains 2 * 3 and drops out of the rotation.
    Words x = SampleWords();
    Words key{};
    key[3] = 3;
    KeyBlock unit = FromWords(x);
    KeyBlock k = FromWords(key);
    tps::EncipherUnit(unit.data(), k.data());
    Words w = ToWords(unit);
    EXPECT_EQ(w[0], x[15]);
    EXPECT_EQ(w[1], x[0]);
    EXPECT_EQ(w[2], x[1]);
    EXPECT_EQ(w[3], x[3] + 6);
    EXPECT_EQ(w[4], x[2]);
    for (int i = 5; i < 16; ++i) EXPECT_EQ(w[i], x[i - 1]) << "word " << i;
}

TEST(CipherTest, SelfKeyReadsEachKeyWordAsTheBlockStandsThen) {
    // Word 0 = 1: step 0 (j = 1) gives words 0, 1 = 2, 1. Step 1 then reads key word 1 = 1 from
    // the changed block (j = 1, itself): word 1 becomes 3. Later key words are 0 and rotate the
    // remaining words through word 0: 2 lands in word 2 and word 0 ends as 0.
    Words x{};
    x[0] = 1;
    KeyBlock block = FromWords(x);
    tps::EncipherUnit(block.data(), block.data());
    Words w = ToWords(block);
    Words expected{};
    expected[1] = 3;
    expected[2] = 2;
    EXPECT_EQ(w, expected);
}

TEST(CipherTest, DecipherUndoesEncipher) {
    std::mt19937 rng(20240611);
    for (int round = 0; round < 200; ++round) {
        KeyBlock key, unit;
        for (auto& b : key) b = static_cast<uint8_t>(rng());
        for (auto& b : unit) b = static_cast<uint8_t>(rng());
        if (round % 4 == 0) {
            // Key words that select their own word, to cover i == j.
            Words kw = ToWords(key);
            for (int i = 0; i < 16; ++i) kw[i] = (kw[i] & ~15u) | static_cast<uint32_t>(i);
            key = FromWords(kw);
        }
        KeyBlock plain = unit;
        tps::EncipherUnit(unit.data(), key.data());
        EXPECT_NE(unit, plain);
        tps::DecipherUnit(unit.data(), key);
        EXPECT_EQ(unit, plain) << "round " << round;
    }
}

TEST(CipherTest, UnitsAreEncipheredOneByOne) {
    KeyBlock key = tps::MakeKeyBlock("Owner");
    std::vector<uint8_t> data(3 * 64);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> expected = data;
    for (size_t at = 0; at < expected.size(); at += 64)
        tps::EncipherUnit(&expected[at], key.data());
    std::vector<uint8_t> plain = data;
    tps::EncipherUnits(data.data(), data.size(), key);
    EXPECT_EQ(data, expected);
    tps::DecipherUnits(data.data(), data.size(), key);
    EXPECT_EQ(data, plain);
}

struct ScatterCase {
    const char* text;
    std::vector<uint8_t> cycle;  // the text's bytes and its terminating zero
};

TEST(CipherTest, OwnerTextBytesStartAtTheSecondCharacterAndCycleThroughTheZero) {
    const ScatterCase cases[] = {
        {"AB", {'A', 'B', 0}},
        {"A", {'A', 0}},
        {"", {0}},
        {"Cantabox owner text longer than the key block itself, it wraps never",
         std::vector<uint8_t>()},
    };
    for (const ScatterCase& c : cases) {
        std::vector<uint8_t> cycle = c.cycle;
        if (cycle.empty()) {
            cycle.assign(c.text, c.text + std::char_traits<char>::length(c.text));
            cycle.push_back(0);
        }
        KeyBlock block = tps::ScatterOwnerText(c.text);
        for (size_t p = 0; p < 64; ++p) {
            uint8_t expected = static_cast<uint8_t>(cycle[(p + 1) % cycle.size()] + p);
            EXPECT_EQ(block[tps::kKeyScatter[p]], expected) << c.text << " position " << p;
        }
    }
    // Concrete placements for "AB": position 0 takes 'B', 1 the zero plus 1, 2 'A' plus 2.
    KeyBlock ab = tps::ScatterOwnerText("AB");
    EXPECT_EQ(ab[tps::kKeyScatter[0]], 'B');
    EXPECT_EQ(ab[tps::kKeyScatter[1]], 1);
    EXPECT_EQ(ab[tps::kKeyScatter[2]], 'A' + 2);
}

TEST(CipherTest, OwnerTextEndsAtItsFirstZeroByte) {
    std::string withZero("AB\0CD", 5);
    EXPECT_EQ(tps::MakeKeyBlock(withZero.c_str()), tps::MakeKeyBlock("AB"));
}

TEST(CipherTest, KeyBlockIsTheScatteredTextEncipheredTwiceWithItself) {
    KeyBlock block = tps::ScatterOwnerText("CANTABOX");
    tps::EncipherUnit(block.data(), block.data());
    tps::EncipherUnit(block.data(), block.data());
    EXPECT_EQ(tps::MakeKeyBlock("CANTABOX"), block);
    EXPECT_NE(tps::MakeKeyBlock("CANTABOX"), tps::MakeKeyBlock("CANTABOY"));
}

// Known answers: enciphered files depend on every detail here (scattering, byte order, steps).
TEST(CipherTest, KnownKeyBlocks) {
    struct Known {
        const char* text;
        const char* hex;
    };
    const Known known[] = {
        {"CANTABOX",
         "6007a000e387178342158a64b4f8db9d642c56b5a0adeec7c82a918728464a36"
         "48e9a259607575eda8c6ea54d04e2cef609b88ae506df375a0eca949b87575db"},
        {"A",
         "4011298fc075d3f134a9ae92d8d9e9f9642d61e8f803b5ce285f9de598d676ab"
         "3011499568b65c772e625b28b0d9b2e78c843267e0baf694ea98310a98d6e37d"},
        {"owner",
         "a01002945169cd30e0951c6444e2069558052b56c8d26af3289936508a9a9a59"
         "5829ebb2c6d5cb2b682e75d28ea3731a60c22899747c73ad586f331eecb42e3a"},
    };
    for (const Known& k : known) {
        KeyBlock b = tps::MakeKeyBlock(k.text);
        EXPECT_EQ(Hex(b.data(), b.size()), k.hex) << k.text;
    }
}

TEST(CipherTest, KnownEncipheredUnit) {
    KeyBlock key = tps::MakeKeyBlock("CANTABOX");
    std::array<uint8_t, 64> unit;
    for (int i = 0; i < 64; ++i) unit[i] = static_cast<uint8_t>(i);
    tps::EncipherUnits(unit.data(), unit.size(), key);
    EXPECT_EQ(Hex(unit.data(), unit.size()),
              "38c66585ef9425928c331ed45882f527cf659e1be0b4f4cef033c3aa0064e5cc"
              "e4ad948f94249a2224f81855d40aec2e9c10dbe0e0122eb30417d202f0ac29fb");
}

}  // namespace
