// The variable-length counts of the page compression: 7 bits per byte, lowest 7 bits
// first; a byte with its top bit (0x80) set means that another byte follows. 0 to 127 take one
// byte, 128 is 80 01, 300 is AC 02. Inline: both run on every page write and read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tps {

// The most bytes a 32-bit count takes.
inline constexpr std::size_t kMaxCountBytes = 5;

// Bytes that EncodeCount writes for `value`.
inline constexpr std::size_t CountLength(std::uint32_t value) noexcept {
    std::size_t n = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++n;
    }
    return n;
}

// Writes `value` at `out` (room for CountLength(value) bytes, at most kMaxCountBytes); answers
// the number of bytes written.
inline std::size_t EncodeCount(std::uint32_t value, std::uint8_t* out) noexcept {
    std::size_t n = 0;
    while (value >= 0x80) {
        out[n++] = static_cast<std::uint8_t>(value | 0x80);
        value >>= 7;
    }
    out[n++] = static_cast<std::uint8_t>(value);
    return n;
}

// The count that stands as a "no such count" answer of DecodeCount: larger than any buffer.
inline constexpr std::uint64_t kCountTooLarge = UINT64_C(1) << 40;

// Reads a count from [*p, end). On success advances *p past it and answers true with the value
// in *value; a count whose value does not fit 32 bits gives kCountTooLarge (callers compare it
// with what is left and treat it as damage). Answers false, with *p unchanged, when the count
// runs past `end` (its last byte still has the 0x80 bit). Never reads at or beyond `end`.
inline bool DecodeCount(const std::uint8_t** p, const std::uint8_t* end,
                        std::uint64_t* value) noexcept {
    const std::uint8_t* q = *p;
    if (q == end) return false;
    std::uint8_t b = *q++;
    if (b < 0x80) {  // the usual one-byte count
        *value = b;
        *p = q;
        return true;
    }
    std::uint64_t v = b & 0x7F;
    unsigned shift = 7;
    bool tooLarge = false;
    for (;;) {
        if (q == end) return false;
        b = *q++;
        if (shift < 35) {
            v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        } else if ((b & 0x7F) != 0) {
            tooLarge = true;
        }
        if (b < 0x80) break;
        if (shift < 35) shift += 7;
    }
    *value = (tooLarge || v > UINT32_MAX) ? kCountTooLarge : v;
    *p = q;
    return true;
}

}  // namespace tps
