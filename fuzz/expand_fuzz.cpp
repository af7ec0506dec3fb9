// libFuzzer target for the page expansion. Input: the uncompressed size as a 16-bit
// little-endian number, then the compressed form. An internal error (1607) is the expected end
// of damaged input; any access outside the buffers is a finding. Also checks that Compress and
// Expand round-trip the input bytes and that Compress respects its capacity.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tps/base/internal_error.h"
#include "tps/record/compression.h"

const char kFuzzTarget[] = "expand_fuzz";

namespace {

using fuzz_support::Finding;
using fuzz_support::InternalErrorSeen;

void CheckRoundTrip(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> compressed(tps::CompressBound(size));
    const std::size_t n = tps::Compress(data, size, compressed.data(), compressed.size());
    if (n > compressed.size()) Finding("compressed length beyond the bound");
    if (n != size) {
        // Exactly sized buffers, so that AddressSanitizer sees any access past them.
        std::unique_ptr<std::uint8_t[]> form(new std::uint8_t[n]);
        std::memcpy(form.get(), compressed.data(), n);
        std::unique_ptr<std::uint8_t[]> back(new std::uint8_t[size]);
        tps::Expand(form.get(), n, back.get(), size);
        if (size != 0 && std::memcmp(back.get(), data, size) != 0) Finding("round trip differs");
        // With too small a capacity the answer is "store plain".
        if (n > 0) {
            std::unique_ptr<std::uint8_t[]> small(new std::uint8_t[n - 1]);
            if (tps::Compress(data, size, small.get(), n - 1) != size)
                Finding("a form too long for the capacity was answered");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::TrapInternalErrors();
    if (size >= 2) {
        const std::size_t uncompressed = data[0] | (std::size_t{data[1]} << 8);
        const std::size_t sourceLength = size - 2;
        std::unique_ptr<std::uint8_t[]> source(new std::uint8_t[sourceLength ? sourceLength : 1]);
        if (sourceLength) std::memcpy(source.get(), data + 2, sourceLength);
        std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[uncompressed ? uncompressed : 1]);
        try {
            tps::Expand(source.get(), sourceLength, out.get(), uncompressed);
        } catch (const InternalErrorSeen& e) {
            if (e.text != std::string(tps::InternalErrorPrefix()) + "1607")
                Finding("unexpected internal error");
        }
    }
    try {
        CheckRoundTrip(data, size);
    } catch (const InternalErrorSeen&) {
        Finding("internal error on a valid round trip");
    }
    return 0;
}
