// The file cipher: key block from the owner text, enciphering and deciphering of 64-byte units.
#include "tps/os/cipher.h"

#include <cstring>

namespace tps {

// A fixed permutation of 0..63. Every enciphered file depends on it: never change it.
const std::array<uint8_t, kCipherUnit> kKeyScatter = {
    20, 52, 28, 5,  26, 53, 55, 40, 27, 2,  29, 3,  62, 60, 48, 25,  //
    24, 10, 13, 4,  23, 43, 58, 56, 59, 36, 19, 37, 50, 63, 15, 32,  //
    22, 34, 1,  44, 38, 12, 18, 61, 46, 47, 33, 35, 8,  49, 51, 45,  //
    31, 6,  17, 16, 57, 7,  14, 9,  42, 30, 39, 54, 0,  11, 41, 21,  //
};

namespace {

constexpr int kWords = 16;

using Words = std::array<uint32_t, kWords>;

Words LoadWords(const uint8_t* bytes) {
    Words w;
    for (int i = 0; i < kWords; ++i) {
        const uint8_t* b = bytes + 4 * i;
        // Assembling words byte by byte gives the same result on any host byte order and needs no
        // alignment. The casts come before the shifts so that a high byte of 0x80 or more never
        // reaches the sign bit of an int.
        w[i] = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
               static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    }
    return w;
}

void StoreWords(const Words& w, uint8_t* bytes) {
    for (int i = 0; i < kWords; ++i) {
        uint8_t* b = bytes + 4 * i;
        b[0] = static_cast<uint8_t>(w[i]);
        b[1] = static_cast<uint8_t>(w[i] >> 8);
        b[2] = static_cast<uint8_t>(w[i] >> 16);
        b[3] = static_cast<uint8_t>(w[i] >> 24);
    }
}

// Exchanges the bits of a and b where k has a 0 bit.
void ExchangeBits(uint32_t& a, uint32_t& b, uint32_t k) {
    // With low bits a = 1100, b = 1010, k = 0011, diff is 0100, giving a = 1000 and b = 1110.
    // Repeating the exchange restores both. If a and b are the same word, diff is 0 and nothing
    // changes.
    uint32_t diff = (a ^ b) & ~k;
    a ^= diff;
    b ^= diff;
}

// The steps of the cipher on word arrays; `key` may be `w` itself.
void EncipherWords(Words& w, const Words& key) {
    for (int i = 0; i < kWords; ++i) {
        // k must be a copy: when key is w itself, the exchange and the first addition change the
        // word it came from.
        uint32_t k = key[i];
        int j = static_cast<int>(k & 15);
        ExchangeBits(w[i], w[j], k);
        w[i] += k;
        w[j] += k;
    }
}

void DecipherWords(Words& w, const Words& key) {
    // Steps run backwards, and the subtraction precedes the exchange, because each must undo the
    // last thing enciphering did. j is found again only because the key words are unchanged.
    for (int i = kWords - 1; i >= 0; --i) {
        uint32_t k = key[i];
        int j = static_cast<int>(k & 15);
        w[i] -= k;
        w[j] -= k;
        ExchangeBits(w[i], w[j], k);
    }
}

}  // namespace

KeyBlock ScatterOwnerText(const char* owner) {
    std::size_t n = std::strlen(owner);
    KeyBlock block{};
    for (std::size_t p = 0; p < kCipherUnit; ++p) {
        // For "AB", n is 2 and the index runs 1, 2, 0, 1...: 'B', the terminator, 'A', 'B'. An
        // empty text gives index 0 throughout, hence byte 0.
        std::size_t index = (p + 1) % (n + 1);
        uint8_t byte = index < n ? static_cast<uint8_t>(owner[index]) : 0;
        block[kKeyScatter[p]] = static_cast<uint8_t>(byte + p);
    }
    return block;
}

KeyBlock MakeKeyBlock(const char* owner) {
    KeyBlock block = ScatterOwnerText(owner);
    // Passing the block as its own key selects the aliased branch of EncipherUnit; the second pass
    // starts from the first one's result.
    EncipherUnit(block.data(), block.data());
    EncipherUnit(block.data(), block.data());
    return block;
}

void EncipherUnit(uint8_t* unit, const uint8_t* key) {
    Words w = LoadWords(unit);
    // Passing w twice lets later steps read key words already changed by earlier ones. A
    // separately loaded key would stay fixed and yield a different key block.
    if (key == unit) {
        EncipherWords(w, w);
    } else {
        EncipherWords(w, LoadWords(key));
    }
    StoreWords(w, unit);
}

void DecipherUnit(uint8_t* unit, const KeyBlock& key) {
    Words w = LoadWords(unit);
    DecipherWords(w, LoadWords(key.data()));
    StoreWords(w, unit);
}

void EncipherUnits(uint8_t* data, std::size_t length, const KeyBlock& key) {
    Words k = LoadWords(key.data());
    for (std::size_t at = 0; at + kCipherUnit <= length; at += kCipherUnit) {
        Words w = LoadWords(data + at);
        EncipherWords(w, k);
        StoreWords(w, data + at);
    }
}

void DecipherUnits(uint8_t* data, std::size_t length, const KeyBlock& key) {
    Words k = LoadWords(key.data());
    // Units don't depend on each other, so any run starting on a unit boundary can be deciphered
    // alone.
    for (std::size_t at = 0; at + kCipherUnit <= length; at += kCipherUnit) {
        Words w = LoadWords(data + at);
        DecipherWords(w, k);
        StoreWords(w, data + at);
    }
}

}  // namespace tps
