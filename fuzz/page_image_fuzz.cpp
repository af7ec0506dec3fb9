// libFuzzer target for page images: the input, padded with filler or cut to whole 256-byte
// units (1 to 59), is parsed; an image that parses is rebuilt and parsed again to the same page.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tps/base/internal_error.h"
#include "tps/page/page_image.h"
#include "tps/record/record_set.h"

const char kFuzzTarget[] = "page_image_fuzz";

namespace {

using fuzz_support::Finding;
using fuzz_support::InternalErrorSeen;

bool IsInternalError(const InternalErrorSeen& e, const char* number) {
    return e.text == std::string(tps::InternalErrorPrefix()) + number;
}

void SamePage(const tps::ParsedPage& a, const tps::ParsedPage& b) {
    if (a.level != b.level) Finding("the rebuilt page has another level");
    if (a.sizeBound != b.sizeBound) Finding("the rebuilt page has another size bound");
    if (a.records.size() != b.records.size()) Finding("the rebuilt page has another record count");
    for (std::size_t i = 0; i < a.records.size(); ++i) {
        const tps::StoredRecord& x = a.records[i];
        const tps::StoredRecord& y = b.records[i];
        if (x.KeyLength() != y.KeyLength() || x.TotalLength() != y.TotalLength() ||
            !std::equal(x.Bytes().begin(), x.Bytes().end(), y.Bytes().begin())) {
            Finding("the rebuilt page has another record " + std::to_string(i));
        }
    }
    if (a.level != 0) {
        const std::size_t n = std::min(a.children.size(), a.records.size());
        if (b.children.size() < n ||
            !std::equal(a.children.begin(), a.children.begin() + n, b.children.begin())) {
            Finding("the rebuilt page has other children");
        }
    }
}

// Strictly ascending key parts: what a page can hold, and what RecordSet::Build accepts.
bool Ascending(const std::vector<tps::StoredRecord>& records) {
    for (std::size_t i = 1; i < records.size(); ++i) {
        if (!(tps::CompareKeyParts(records[i - 1].Key(), records[i].Key()) < 0)) return false;
    }
    return true;
}

}  // namespace

extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::TrapInternalErrors();
    const std::size_t units = std::clamp<std::size_t>((size + 255) / 256, 1, 59);
    const std::size_t length = units * 256;
    // Exactly sized, so that AddressSanitizer sees any read past the image.
    std::unique_ptr<std::uint8_t[]> image(new std::uint8_t[length]);
    std::fill(image.get(), image.get() + length, tps::kPageFiller);
    std::copy(data, data + std::min(size, length), image.get());

    tps::ParsedPage first;
    try {
        first = tps::ParsePageImage(image.get(), length);
    } catch (const InternalErrorSeen&) {
        return 0;  // a damaged image
    }
    if (!Ascending(first.records)) return 0;  // parses, but no page of the engine holds it

    std::vector<std::uint8_t> rebuilt;
    try {
        std::vector<tps::StoredRecord> copies;
        copies.reserve(first.records.size());
        for (const tps::StoredRecord& r : first.records) {
            copies.push_back(tps::StoredRecord::FromBytes(r.KeyLength(), r.Bytes()));
        }
        tps::RecordSet set;
        if (first.level != 0)
            set.Build(std::move(copies), first.children);
        else
            set.Build(std::move(copies));
        rebuilt = tps::BuildPageImage(set, first.level, first.sizeBound);
    } catch (const InternalErrorSeen& e) {
        // Over the size bound, or too long for a page once stored by the engine's rules.
        if (IsInternalError(e, "1664") || IsInternalError(e, "1683")) return 0;
        Finding("rebuilding a parsed page: " + e.text);
    }
    if (rebuilt.empty() || rebuilt.size() % 256 != 0) Finding("rebuilt image of a bad length");
    std::unique_ptr<std::uint8_t[]> again(new std::uint8_t[rebuilt.size()]);
    std::copy(rebuilt.begin(), rebuilt.end(), again.get());
    try {
        SamePage(first, tps::ParsePageImage(again.get(), rebuilt.size()));
    } catch (const InternalErrorSeen& e) {
        Finding("the rebuilt image does not parse: " + e.text);
    }
    return 0;
}
