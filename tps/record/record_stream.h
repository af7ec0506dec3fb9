// The record stream of a page: its records in key order, each written as
//
//   flags (1 byte): 0x80 total length follows, 0x40 key length follows,
//                   0x3F the number of leading bytes shared with the previous record (0..63)
//   total length (u16 LE, flag 0x80), key length (u16 LE, flag 0x40)
//   the record's bytes from position `shared` on
//
// A missing length is the previous record's; the first record of a page has both and shares
// nothing. Shared counts over the whole records (key and data part), at most 63 and at most
// both records' total lengths.
//
// The size bound of a page (page header offset 8) is computed here too:
// 13 + the sum over its records of (total length + 5) + 4 per record above level 0. A record
// costs at most its length + 5 in the stream, so a stream never exceeds its page's bound.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ranges>
#include <span>
#include <vector>

#include "tps/record/stored_record.h"

namespace tps {

inline constexpr std::uint8_t kStreamTotalFollows = 0x80;
inline constexpr std::uint8_t kStreamKeyFollows = 0x40;
inline constexpr std::uint8_t kStreamSharedMask = 0x3F;
inline constexpr std::size_t kStreamMaxShared = 63;

// Size bound contributions: the page header's 13 bytes, each record's length + 5
// (flags and two lengths), and 4 bytes of child table per record above level 0.
inline constexpr std::size_t kSizeBoundBase = 13;
inline constexpr std::size_t kSizeBoundPerRecord = 5;
inline constexpr std::size_t kSizeBoundPerChild = 4;

inline std::size_t RecordBoundCost(const StoredRecord& r, bool nonLeaf) noexcept {
    return r.TotalLength() + kSizeBoundPerRecord + (nonLeaf ? kSizeBoundPerChild : 0);
}

// The size bound of a page at `level` holding these records (proj maps an element to its
// StoredRecord, for record sets whose elements carry more than the record).
template <std::ranges::input_range R, typename Proj = std::identity>
std::size_t PageSizeBound(R&& records, int level, Proj proj = {}) {
    std::size_t bound = kSizeBoundBase;
    for (auto&& e : records) {
        const StoredRecord& r = std::invoke(proj, e);
        bound += RecordBoundCost(r, level > 0);
    }
    return bound;
}

// Writes a record stream record by record into a destination of `capacity` bytes. Only the
// first 63 bytes of the previous record are needed, and the writer keeps its own copy, so the
// records need not outlive their Add.
class StreamWriter {
  public:
    StreamWriter(std::uint8_t* destination, std::size_t capacity) noexcept
        : out_(destination), capacity_(capacity) {}

    // Appends `record`. A stream that would run past the capacity is internal error 1664 (the
    // page's uncompressed size exceeds its size bound: a destination sized by the page's size
    // bound always has room).
    void Add(const StoredRecord& record);

    // Bytes written so far.
    std::size_t Size() const noexcept { return size_; }

  private:
    std::uint8_t* out_;
    std::size_t capacity_;
    std::size_t size_ = 0;
    bool first_ = true;
    std::uint16_t previousTotal_ = 0;
    std::uint16_t previousKey_ = 0;
    std::array<std::uint8_t, kStreamMaxShared> previous_{};  // its first min(63, total) bytes
};

// Reads a record stream record by record from [source, source + length). Damage never reads
// outside the source: a flags byte, length or bytes running past its end, a first record
// without both lengths, shared larger than the previous record or than the record's own total
// length, or a key length above the total length is internal error 1607; a total length of
// 15094 or more is internal error 814.
class StreamReader {
  public:
    StreamReader(const std::uint8_t* source, std::size_t length) noexcept
        : in_(source), length_(length) {}

    StoredRecord Next();

    // One record's place in the stream: its lengths, the bytes it shares with the previous
    // record and where the rest of its bytes start.
    struct Item {
        std::uint16_t total = 0;
        std::uint16_t key = 0;
        std::uint16_t shared = 0;
        const std::uint8_t* rest = nullptr;
    };
    // Steps over the next record with Next's damage rules, without copying its bytes.
    Item Skip();

    // The position after the last record read.
    std::size_t Position() const noexcept { return position_; }
    bool AtEnd() const noexcept { return position_ == length_; }

  private:
    const std::uint8_t* in_;
    std::size_t length_;
    std::size_t position_ = 0;
    bool first_ = true;
    std::uint16_t previousTotal_ = 0;
    std::uint16_t previousKey_ = 0;
    std::array<std::uint8_t, kStreamMaxShared> previous_{};
};

// writeStream: writes the records in order; answers the bytes written. The
// capacity rule is StreamWriter's (internal error 1664 when it does not fit).
template <std::ranges::input_range R, typename Proj = std::identity>
std::size_t WriteStream(R&& records, std::uint8_t* destination, std::size_t capacity,
                        Proj proj = {}) {
    StreamWriter writer(destination, capacity);
    for (auto&& e : records) writer.Add(std::invoke(proj, e));
    return writer.Size();
}

struct ReadStreamResult {
    std::vector<StoredRecord> records;
    std::size_t end = 0;  // the position after the last record
};

// readStream: `count` records from [source, source + length), with the damage
// rules of StreamReader.
ReadStreamResult ReadStream(const std::uint8_t* source, std::size_t length, std::size_t count);

// The same for a page: the stream must also end exactly at `length` (the page's uncompressed
// size less header and child table), internal error 1607 otherwise.
std::vector<StoredRecord> ReadPageStream(const std::uint8_t* source, std::size_t length,
                                         std::size_t count);

// A page's records read with ReadPageStream's rules, their bytes one after another in one block
// of exactly their total length; the records are views of that block.
struct PageRecords {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::vector<StoredRecord> records;
};
PageRecords ReadPageStreamInPlace(const std::uint8_t* source, std::size_t length,
                                  std::size_t count);

}  // namespace tps
