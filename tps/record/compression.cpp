// Page compression and expansion.
#include "tps/record/compression.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "tps/base/internal_error.h"
#include "tps/base/varint.h"

namespace tps {
namespace {

inline std::uint64_t Load64(const std::uint8_t* p) noexcept {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

// The first position p in [from, n) at which four equal bytes start, or n when there is none.
// Eight byte pairs are compared at once: byte k of x is 0 exactly when s[i+k] == s[i+k+1], and
// three zero bytes in a row at k mean a run of four from i+k.
std::size_t FindRunOfFour(const std::uint8_t* s, std::size_t from, std::size_t n) noexcept {
    std::size_t i = from;
    if constexpr (std::endian::native == std::endian::little) {
        while (i + 9 <= n) {
            const std::uint64_t x = Load64(s + i) ^ Load64(s + i + 1);
            // 0x80 in every byte of x that is zero, exactly (no borrow between bytes).
            const std::uint64_t z = ~(((x & kLow7) + kLow7) | x | kLow7);
            const std::uint64_t m = z & (z >> 8) & (z >> 16);  // bytes 0..5 only
            if (m != 0) return i + static_cast<std::size_t>(std::countr_zero(m) >> 3);
            i += 6;
        }
    }
    for (; i + 4 <= n; ++i) {
        const std::uint8_t b = s[i];
        if (s[i + 1] == b && s[i + 2] == b && s[i + 3] == b) return i;
    }
    return n;
}

// The length of the run of bytes equal to s[p] that starts at p (at least 1).
std::size_t RunLength(const std::uint8_t* s, std::size_t p, std::size_t n) noexcept {
    const std::uint8_t b = s[p];
    std::size_t q = p + 1;
    const std::uint64_t pattern = kOnes * b;
    while (q + 8 <= n) {
        const std::uint64_t x = Load64(s + q) ^ pattern;
        if (x != 0) {
            if constexpr (std::endian::native == std::endian::little)
                return q + static_cast<std::size_t>(std::countr_zero(x) >> 3) - p;
            break;
        }
        q += 8;
    }
    while (q < n && s[q] == b) ++q;
    return q - p;
}

}  // namespace

std::size_t Compress(const std::uint8_t* source, std::size_t length, std::uint8_t* destination,
                     std::size_t capacity) {
    // Counts are 32-bit numbers; a page stream is never near that.
    if (length > UINT32_MAX) return length;
    std::size_t literalStart = 0;  // start of the pending literal bytes
    std::size_t out = 0;
    bool runWritten = false;
    std::size_t i = 0;
    for (;;) {
        const std::size_t p = FindRunOfFour(source, i, length);
        if (p >= length) break;
        const std::size_t r = RunLength(source, p, length);
        const auto literals = static_cast<std::uint32_t>(p + 1 - literalStart);
        const auto repeats = static_cast<std::uint32_t>(r - 1);
        const std::size_t need = CountLength(literals) + literals + CountLength(repeats);
        if (need > capacity - out) return length;
        out += EncodeCount(literals, destination + out);
        std::memcpy(destination + out, source + literalStart, literals);
        out += literals;
        out += EncodeCount(repeats, destination + out);
        runWritten = true;
        literalStart = p + r;
        i = literalStart;
    }
    if (!runWritten) return length;
    const auto literals = static_cast<std::uint32_t>(length - literalStart);
    if (CountLength(literals) + literals > capacity - out) return length;
    out += EncodeCount(literals, destination + out);
    if (literals != 0) {
        std::memcpy(destination + out, source + literalStart, literals);
        out += literals;
    }
    return out;
}

void Expand(const std::uint8_t* source, std::size_t sourceLength, std::uint8_t* destination,
            std::size_t uncompressedLength) {
    const std::uint8_t* p = source;
    const std::uint8_t* const end = source + sourceLength;
    std::size_t out = 0;
    while (out < uncompressedLength) {
        std::uint64_t count;
        if (!DecodeCount(&p, end, &count)) InternalError(1607);
        if (count > uncompressedLength - out || count > static_cast<std::size_t>(end - p))
            InternalError(1607);
        if (count != 0) {
            std::memcpy(destination + out, p, count);
            p += count;
            out += count;
            if (out == uncompressedLength) return;
        }
        if (!DecodeCount(&p, end, &count)) InternalError(1607);
        if (count > uncompressedLength - out) InternalError(1607);
        if (count != 0) {
            if (out == 0) InternalError(1607);  // nothing to repeat
            std::memset(destination + out, destination[out - 1], count);
            out += count;
        }
    }
}

}  // namespace tps
