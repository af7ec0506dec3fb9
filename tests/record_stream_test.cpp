// The record stream of a page, with the compression of its bytes.
#include "tps/record/record_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/fatal_trap.h"
#include "tps/record/compression.h"
#include "tps/record/record_keys.h"

namespace tps {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Lets a test spell a record as its raw bytes, of which the first keyLength are the key part.
StoredRecord Rec(std::size_t keyLength, const Bytes& bytes) {
    return StoredRecord::FromBytes(keyLength, bytes);
}

Bytes Written(const std::vector<StoredRecord>& records) {
    // The bound allows 5 bytes of flags and lengths plus the full bytes for each record, and 13
    // for the page header that the stream does not contain. The buffer is therefore large enough
    // even when nothing is shared, and the count that WriteStream returns trims it to what was
    // written.
    Bytes out(PageSizeBound(records, 0));
    out.resize(WriteStream(records, out.data(), out.size()));
    return out;
}

void ExpectSameRecords(const std::vector<StoredRecord>& a, const std::vector<StoredRecord>& b) {
    // The size check has to stop this helper before the loop, which indexes b by the length of a.
    // It ends the helper alone; the calling test goes on.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << "record " << i;
}

// Reads a page's stream both ways: record by record into blocks of their own, and in place into
// one block, where the records must be views lying one after another.
std::vector<StoredRecord> ReadAll(const Bytes& stream, std::size_t count) {
    std::vector<StoredRecord> records = ReadPageStream(stream.data(), stream.size(), count);
    PageRecords in = ReadPageStreamInPlace(stream.data(), stream.size(), count);
    ExpectSameRecords(in.records, records);
    const std::uint8_t* at = in.bytes.get();
    for (const StoredRecord& r : in.records) {
        // An empty record takes no room in the block, so neither its address nor its being a view
        // is checked, and the next record is expected at the same place.
        if (r.TotalLength() == 0) continue;
        EXPECT_TRUE(r.IsView());
        EXPECT_EQ(r.Data(), at);
        at += r.TotalLength();
    }
    return records;
}

std::vector<StoredRecord> TheLeafOfPart22() {
    // The lead record is empty. The data record has a key part of 9 bytes and a data part of 2,
    // and it is the data part that gets filled with 0x41 and 0x42.
    std::vector<StoredRecord> records;
    records.push_back(MakeLeadRecord());
    StoredRecord data = MakeDataRecord(NumberFromValue(1), NumberFromValue(2), 2);
    data.DataPart()[0] = 0x41;
    data.DataPart()[1] = 0x42;
    records.push_back(std::move(data));
    return records;
}

// Five bytes for the lead record, then 0xC0, total length 11 and key length 9 (low byte first),
// then the 11 bytes themselves: 5 + 5 + 11 = 21. The empty lead record has nothing to share, so
// the low bits of the second flags byte stay 0.
const Bytes kLeafStream{0xC0, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x0B, 0x00, 0x09, 0x00, 0x00,
                        0x00, 0x00, 0x01, 0xF3, 0x00, 0x00, 0x00, 0x02, 0x41, 0x42};

// ---- Worked examples -------------------------------------------------------------------------

TEST(RecordStream, LeadRecordIsFlagsC0AndTwoZeroLengths) {
    std::vector<StoredRecord> records;
    records.push_back(MakeLeadRecord());
    Bytes s = Written(records);
    // The first record has no predecessor to take lengths from, so both length flags are set and
    // both lengths written even though they are zero.
    EXPECT_EQ(s, (Bytes{0xC0, 0x00, 0x00, 0x00, 0x00}));
    ExpectSameRecords(ReadAll(s, 1), records);
}

TEST(RecordStream, LeafWithLeadAndOneDataRecord) {
    std::vector<StoredRecord> records = TheLeafOfPart22();
    EXPECT_EQ(records[1].TotalLength(), 11);
    EXPECT_EQ(records[1].KeyLength(), 9);
    Bytes s = Written(records);
    EXPECT_EQ(s, kLeafStream);
    EXPECT_EQ(s.size(), 21u);
    // The page header of that leaf: stored = uncompressed = bound = 13 + 21 = 34.
    EXPECT_EQ(PageSizeBound(records, 0), 34u);
    EXPECT_EQ(kSizeBoundBase + s.size(), 34u);
    ExpectSameRecords(ReadAll(s, 2), records);

    // Compressed it would be 20 bytes, which saves no 256-byte unit.
    Bytes c(CompressBound(s.size()));
    c.resize(Compress(s.data(), s.size(), c.data(), c.size()));
    EXPECT_EQ(c, (Bytes{0x02, 0xC0, 0x00, 0x03, 0x05, 0xC0, 0x0B, 0x00, 0x09, 0x00,
                        0x03, 0x08, 0x01, 0xF3, 0x00, 0x00, 0x00, 0x02, 0x41, 0x42}));
    // Expand gets the size of its output from the caller, so the original length has to be kept
    // beside the compressed bytes.
    Bytes back(s.size());
    Expand(c.data(), c.size(), back.data(), back.size());
    EXPECT_EQ(back, s);
}

// The shared count sits in the low six bits of the flags byte, below 0x80 for a new total length
// and 0x40 for a new key length, so 63 is the most it can say.
TEST(RecordStream, Shared63WithoutLengthsIsFlags3F) {
    Bytes a(100), b(100);
    for (std::size_t i = 0; i < 100; ++i) a[i] = b[i] = static_cast<std::uint8_t>(i);
    b[63] = 0xEE;  // differing from the 64th byte on
    b[99] = 0xEF;
    std::vector<StoredRecord> records;
    records.push_back(Rec(10, a));
    records.push_back(Rec(10, b));
    Bytes s = Written(records);
    // The first record takes 5 + 100 bytes. The second begins at offset 105 with a flags byte
    // alone, because both lengths repeat, and is followed by the 100 - 63 = 37 bytes that are not
    // shared.
    ASSERT_EQ(s.size(), 5u + 100 + 1 + 37);
    EXPECT_EQ(s[0], 0xC0);
    EXPECT_EQ(s[105], 0x3F);
    EXPECT_EQ(s[106], 0xEE);
    ExpectSameRecords(ReadAll(s, 2), records);

    // Equal in more than 63 bytes: still 63.
    records[1] = Rec(10, a);
    // Now the first 99 bytes agree. The 36 equal bytes past the 63rd are written out again along
    // with the one that differs, so the size stays the same.
    records[1].Data()[99] = 1;
    s = Written(records);
    EXPECT_EQ(s[105], 0x3F);
    EXPECT_EQ(s.size(), 5u + 100 + 1 + 37);
    ExpectSameRecords(ReadAll(s, 2), records);
}

TEST(RecordStream, RecordEqualToItsPredecessorsPrefix) {
    std::vector<StoredRecord> records;
    records.push_back(Rec(3, {1, 2, 3, 4, 5, 6}));
    records.push_back(Rec(3, {1, 2, 3, 4}));  // all its bytes are the predecessor's first
    Bytes s = Written(records);
    // Second record: total length changes (0x80), key length does not, shared 4 = own total.
    EXPECT_EQ(s, (Bytes{0xC0, 6, 0, 3, 0, 1, 2, 3, 4, 5, 6, 0x84, 4, 0}));
    ExpectSameRecords(ReadAll(s, 2), records);

    // Equal lengths and bytes except key length: no bytes at all after the lengths.
    records[1] = Rec(2, {1, 2, 3, 4, 5, 6});
    s = Written(records);
    // 0x46 is 0x40 for the new key length plus 6 shared bytes. The total length is inherited, and
    // since it is 6 as well, nothing remains to be written.
    EXPECT_EQ(s, (Bytes{0xC0, 6, 0, 3, 0, 1, 2, 3, 4, 5, 6, 0x46, 2, 0}));
    ExpectSameRecords(ReadAll(s, 2), records);
}

TEST(RecordStream, SharedIsLimitedByThePreviousTotal) {
    std::vector<StoredRecord> records;
    records.push_back(Rec(2, {1, 2}));
    records.push_back(Rec(2, {1, 2, 3}));
    Bytes s = Written(records);
    // The predecessor ends after 2 bytes, so the comparison must stop there: 0x82 means a new
    // total and 2 shared, and the third byte follows literally.
    EXPECT_EQ(s, (Bytes{0xC0, 2, 0, 2, 0, 1, 2, 0x82, 3, 0, 3}));
    ExpectSameRecords(ReadAll(s, 2), records);
}

TEST(RecordStream, LengthsOnlyWhenTheyChange) {
    std::vector<StoredRecord> records;
    records.push_back(Rec(1, {9, 1}));
    records.push_back(Rec(1, {9, 2}));     // same lengths: flags = shared only
    records.push_back(Rec(2, {9, 2}));     // key length changes: 0x40
    records.push_back(Rec(2, {9, 2, 0}));  // total changes: 0x80
    Bytes s = Written(records);
    // Lengths are compared with the record directly before, not with the first one. The third
    // record raises the key length to 2, and the fourth inherits it, so its flags are 0x82 without
    // 0x40.
    EXPECT_EQ(s, (Bytes{0xC0, 2, 0, 1, 0, 9, 1, 0x01, 2, 0x42, 2, 0, 0x82, 3, 0, 0}));
    ExpectSameRecords(ReadAll(s, 4), records);
}

TEST(RecordStream, ReadStreamAnswersThePositionAfterTheLast) {
    Bytes s = kLeafStream;
    s.push_back(0x77);  // a byte beyond the records
    // ReadStream stops once it has the number of records asked for and reports where that was, so
    // the extra byte is no error here. With a count of 1 it stops after the 5 bytes of the lead
    // record.
    ReadStreamResult r = ReadStream(s.data(), s.size(), 2);
    EXPECT_EQ(r.end, 21u);
    EXPECT_EQ(r.records.size(), 2u);
    r = ReadStream(s.data(), s.size(), 1);
    EXPECT_EQ(r.end, 5u);
    r = ReadStream(s.data(), s.size(), 0);
    EXPECT_EQ(r.end, 0u);
    EXPECT_TRUE(r.records.empty());
    // The page form insists on the exact end.
    EXPECT_INTERNAL_ERROR(ReadPageStream(s.data(), s.size(), 2), 1607);
    // One record ends at 5 of 22 bytes. A count that is too small is thus noticed by the page form
    // through the bytes left over.
    EXPECT_INTERNAL_ERROR(ReadPageStream(s.data(), s.size(), 1), 1607);
}

TEST(RecordStream, ProjectionForRecordSetsWithMoreThanTheRecord) {
    struct Entry {
        StoredRecord record;
        std::uint32_t child;
    };
    std::vector<Entry> entries;
    // The records are moved out of the temporary vector, which the range-for keeps alive until the
    // loop ends.
    for (StoredRecord& r : TheLeafOfPart22()) entries.push_back({std::move(r), 7});
    Bytes s(PageSizeBound(entries, 1, &Entry::record));
    EXPECT_EQ(s.size(), 34u + 8);  // 4 bytes of child table per record above level 0
    // The projection picks the record out of each entry. The child numbers count towards the page
    // bound but are no part of the stream, so the result is the same 21 bytes as for plain
    // records.
    s.resize(WriteStream(entries, s.data(), s.size(), &Entry::record));
    EXPECT_EQ(s, kLeafStream);
}

TEST(RecordStream, WriterRecordsNeedNotOutliveTheirAdd) {
    Bytes s(200);
    // The first record is destroyed before the second is added, yet the second must still be found
    // to share 3 bytes with it. The writer therefore must not rely on the memory of an earlier
    // record when it compares.
    StreamWriter w(s.data(), s.size());
    {
        StoredRecord a = Rec(2, {1, 2, 3, 4});
        w.Add(a);
    }
    {
        StoredRecord b = Rec(2, {1, 2, 3, 5});
        w.Add(b);
    }
    s.resize(w.Size());
    EXPECT_EQ(s, (Bytes{0xC0, 4, 0, 2, 0, 1, 2, 3, 4, 0x03, 5}));
}

TEST(RecordStream, WriterOverflowIs1664AndWritesNothingBeyond) {
    std::vector<StoredRecord> records = TheLeafOfPart22();
    // The buffer really has 29 bytes while the writer is told 20, one too few for this stream. A
    // write past the stated capacity would then show as a changed 0xEE instead of hitting foreign
    // memory. What lies before offset 20 after the failure is left unchecked.
    Bytes s(21 + 8, 0xEE);
    EXPECT_INTERNAL_ERROR(WriteStream(records, s.data(), 20), 1664);
    for (std::size_t i = 20; i < s.size(); ++i) EXPECT_EQ(s[i], 0xEE);
    EXPECT_EQ(WriteStream(records, s.data(), 21), 21u);
}

// ---- Damage ---------------------------------------------------------------------------------

void Read(const Bytes& s, std::size_t count) {
    // Uses the form that accepts bytes after the last record, so an error seen through this helper
    // comes from a record itself and not from leftovers.
    ReadStream(s.data(), s.size(), count);
}

TEST(RecordStreamDamage, EndsInsideARecord) {
    // Takes each length from 0 to 20. At 5 the lead record is complete and the second is missing
    // altogether; the other cuts fall inside the flags, the lengths or the bytes of a record.
    for (std::size_t cut = 0; cut < kLeafStream.size(); ++cut) {
        Bytes s(kLeafStream.begin(), kLeafStream.begin() + cut);
        SCOPED_TRACE(cut);
        EXPECT_INTERNAL_ERROR(Read(s, 2), 1607);
    }
    EXPECT_INTERNAL_ERROR(Read(kLeafStream, 3), 1607);  // more records than bytes
}

TEST(RecordStreamDamage, LengthPastTheEnd) {
    // The first stream claims 16 bytes and has 3. The second claims a length that is still within
    // the record limit, so the answer must be 1607 for missing bytes and not 814.
    EXPECT_INTERNAL_ERROR(Read(Bytes{0xC0, 0x10, 0x00, 0x00, 0x00, 1, 2, 3}, 1), 1607);
    EXPECT_INTERNAL_ERROR(Read(Bytes{0xC0, 0x00, 0x3A, 0x00, 0x00}, 1), 1607);  // 14848 bytes
}

// Without a predecessor there is nothing to inherit, so the first record needs both length flags
// and a shared count of 0. The last stream has both flags but claims one shared byte.
TEST(RecordStreamDamage, FirstRecordWithoutLengthsOrWithShared) {
    EXPECT_INTERNAL_ERROR(Read(Bytes{0x00}, 1), 1607);
    EXPECT_INTERNAL_ERROR(Read(Bytes{0x80, 0x00, 0x00}, 1), 1607);
    EXPECT_INTERNAL_ERROR(Read(Bytes{0x40, 0x00, 0x00}, 1), 1607);
    EXPECT_INTERNAL_ERROR(Read(Bytes{0xC1, 0x01, 0x00, 0x00, 0x00}, 1), 1607);
}

TEST(RecordStreamDamage, SharedLargerThanThePreviousRecord) {
    // Previous total 2, shared 3.
    EXPECT_INTERNAL_ERROR(Read(Bytes{0xC0, 2, 0, 0, 0, 1, 2, 0x83, 4, 0, 9}, 2), 1607);
}

TEST(RecordStreamDamage, SharedLargerThanItsOwnTotal) {
    // Previous total 4, shared 3, own total 2.
    EXPECT_INTERNAL_ERROR(Read(Bytes{0xC0, 4, 0, 0, 0, 1, 2, 3, 4, 0x83, 2, 0}, 2), 1607);
}

TEST(RecordStreamDamage, KeyLengthAboveTheTotal) {
    EXPECT_INTERNAL_ERROR(Read(Bytes{0xC0, 1, 0, 2, 0, 7}, 1), 1607);
    // Inherited key length 3 with a new total of 2.
    EXPECT_INTERNAL_ERROR(Read(Bytes{0xC0, 3, 0, 3, 0, 1, 2, 3, 0x80, 2, 0, 1, 2}, 2), 1607);
}

TEST(RecordStreamDamage, RecordOverTheLimitIs814) {
    // Total length 15094 (0x3AF6), as if the bytes were there.
    Bytes s{0xC0, 0xF6, 0x3A, 0x09, 0x00};
    s.resize(5 + 15094, 0x20);
    EXPECT_INTERNAL_ERROR(Read(s, 1), 814);
    // Length 65535 with no bytes behind it breaks both rules, and the answer is 814: the record
    // limit has to be tested before the end of the stream.
    Bytes t{0xC0, 0xFF, 0xFF, 0x00, 0x00};
    EXPECT_INTERNAL_ERROR(Read(t, 1), 814);
    // 15093 is a record.
    Bytes u{0xC0, 0xF5, 0x3A, 0x09, 0x00};
    // ReadAll goes through the page readers, which demand the exact end, so the buffer is exactly
    // the 5 leading bytes plus the record.
    u.resize(5 + 15093, 0x20);
    EXPECT_EQ(ReadAll(u, 1)[0].TotalLength(), 15093);
}

TEST(RecordStreamDamage, RandomGarbageNeverEscapesItsBuffers) {
    // Half the rounds are garbage, half a valid stream with a few bytes changed or cut off.
    std::mt19937 rng(1607);
    int completed = 0, damaged = 0;
    for (int round = 0; round < 6000; ++round) {
        Bytes s;
        std::size_t count = 1 + rng() % 4;
        if (round % 2) {
            s.resize(rng() % 48);
            // Two bytes in three are drawn from 0 to 5, so that lengths and shared counts are
            // often plausible and reading gets past the first checks. Setting 0xC0 in the first
            // byte of about half the streams serves the same end.
            for (auto& b : s) b = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() : rng() % 6);
            if (!s.empty() && rng() % 2) s[0] |= 0xC0;
        } else {
            std::vector<StoredRecord> records;
            for (std::size_t i = 0; i < count; ++i) {
                // Each record repeats a single value, 0 or 1, so neighbours often share long
                // prefixes. An empty record gets key length 0, which also avoids a remainder by
                // zero.
                Bytes b(rng() % 12, static_cast<std::uint8_t>(rng() % 2));
                records.push_back(Rec(b.empty() ? 0 : rng() % b.size(), b));
            }
            s = Written(records);
            for (unsigned k = rng() % 3; k > 0 && !s.empty(); --k)
                s[rng() % s.size()] = static_cast<std::uint8_t>(rng());
            if (rng() % 4 == 0) s.resize(rng() % (s.size() + 1));
        }
        ::testing_support::FatalTrap trap;
        try {
            Read(s, count);
            ++completed;
        } catch (const ::testing_support::FatalReported& e) {
            const std::string text = e.what();
            // Damage may be reported as 1607 or 814 and nothing else. An exception of another type
            // is not caught here and fails the test.
            ASSERT_TRUE(text == ::testing_support::InternalErrorText(1607) ||
                        text == ::testing_support::InternalErrorText(814))
                << text;
            ++damaged;
        }
    }
    // Guards the test itself: if the generator drifted towards streams that all fail or all pass,
    // one of the two paths would go untested.
    EXPECT_GT(completed, 100);
    EXPECT_GT(damaged, 100);
}

// What a page read answers: the records, or the internal error's text.
struct Outcome {
    std::vector<StoredRecord> records;
    // Empty when the read succeeded.
    std::string error;
};

template <typename ReadPage>
Outcome Attempt(ReadPage read) {
    // If the read throws, the assignment does not happen and records stays empty. Two failed
    // attempts then compare equal in their records, and the error text decides.
    Outcome o;
    ::testing_support::FatalTrap trap;
    try {
        o.records = read();
    } catch (const ::testing_support::FatalReported& e) {
        o.error = e.what();
    }
    return o;
}

TEST(RecordStreamDamage, ReadingInPlaceAnswersWhatReadingRecordByRecordAnswers) {
    // Valid pages, pages with a few bytes changed, cut short or followed by more, and counts
    // one off: both readers report the same internal error or read the same records.
    std::mt19937 rng(1482);
    int same = 0, damaged = 0;
    for (int round = 0; round < 4000; ++round) {
        std::vector<StoredRecord> records;
        for (std::size_t i = 0, n = 1 + rng() % 6; i < n; ++i) {
            Bytes b(rng() % 90, static_cast<std::uint8_t>(rng() % 3));
            records.push_back(Rec(b.empty() ? 0 : rng() % b.size(), b));
        }
        Bytes s = Written(records);
        // Case 0 has no branch and leaves the page as written. The remainders by s.size() are
        // defined because a page has at least one record, whose flags and lengths alone take 5
        // bytes.
        switch (round % 4) {
            case 1:
                for (unsigned k = 1 + rng() % 2; k > 0; --k)
                    s[rng() % s.size()] = static_cast<std::uint8_t>(rng());
                break;
            case 2:
                s.resize(rng() % (s.size() + 1));
                break;
            case 3:
                s.push_back(static_cast<std::uint8_t>(rng()));
                break;
        }
        std::size_t count = records.size();
        // One round in five asks for a record too many or too few. The count was at least 1, so
        // going down ends at 0 at worst.
        if (rng() % 5 == 0) count = rng() % 2 ? count + 1 : count - 1;
        SCOPED_TRACE(round);
        Outcome a = Attempt([&] { return ReadPageStream(s.data(), s.size(), count); });
        PageRecords kept;  // the block the in-place records are views of
        Outcome b = Attempt([&] {
            kept = ReadPageStreamInPlace(s.data(), s.size(), count);
            // The records alone are moved out; the block stays in kept, which is declared outside
            // the lambda so that the views remain valid until the comparison.
            return std::move(kept.records);
        });
        EXPECT_EQ(a.error, b.error);
        ExpectSameRecords(a.records, b.records);
        ++(a.error.empty() ? same : damaged);
    }
    // Untouched pages with the right count make up about 800 of the 4000 rounds, so passing 1000
    // also takes changed pages that both readers still accept, such as those with a changed data
    // byte.
    EXPECT_GT(same, 1000);
    EXPECT_GT(damaged, 1000);
}

// ---- Round trips ----------------------------------------------------------------------------

// A page-like set of records in strictly ascending key order: shared table numbers, record
// types, text fields padded with blanks, occasional large records.
std::vector<StoredRecord> RandomPage(std::mt19937& rng, std::size_t maxBound) {
    std::set<Bytes> keys;
    std::vector<std::pair<Bytes, Bytes>> parts;
    std::size_t bound = kSizeBoundBase + kSizeBoundPerRecord;  // the lead record
    // One table number serves the whole page, so the keys have their first 4 bytes in common.
    const TableNumber table = NumberFromValue(1 + rng() % 3);
    // Misses are never reset: the page is finished after the eighth record in total that was too
    // large or had a key already taken.
    for (int misses = 0; misses < 8;) {
        Bytes key(table.begin(), table.end());
        const unsigned kind = rng() % 10;
        Bytes data;
        if (kind < 5) {  // data record: 94-byte buffer with blank-padded text
            key.push_back(kTypeData);
            const RecordNumber n = NumberFromValue(rng() % 100000);
            key.insert(key.end(), n.begin(), n.end());
            data.assign(94, 0x20);
            for (std::size_t i = 0, len = rng() % 40; i < len; ++i)
                data[i] = static_cast<std::uint8_t>('A' + rng() % 26);
        } else if (kind < 8) {  // index entry with a blank-padded value
            key.push_back(static_cast<std::uint8_t>(rng() % 4));
            for (std::size_t i = 0, len = 1 + rng() % 30; i < len; ++i)
                key.push_back(static_cast<std::uint8_t>('A' + rng() % 3));
            key.insert(key.end(), rng() % 20, 0x20);
            const RecordNumber n = NumberFromValue(rng() % 1000);
            data.assign(n.begin(), n.end());
        } else if (kind < 9) {  // memo block
            key.push_back(kTypeMemo);
            const RecordNumber n = NumberFromValue(rng() % 1000);
            key.insert(key.end(), n.begin(), n.end());
            key.push_back(0);
            key.push_back(0);
            key.push_back(static_cast<std::uint8_t>(rng() % 4));
            data.resize(rng() % 261);
            for (auto& b : data) b = static_cast<std::uint8_t>(rng() % 4 ? ' ' : rng());
        } else {  // something large: up to the biggest storable record
            key.push_back(kTypeTableDefinition);
            key.push_back(static_cast<std::uint8_t>(rng()));
            key.push_back(static_cast<std::uint8_t>(rng()));
            // With a 7-byte key and the lead record, 15064 data bytes just fit a bound of 15094:
            // 18 + 7 + 15064 + 5. The longer lengths drawn here count as misses.
            data.assign(rng() % 2 ? 15000 + rng() % 70 : rng() % 3000, 0);
            for (std::size_t i = 0; i < data.size(); i += 1 + rng() % 50)
                data[i] = static_cast<std::uint8_t>(rng());
        }
        const std::size_t cost = key.size() + data.size() + kSizeBoundPerRecord;
        // The size is tested first, so a key that does not fit is not entered in the set and may
        // still be used by a smaller record later.
        if (bound + cost > maxBound || !keys.insert(key).second) {
            ++misses;
            continue;
        }
        bound += cost;
        parts.emplace_back(std::move(key), std::move(data));
    }
    // The keys are unique, so they alone decide the order. The lead record, with its empty key,
    // goes in front afterwards.
    std::sort(parts.begin(), parts.end());
    std::vector<StoredRecord> records;
    records.push_back(MakeLeadRecord());
    for (auto& [k, d] : parts) records.push_back(StoredRecord::FromParts(k, d));
    return records;
}

TEST(RecordStream, RandomPagesRoundTripThroughStreamAndCompression) {
    std::mt19937 rng(2022);
    std::size_t compressedPages = 0;
    for (int round = 0; round < 400; ++round) {
        // Mostly pages near the 15 KB limit; some small ones.
        const std::size_t maxBound = round % 4 == 0 ? 200 + rng() % 2000 : 15094;
        std::vector<StoredRecord> records = RandomPage(rng, maxBound);
        const std::size_t bound = PageSizeBound(records, 0);
        ASSERT_LE(bound, maxBound);
        // Without the 13 bytes of the header this is exactly the worst case of the stream, so a
        // writer that needed one byte more than the bound promises would fail here.
        Bytes s(bound - kSizeBoundBase);
        s.resize(WriteStream(records, s.data(), s.size()));
        EXPECT_LE(s.size() + kSizeBoundBase, bound);
        ExpectSameRecords(ReadAll(s, records.size()), records);

        Bytes c(CompressBound(s.size()));
        const std::size_t n = Compress(s.data(), s.size(), c.data(), c.size());
        // A result as long as the input is taken as not compressed, and such a page is not
        // expanded.
        if (n != s.size()) {
            ++compressedPages;
            c.resize(n);
            Bytes back(s.size());
            Expand(c.data(), c.size(), back.data(), back.size());
            ASSERT_EQ(back, s);
            ExpectSameRecords(ReadAll(back, records.size()), records);
        }
    }
    EXPECT_GT(compressedPages, 100u);
}

TEST(RecordStream, TheLargestStorableRecordAloneFillsTheBound) {
    std::vector<StoredRecord> records;
    // A 7-byte key and 15069 data bytes make a record of 15076, with a bound of 13 + 5 + 15076 =
    // 15094. There is no room for a lead record, whose 5 bytes would raise it to 15099.
    records.push_back(MakeTableDefinitionBlock(NumberFromValue(1), 0, 15076 - 7));
    for (std::size_t i = 0; i < 15069; i += 3)
        records[0].DataPart()[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(PageSizeBound(records, 0), 15094u);
    Bytes s = Written(records);
    EXPECT_EQ(s.size(), 15081u);
    ExpectSameRecords(ReadAll(s, 1), records);
}

TEST(RecordStream, RandomRecordSequencesRoundTrip) {
    // Not key-ordered: the stream does not care; lengths and prefixes vary wildly.
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        std::vector<StoredRecord> records;
        Bytes prev;
        for (std::size_t i = 0, count = 1 + rng() % 20; i < count; ++i) {
            Bytes b;
            const unsigned how = rng() % 4;
            const std::size_t len = rng() % 8 == 0 ? rng() % 400 : rng() % 80;
            if (how == 0) {
                b = prev;  // equal to the predecessor
            } else if (how == 1 && !prev.empty()) {
                b.assign(prev.begin(), prev.begin() + rng() % (prev.size() + 1));  // a prefix
            } else {
                // Keeps up to 69 bytes of the predecessor, so shared prefixes fall on both sides
                // of the limit of 63. Filling adds nothing when the kept part already reaches len.
                b.assign(prev.begin(),
                         prev.begin() + std::min(prev.size(), std::size_t(rng() % 70)));
                while (b.size() < len) b.push_back(static_cast<std::uint8_t>(rng() % 3));
            }
            // The key length may equal the total here, which covers records without a data part.
            const std::size_t key = b.empty() ? 0 : rng() % (b.size() + 1);
            records.push_back(Rec(key, b));
            prev = b;
        }
        Bytes s = Written(records);
        ExpectSameRecords(ReadAll(s, records.size()), records);
    }
}

}  // namespace
}  // namespace tps
