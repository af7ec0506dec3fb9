// StoredRecord: the engine's unit of storage. Every item of a TPS file (data records,
// index entries, memo blocks, table definitions, names, statistics, transaction markers and the
// lead record) is one: a key part followed by a data part, together below 15094 bytes.
//
// The in-memory form is one heap block of exactly the record's bytes plus the two 16-bit
// lengths (16 bytes per record object; a record of length 0, such as the lead record, owns no
// block), or a view of bytes kept by someone else: the records of a page read from the file
// live in one block of their page's record set. Records are move-only: moving is a pointer
// swap, and the only copies are the explicit CopyRecord and CopyKeyPart, so that no hot path
// copies bytes by accident.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace tps {

// Total lengths (key part + data part) must be below this (internal error 814 otherwise).
inline constexpr std::size_t kRecordLengthLimit = 15094;

class StoredRecord {
  public:
    // The empty record: key length 0, total length 0 (the lead record).
    StoredRecord() noexcept = default;

    StoredRecord(StoredRecord&& other) noexcept
        : bytes_(other.bytes_), total_(other.total_), key_(other.key_), owned_(other.owned_) {
        other.bytes_ = nullptr;
        other.total_ = other.key_ = 0;
        other.owned_ = false;
    }
    StoredRecord& operator=(StoredRecord&& other) noexcept {
        if (this != &other) {
            if (owned_) delete[] bytes_;
            bytes_ = other.bytes_;
            total_ = other.total_;
            key_ = other.key_;
            owned_ = other.owned_;
            other.bytes_ = nullptr;
            other.total_ = other.key_ = 0;
            other.owned_ = false;
        }
        return *this;
    }
    ~StoredRecord() {
        if (owned_) delete[] bytes_;
    }
    StoredRecord(const StoredRecord&) = delete;             // use CopyRecord
    StoredRecord& operator=(const StoredRecord&) = delete;  // use CopyRecord

    // A record holding these bytes, the first `keyLength` of them the key part. Internal error
    // 814 when the bytes are 15094 or more; keyLength must not exceed the byte count (814 too).
    static StoredRecord FromBytes(std::size_t keyLength, std::span<const std::uint8_t> bytes);
    // A record made of a key part and a data part (internal error 814 when too long).
    static StoredRecord FromParts(std::span<const std::uint8_t> key,
                                  std::span<const std::uint8_t> data);
    // Like MakeRecord, but the bytes are left uninitialised: for callers that fill every byte
    // at once (the stream reader). Internal error 814 when keyLength + dataLength >= 15094.
    static StoredRecord ForOverwrite(std::size_t keyLength, std::size_t dataLength);
    // A view of `totalLength` bytes at `bytes` that the caller keeps, unchanged in place, for
    // as long as the record lives (the lengths must be valid: keyLength <= totalLength < 15094).
    static StoredRecord View(std::uint8_t* bytes, std::size_t keyLength,
                             std::size_t totalLength) noexcept;
    // The record's bytes are someone else's.
    bool IsView() const noexcept { return total_ != 0 && !owned_; }

    std::uint16_t TotalLength() const noexcept { return total_; }
    std::uint16_t KeyLength() const noexcept { return key_; }
    std::uint16_t DataLength() const noexcept { return static_cast<std::uint16_t>(total_ - key_); }

    // All bytes: key part, then data part. Data() is null for a record of length 0.
    const std::uint8_t* Data() const noexcept { return bytes_; }
    std::uint8_t* Data() noexcept { return bytes_; }
    std::span<const std::uint8_t> Bytes() const noexcept { return {bytes_, total_}; }
    std::span<std::uint8_t> Bytes() noexcept { return {bytes_, total_}; }
    std::span<const std::uint8_t> Key() const noexcept { return {bytes_, key_}; }
    std::span<std::uint8_t> Key() noexcept { return {bytes_, key_}; }
    std::span<const std::uint8_t> DataPart() const noexcept {
        return {bytes_ + key_, static_cast<std::size_t>(total_ - key_)};
    }
    std::span<std::uint8_t> DataPart() noexcept {
        return {bytes_ + key_, static_cast<std::size_t>(total_ - key_)};
    }

    // Same lengths and same bytes (key and data part).
    friend bool operator==(const StoredRecord& a, const StoredRecord& b) noexcept;

  private:
    std::uint8_t* bytes_ = nullptr;
    std::uint16_t total_ = 0;
    std::uint16_t key_ = 0;
    bool owned_ = false;  // bytes_ is this record's own heap block
};

// A record with room for the bytes, all 0. keyLength + dataLength must be below 15094
// (internal error 814).
StoredRecord MakeRecord(std::size_t keyLength, std::size_t dataLength);

// A record holding only the key part of `record` (data length 0).
StoredRecord CopyKeyPart(const StoredRecord& record);

// An exact copy of `record`.
StoredRecord CopyRecord(const StoredRecord& record);

// The order of the tree: key parts compared byte by byte as unsigned numbers, a key
// part that is a prefix of another sorting first. The data part takes no part.
// Answers a negative number, 0 or a positive number.
inline int CompareKeyParts(std::span<const std::uint8_t> a,
                           std::span<const std::uint8_t> b) noexcept {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    if (n != 0) {
        if (int c = std::memcmp(a.data(), b.data(), n); c != 0) return c;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}
inline int CompareKeys(const StoredRecord& a, const StoredRecord& b) noexcept {
    return CompareKeyParts(a.Key(), b.Key());
}

// Strict-weak "less" of the key order for std::lower_bound / upper_bound / sort, on records
// and on raw key parts in any combination.
struct KeyLess {
    using is_transparent = void;
    bool operator()(const StoredRecord& a, const StoredRecord& b) const noexcept {
        return CompareKeyParts(a.Key(), b.Key()) < 0;
    }
    bool operator()(const StoredRecord& a, std::span<const std::uint8_t> b) const noexcept {
        return CompareKeyParts(a.Key(), b) < 0;
    }
    bool operator()(std::span<const std::uint8_t> a, const StoredRecord& b) const noexcept {
        return CompareKeyParts(a, b.Key()) < 0;
    }
    bool operator()(std::span<const std::uint8_t> a,
                    std::span<const std::uint8_t> b) const noexcept {
        return CompareKeyParts(a, b) < 0;
    }
};

}  // namespace tps
