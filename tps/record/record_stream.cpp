// Writing and reading a page's record stream.
#include "tps/record/record_stream.h"

#include <algorithm>
#include <cstring>

#include "tps/base/internal_error.h"

namespace tps {
namespace {

// The number of leading bytes equal in a and b, looking at no more than n bytes (n <= 63).
inline std::size_t CommonPrefix(const std::uint8_t* a, const std::uint8_t* b,
                                std::size_t n) noexcept {
    std::size_t i = 0;
    // Whole 8-byte blocks are only tested for equality, so the host's byte order does not matter;
    // the byte loop after this finds the exact place inside a differing block. With n = 63 and
    // equal bytes, seven blocks reach 56 and that loop does the last 7.
    while (i + 8 <= n) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) break;
        i += 8;
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// Low byte first on every host: 0x1234 is stored as 34 12.
inline void PutU16(std::uint8_t* p, std::uint16_t v) noexcept {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

// Works out the flags and the shared count before it writes anything. After a record of total 20
// and key 8, one with the same lengths and the same first 10 bytes takes 11 bytes: the flags byte
// 0x0A and its last 10 bytes.
void StreamWriter::Add(const StoredRecord& record) {
    const std::uint16_t total = record.TotalLength();
    const std::uint16_t key = record.KeyLength();
    std::uint8_t flags = 0;
    std::size_t shared = 0;
    if (first_ || total != previousTotal_) flags |= kStreamTotalFollows;
    if (first_ || key != previousKey_) flags |= kStreamKeyFollows;
    if (!first_) {
        // The cap of 63 keeps the count inside the low six bits, clear of the two flags. The cap
        // by previousTotal_ matters because previous_ is never cleared: after records of 40 and
        // then 10 bytes, its bytes from 10 on still belong to the older one.
        const std::size_t limit = std::min<std::size_t>(
            {kStreamMaxShared, std::size_t{total}, std::size_t{previousTotal_}});
        if (limit != 0) shared = CommonPrefix(record.Data(), previous_.data(), limit);
    }
    const std::size_t need = 1 + ((flags & kStreamTotalFollows) ? 2 : 0) +
                             ((flags & kStreamKeyFollows) ? 2 : 0) + (total - shared);
    // size_ never exceeds capacity_, so the subtraction cannot wrap.
    if (need > capacity_ - size_) InternalError(1664);

    std::uint8_t* p = out_ + size_;
    *p++ = static_cast<std::uint8_t>(flags | shared);
    if (flags & kStreamTotalFollows) {
        PutU16(p, total);
        p += 2;
    }
    if (flags & kStreamKeyFollows) {
        PutU16(p, key);
        p += 2;
    }
    // Nothing is left to copy when the record equals the start of the previous one, or is empty
    // and its Data() null.
    if (total > shared) std::memcpy(p, record.Data() + shared, total - shared);
    size_ += need;

    first_ = false;
    previousTotal_ = total;
    previousKey_ = key;
    const std::size_t keep = std::min<std::size_t>(kStreamMaxShared, total);
    if (keep != 0) std::memcpy(previous_.data(), record.Data(), keep);
}

// Parses into locals and updates the members only after every check has passed. previous_ is not
// filled here, only in Next, so a reader that rebuilds records must step with Next throughout.
StreamReader::Item StreamReader::Skip() {
    std::size_t left = length_ - position_;
    const std::uint8_t* p = in_ + position_;
    if (left < 1) InternalError(1607);
    const std::uint8_t flags = *p++;
    --left;
    std::uint16_t total = previousTotal_;
    std::uint16_t key = previousKey_;
    if (flags & kStreamTotalFollows) {
        if (left < 2) InternalError(1607);
        total = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
        p += 2;
        left -= 2;
    } else if (first_) {
        InternalError(1607);
    }
    if (flags & kStreamKeyFollows) {
        if (left < 2) InternalError(1607);
        key = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
        p += 2;
        left -= 2;
    } else if (first_) {
        InternalError(1607);
    }
    if (total >= kRecordLengthLimit) InternalError(814);
    const std::size_t shared = flags & kStreamSharedMask;
    // For the first record previousTotal_ is 0, so any shared count is damage too.
    if (shared > previousTotal_ || shared > total || key > total) InternalError(1607);
    // Cannot wrap, since shared <= total was just checked.
    const std::size_t rest = total - shared;
    if (rest > left) InternalError(1607);
    position_ = static_cast<std::size_t>(p + rest - in_);
    first_ = false;
    previousTotal_ = total;
    previousKey_ = key;
    // The item points into the source, which must outlive it.
    return Item{total, key, static_cast<std::uint16_t>(shared), p};
}

StoredRecord StreamReader::Next() {
    const Item item = Skip();
    // Skip has ensured key <= total, and the two copies below fill every byte left uninitialised
    // here.
    StoredRecord r = StoredRecord::ForOverwrite(item.key, item.total - item.key);
    if (item.shared != 0) std::memcpy(r.Data(), previous_.data(), item.shared);
    if (item.total > item.shared)
        std::memcpy(r.Data() + item.shared, item.rest, item.total - item.shared);
    // Only now may previous_ be overwritten: the shared bytes of this record came from its old
    // contents.
    const std::size_t keep = std::min<std::size_t>(kStreamMaxShared, item.total);
    if (keep != 0) std::memcpy(previous_.data(), r.Data(), keep);
    return r;
}

ReadStreamResult ReadStream(const std::uint8_t* source, std::size_t length, std::size_t count) {
    ReadStreamResult result;
    // Every record takes at least its flags byte, so more than `length` records cannot be.
    result.records.reserve(std::min(count, length));
    StreamReader reader(source, length);
    for (std::size_t i = 0; i < count; ++i) result.records.push_back(reader.Next());
    result.end = reader.Position();
    return result;
}

std::vector<StoredRecord> ReadPageStream(const std::uint8_t* source, std::size_t length,
                                         std::size_t count) {
    ReadStreamResult result = ReadStream(source, length, count);
    // Bytes left over after the last record count as damage, just as missing ones do.
    if (result.end != length) InternalError(1607);
    // The explicit move is needed: a member of a local is not moved implicitly, and the records
    // cannot be copied.
    return std::move(result.records);
}

}  // namespace tps

namespace tps {

PageRecords ReadPageStreamInPlace(const std::uint8_t* source, std::size_t length,
                                  std::size_t count) {
    // First every record's place (all the damage checks), then the bytes into one block.
    std::vector<StreamReader::Item> items;
    items.reserve(std::min(count, length));
    StreamReader reader(source, length);
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        items.push_back(reader.Skip());
        bytes += items.back().total;
    }
    if (reader.Position() != length) InternalError(1607);

    PageRecords page;
    // The block can be larger than the stream: three equal records of 20 bytes take 25 + 1 + 1 =
    // 27 bytes there and 60 here. When all records are empty it stays null.
    if (bytes != 0) page.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
    page.records.reserve(items.size());
    std::uint8_t* at = page.bytes.get();
    const std::uint8_t* previous = nullptr;
    // Skip has bounded shared by the previous record's total, so the copy from `previous` ends
    // before `at` and never overlaps it. The first item shares nothing, so the null `previous` is
    // not read.
    for (const StreamReader::Item& item : items) {
        // The shared bytes are the first bytes of the previous record, just written.
        if (item.shared != 0) std::memcpy(at, previous, item.shared);
        if (item.total > item.shared)
            std::memcpy(at + item.shared, item.rest, item.total - item.shared);
        // The views stay valid when the page is moved, because the block itself keeps its address.
        page.records.push_back(StoredRecord::View(at, item.key, item.total));
        previous = at;
        at += item.total;
    }
    return page;
}

}  // namespace tps
