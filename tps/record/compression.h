// The page compression: a run-length form of a page's record stream.
//
// The compressed form is a sequence of groups: a literal count, that many literal bytes, a
// repeat count saying how many more times the last literal byte occurs. The last group may end
// after its literal bytes. Counts are the 7-bits-per-byte numbers of tps/varint.h. Only runs of
// four or more equal bytes are collapsed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tps {

// The largest number of bytes Compress can write for `length` input bytes: a destination of
// this capacity never makes Compress give up for lack of room. (Each group of the compressed
// form is at most one byte longer than the input it stands for, and only when its literal
// count is 16384 or more; the final group adds at most kMaxCountBytes.)
inline constexpr std::size_t CompressBound(std::size_t length) noexcept {
    return length + length / 8192 + 16;
}

// Compresses `length` bytes of `source` into `destination`, which has room for `capacity`
// bytes; never writes at or beyond destination + capacity. Answers the compressed length, or
// `length` when the bytes are to be stored plain: no run of four or more equal bytes was found,
// or the compressed form would not fit the capacity. When the answer equals `length`, the
// destination holds nothing usable. (Callers that only want a shorter form can pass a capacity
// below `length`: Compress then stops as soon as it knows the form does not fit.)
//
// Source and destination must not overlap.
std::size_t Compress(const std::uint8_t* source, std::size_t length, std::uint8_t* destination,
                     std::size_t capacity);

// Expands the compressed form in [source, source + sourceLength) into exactly
// `uncompressedLength` bytes at `destination`. Bytes of the source after the point where
// `uncompressedLength` bytes are out are not read (the final literal count 0 of a form that
// ends in a run is never read). Damage, i.e. a count that runs past the end of the source, a
// literal or repeat count larger than what is left of the source or of the output, or a repeat
// with no byte written before it, is internal error 1607 (the stream does not fit the page's
// uncompressed size); nothing is read or written outside the two buffers.
void Expand(const std::uint8_t* source, std::size_t sourceLength, std::uint8_t* destination,
            std::size_t uncompressedLength);

}  // namespace tps
