// libFuzzer target for reading a page's record stream. Input: the record count in
// the first byte, then the stream. Internal errors 1607 (damage) and 814 (a record too long)
// are the expected end of damaged input; any access outside the buffers is a finding. A stream
// that reads is written back and must read again to the same records, no longer than it was,
// and survive compression.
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
#include "tps/record/record_stream.h"

const char kFuzzTarget[] = "read_stream_fuzz";

namespace {

using fuzz_support::Finding;
using fuzz_support::InternalErrorSeen;

bool Expected(const InternalErrorSeen& e) {
    const std::string prefix = tps::InternalErrorPrefix();
    return e.text == prefix + "1607" || e.text == prefix + "814";
}

void CheckWriteBack(const std::vector<tps::StoredRecord>& records, std::size_t consumed) {
    const std::size_t bound = tps::PageSizeBound(records, 0) - tps::kSizeBoundBase;
    std::unique_ptr<std::uint8_t[]> stream(new std::uint8_t[bound ? bound : 1]);
    const std::size_t written = tps::WriteStream(records, stream.get(), bound);
    if (written > consumed) Finding("written stream longer than the one read");
    std::vector<tps::StoredRecord> again =
        tps::ReadPageStream(stream.get(), written, records.size());
    if (again.size() != records.size()) Finding("record count differs");
    for (std::size_t i = 0; i < records.size(); ++i)
        if (!(again[i] == records[i])) Finding("record differs after write and read");

    std::vector<std::uint8_t> compressed(tps::CompressBound(written));
    const std::size_t n =
        tps::Compress(stream.get(), written, compressed.data(), compressed.size());
    if (n != written) {
        std::unique_ptr<std::uint8_t[]> back(new std::uint8_t[written]);
        tps::Expand(compressed.data(), n, back.get(), written);
        if (std::memcmp(back.get(), stream.get(), written) != 0) Finding("compression differs");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::TrapInternalErrors();
    if (size < 1) return 0;
    const std::size_t count = data[0];
    const std::size_t length = size - 1;
    // An exactly sized copy, so that AddressSanitizer sees any read past the stream.
    std::unique_ptr<std::uint8_t[]> source(new std::uint8_t[length ? length : 1]);
    if (length) std::memcpy(source.get(), data + 1, length);
    tps::ReadStreamResult result;
    try {
        result = tps::ReadStream(source.get(), length, count);
    } catch (const InternalErrorSeen& e) {
        if (!Expected(e)) Finding("unexpected internal error");
        return 0;
    }
    if (result.end > length || result.records.size() != count) Finding("bad read result");
    try {
        CheckWriteBack(result.records, result.end);
    } catch (const InternalErrorSeen&) {
        Finding("internal error on a valid stream");
    }
    return 0;
}
