// StoredRecord and the key-part layouts.
#include "tps/record/stored_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <type_traits>
#include <vector>

#include "tests/support/fatal_trap.h"
#include "tps/record/record_keys.h"

namespace tps {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the viewed bytes, because std::span has no operator== and a vector can be compared with a
// literal list in one expectation.
Bytes ToBytes(std::span<const std::uint8_t> s) {
    return Bytes(s.begin(), s.end());
}

// The first keyLength bytes become the key and the rest the data part: Rec(2, {1, 2, 3}) has key
// 1, 2 and data 3.
StoredRecord Rec(std::size_t keyLength, const Bytes& bytes) {
    return StoredRecord::FromBytes(keyLength, bytes);
}

TEST(StoredRecord, DefaultIsTheEmptyLeadRecord) {
    StoredRecord r;
    EXPECT_EQ(r.TotalLength(), 0);
    EXPECT_EQ(r.KeyLength(), 0);
    EXPECT_EQ(r.DataLength(), 0);
    EXPECT_TRUE(r.Bytes().empty());
    EXPECT_EQ(KindOf(r), RecordKind::kLead);
    EXPECT_EQ(r, MakeLeadRecord());
}

TEST(StoredRecord, IsSmallAndMoveOnly) {
    EXPECT_LE(sizeof(StoredRecord), 16u);
    EXPECT_FALSE(std::is_copy_constructible_v<StoredRecord>);
    EXPECT_FALSE(std::is_copy_assignable_v<StoredRecord>);
    // std::vector relies on a non-throwing move to keep its strong guarantee when it grows, as
    // there is no copy to fall back on.
    EXPECT_TRUE(std::is_nothrow_move_constructible_v<StoredRecord>);
    EXPECT_TRUE(std::is_nothrow_move_assignable_v<StoredRecord>);
}

TEST(StoredRecord, MakeRecordGivesZeroedRoom) {
    StoredRecord r = MakeRecord(9, 94);
    EXPECT_EQ(r.TotalLength(), 103);
    EXPECT_EQ(r.KeyLength(), 9);
    EXPECT_EQ(r.DataLength(), 94);
    EXPECT_EQ(r.Key().size(), 9u);
    EXPECT_EQ(r.DataPart().size(), 94u);
    // Key and data share one block, so the data part starts right behind the 9 key bytes.
    EXPECT_EQ(r.DataPart().data(), r.Data() + 9);
    EXPECT_TRUE(std::all_of(r.Bytes().begin(), r.Bytes().end(), [](auto b) { return b == 0; }));
}

TEST(StoredRecord, LengthLimitIs15094Exclusive) {
    // 9 + 15084 = 15093 is the largest total allowed. The limit is on the sum, so either part may
    // take all of it while the other is empty.
    EXPECT_EQ(MakeRecord(9, 15084).TotalLength(), 15093);
    EXPECT_EQ(MakeRecord(15093, 0).TotalLength(), 15093);
    EXPECT_EQ(MakeRecord(0, 15093).KeyLength(), 0);
    EXPECT_INTERNAL_ERROR(MakeRecord(9, 15085), 814);
    EXPECT_INTERNAL_ERROR(MakeRecord(15094, 0), 814);
    EXPECT_INTERNAL_ERROR(MakeRecord(0, 15094), 814);
    // SIZE_MAX + 2 wraps to 1, which a check of the sum alone would let through.
    EXPECT_INTERNAL_ERROR(MakeRecord(SIZE_MAX, 2), 814);  // no wrap-around of the sum
    EXPECT_INTERNAL_ERROR(StoredRecord::ForOverwrite(7000, 8094), 814);
    EXPECT_INTERNAL_ERROR(StoredRecord::FromBytes(0, Bytes(15094)), 814);
    // A key of 5 in 4 bytes would leave a data length of -1, so this is refused although the total
    // is far below the limit.
    EXPECT_INTERNAL_ERROR(StoredRecord::FromBytes(5, Bytes(4)), 814);  // key beyond bytes
}

TEST(StoredRecord, FromPartsAndCopies) {
    StoredRecord r = StoredRecord::FromParts(Bytes{1, 2, 3}, Bytes{4, 5});
    EXPECT_EQ(ToBytes(r.Bytes()), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(ToBytes(r.Key()), (Bytes{1, 2, 3}));
    EXPECT_EQ(ToBytes(r.DataPart()), (Bytes{4, 5}));

    StoredRecord copy = CopyRecord(r);
    EXPECT_EQ(copy, r);
    EXPECT_NE(copy.Data(), r.Data());
    copy.DataPart()[0] = 9;  // independent bytes
    EXPECT_EQ(r.DataPart()[0], 4);

    StoredRecord key = CopyKeyPart(r);
    EXPECT_EQ(key.KeyLength(), 3);
    EXPECT_EQ(key.DataLength(), 0);
    EXPECT_EQ(ToBytes(key.Bytes()), (Bytes{1, 2, 3}));
    // Key order ignores the data part while equality includes it, so a comparison result of 0 does
    // not mean that two records are equal.
    EXPECT_EQ(CompareKeys(key, r), 0);
    EXPECT_FALSE(key == r);

    EXPECT_EQ(CopyRecord(StoredRecord()), StoredRecord());
    EXPECT_EQ(CopyKeyPart(StoredRecord()), StoredRecord());
}

TEST(StoredRecord, EqualityLooksAtBothLengthsAndBytes) {
    EXPECT_EQ(Rec(2, {1, 2, 3}), Rec(2, {1, 2, 3}));
    // The bytes are the same but split differently: key 1 with data 2, 3 against key 1, 2 with
    // data 3.
    EXPECT_NE(Rec(1, {1, 2, 3}), Rec(2, {1, 2, 3}));
    EXPECT_NE(Rec(2, {1, 2, 3}), Rec(2, {1, 2, 4}));
    EXPECT_NE(Rec(2, {1, 2}), Rec(2, {1, 2, 3}));
}

TEST(StoredRecord, MoveLeavesAnEmptyRecord) {
    StoredRecord a = Rec(1, {7, 8});
    // The address is taken before the move, so that the expectations below can show the same block
    // being handed over and back.
    const std::uint8_t* bytes = a.Data();
    StoredRecord b = std::move(a);
    EXPECT_EQ(b.Data(), bytes);     // no copy of the bytes
    EXPECT_EQ(a.TotalLength(), 0);  // NOLINT(bugprone-use-after-move)
    a = std::move(b);
    EXPECT_EQ(a.Data(), bytes);
    EXPECT_EQ(a.TotalLength(), 2);
}

TEST(StoredRecord, AViewShowsItsBytesInPlaceAndCopiesOwnTheirs) {
    std::uint8_t block[5] = {1, 2, 3, 4, 5};
    // The arguments are start, key length and total length: the key is the 2 at block[1], the data
    // the 3 and 4 behind it. A view does not own these bytes, so the block must outlive it.
    StoredRecord v = StoredRecord::View(block + 1, 1, 3);
    EXPECT_TRUE(v.IsView());
    EXPECT_EQ(v.Data(), block + 1);
    EXPECT_EQ(v, Rec(1, {2, 3, 4}));
    v.DataPart()[0] = 9;  // changes the block itself
    EXPECT_EQ(block[2], 9);
    // Moving a view hands on the borrowed address and stays a view; only a copy gets bytes of its
    // own.
    StoredRecord moved = std::move(v);
    EXPECT_TRUE(moved.IsView());
    EXPECT_EQ(moved.Data(), block + 1);
    StoredRecord copy = CopyRecord(moved);
    EXPECT_FALSE(copy.IsView());
    EXPECT_NE(copy.Data(), moved.Data());
    EXPECT_EQ(copy, moved);
    // Assignment replaces the pointer and does not write through it. Otherwise the 7 would land in
    // block[1].
    moved = Rec(1, {7});  // a view overwritten by an own record: the block is left alone
    EXPECT_FALSE(moved.IsView());
    EXPECT_EQ(block[1], 2);
    EXPECT_FALSE(StoredRecord::View(block, 0, 0).IsView());  // length 0 holds nothing
    EXPECT_EQ(StoredRecord::View(block, 0, 0).Data(), nullptr);
}

TEST(KeyOrder, UnsignedBytesAndPrefixFirst) {
    EXPECT_LT(CompareKeys(Rec(0, {}), Rec(1, {0})), 0);         // the lead record sorts first
    // Compared as signed bytes, 0x80 would be -128 and sort before 0x7F.
    EXPECT_LT(CompareKeys(Rec(1, {0x7F}), Rec(1, {0x80})), 0);  // unsigned
    EXPECT_LT(CompareKeys(Rec(1, {0x01}), Rec(1, {0xFF})), 0);
    EXPECT_LT(CompareKeys(Rec(2, {1, 2}), Rec(3, {1, 2, 0})), 0);  // prefix first
    EXPECT_GT(CompareKeys(Rec(3, {1, 2, 0}), Rec(2, {1, 2})), 0);
    EXPECT_EQ(CompareKeys(Rec(2, {1, 2, 9}), Rec(2, {1, 2, 0})), 0);  // data part ignored
    // The keys are {2} and {1, 9}. The first byte decides, so the shorter key is the greater one
    // here.
    EXPECT_GT(CompareKeys(Rec(1, {2, 0}), Rec(2, {1, 9})), 0);        // only key bytes count
}

TEST(KeyOrder, KeyLessWorksOnRecordsAndSpans) {
    // The fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::mt19937 rng(814);
    std::vector<StoredRecord> records;
    for (int i = 0; i < 500; ++i) {
        // Lengths run from 0 to 5 and the bytes are only 0 to 3 or 0xFF. This makes empty keys,
        // duplicates and shared prefixes likely, and 0xFF would expose a signed comparison.
        Bytes b(rng() % 6);
        for (auto& x : b) x = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0xFF : rng() % 4);
        records.push_back(Rec(b.size(), b));
    }
    std::sort(records.begin(), records.end(), KeyLess{});
    for (std::size_t i = 1; i < records.size(); ++i) {
        Bytes a = ToBytes(records[i - 1].Key()), b = ToBytes(records[i].Key());
        // The standard comparison on unsigned bytes serves as an independent reference. It only
        // demands that no key is less than the one before it, since duplicates may be neighbours.
        EXPECT_FALSE(std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end()));
    }
    const Bytes probe{1, 2};
    // KeyLess accepts a record on one side and plain key bytes on the other, so a search needs no
    // record built for the probe.
    auto it = std::lower_bound(records.begin(), records.end(), std::span<const std::uint8_t>(probe),
                               KeyLess{});
    // The two loops check the whole split: keys before the found place are less than the probe,
    // those from it on are not. This also holds if the place is the end.
    for (auto j = records.begin(); j != it; ++j) EXPECT_LT(CompareKeyParts(j->Key(), probe), 0);
    for (auto j = it; j != records.end(); ++j) EXPECT_GE(CompareKeyParts(j->Key(), probe), 0);
}

// ---- Key layouts ---------------------------------------------------------------------------

const TableNumber kT1 = NumberFromValue(1);
const RecordNumber kR2 = NumberFromValue(2);

// Big-endian 0xFF is 00 00 00 FF and 0x100 is 00 00 01 00, so the third byte puts 0xFF first.
// Little-endian bytes would reverse the two.
TEST(RecordKeys, NumbersAreBigEndian) {
    EXPECT_EQ(NumberFromValue(0x01020304), (IssuedNumber{1, 2, 3, 4}));
    EXPECT_EQ(NumberValue(IssuedNumber{1, 2, 3, 4}), 0x01020304u);
    // Byte order is numeric order.
    EXPECT_LT(CompareKeys(TablePrefix(NumberFromValue(0xFF)), TablePrefix(NumberFromValue(0x100))),
              0);
}

// The key is the table number (4 bytes), the type byte 0xF3 and the record number (4 bytes), 9 in
// all; the data follows directly.
TEST(RecordKeys, DataRecord) {
    StoredRecord r = MakeDataRecord(kT1, kR2, 2);
    r.DataPart()[0] = 0x41;
    r.DataPart()[1] = 0x42;
    EXPECT_EQ(ToBytes(r.Bytes()), (Bytes{0, 0, 0, 1, 0xF3, 0, 0, 0, 2, 0x41, 0x42}));
    EXPECT_EQ(r.KeyLength(), 9);
    EXPECT_EQ(KindOf(r), RecordKind::kData);
    EXPECT_EQ(TableNumberOf(r), kT1);
    EXPECT_EQ(DataRecordNumber(r), kR2);
    EXPECT_EQ(KindOf(MakeDataRecord(kT1, kR2)), RecordKind::kData);
    EXPECT_EQ(ToBytes(TypePrefix(kT1, kTypeData).Bytes()), (Bytes{0, 0, 0, 1, 0xF3}));
}

TEST(RecordKeys, Statistics) {
    StoredRecord r = MakeStatisticsRecord(kT1, kStatisticsOfData);
    EXPECT_EQ(ToBytes(r.Key()), (Bytes{0, 0, 0, 1, 0xF6, 0xF3}));
    EXPECT_EQ(r.DataLength(), 8);
    // Counter 0 takes data bytes 0 to 3 and counter 1 bytes 4 to 7, both little-endian, unlike the
    // big-endian numbers in the key.
    SetStatisticsCounter(r, 0, 0x11223344);
    SetStatisticsCounter(r, 1, 5);
    EXPECT_EQ(ToBytes(r.DataPart()), (Bytes{0x44, 0x33, 0x22, 0x11, 5, 0, 0, 0}));
    EXPECT_EQ(StatisticsCounter(r, 0), 0x11223344u);
    EXPECT_EQ(StatisticsCounter(r, 1), 5u);
    EXPECT_EQ(StatisticsWhich(r), 0xF3);
    EXPECT_EQ(KindOf(r), RecordKind::kStatistics);
    EXPECT_EQ(StatisticsWhich(MakeStatisticsRecord(kT1, 2)), 2);
}

// With the low byte first, key order is not block order: block 256 is stored as 00 01 and sorts
// before block 1, stored as 01 00. Code that walks these records must not expect ascending
// numbers.
TEST(RecordKeys, TableDefinitionBlockNumberIsLittleEndian) {
    StoredRecord r = MakeTableDefinitionBlock(kT1, 0x0102, 3);
    EXPECT_EQ(ToBytes(r.Bytes()), (Bytes{0, 0, 0, 1, 0xFA, 0x02, 0x01, 0, 0, 0}));
    EXPECT_EQ(r.KeyLength(), 7);
    EXPECT_EQ(TableDefinitionBlockNumber(r), 0x0102);
    EXPECT_EQ(KindOf(r), RecordKind::kTableDefinition);
}

TEST(RecordKeys, MemoBlockNumberIsBigEndian) {
    StoredRecord r = MakeMemoBlock(kT1, kR2, 1, 0x0102, 260);
    // 4 bytes of table, 1 of type, 4 of record number, 1 of memo number and 2 of block number make
    // a 12-byte key.
    EXPECT_EQ(ToBytes(r.Key()), (Bytes{0, 0, 0, 1, 0xFC, 0, 0, 0, 2, 1, 0x01, 0x02}));
    EXPECT_EQ(r.DataLength(), 260);
    EXPECT_EQ(KindOf(r), RecordKind::kMemo);
    EXPECT_EQ(MemoRecordNumber(r), kR2);
    EXPECT_EQ(MemoNumber(r), 1);
    EXPECT_EQ(MemoBlockNumber(r), 0x0102);
    // The prefix stops before the block number, so the blocks of one memo share it and lie
    // together in key order.
    EXPECT_EQ(ToBytes(MemoPrefix(kT1, kR2, 1).Bytes()), (Bytes{0, 0, 0, 1, 0xFC, 0, 0, 0, 2, 1}));
    // Blocks sort in block order, block 255 before block 256.
    EXPECT_LT(CompareKeys(MakeMemoBlock(kT1, kR2, 0, 255), MakeMemoBlock(kT1, kR2, 0, 256)), 0);
}

TEST(RecordKeys, IndexEntries) {
    const Bytes value{'A', 'B'};
    // Without duplicates the record number is data, so two records with the same value would get
    // the same key. With duplicates it ends the key, which keeps equal values apart and sorts them
    // by record number.
    StoredRecord unique = MakeIndexEntry(kT1, 0, value, kR2, false);
    EXPECT_EQ(ToBytes(unique.Key()), (Bytes{0, 0, 0, 1, 0, 'A', 'B'}));
    EXPECT_EQ(ToBytes(unique.DataPart()), (Bytes{0, 0, 0, 2}));
    StoredRecord dup = MakeIndexEntry(kT1, 3, value, kR2, true);
    EXPECT_EQ(ToBytes(dup.Key()), (Bytes{0, 0, 0, 1, 3, 'A', 'B', 0, 0, 0, 2}));
    EXPECT_EQ(dup.DataLength(), 0);
    // In both forms the record number is the last four bytes of the record, and it is read without
    // telling which form it is.
    for (const StoredRecord* r : {&unique, &dup}) {
        EXPECT_EQ(KindOf(*r), RecordKind::kIndexEntry);
        EXPECT_EQ(IndexRecordNumber(*r), kR2);
    }
    EXPECT_EQ(IndexKeyNumber(dup), 3);
    // The value needs the flag, because key bytes alone do not show whether the last four belong
    // to the value or are a record number.
    EXPECT_EQ(ToBytes(IndexValue(unique, false)), value);
    EXPECT_EQ(ToBytes(IndexValue(dup, true)), value);
    EXPECT_EQ(ToBytes(IndexPrefix(kT1, 3, value).Bytes()), (Bytes{0, 0, 0, 1, 3, 'A', 'B'}));
    // An empty value.
    StoredRecord empty = MakeIndexEntry(kT1, 1, {}, kR2, true);
    // 4 + 1 + 0 + 4 = 9: only the table number, the key number and the record number remain.
    EXPECT_EQ(empty.KeyLength(), 9);
    EXPECT_TRUE(IndexValue(empty, true).empty());
}

TEST(RecordKeys, TableName) {
    StoredRecord r = MakeTableNameRecord("CANTABOX", kT1);
    // One type byte and 8 letters. The table number is data, so a key built from the name alone
    // finds the record.
    EXPECT_EQ(r.KeyLength(), 9);
    EXPECT_EQ(r.Data()[0], 0xFE);
    EXPECT_EQ(TableNameOf(r), "CANTABOX");
    EXPECT_EQ(TableNameTable(r), kT1);
    EXPECT_EQ(KindOf(r), RecordKind::kTableName);
    EXPECT_EQ(CompareKeys(TableNameKey("CANTABOX"), r), 0);
    // Names sort after every table's records, before the transaction marker.
    EXPECT_GT(CompareKeys(r, TablePrefix(NumberFromValue(0xFDFFFFFF))), 0);
    EXPECT_LT(CompareKeys(r, MakeTransactionMarker(1, "x")), 0);
}

TEST(RecordKeys, TransactionMarker) {
    StoredRecord r = MakeTransactionMarker(0x01020304, "tps.tcf");
    EXPECT_EQ(ToBytes(r.Bytes()), (Bytes{0xFF, 4, 3, 2, 1, 't', 'p', 's', '.', 't', 'c', 'f', 0}));
    // Only 0xFF is key. The little-endian transaction number and the zero-terminated name are
    // data, so markers of different transactions compare equal as keys.
    EXPECT_EQ(r.KeyLength(), 1);
    EXPECT_EQ(KindOf(r), RecordKind::kTransactionMarker);
    auto m = ParseTransactionMarker(r);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->transaction, 0x01020304u);
    EXPECT_EQ(m->controlFileName, "tps.tcf");
    EXPECT_FALSE(ParseTransactionMarker(Rec(1, {0xFF, 1, 2, 3, 4})).has_value());  // no zero
}

TEST(RecordKeys, MalformedKeys) {
    EXPECT_EQ(KindOfKey(Bytes{0, 0, 0, 1}), RecordKind::kMalformed);
    // A data key needs four record number bytes after the type byte, and here is only one.
    EXPECT_EQ(KindOfKey(Bytes{0, 0, 0, 1, 0xF3, 0}), RecordKind::kMalformed);
    EXPECT_EQ(KindOfKey(Bytes{0, 0, 0, 1, 0xFC}), RecordKind::kMalformed);
    // Type byte 0 is a key number, and an index entry is recognised even with nothing behind it.
    EXPECT_EQ(KindOfKey(Bytes{0, 0, 0, 1, 0}), RecordKind::kIndexEntry);
    // Neither the data part nor the key behind its 5-byte prefix has room for a four-byte number,
    // so none is answered.
    EXPECT_FALSE(IndexRecordNumber(Rec(5, {0, 0, 0, 1, 0})).has_value());
    // Taking four record number bytes off a value of length 0 would go below zero; the answer is
    // an empty value instead.
    EXPECT_TRUE(IndexValue(Rec(5, {0, 0, 0, 1, 0}), true).empty());
}

}  // namespace
}  // namespace tps
