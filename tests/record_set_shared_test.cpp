// Tests of the shared form of a record set: the records of a page back from the page image
// cache, searched in place until the page changes, against the tree built the usual way.
#include "tps/record/record_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fatal_trap.h"
#include "tests/support/record_set_helpers.h"

namespace {

using namespace record_set_test;

// --- Shared form ------------------------------------------------------------------------------

// Shared records as a page image holds them: views of one block, prepared for the search, with
// child addresses 100 + position when `withChildren`.
std::shared_ptr<tps::SharedRecords> SharedOf(const std::vector<Bytes>& keys, bool withChildren) {
    auto shared = std::make_shared<tps::SharedRecords>();
    std::size_t total = 0;
    for (const Bytes& k : keys) total += k.size() + 2;
    shared->bytes = std::make_unique<std::uint8_t[]>(total + 1);
    std::uint8_t* at = shared->bytes.get();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        std::copy(keys[i].begin(), keys[i].end(), at);
        at[keys[i].size()] = static_cast<std::uint8_t>(i);  // two data bytes
        at[keys[i].size() + 1] = 0xD0;
        shared->records.push_back(StoredRecord::View(at, keys[i].size(), keys[i].size() + 2));
        if (withChildren) shared->children.push_back(static_cast<std::uint32_t>(100 + i));
        at += keys[i].size() + 2;
    }
    shared->Prepare();
    return shared;
}

// The same records built into a tree the usual way.
RecordSet BuiltOf(const tps::SharedRecords& shared) {
    std::vector<StoredRecord> copies;
    for (const StoredRecord& r : shared.records) copies.push_back(tps::CopyRecord(r));
    RecordSet s;
    s.Build(std::move(copies), shared.children);
    return s;
}

// Key sets in ascending order: a prefix shared longer and shorter than what a set keeps at hand,
// keys that are prefixes of others, zero bytes at the end, equal 8-byte stretches after the
// shared prefix, the lead record's empty key.
std::vector<std::vector<Bytes>> KeySets() {
    std::vector<std::vector<Bytes>> sets;
    sets.push_back({});
    sets.push_back({{5}});
    sets.push_back({{}, {0}, {0, 0}, {0, 0, 1}, {1}});
    std::vector<Bytes> numbers;
    for (int i = 0; i < 150; ++i)
        numbers.push_back({0, 0, 0, 1, 0xF3, 0, 0, static_cast<std::uint8_t>(i / 7),
                           static_cast<std::uint8_t>(i % 7 * 3)});
    sets.push_back(numbers);
    for (std::size_t prefix : {std::size_t{3}, std::size_t{30}}) {
        std::vector<Bytes> v;
        for (int i = 0; i < 40; ++i) {
            Bytes k(prefix, 0x41);
            for (int j = 0; j < 8; ++j) k.push_back(static_cast<std::uint8_t>('a' + i / 10));
            k.push_back(static_cast<std::uint8_t>(i % 10));
            if (i % 3 == 0) k.push_back(0);
            v.push_back(k);
        }
        v.push_back(Bytes(prefix + 20, 0x41));  // sorts first and shares just the prefix
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
        sets.push_back(v);
    }
    return sets;
}

// Probe keys around every key of a set: itself, one byte shorter, one byte longer (0 and FF),
// the last byte one up and one down, and the extremes.
std::vector<Bytes> ProbesOf(const std::vector<Bytes>& keys) {
    std::vector<Bytes> probes{{}, {0}, {0xFF, 0xFF}, Bytes(40, 0x41)};
    for (const Bytes& k : keys) {
        probes.push_back(k);
        Bytes b = k;
        b.push_back(0);
        probes.push_back(b);
        b.back() = 0xFF;
        probes.push_back(b);
        if (!k.empty()) {
            probes.emplace_back(k.begin(), k.end() - 1);
            Bytes up = k;
            if (up.back() != 0xFF) ++up.back();
            probes.push_back(up);
            Bytes down = k;
            if (down.back() != 0) --down.back();
            probes.push_back(down);
        }
    }
    return probes;
}

void ExpectSameAnswers(const RecordSet& shared, const RecordSet& built,
                       const std::vector<Bytes>& probes) {
    ASSERT_EQ(shared.Size(), built.Size());
    EXPECT_EQ(shared.Empty(), built.Empty());
    EXPECT_EQ(shared.TotalBytes(), built.TotalBytes());
    EXPECT_EQ(Shape(shared), Shape(built));
    CheckStructure(shared);
    // Handle i names the record at position i in both.
    for (std::size_t i = 0; i < built.Size(); ++i) {
        const RecordSet::Handle h = built.At(i);
        EXPECT_EQ(shared.At(i), h);
        EXPECT_EQ(shared.IndexOf(h), i);
        EXPECT_EQ(shared.Record(h), built.Record(h));
        EXPECT_EQ(shared.Child(h), built.Child(h));
        EXPECT_EQ(shared.Next(h), built.Next(h));
        EXPECT_EQ(shared.Previous(h), built.Previous(h));
    }
    EXPECT_EQ(shared.First(), built.First());
    EXPECT_EQ(shared.Last(), built.Last());
    EXPECT_EQ(shared.At(built.Size()), RecordSet::kNone);
    for (const Bytes& p : probes) {
        SCOPED_TRACE(KeyText(p));
        EXPECT_EQ(shared.Find(p), built.Find(p));
        EXPECT_EQ(shared.AtOrBefore(p), built.AtOrBefore(p));
        EXPECT_EQ(shared.Before(p), built.Before(p));
        EXPECT_EQ(shared.After(p), built.After(p));
    }
}

TEST(RecordSetShared, AnswersEveryLookupWalkAndShapeAsTheBuiltTree) {
    for (const std::vector<Bytes>& keys : KeySets()) {
        for (bool children : {false, true}) {
            SCOPED_TRACE(keys.size());
            RecordSet shared;
            shared.Share(SharedOf(keys, children));
            EXPECT_TRUE(shared.IsShared());
            const RecordSet built = BuiltOf(*SharedOf(keys, children));
            ExpectSameAnswers(shared, built, ProbesOf(keys));
            EXPECT_TRUE(shared.IsShared());  // reading builds nothing
        }
    }
}

TEST(RecordSetShared, TheFirstChangeBuildsTheSameTreeAndLeavesTheSharedRecordsAlone) {
    // Each change, on a shared set and on the built one: the same shape and answers after it,
    // the same handles for the records that stayed, and the shared block as it was.
    const std::vector<Bytes> keys = KeySets()[3];
    const std::vector<Bytes> probes = ProbesOf(keys);
    enum Change { kInsert, kRemove, kData, kChild, kSplit, kTake };
    for (Change change : {kInsert, kRemove, kData, kChild, kSplit, kTake}) {
        SCOPED_TRACE(change);
        const std::shared_ptr<tps::SharedRecords> records = SharedOf(keys, true);
        const Bytes before(records->bytes.get(), records->bytes.get() + records->totalBytes);
        RecordSet shared;
        shared.Share(records);
        RecordSet built = BuiltOf(*records);
        const RecordSet::Handle h = built.Find(keys[77]);
        RecordSet sharedOut, builtOut;
        std::vector<StoredRecord> sharedTaken, builtTaken;
        std::vector<std::uint32_t> sharedChildren, builtChildren;
        switch (change) {
            case kInsert:
                EXPECT_EQ(shared.Insert(Rec({0, 0, 0, 1, 0xF3, 0, 0, 3, 1}), 7),
                          built.Insert(Rec({0, 0, 0, 1, 0xF3, 0, 0, 3, 1}), 7));
                break;
            case kRemove:
                EXPECT_EQ(shared.Remove(h), built.Remove(h));
                break;
            case kData:
                shared.MutableDataPart(h)[0] = 0xAA;
                built.MutableDataPart(h)[0] = 0xAA;
                EXPECT_EQ(shared.Record(h).DataPart()[0], 0xAA);
                break;
            case kChild:
                shared.SetChild(h, 9);
                built.SetChild(h, 9);
                break;
            case kSplit:
                sharedOut = shared.SplitAtRoot();
                builtOut = built.SplitAtRoot();
                ExpectSameAnswers(sharedOut, builtOut, probes);
                break;
            case kTake:
                sharedTaken = shared.TakeAll(&sharedChildren);
                builtTaken = built.TakeAll(&builtChildren);
                EXPECT_TRUE(sharedTaken == builtTaken);
                EXPECT_EQ(sharedChildren, builtChildren);
                for (const StoredRecord& r : sharedTaken) EXPECT_FALSE(r.IsView());
                break;
        }
        EXPECT_FALSE(shared.IsShared());
        ExpectSameAnswers(shared, built, probes);
        EXPECT_EQ(Bytes(records->bytes.get(), records->bytes.get() + records->totalBytes), before);
    }
}

TEST(RecordSetShared, KeepsItsRecordsAliveAndBuildLetsGo) {
    std::shared_ptr<tps::SharedRecords> records = SharedOf(KeySets()[3], false);
    std::weak_ptr<tps::SharedRecords> watch = records;
    RecordSet s;
    s.Share(std::move(records));
    RecordSet moved = std::move(s);
    moved.Insert(Rec({0, 0, 0, 1, 0xF3, 0, 0, 3, 1}));  // a tree of views of the shared block
    EXPECT_FALSE(watch.expired());
    CheckStructure(moved);
    moved.Build(Sorted(3));
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(moved.IsShared());
    EXPECT_EQ(moved.Size(), 3u);
}

TEST(RecordSetShared, PrepareRefusesRecordsOutOfOrder) {
    for (const std::vector<Bytes>& keys :
         {std::vector<Bytes>{{2}, {1}}, std::vector<Bytes>{{1, 2}, {1, 2}},
          std::vector<Bytes>{{0, 0}, {0}}}) {
        tps::SharedRecords shared;
        for (const Bytes& k : keys) shared.records.push_back(Rec(k, {1}));
        EXPECT_INTERNAL_ERROR(shared.Prepare(), 696);
    }
}

}  // namespace
