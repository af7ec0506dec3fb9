// ADD, APPEND, PUT, PUT (file, pointer), DELETE and DUPLICATE through the engine entry, on a
// catalog-like OEM table (four keys with duplicates, case ignored, and a Notes memo), on one
// with an optional key without duplicates, and with a second instance of the same file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "runtime/char_tables.h"
#include "runtime/error_state.h"
#include "tests/helpers/temp_dir.h"
#include "tests/support/raised_file.h"
#include "tests/support/test_table.h"
#include "tps/driver_entry.h"
#include "tps/fault_injection.h"
#include "tps/file_header.h"
#include "tps/file_locks.h"
#include "tps/file_statements.h"
#include "tps/key_value.h"
#include "tps/open_file.h"
#include "tps/operation_table.h"
#include "tps/physical_file.h"
#include "tps/record_reader.h"
#include "tps/record_tree.h"
#include "tps/statistics.h"
#include "tps/transaction_statements.h"
#include "tps/verifier.h"

namespace tps {
namespace {

namespace f = tps::files;

constexpr uint32_t kRecordLength = 94;
constexpr uint32_t kNotesSize = 1000;

enum Key { kByArtist, kByTitle, kByAlbum, kByMedia, kByFileNumber };
constexpr int kCatalogKeys = 4;

// The catalog's record (Artist, Title, Album, Media STRING 20, FileNumber STRING 10,
// ReleaseDate LONG), its four keys with duplicates and case ignored, and the Notes memo; OEM
// and CREATE attributes. With `uniqueFileNumber` a fifth key on FileNumber, optional, case
// ignored, without duplicates.
struct Catalog : testing_support::TestTable {
    explicit Catalog(std::string fileName, bool uniqueFileNumber = false)
        : TestTable(std::move(fileName), Shape(uniqueFileNumber)) {}

    static testing_support::TableShape Shape(bool uniqueFileNumber) {
        testing_support::TableShape shape{testing_support::CatalogFields(), kRecordLength,
                                          testing_support::CatalogKeys(0x05), "CBX:NOTES",
                                          kNotesSize};
        if (uniqueFileNumber) shape.keys.push_back({0x06, {5}});
        return shape;
    }

    PhysicalFile& physical() { return *file().physical; }
    const KeyDescriptor& descriptor(int k) { return file().descriptors.keys[k]; }
};

struct Song {
    std::string artist, title, album, media, fileNumber;
    int32_t releaseDate = 0;
    std::string notes = {};
};

void PutText(std::vector<uint8_t>& r, size_t offset, size_t width, const std::string& s) {
    std::fill_n(r.begin() + offset, width, ' ');
    std::copy_n(s.begin(), std::min(s.size(), width), r.begin() + offset);
}

std::vector<uint8_t> RecordOf(const Song& s) {
    std::vector<uint8_t> r(kRecordLength, ' ');
    PutText(r, 0, 20, s.artist);
    PutText(r, 20, 20, s.title);
    PutText(r, 40, 20, s.album);
    PutText(r, 60, 20, s.media);
    PutText(r, 80, 10, s.fileNumber);
    PutU32LE(r.data() + 90, static_cast<uint32_t>(s.releaseDate));
    return r;
}

std::string TextAt(const std::vector<uint8_t>& r, size_t offset, size_t width) {
    std::string s(r.begin() + offset, r.begin() + offset + width);
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

std::string MemoText(Catalog& c) {
    std::string s(c.memo().begin(), c.memo().end());
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

// Copies a record into the record buffer, whose storage the declaration refers to.
void SetBuffer(Catalog& c, const std::vector<uint8_t>& record) {
    std::copy(record.begin(), record.end(), c.buffer.begin());
}

// Fills the record buffer and the memo buffer with a song.
void Fill(Catalog& c, const Song& s) {
    SetBuffer(c, RecordOf(s));
    std::fill(c.memo().begin(), c.memo().end(), ' ');
    std::copy_n(s.notes.begin(), std::min<size_t>(s.notes.size(), kNotesSize), c.memo().begin());
}

// Which song the record buffer holds.
std::string Read(Catalog& c) {
    return TextAt(c.buffer, 80, 10);
}

DriverArgument K(KeyDeclaration& key) {
    return reinterpret_cast<DriverArgument>(&key);
}

uint32_t Call(Catalog& c, uint32_t code, std::initializer_list<DriverArgument> args = {}) {
    return DriverEntry(code, c.declaration, args.size() ? args.begin() : nullptr);
}

void Get(Catalog& c, uint32_t number) {
    Call(c, op::kGetPointer, {DriverArgument{number}});
}

// Adds a song; answers its record number.
uint32_t Add(Catalog& c, const Song& s) {
    Fill(c, s);
    f::Add(c.declaration);
    EXPECT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    return f::Pointer(c.declaration);
}

// The file numbers that SET (key) and NEXT read until 33.
std::vector<std::string> ReadByKey(Catalog& c, int k) {
    Call(c, op::kSetKey, {K(c.key(k))});
    std::vector<std::string> read;
    for (;;) {
        Call(c, op::kNext);
        if (rt::ErrorCode() != 0) {
            EXPECT_EQ(rt::ErrorCode(), 33) << rt::ErrorText();
            break;
        }
        read.push_back(Read(c));
    }
    return read;
}

// A record of the tree, copied.
struct Rec {
    std::vector<uint8_t> key, data;
    bool operator==(const Rec&) const = default;
};
using Recs = std::vector<Rec>;

// Every record of the tree whose key part begins with `prefix`, in key order.
Recs Walk(PhysicalFile& p, const std::vector<uint8_t>& prefix) {
    Recs out;
    std::vector<uint8_t> at = prefix;
    for (;;) {
        TreePosition pos = tree::next(p, at);
        if (!pos) break;
        std::span<const uint8_t> key = pos.record().Key();
        if (key.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), key.begin())) {
            break;
        }
        std::span<const uint8_t> data = pos.record().DataPart();
        out.push_back({{key.begin(), key.end()}, {data.begin(), data.end()}});
        at.assign(key.begin(), key.end());
    }
    return out;
}

std::vector<uint8_t> Prefix(Catalog& c, int type = -1) {
    std::vector<uint8_t> p(c.file().table.begin(), c.file().table.end());
    if (type >= 0) p.push_back(static_cast<uint8_t>(type));
    return p;
}

// Every record of the table: entries, data, statistics, definition, memos.
Recs AllRecords(Catalog& c) {
    return Walk(c.physical(), Prefix(c));
}
Recs Entries(Catalog& c, int k) {
    return Walk(c.physical(), Prefix(c, k));
}
Recs DataRecords(Catalog& c) {
    return Walk(c.physical(), Prefix(c, kTypeData));
}
Recs MemoRecords(Catalog& c, uint32_t number) {
    std::vector<uint8_t> p = Prefix(c, kTypeMemo);
    RecordNumber n = NumberFromValue(number);
    p.insert(p.end(), n.begin(), n.end());
    return Walk(c.physical(), p);
}

// The record number that an index entry ends with.
uint32_t EntryNumber(const Rec& r) {
    const std::vector<uint8_t>& b = r.data.empty() ? r.key : r.data;
    return NumberValue(GetNumber(b.data() + b.size() - 4));
}

// The record numbers of a key's entries, in key order.
std::vector<uint32_t> EntryNumbers(Catalog& c, int k) {
    std::vector<uint32_t> n;
    for (const Rec& r : Entries(c, k)) n.push_back(EntryNumber(r));
    return n;
}

// The key part of a song's entry in key k.
std::vector<uint8_t> EntryKey(Catalog& c, int k, const Song& s, uint32_t number) {
    StoredRecord e = BuildEntry(c.file().table, c.descriptor(k), RecordOf(s),
                                NumberFromValue(number), c.file().oem());
    return {e.Key().begin(), e.Key().end()};
}

// The page that holds the record with this key part (which must exist).
CachedPage* PageOf(Catalog& c, const std::vector<uint8_t>& key) {
    TreePosition at = tree::find(c.physical(), key);
    EXPECT_TRUE(at);
    return at ? at.page : nullptr;
}

std::vector<uint8_t> DataKey(Catalog& c, uint32_t number) {
    StoredRecord k = MakeDataRecord(c.file().table, NumberFromValue(number));
    return {k.Key().begin(), k.Key().end()};
}

// The stored data part of a record, as the file holds it, or empty.
std::vector<uint8_t> StoredData(Catalog& c, uint32_t number) {
    TreePosition at = tree::find(c.physical(), DataKey(c, number));
    if (!at) return {};
    return {at.record().DataPart().begin(), at.record().DataPart().end()};
}

bool Held(Catalog& c) {
    return (c.file().readFlags & read_flag::kRecordHeld) != 0;
}

// True when the record lock of a record is free: it can be taken (and is given back at once).
bool LockFree(Catalog& c, uint32_t number) {
    const uint32_t n = RecordLockNumber(NumberFromValue(number));
    if (Lock(c.physical().os(), n, false, false) != 0) return false;
    Unlock(c.physical().os(), n, false);
    return true;
}

const Song kSongs[] = {
    {"ADDA", "Wenderlo", "Wenderlo", "CD", "F1", 63000, "Emberfield 1974"},
    {"Quorv", "Borrowed Lanterns", "A Night in the Weald", "LP", "F2", 0, ""},
    {"adda", "wenderlo", "Gilt", "CD", "F3", 0, std::string(300, 'n')},
    {"Brolund", "Hask", "Hask", "Cassette (Level B)", "F4", 0, "Side A"},
    {"Cyln", "Belvane", "Belvane", "CD", "F10", 0, ""},
    {"Cyln", "Belvane", "Belvane", "CD", "F9", 0, ""},
};
constexpr int kSongCount = 6;

class ChangeTest : public ::testing::Test {
  protected:
    explicit ChangeTest(bool unique = false) : cat_("CAT", unique), other_("CAT", unique) {}

    void SetUp() override {
        ASSERT_EQ(::getcwd(saved_, sizeof saved_), saved_);
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
        f::Create(cat_.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        f::Open(cat_.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    }
    void TearDown() override {
        f::Close(other_.declaration);
        f::Close(cat_.declaration);
        ASSERT_EQ(::chdir(saved_), 0);
    }

    void addSongs() {
        for (const Song& s : kSongs) numbers_.push_back(Add(cat_, s));
    }
    // Another thread's instance of the same file.
    void openOther() {
        f::Open(other_.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    }
    // The record number of kSongs[i].
    uint32_t number(int i) const { return numbers_[i]; }

    testing_support::TempDir dir_;
    char saved_[4096];
    Catalog cat_;
    Catalog other_;
    std::vector<uint32_t> numbers_;
};

// ---- ADD ---------------------------------------------------------------------------------

TEST_F(ChangeTest, AddedRecordsReadBackByEveryKey) {
    addSongs();
    for (int i = 1; i < kSongCount; ++i) EXPECT_GT(number(i), number(i - 1));
    EXPECT_EQ(f::Records(cat_.declaration), 6u);

    const std::vector<std::string> expected[kCatalogKeys] = {
        {"F1", "F3", "F4", "F10", "F9", "F2"},
        {"F10", "F9", "F2", "F4", "F1", "F3"},
        {"F2", "F10", "F9", "F3", "F4", "F1"},
        {"F4", "F1", "F10", "F3", "F9", "F2"},
    };
    for (int k = 0; k < kCatalogKeys; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(f::Records(cat_.key(k)), 6u);
        EXPECT_EQ(ReadByKey(cat_, k), expected[k]);
    }
    // Every record, fields and memo, by its number.
    for (int i = 0; i < kSongCount; ++i) {
        Get(cat_, number(i));
        ASSERT_EQ(rt::ErrorCode(), 0);
        EXPECT_EQ(cat_.buffer, RecordOf(kSongs[i]));
        EXPECT_EQ(MemoText(cat_), kSongs[i].notes);
    }
    // The memo of 300 characters is two blocks; a blank memo has none.
    EXPECT_EQ(MemoRecords(cat_, number(2)).size(), 2u);
    EXPECT_TRUE(MemoRecords(cat_, number(1)).empty());
}

TEST_F(ChangeTest, AddMakesTheRecordCurrentAndKeepsTheBuffer) {
    addSongs();
    Fill(cat_, kSongs[0]);
    f::Add(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_NE(cat_.file().stateFlags & state::kRecordCurrent, 0u);
    const uint32_t added = f::Pointer(cat_.declaration);
    EXPECT_GT(added, number(5));
    EXPECT_EQ(cat_.buffer, RecordOf(kSongs[0]));
    EXPECT_EQ(cat_.file().snapshot, RecordOf(kSongs[0]));
    // Duplicates are allowed in every catalog key: the first and the last song now have twins.
    EXPECT_EQ(EntryNumbers(cat_, kByArtist).front(), number(0));
    EXPECT_EQ(EntryNumbers(cat_, kByArtist)[2], added);
}

// Two instances add in turn (each ADD of one goes behind the other's latest record) while one
// of them deletes now and then: the data records stay in record number order and the file
// stays sound.
TEST_F(ChangeTest, InstancesAddingInTurnKeepRecordOrder) {
    openOther();
    f::Stream(cat_.declaration);
    f::Stream(other_.declaration);
    const std::string path = f::Name(cat_.declaration);
    std::vector<std::pair<uint32_t, std::string>> expected;
    for (int i = 0; i < 600; ++i) {
        Song s{"Artist " + std::to_string(i % 40),
               "T",
               "A",
               "CD",
               std::to_string(i),
               i,
               i % 4 == 0 ? std::string(100 + i % 300, 'x') : std::string()};
        // Two, then one, so that each instance's last record is not always the previous one.
        const uint32_t n = Add(i % 3 == 2 ? other_ : cat_, s);
        ASSERT_TRUE(expected.empty() || n > expected.back().first);
        expected.push_back({n, s.fileNumber});
        if (i % 5 == 4) {
            // The other instance deletes the record added three turns ago.
            const size_t victim = expected.size() - 4;
            Get(other_, expected[victim].first);
            f::Delete(other_.declaration);
            ASSERT_EQ(rt::ErrorCode(), 0);
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(victim));
        }
    }
    Recs data = DataRecords(cat_);
    ASSERT_EQ(data.size(), expected.size());
    for (size_t i = 0; i < data.size(); ++i) {
        EXPECT_EQ(NumberValue(GetNumber(data[i].key.data() + kDataRecordNumberOffset)),
                  expected[i].first);
        EXPECT_EQ(TextAt(data[i].data, 80, 10), expected[i].second);
    }
    EXPECT_EQ(f::Records(cat_.declaration), expected.size());
    for (int k = 0; k < kCatalogKeys; ++k) EXPECT_EQ(Entries(cat_, k).size(), expected.size());

    f::Close(other_.declaration);
    f::Close(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    PhysicalFile* physical = nullptr;
    ASSERT_EQ(PhysicalFile::Open(path, f::kReadOnlyDenyNone, "", physical), 0);
    VerifyReport report = VerifyFile(*physical);
    physical->release();
    EXPECT_TRUE(report.sound()) << (report.problems.empty() ? "" : report.problems.front());
    EXPECT_GT(report.height, 1);
}

TEST_F(ChangeTest, AddWithoutStatisticsRecordAnswersAccessDenied) {
    addSongs();
    StoredRecord stats = MakeStatisticsRecord(cat_.file().table, kStatisticsOfData);
    cat_.physical().toWriterMode();
    tree::remove(cat_.physical(), stats.Key());
    ASSERT_EQ(cat_.physical().commit(), 0);
    cat_.physical().toReaderMode();

    Song s{"Cyln", "Strong Ermine", "Belvane", "CD", "F11", 0, "memo"};
    Fill(cat_, s);
    f::Add(cat_.declaration);
    EXPECT_EQ(rt::ErrorCode(), 5);
    EXPECT_EQ(rt::ErrorText(), "Access Denied");
    EXPECT_EQ(cat_.file().stateFlags & state::kRecordCurrent, 0u);
    // The record itself is complete: data record, entries and memo.
    const uint32_t added = NumberValue(cat_.file().currentRecord);
    ASSERT_GT(added, number(5));
    Fill(cat_, Song{});
    Get(cat_, added);
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(cat_.buffer, RecordOf(s));
    EXPECT_EQ(MemoText(cat_), "memo");
    for (int k = 0; k < kCatalogKeys; ++k) {
        std::vector<uint32_t> n = EntryNumbers(cat_, k);
        EXPECT_EQ(std::count(n.begin(), n.end(), added), 1) << k;
    }
}

// ---- APPEND ------------------------------------------------------------------------------

TEST_F(ChangeTest, AppendLowersTheBuildMarksAndMakesNoEntries) {
    addSongs();
    Recs entriesBefore[kCatalogKeys];
    for (int k = 0; k < kCatalogKeys; ++k) entriesBefore[k] = Entries(cat_, k);

    Song s{"Adorn", "Hellu", "25", "CD", "F20", 0, "appended"};
    Fill(cat_, s);
    f::Append(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    const uint32_t first = NumberValue(cat_.file().currentRecord);
    ASSERT_GT(first, number(5));
    Fill(cat_, Song{"Adorn", "Skyvane", "", "CD", "F21"});
    f::Append(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);

    TableKeys& keys = *cat_.file().keys;
    for (int k = 0; k < kCatalogKeys; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(Entries(cat_, k), entriesBefore[k]);
        EXPECT_EQ(f::Records(cat_.key(k)), 6u);
        // The mark names the first record that building must index, and stays there.
        EXPECT_EQ(BuildMark(keys, static_cast<uint8_t>(k)), first);
    }
    EXPECT_EQ(f::Records(cat_.declaration), 8u);
    EXPECT_EQ(BuildMark(keys, kStatisticsOfData), 0u);
    Get(cat_, first);
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(cat_.buffer, RecordOf(s));
    EXPECT_EQ(MemoText(cat_), "appended");
}

// ---- PUT ---------------------------------------------------------------------------------

TEST_F(ChangeTest, NoMemoReadThenPutKeepsTheStoredMemo) {
    addSongs();
    Call(cat_, op::kSetFile);
    Call(cat_, op::kNext);  // F1, read with its memo
    Call(cat_, op::kNoMemo);
    Call(cat_, op::kNext);  // F2: the memo buffer still holds F1's memo
    ASSERT_EQ(Read(cat_), "F2");
    Call(cat_, op::kNoMemo);
    Call(cat_, op::kNext);  // F3 with two memo blocks, not read
    ASSERT_EQ(Read(cat_), "F3");
    ASSERT_EQ(MemoText(cat_), "Emberfield 1974");
    const Recs memoBefore = MemoRecords(cat_, number(2));

    PutText(cat_.buffer, 40, 20, "Gilt Dusty Singles");
    f::Put(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    EXPECT_EQ(MemoRecords(cat_, number(2)), memoBefore);
    Get(cat_, number(2));
    EXPECT_EQ(TextAt(cat_.buffer, 40, 20), "Gilt Dusty Singles");
    EXPECT_EQ(MemoText(cat_), std::string(300, 'n'));

    // Read with its memo, a PUT writes the memo buffer.
    std::fill(cat_.memo().begin(), cat_.memo().end(), ' ');
    std::memcpy(cat_.memo().data(), "short", 5);
    f::Put(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    Recs memo = MemoRecords(cat_, number(2));
    ASSERT_EQ(memo.size(), 1u);
    EXPECT_EQ(memo[0].data, (std::vector<uint8_t>{'s', 'h', 'o', 'r', 't'}));
}

// Enough records that every key and the data records span several pages.
class PagedChangeTest : public ChangeTest {
  protected:
    static constexpr int kCount = 300;
    static Song SongAt(int i) {
        char text[4][24];
        std::snprintf(text[0], sizeof text[0], "Artist %03d", i);
        std::snprintf(text[1], sizeof text[1], "Title %03d", i * 7 % kCount);
        std::snprintf(text[2], sizeof text[2], "Album %03d", i * 13 % kCount);
        std::snprintf(text[3], sizeof text[3], "F%04d", i);
        return {text[0], text[1], text[2], i % 2 ? "CD" : "LP", text[3], 0, ""};
    }
    void SetUp() override {
        ChangeTest::SetUp();
        f::Stream(cat_.declaration);
        for (int i = 0; i < kCount; ++i) numbers_.push_back(Add(cat_, SongAt(i)));
        f::Flush(cat_.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0);
        // Pages stay dirty from here on, so that the test sees what each PUT changed.
        f::Stream(cat_.declaration);
        ASSERT_EQ(cat_.physical().dirtyCount(), 0u);
    }
    void TearDown() override {
        f::Flush(cat_.declaration);
        ChangeTest::TearDown();
    }
};

TEST_F(PagedChangeTest, PutOfAFieldOutsideEveryKeyWritesNoIndexPage) {
    const int i = 150;
    Recs entriesBefore[kCatalogKeys];
    for (int k = 0; k < kCatalogKeys; ++k) entriesBefore[k] = Entries(cat_, k);
    Get(cat_, number(i));
    ASSERT_EQ(rt::ErrorCode(), 0);
    Song changed = SongAt(i);
    changed.releaseDate = 72687;
    SetBuffer(cat_, RecordOf(changed));
    f::Put(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();

    // Only the data record's page changed.
    EXPECT_EQ(cat_.physical().dirtyCount(), 1u);
    EXPECT_TRUE(PageOf(cat_, DataKey(cat_, number(i)))->dirty);
    for (int k = 0; k < kCatalogKeys; ++k) {
        SCOPED_TRACE(k);
        EXPECT_FALSE(PageOf(cat_, EntryKey(cat_, k, changed, number(i)))->dirty);
        EXPECT_EQ(Entries(cat_, k), entriesBefore[k]);
        EXPECT_EQ(f::Records(cat_.key(k)), uint32_t{kCount});
    }
    EXPECT_EQ(StoredData(cat_, number(i)), RecordOf(changed));
}

TEST_F(PagedChangeTest, PutOfOneKeysValueMovesOnlyThatEntry) {
    const int i = 150;
    Recs entriesBefore[kCatalogKeys];
    for (int k = 0; k < kCatalogKeys; ++k) entriesBefore[k] = Entries(cat_, k);
    Get(cat_, number(i));
    ASSERT_EQ(rt::ErrorCode(), 0);
    const Song old = SongAt(i);
    Song changed = old;
    changed.album = "Album 077b";
    SetBuffer(cat_, RecordOf(changed));
    f::Put(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();

    Recs expected = entriesBefore[kByAlbum];
    const std::vector<uint8_t> oldKey = EntryKey(cat_, kByAlbum, old, number(i));
    const std::vector<uint8_t> newKey = EntryKey(cat_, kByAlbum, changed, number(i));
    std::erase_if(expected, [&](const Rec& r) { return r.key == oldKey; });
    expected.push_back({newKey, {}});
    std::sort(expected.begin(), expected.end(),
              [](const Rec& a, const Rec& b) { return CompareKeyParts(a.key, b.key) < 0; });
    EXPECT_EQ(Entries(cat_, kByAlbum), expected);
    EXPECT_EQ(f::Records(cat_.key(kByAlbum)), uint32_t{kCount});
    for (int k : {kByArtist, kByTitle, kByMedia}) {
        SCOPED_TRACE(k);
        EXPECT_FALSE(PageOf(cat_, EntryKey(cat_, k, changed, number(i)))->dirty);
        EXPECT_EQ(Entries(cat_, k), entriesBefore[k]);
        EXPECT_EQ(f::Records(cat_.key(k)), uint32_t{kCount});
    }
    // Read back through the moved entry.
    Fill(cat_, changed);
    Call(cat_, op::kGetKey, {K(cat_.key(kByAlbum))});
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(Read(cat_), old.fileNumber);
}

TEST_F(PagedChangeTest, PutOfAnUnchangedRecordWritesNothing) {
    Get(cat_, number(10));
    f::Put(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(cat_.physical().dirtyCount(), 0u);
}

TEST_F(ChangeTest, PutWithWatchRefusesARecordChangedMeanwhile) {
    addSongs();
    openOther();
    Call(cat_, op::kSetFile);
    Call(cat_, op::kWatch);
    Call(cat_, op::kNext);
    ASSERT_EQ(Read(cat_), "F1");

    Get(other_, number(0));
    PutText(other_.buffer, 20, 20, "Wenderlo (Live)");
    f::Put(other_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    const std::vector<uint8_t> theirs = other_.buffer;
    const Recs before = AllRecords(cat_);

    PutText(cat_.buffer, 40, 20, "Arnevel");
    const std::vector<uint8_t> mine = cat_.buffer;
    f::Put(cat_.declaration);
    EXPECT_EQ(rt::ErrorCode(), 89);
    EXPECT_EQ(rt::ErrorText(), "Record Changed By Another Station");
    EXPECT_EQ(AllRecords(cat_), before);
    EXPECT_EQ(cat_.buffer, mine);
    EXPECT_FALSE(Held(cat_));
    EXPECT_EQ(cat_.file().readFlags & read_flag::kWatchValid, 0);
    EXPECT_TRUE(LockFree(cat_, number(0)));
    Get(other_, number(0));
    EXPECT_EQ(other_.buffer, theirs);
}

TEST_F(ChangeTest, PutWithoutWatchOverwritesAChangeMadeMeanwhile) {
    addSongs();
    openOther();
    Call(cat_, op::kSetFile);
    Call(cat_, op::kNext);
    Get(other_, number(0));
    PutText(other_.buffer, 20, 20, "Wenderlo (Live)");
    f::Put(other_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);

    PutText(cat_.buffer, 40, 20, "Arnevel");
    const std::vector<uint8_t> mine = cat_.buffer;
    f::Put(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    Get(other_, number(0));
    EXPECT_EQ(other_.buffer, mine);
    // The keys follow the stored record: the other instance's title is gone from them.
    Song stored = kSongs[0];
    stored.album = "Arnevel";
    Song theirs = kSongs[0];
    theirs.title = "Wenderlo (Live)";
    const Recs byTitle = Entries(cat_, kByTitle);
    const std::vector<uint8_t> storedKey = EntryKey(cat_, kByTitle, stored, number(0));
    const std::vector<uint8_t> theirKey = EntryKey(cat_, kByTitle, theirs, number(0));
    EXPECT_EQ(std::count_if(byTitle.begin(), byTitle.end(),
                            [&](const Rec& r) { return r.key == storedKey; }),
              1);
    EXPECT_EQ(std::count_if(byTitle.begin(), byTitle.end(),
                            [&](const Rec& r) { return r.key == theirKey; }),
              0);
}

TEST_F(ChangeTest, PutGivesUpAHoldTakenWithHold) {
    addSongs();
    Call(cat_, op::kHold);
    Get(cat_, number(1));
    ASSERT_TRUE(Held(cat_));
    EXPECT_FALSE(LockFree(cat_, number(1)));
    f::Put(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_FALSE(Held(cat_));
    EXPECT_TRUE(LockFree(cat_, number(1)));
}

TEST_F(ChangeTest, PutOfARecordHeldElsewhereIsRefused) {
    addSongs();
    openOther();
    Call(other_, op::kHold);
    Get(other_, number(1));
    ASSERT_TRUE(Held(other_));

    Call(cat_, op::kWatch);
    Get(cat_, number(1));
    PutText(cat_.buffer, 40, 20, "Nets of the Wolds");
    const Recs before = AllRecords(cat_);
    f::Put(cat_.declaration);
    EXPECT_EQ(rt::ErrorCode(), 5);
    EXPECT_EQ(AllRecords(cat_), before);
    EXPECT_FALSE(Held(cat_));
    EXPECT_EQ(cat_.file().readFlags & read_flag::kWatchValid, 0);
    // The holder keeps its lock.
    EXPECT_TRUE(Held(other_));
    EXPECT_FALSE(LockFree(cat_, number(1)));
    Call(other_, op::kRelease);
    f::Put(cat_.declaration);
    EXPECT_EQ(rt::ErrorCode(), 0);
}

TEST_F(ChangeTest, PutAndDeleteOfARecordDeletedMeanwhile) {
    addSongs();
    openOther();
    Get(cat_, number(3));
    Get(other_, number(3));
    f::Delete(other_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    const Recs before = AllRecords(cat_);

    f::Put(cat_.declaration);
    EXPECT_EQ(rt::ErrorCode(), 33);
    EXPECT_EQ(rt::ErrorText(), "Record Not Available");
    EXPECT_FALSE(Held(cat_));
    EXPECT_TRUE(LockFree(cat_, number(3)));
    f::Delete(cat_.declaration);
    EXPECT_EQ(rt::ErrorCode(), 33);
    EXPECT_FALSE(Held(cat_));
    EXPECT_TRUE(LockFree(cat_, number(3)));
    EXPECT_EQ(AllRecords(cat_), before);
    EXPECT_EQ(f::Records(cat_.declaration), 5u);
}

TEST_F(ChangeTest, PutWithoutACurrentRecord) {
    addSongs();
    Get(cat_, 0);
    EXPECT_EQ(rt::ErrorCode(), 35);
    const Recs before = AllRecords(cat_);
    f::Put(cat_.declaration);
    EXPECT_EQ(rt::ErrorCode(), 33);
    f::Delete(cat_.declaration);
    EXPECT_EQ(rt::ErrorCode(), 33);
    f::Put(cat_.declaration, 0);
    EXPECT_EQ(rt::ErrorCode(), 33);
    f::Put(cat_.declaration, number(5) + 100);
    EXPECT_EQ(rt::ErrorCode(), 33);
    EXPECT_TRUE(LockFree(cat_, number(5) + 100));
    EXPECT_EQ(AllRecords(cat_), before);
}

TEST_F(ChangeTest, PutByPointerWritesTheBufferIntoThatRecord) {
    addSongs();
    openOther();
    Call(cat_, op::kWatch);
    Get(cat_, number(1));
    // Changed meanwhile: PUT (file, pointer) has no snapshot to compare with.
    Get(other_, number(1));
    PutText(other_.buffer, 40, 20, "Ivrenalo");
    f::Put(other_.declaration);

    Song s{"Quorv", "Ivrenalo", "Ivrenalo", "CD", "F2", 0, "new notes"};
    Fill(cat_, s);
    f::Put(cat_.declaration, number(1));
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    EXPECT_EQ(f::Pointer(cat_.declaration), number(1));
    EXPECT_FALSE(Held(cat_));
    EXPECT_TRUE(LockFree(cat_, number(1)));
    Get(other_, number(1));
    EXPECT_EQ(other_.buffer, RecordOf(s));
    EXPECT_EQ(MemoText(other_), "new notes");
    EXPECT_EQ(ReadByKey(cat_, kByTitle),
              (std::vector<std::string>{"F10", "F9", "F4", "F2", "F1", "F3"}));
}

// ---- DELETE ------------------------------------------------------------------------------

TEST_F(ChangeTest, DeleteRemovesRecordEntriesAndMemos) {
    addSongs();
    const uint32_t gone = number(2);
    ASSERT_EQ(MemoRecords(cat_, gone).size(), 2u);
    Call(cat_, op::kHold);
    Get(cat_, gone);
    ASSERT_TRUE(Held(cat_));
    f::Delete(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();

    EXPECT_FALSE(Held(cat_));
    EXPECT_TRUE(LockFree(cat_, gone));
    EXPECT_EQ(cat_.file().stateFlags & state::kRecordCurrent, 0u);
    EXPECT_EQ(NumberValue(cat_.file().currentRecord), 0u);
    EXPECT_TRUE(StoredData(cat_, gone).empty());
    EXPECT_TRUE(MemoRecords(cat_, gone).empty());
    EXPECT_EQ(MemoRecords(cat_, number(0)).size(), 1u);
    EXPECT_EQ(f::Records(cat_.declaration), 5u);
    for (int k = 0; k < kCatalogKeys; ++k) {
        SCOPED_TRACE(k);
        std::vector<uint32_t> n = EntryNumbers(cat_, k);
        EXPECT_EQ(n.size(), 5u);
        EXPECT_EQ(std::count(n.begin(), n.end(), gone), 0);
        EXPECT_EQ(f::Records(cat_.key(k)), 5u);
    }
    EXPECT_EQ(DataRecords(cat_).size(), 5u);
    Get(cat_, gone);
    EXPECT_EQ(rt::ErrorCode(), 35);
}

TEST_F(ChangeTest, DeleteOfARecordHeldElsewhereIsRefused) {
    addSongs();
    openOther();
    Call(other_, op::kHold);
    Get(other_, number(4));
    Get(cat_, number(4));
    const Recs before = AllRecords(cat_);
    f::Delete(cat_.declaration);
    EXPECT_EQ(rt::ErrorCode(), 33);
    EXPECT_EQ(AllRecords(cat_), before);
    EXPECT_TRUE(Held(other_));
    EXPECT_FALSE(LockFree(cat_, number(4)));
    EXPECT_NE(cat_.file().stateFlags & state::kRecordCurrent, 0u);
}

// ---- Keys without duplicates -------------------------------------------------------------

class UniqueKeyTest : public ChangeTest {
  protected:
    UniqueKeyTest() : ChangeTest(true) {}
};

TEST_F(UniqueKeyTest, AddOfADuplicateValueChangesNothing) {
    addSongs();
    const Recs before = AllRecords(cat_);
    // Case is ignored: "f3" is the value of F3. Keys 0 to 3 take the entry before key 4
    // refuses it, so they are put back.
    Song twin{"Zelmo", "Pelvard", "Hob Tarn", "LP", "f3", 0, "memo"};
    Fill(cat_, twin);
    f::Add(cat_.declaration);
    EXPECT_EQ(rt::ErrorCode(), 40);
    EXPECT_EQ(rt::ErrorText(), "Creates Duplicate Key");
    EXPECT_EQ(AllRecords(cat_), before);
    EXPECT_EQ(f::Records(cat_.declaration), 6u);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(f::Records(cat_.key(k)), 6u);
    // The record that was current stays current.
    EXPECT_EQ(f::Pointer(cat_.declaration), number(5));
}

TEST_F(UniqueKeyTest, PutOfADuplicateValueChangesNothing) {
    addSongs();
    Call(cat_, op::kHold);
    Get(cat_, number(0));
    const Recs before = AllRecords(cat_);
    PutText(cat_.buffer, 0, 20, "Adda and friends");
    PutText(cat_.buffer, 80, 10, "F4");
    std::memcpy(cat_.memo().data(), "changed", 7);
    f::Put(cat_.declaration);
    EXPECT_EQ(rt::ErrorCode(), 40);
    EXPECT_EQ(AllRecords(cat_), before);
    EXPECT_FALSE(Held(cat_));
    EXPECT_TRUE(LockFree(cat_, number(0)));
}

TEST_F(UniqueKeyTest, BlankValuesOfAnOptionalKeyAreNotEntered) {
    addSongs();
    Fill(cat_, Song{"A", "B", "C", "D", ""});
    f::Add(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    Fill(cat_, Song{"A", "B", "C", "D", ""});
    f::Add(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(f::Records(cat_.key(kByFileNumber)), 6u);
    EXPECT_EQ(f::Records(cat_.key(kByArtist)), 8u);
    EXPECT_EQ(Entries(cat_, kByFileNumber).size(), 6u);
}

struct DuplicateCase {
    const char* name;
    int current;  // kSongs index made current, -1 none
    const char* fileNumber;
    int key;
    uint32_t answer;
    uint32_t fileAnswer;  // DUPLICATE (file)
};

class DuplicateTest : public UniqueKeyTest, public ::testing::WithParamInterface<DuplicateCase> {};

TEST_P(DuplicateTest, Answers) {
    const DuplicateCase& c = GetParam();
    addSongs();
    Get(cat_, c.current >= 0 ? number(c.current) : 0);
    Song s = kSongs[0];
    s.fileNumber = c.fileNumber;
    Fill(cat_, s);
    const Recs before = AllRecords(cat_);
    EXPECT_EQ(f::Duplicate(cat_.key(c.key)), c.answer);
    EXPECT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(f::Duplicate(cat_.declaration), c.fileAnswer);
    EXPECT_EQ(AllRecords(cat_), before);
}

const DuplicateCase kDuplicateCases[] = {
    // Artist and title of F1 and F3 in a key with duplicates: never a duplicate.
    {"DuplicatesAllowed", 1, "F7", kByArtist, 0, 0},
    {"DuplicatesAllowedOtherKeyBroken", 1, "F1", kByArtist, 0, 1},
    {"NewValue", 1, "F7", kByFileNumber, 0, 0},
    {"ValueOfAnotherRecord", 1, "F1", kByFileNumber, 1, 1},
    {"ValueOfAnotherRecordCaseIgnored", 1, "f1", kByFileNumber, 1, 1},
    {"ValueOfTheCurrentRecord", 0, "F1", kByFileNumber, 0, 0},
    {"NoRecordCurrent", -1, "F1", kByFileNumber, 1, 1},
    {"NoRecordCurrentNewValue", -1, "F7", kByFileNumber, 0, 0},
    {"BlankOptionalValue", 1, "", kByFileNumber, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, DuplicateTest, ::testing::ValuesIn(kDuplicateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UniqueKeyTest, DuplicateOfAKeyOfAnotherFile) {
    addSongs();
    Catalog elsewhere("ELSEWHERE");
    DriverArgument foreign = K(elsewhere.key(0));
    EXPECT_EQ(DriverEntry(op::kDuplicateKey, cat_.declaration, &foreign), 0u);
    EXPECT_EQ(rt::ErrorCode(), 38);
}

// ---- Character set -----------------------------------------------------------------------

TEST_F(ChangeTest, AccentedTextRoundTripsThroughOemStorage) {
    addSongs();
    // Windows-1252: É, è, ç, à, ü.
    const std::string artist =
        "\xC9"
        "tang Vert";
    const std::string title = "La rue de pav\xE8";
    const std::string notes =
        "Fran\xE7"
        "aise \xE0 Paris, M\xFC"
        "nchen";
    Song s{artist,
           title,
           "Gr\xE9"
           "atest",
           "CD",
           "F50",
           0,
           notes};
    const uint32_t n = Add(cat_, s);
    // The program's buffers are not converted.
    EXPECT_EQ(cat_.buffer, RecordOf(s));
    EXPECT_EQ(MemoText(cat_), notes);

    std::vector<uint8_t> oem = RecordOf(s);
    for (size_t i = 0; i < 90; ++i) oem[i] = rt::AnsiToOem(oem[i]);
    ASSERT_NE(oem, RecordOf(s));
    EXPECT_EQ(StoredData(cat_, n), oem);
    Recs memo = MemoRecords(cat_, n);
    ASSERT_EQ(memo.size(), 1u);
    const std::string storedNotes = rt::AnsiToOem(notes);
    EXPECT_EQ(memo[0].data, std::vector<uint8_t>(storedNotes.begin(), storedNotes.end()));

    Fill(cat_, Song{});
    Get(cat_, n);
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(cat_.buffer, RecordOf(s));
    EXPECT_EQ(MemoText(cat_), notes);
    Fill(cat_, s);
    Call(cat_, op::kGetKey, {K(cat_.key(kByArtist))});
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(Read(cat_), "F50");

    // Unchanged text compares equal with the converted-back stored copy: nothing is written.
    f::Stream(cat_.declaration);
    f::Put(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(cat_.physical().dirtyCount(), 0u);
    // A change is stored converted, and DELETE finds the entries built from the stored form.
    PutText(cat_.buffer, 40, 20, "Caf\xE9");
    f::Put(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(rt::OemToAnsi(TextAt(StoredData(cat_, n), 40, 20)), "Caf\xE9");
    f::Flush(cat_.declaration);
    f::Delete(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    for (int k = 0; k < kCatalogKeys; ++k) EXPECT_EQ(Entries(cat_, k).size(), 6u);
}

// ---- The format's reach ----------------------------------------------------------------

// A catalog whose page area already ends at the last page address the format's 32-bit offsets
// reach (its pages raised above a hole of the sparse file): an ADD needs room that is not there
// and is refused as on a full disk, with nothing written; the catalog stays as it was.
TEST_F(ChangeTest, AddPastTheFilesReachIsRefusedAsADiskFullAndWritesNothing) {
    addSongs();
    const std::string path = f::Name(cat_.declaration);
    f::Close(cat_.declaration);
    const std::string base = path + ".base";
    ASSERT_EQ(std::rename(path.c_str(), base.c_str()), 0);
    int64_t end = 0;
    {
        std::ifstream in(base, std::ios::binary);
        std::array<uint8_t, kHeaderSize> raw{};
        in.read(reinterpret_cast<char*>(raw.data()), kHeaderSize);
        FileHeader h;
        h.assign(raw);
        end = h.pageAreaEnd();
    }
    const auto units = static_cast<int32_t>((PageOffset(kMaxPageAddress) - end) / kUnit);
    ASSERT_TRUE(testing_support::WriteRaised(base, path, units));
    auto header = [&] {
        std::vector<uint8_t> bytes(kHeaderSize);
        std::ifstream in(path, std::ios::binary);
        in.read(reinterpret_cast<char*>(bytes.data()), kHeaderSize);
        return bytes;
    };
    const std::vector<uint8_t> before = header();

    f::Open(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    Song extra{"Nemo", "Past the End", "Overflow", "CD", "F99", 0, std::string(900, 'x')};
    Fill(cat_, extra);
    {
        FaultRecorder recorder;
        f::Add(cat_.declaration);
        EXPECT_EQ(rt::ErrorCode(), 112) << rt::ErrorText();
        EXPECT_TRUE(recorder.writes().empty());
    }
    EXPECT_EQ(header(), before);
    EXPECT_EQ(f::Records(cat_.declaration), uint32_t{kSongCount});
    f::Close(cat_.declaration);
    f::Open(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    EXPECT_EQ(f::Records(cat_.declaration), uint32_t{kSongCount});
    std::vector<std::string> read = ReadByKey(cat_, kByArtist);
    EXPECT_EQ(read.size(), size_t{kSongCount});
    EXPECT_EQ(std::count(read.begin(), read.end(), "F99"), 0);
}

// ---- Bulk --------------------------------------------------------------------------------

TEST_F(ChangeTest, BulkOfAddsStaysSound) {
    constexpr int kCount = 5000;
    const std::string path = f::Name(cat_.declaration);
    f::Stream(cat_.declaration);
    std::vector<uint32_t> numbers;
    numbers.reserve(kCount);
    for (int i = 0; i < kCount; ++i) {
        char fileNumber[16];
        std::snprintf(fileNumber, sizeof fileNumber, "%06d", i);
        Song s{"Artist " + std::to_string(i % 97),
               "Title " + std::to_string(i % 89),
               "Album " + std::to_string(i % 31),
               i % 2 ? "CD" : "LP",
               fileNumber,
               i,
               i % 10 == 0 ? std::string(260 + i % 50, 'm') : std::string()};
        numbers.push_back(Add(cat_, s));
        if (HasFailure()) return;
    }
    f::Flush(cat_.declaration);
    f::Close(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    ASSERT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));

    PhysicalFile* physical = nullptr;
    ASSERT_EQ(PhysicalFile::Open(path, f::kReadOnlyDenyNone, "", physical), 0);
    VerifyReport report = VerifyFile(*physical);
    physical->release();
    std::string problems;
    for (const std::string& p : report.problems) problems += p + "\n";
    EXPECT_TRUE(report.sound()) << problems;
    EXPECT_GT(report.height, 1);

    f::Open(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(f::Records(cat_.declaration), uint32_t{kCount});
    for (int k = 0; k < kCatalogKeys; ++k) EXPECT_EQ(f::Records(cat_.key(k)), uint32_t{kCount});
    Call(cat_, op::kSetFile);
    for (int i = 0; i < kCount; ++i) {
        Call(cat_, op::kNext);
        ASSERT_EQ(rt::ErrorCode(), 0) << i;
        ASSERT_EQ(f::Pointer(cat_.declaration), numbers[i]);
        ASSERT_EQ(static_cast<int>(GetU32LE(cat_.buffer.data() + 90)), i);
        ASSERT_EQ(MemoText(cat_).size(), i % 10 == 0 ? size_t(260 + i % 50) : 0u);
    }
    Call(cat_, op::kNext);
    EXPECT_EQ(rt::ErrorCode(), 33);
    for (int i : {0, 1, 2499, 4999}) {
        Get(cat_, numbers[i]);
        ASSERT_EQ(rt::ErrorCode(), 0);
        EXPECT_EQ(static_cast<int>(GetU32LE(cat_.buffer.data() + 90)), i);
    }
    // The media key reads every record, in file number order within each media.
    std::vector<std::string> byMedia = ReadByKey(cat_, kByMedia);
    ASSERT_EQ(byMedia.size(), size_t{kCount});
    EXPECT_TRUE(std::is_sorted(byMedia.begin(), byMedia.begin() + kCount / 2));
    EXPECT_TRUE(std::is_sorted(byMedia.begin() + kCount / 2, byMedia.end()));
}

// A catalog of three index levels and more, whose records mix key parts of very different
// lengths (data records, memo blocks, the four keys' entries), loses every song in random order,
// each DELETE in a transaction of its own as the update form does it. The file stays sound at
// every thousandth delete and ends as an empty catalog.
TEST_F(ChangeTest, DeletingEverySongInRandomOrderLeavesASoundEmptyCatalog) {
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kCount = 6000;  // the sanitizer build deletes fewer songs
#else
    constexpr int kCount = 20000;
#endif
    // No power is cut here, so the commits' flushes are left out: tens of thousands of them
    // would take minutes and show nothing more.
    InstallFaultHook([](const Transfer& t) {
        return t.kind == TransferKind::kFlush ? FaultVerdict::Drop() : FaultVerdict::Proceed();
    });
    struct Unhook {
        ~Unhook() { RemoveFaultHook(); }
    } unhook;
    std::mt19937 random(2026);
    auto word = [&](const char* stem) {
        static const char* const kSyllables[] = {"ka", "lo", "mir", "van", "te", "zu", "ost", "re"};
        std::string w = stem;
        for (unsigned n = 1 + random() % 4; n > 0; --n) w += kSyllables[random() % 8];
        return w;
    };
    f::Stream(cat_.declaration);
    std::vector<uint32_t> numbers;
    for (int i = 0; i < kCount; ++i) {
        char fileNumber[16];
        std::snprintf(fileNumber, sizeof fileNumber, "%06d", i);
        const size_t notes = random() % 3 == 0 ? random() % (kNotesSize + 1) : 0;
        Song s{word("A"),
               word("T"),
               word("L"),
               random() % 2 ? "CD" : "LP",
               fileNumber,
               i,
               std::string(notes, static_cast<char>('a' + i % 26))};
        numbers.push_back(Add(cat_, s));
        if (HasFailure()) return;
    }
    f::Flush(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    ASSERT_EQ(f::Records(cat_.declaration), uint32_t{kCount});
    auto verify = [&](int deleted) {
        VerifyReport report = VerifyFile(cat_.physical());
        std::string problems;
        for (const std::string& p : report.problems) problems += p + "\n";
        EXPECT_TRUE(report.sound()) << "after " << deleted << " deletes\n" << problems;
        return report;
    };
    EXPECT_GE(verify(0).height, 3);

    std::shuffle(numbers.begin(), numbers.end(), random);
    int deleted = 0;
    for (uint32_t number : numbers) {
        Call(cat_, op::kWatch);
        Get(cat_, number);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText() << " reading " << number;
        f::Logout(2, {&cat_.declaration});
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        f::Delete(cat_.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText() << " deleting " << number;
        f::Commit();
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        if (++deleted % 1000 == 0 && !verify(deleted).sound()) return;
    }

    EXPECT_EQ(f::Records(cat_.declaration), 0u);
    for (int k = 0; k < kCatalogKeys; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(f::Records(cat_.key(k)), 0u);
        EXPECT_TRUE(Entries(cat_, k).empty());
    }
    EXPECT_TRUE(DataRecords(cat_).empty());
    EXPECT_TRUE(Walk(cat_.physical(), Prefix(cat_, kTypeMemo)).empty());
    Call(cat_, op::kSetFile);
    Call(cat_, op::kNext);
    EXPECT_EQ(rt::ErrorCode(), 33);
    f::Close(cat_.declaration);
    f::Open(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    verify(deleted);
    EXPECT_EQ(f::Records(cat_.declaration), 0u);
}

}  // namespace
}  // namespace tps
