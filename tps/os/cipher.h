// The file cipher: a 64-byte key block made from the owner text, and the enciphering and
// deciphering of 64-byte units with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tps {

inline constexpr std::size_t kCipherUnit = 64;

using KeyBlock = std::array<uint8_t, kCipherUnit>;

// Where the key byte made for position p (0..63) is placed in the key block. Files enciphered
// with one table can only be read with the same one: it must never change.
extern const std::array<uint8_t, kCipherUnit> kKeyScatter;

// The key block before its self-encipherment: for p = 0..63, byte (p + 1) mod (n + 1) of the
// owner text (n characters followed by its terminating zero, so starting with the second
// character), plus p modulo 256, stored at kKeyScatter[p]. The text ends at its first zero byte.
KeyBlock ScatterOwnerText(const char* owner);

// The key block of an owner text: ScatterOwnerText, then enciphered twice in place with itself
// as the key. Defined for every text; the file layer uses none for the empty text.
KeyBlock MakeKeyBlock(const char* owner);

// Enciphers one 64-byte unit, seen as sixteen little-endian 32-bit words, in 16 steps. Step i
// reads key word i as the key stands at that moment (`key` may be `unit` itself), k; j = k & 15;
// words i and j exchange the bits where k has a 0 bit; then k is added to word i and to word j
// (so a word with i == j gains 2k).
void EncipherUnit(uint8_t* unit, const uint8_t* key);

// Undoes EncipherUnit for a key that is not the unit itself: steps 15 down to 0, each
// subtracting k from words i and j and then exchanging the same bits.
void DecipherUnit(uint8_t* unit, const KeyBlock& key);

// Enciphers or deciphers every 64-byte unit of `data`; `length` must be a multiple of 64
// (a trailing part shorter than a unit is left alone).
void EncipherUnits(uint8_t* data, std::size_t length, const KeyBlock& key);
void DecipherUnits(uint8_t* data, std::size_t length, const KeyBlock& key);

}  // namespace tps
