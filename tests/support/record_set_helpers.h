// Helpers of the record set tests: records from key bytes, sorted record lists, the shape of a
// set as text and a check of its links, counts, order and byte sum.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tps/record/record_set.h"

namespace record_set_test {

using tps::RecordSet;
using tps::StoredRecord;
using Bytes = std::vector<std::uint8_t>;

inline StoredRecord Rec(const Bytes& key, const Bytes& data = {}) {
    return StoredRecord::FromParts(key, data);
}

inline Bytes KeyOf(int i) {  // 2-byte big-endian keys: byte order = numeric order
    return {static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
}

inline std::vector<StoredRecord> Sorted(int n) {
    std::vector<StoredRecord> v;
    for (int i = 0; i < n; ++i) v.push_back(Rec(KeyOf(i), {static_cast<std::uint8_t>(i)}));
    return v;
}

inline Bytes KeyBytes(const RecordSet& s, RecordSet::Handle h) {
    auto k = s.Record(h).Key();
    return Bytes(k.begin(), k.end());
}

// The shape of a set as text: "(left key right)" with "-" for an empty place.
inline std::string KeyText(const Bytes& key) {
    std::string t;
    for (std::uint8_t b : key) t += std::to_string(b) + ".";
    return t;
}
inline std::string Shape(const RecordSet& s, RecordSet::Handle h) {
    if (h == RecordSet::kNone) return "-";
    return "(" + Shape(s, s.Left(h)) + " " + KeyText(KeyBytes(s, h)) + " " + Shape(s, s.Right(h)) +
           ")";
}
inline std::string Shape(const RecordSet& s) {
    return Shape(s, s.Root());
}

// Checks links, counts, strict order and byte sum; answers the number of records.
inline std::uint32_t CheckNode(const RecordSet& s, RecordSet::Handle h, RecordSet::Handle parent,
                        const Bytes* low, const Bytes* high, std::size_t* bytes) {
    if (h == RecordSet::kNone) return 0;
    EXPECT_EQ(s.Parent(h), parent);
    const Bytes key = KeyBytes(s, h);
    if (low) {
        EXPECT_LT(*low, key);
    }
    if (high) {
        EXPECT_LT(key, *high);
    }
    *bytes += s.Record(h).TotalLength();
    const std::uint32_t n = CheckNode(s, s.Left(h), h, low, &key, bytes) + 1 +
                            CheckNode(s, s.Right(h), h, &key, high, bytes);
    EXPECT_EQ(s.SubtreeCount(h), n);
    return n;
}
inline void CheckStructure(const RecordSet& s) {
    std::size_t bytes = 0;
    const std::uint32_t n = CheckNode(s, s.Root(), RecordSet::kNone, nullptr, nullptr, &bytes);
    EXPECT_EQ(s.Size(), n);
    EXPECT_EQ(s.TotalBytes(), bytes);
    EXPECT_EQ(s.Empty(), n == 0);
}

}  // namespace record_set_test
