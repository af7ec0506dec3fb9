// Tests of key upkeep: entries of ADD, PUT and DELETE style changes over the catalog's keys and
// small keys of their own, the duplicate check and its undo, optional keys, entry counts, build
// marks of static indexes and late records, dynamic indexes and reader mode.
#include "tps/table/maintain_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fatal_trap.h"
#include "tests/support/tree_fixture.h"
#include "tps/base/errors.h"
#include "tps/record/key_value.h"
#include "tps/table/statistics.h"
#include "tps/tree/record_tree.h"

namespace {

using namespace tps;
using testing_support::Bytes;

const TableNumber kTable = NumberFromValue(1);

FieldDescriptor Field(std::uint8_t type, std::uint32_t offset, std::uint32_t size) {
    FieldDescriptor f;
    f.type = type;
    f.offset = offset;
    f.totalSize = size;
    return f;
}

// The catalog record: Artist, Title, Album, Media (STRING 20), FileNumber (STRING 10),
// ReleaseDate (LONG), 94 bytes.
struct Song {
    std::string artist, title, album, media, fileNumber;
    std::int32_t date = 0;
};

void PutText(Bytes& r, std::size_t offset, std::size_t width, const std::string& s) {
    std::memset(r.data() + offset, ' ', width);
    std::memcpy(r.data() + offset, s.data(), std::min(s.size(), width));
}

Bytes Record(const Song& s) {
    Bytes r(94, 0);
    PutText(r, 0, 20, s.artist);
    PutText(r, 20, 20, s.title);
    PutText(r, 40, 20, s.album);
    PutText(r, 60, 20, s.media);
    PutText(r, 80, 10, s.fileNumber);
    for (int i = 0; i < 4; ++i) r[90 + i] = static_cast<std::uint8_t>(s.date >> (8 * i));
    return r;
}

// Texts padded to their widths and joined: the expected value of a key of STRING components
// (upper-cased by the caller for case-insensitive keys).
std::string Padded(std::initializer_list<std::pair<std::string, std::size_t>> parts) {
    std::string v;
    for (const auto& [text, width] : parts) v += text + std::string(width - text.size(), ' ');
    return v;
}

// One index entry as read from the tree.
struct Entry {
    std::string value;
    std::uint32_t record = 0;
    friend bool operator==(const Entry&, const Entry&) = default;
};
std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "{\"" << e.value << "\", " << e.record << "}";
}

class MaintainKeysTest : public testing_support::TreeFile {
  protected:
    void SetUp() override {
        TreeFile::SetUp();
        open();
        fields_ = {Field(field_type::kString, 0, 20),  Field(field_type::kString, 20, 20),
                   Field(field_type::kString, 40, 20), Field(field_type::kString, 60, 20),
                   Field(field_type::kString, 80, 10), Field(field_type::kLong, 90, 4)};
    }
    void TearDown() override {
        table_.reset();
        TreeFile::TearDown();
    }

    // The catalog's four keys: SongsByArtist (Artist, Title), SongsByTitle (Title, Artist),
    // SongsByAlbum (Album, Artist, Title), SongsByMedia (Media, FileNumber, Title), flags 0x05.
    void useCatalogKeys() {
        useKeys({{key_flag::kDuplicates | key_flag::kNoCase, {0, 1}},
                 {key_flag::kDuplicates | key_flag::kNoCase, {1, 0}},
                 {key_flag::kDuplicates | key_flag::kNoCase, {2, 0, 1}},
                 {key_flag::kDuplicates | key_flag::kNoCase, {3, 4, 1}}});
    }
    struct KeySpec {
        std::uint8_t flags;
        std::vector<int> fields;
    };
    // Keys numbered from 0 in the given order, their statistics records made.
    void useKeys(std::vector<KeySpec> items, bool oem = false) {
        table_.reset();
        keys_.clear();
        for (const KeySpec& s : items) {
            KeyDescriptor k;
            k.number = static_cast<std::uint8_t>(keys_.size());
            k.flags = s.flags;
            for (int f : s.fields) k.components.push_back({&fields_[f], false});
            keys_.push_back(std::move(k));
        }
        CreateStatisticsRecords(*file_, kTable, keys_.size());
        table_ = std::make_unique<TableKeys>(*file_, kTable, keys_, oem);
    }

    int add(std::uint32_t r, const Song& s, bool late = false) {
        const Bytes image = Record(s);
        return MaintainKeys(*table_, image, std::nullopt, NumberFromValue(r), late, keys_.size());
    }
    int put(std::uint32_t r, const Song& from, const Song& to) {
        const Bytes oldImage = Record(from), newImage = Record(to);
        return MaintainKeys(*table_, newImage, oldImage, NumberFromValue(r), false, keys_.size());
    }
    int remove(std::uint32_t r, const Song& s) {
        const Bytes image = Record(s);
        return MaintainKeys(*table_, std::nullopt, image, NumberFromValue(r), false, keys_.size());
    }

    // The entries of key `k` in tree order, walked with next over the key's prefix.
    std::vector<Entry> entries(std::uint8_t k) {
        const KeyDescriptor& key = keys_[k];
        const std::size_t valueLength = KeyValueLength(key);
        Bytes prefix(kTable.begin(), kTable.end());
        prefix.push_back(k);
        std::vector<Entry> found;
        Bytes at = prefix;
        for (;;) {
            TreePosition p = tree::next(*file_, at);
            if (!p) break;
            const StoredRecord& r = p.record();
            if (r.KeyLength() < prefix.size() ||
                !std::equal(prefix.begin(), prefix.end(), r.Key().begin()))
                break;
            at.assign(r.Key().begin(), r.Key().end());
            EXPECT_EQ(r.KeyLength(), 5 + valueLength + (key.AllowsDuplicates() ? 4 : 0));
            EXPECT_EQ(r.TotalLength(), 5 + valueLength + 4);
            Entry e;
            e.value.assign(r.Data() + 5, r.Data() + 5 + valueLength);
            e.record = NumberValue(GetNumber(r.Data() + r.TotalLength() - 4));
            found.push_back(e);
        }
        return found;
    }
    // Entries and count of every key, for checks that nothing changed.
    std::vector<std::pair<std::vector<Entry>, std::uint32_t>> snapshot() {
        std::vector<std::pair<std::vector<Entry>, std::uint32_t>> all;
        for (std::size_t k = 0; k < keys_.size(); ++k)
            all.emplace_back(entries(static_cast<std::uint8_t>(k)),
                             Count(*table_, static_cast<std::uint8_t>(k)));
        return all;
    }
    std::uint32_t count(std::uint8_t k) { return Count(*table_, k); }
    std::uint32_t mark(std::uint8_t k) { return BuildMark(*table_, k); }

    std::vector<FieldDescriptor> fields_;
    std::vector<KeyDescriptor> keys_;
    std::unique_ptr<TableKeys> table_;
};

constexpr std::uint8_t kDups = key_flag::kDuplicates;
constexpr std::uint8_t kNoCase = key_flag::kNoCase;
constexpr std::uint8_t kOptional = key_flag::kOptional;
constexpr std::uint8_t kIndex = key_flag::kIndex;
constexpr std::uint8_t kDynamic = key_flag::kIndex | key_flag::kDynamic;

const Song kWenderlo{"adda", "Wenderlo", "Wenderlo", "LP", "12"};
const Song kRoads{"Kelvarin", "Audelorn", "Audelorn", "CD", "0012"};

TEST_F(MaintainKeysTest, AddPutsOneEntryIntoEveryCatalogKey) {
    useCatalogKeys();
    ASSERT_EQ(add(5, kWenderlo), kNoError);
    // The entry of SongsByArtist, byte for byte: all key part, record number at its end.
    Bytes expected = {0, 0, 0, 1, 0, 0x41, 0x44, 0x44, 0x41};
    expected.insert(expected.end(), 16, 0x20);
    for (char c : std::string("WENDERLO")) expected.push_back(static_cast<std::uint8_t>(c));
    expected.insert(expected.end(), 12, 0x20);
    expected.insert(expected.end(), {0, 0, 0, 5});
    TreePosition at = tree::find(*file_, expected);
    ASSERT_TRUE(at);
    EXPECT_EQ(at.record().TotalLength(), 49);
    EXPECT_EQ(at.record().KeyLength(), 49);

    EXPECT_EQ(entries(0), (std::vector<Entry>{{Padded({{"ADDA", 20}, {"WENDERLO", 20}}), 5}}));
    EXPECT_EQ(entries(1), (std::vector<Entry>{{Padded({{"WENDERLO", 20}, {"ADDA", 20}}), 5}}));
    EXPECT_EQ(
        entries(2),
        (std::vector<Entry>{{Padded({{"WENDERLO", 20}, {"ADDA", 20}, {"WENDERLO", 20}}), 5}}));
    EXPECT_EQ(entries(3),
              (std::vector<Entry>{{Padded({{"LP", 20}, {"12", 10}, {"WENDERLO", 20}}), 5}}));
    for (std::uint8_t k = 0; k < 4; ++k) EXPECT_EQ(count(k), 1u) << int(k);
    EXPECT_EQ(count(kStatisticsOfData), 0u);  // the record count is the caller's
    commit();
    EXPECT_EQ(testing_support::VerifyProblems(*file_), "");
}

TEST_F(MaintainKeysTest, KeyWithDuplicatesHoldsEqualValuesInRecordNumberOrder) {
    useCatalogKeys();
    // Same artist and title in other case; added out of number order.
    ASSERT_EQ(add(9, {"ADDA", "WENDERLO", "Gilt", "CD", "1"}), kNoError);
    ASSERT_EQ(add(5, kWenderlo), kNoError);
    ASSERT_EQ(add(7, {"Adda", "Wenderlo", "Arnevel", "CD", "2"}), kNoError);
    const std::string value = Padded({{"ADDA", 20}, {"WENDERLO", 20}});
    EXPECT_EQ(entries(0), (std::vector<Entry>{{value, 5}, {value, 7}, {value, 9}}));
    EXPECT_EQ(count(0), 3u);
    // SongsByAlbum sorts by album first.
    const std::vector<Entry> byAlbum = entries(2);
    ASSERT_EQ(byAlbum.size(), 3u);
    EXPECT_EQ(byAlbum[0].record, 7u);
    EXPECT_EQ(byAlbum[1].record, 9u);
    EXPECT_EQ(byAlbum[2].record, 5u);
}

TEST_F(MaintainKeysTest, FileNumbersSortAsText) {
    useCatalogKeys();
    ASSERT_EQ(add(1, {"A", "x", "", "CD", "9"}), kNoError);
    ASSERT_EQ(add(2, {"B", "y", "", "CD", "10"}), kNoError);
    const std::vector<Entry> byMedia = entries(3);
    ASSERT_EQ(byMedia.size(), 2u);
    EXPECT_EQ(byMedia[0].record, 2u);
    EXPECT_EQ(byMedia[1].record, 1u);
}

TEST_F(MaintainKeysTest, KeyWithoutDuplicatesRefusesTheSecondAndUndoesEarlierKeys) {
    // Key 0 and 1 with duplicates, key 2 unique on Title, key 3 after it.
    useKeys({{kDups, {0}}, {kDups | kNoCase, {2, 1}}, {0, {1}}, {kDups, {3}}});
    ASSERT_EQ(add(1, kWenderlo), kNoError);
    const auto before = snapshot();
    ASSERT_EQ(before[2].first.size(), 1u);
    // The data part of a unique key's entry is the record number.
    EXPECT_EQ(before[2].first[0], (Entry{Padded({{"Wenderlo", 20}}), 1}));

    EXPECT_EQ(add(2, {"Other", "Wenderlo", "Else", "CD", ""}), kCreatesDuplicateKey);
    EXPECT_EQ(snapshot(), before);
    // A title in other case is another value in a key that keeps case.
    EXPECT_EQ(add(3, {"Other", "WENDERLO", "Else", "CD", ""}), kNoError);
    EXPECT_EQ(count(2), 2u);
    commit();
    EXPECT_EQ(testing_support::VerifyProblems(*file_), "");
}

TEST_F(MaintainKeysTest, RefusedPutPutsTheChangedKeysBack) {
    useKeys({{kDups, {0}}, {kDups, {2}}, {0, {1}}, {kDups, {3}}});
    ASSERT_EQ(add(1, kWenderlo), kNoError);
    ASSERT_EQ(add(2, kRoads), kNoError);
    const auto before = snapshot();
    // Artist and album change (keys 0 and 1), then the title collides with record 1 in key 2.
    Song changed = kRoads;
    changed.artist = "Nud";
    changed.album = "Nud 75";
    changed.title = kWenderlo.title;
    changed.media = "Tape";
    EXPECT_EQ(put(2, kRoads, changed), kCreatesDuplicateKey);
    EXPECT_EQ(snapshot(), before);
    // Without the collision the same change goes through, key by key.
    changed.title = "Harrowgelt";
    ASSERT_EQ(put(2, kRoads, changed), kNoError);
    EXPECT_EQ(entries(0),
              (std::vector<Entry>{{Padded({{"Nud", 20}}), 2}, {Padded({{"adda", 20}}), 1}}));
    EXPECT_EQ(entries(2), (std::vector<Entry>{{Padded({{"Harrowgelt", 20}}), 2},
                                              {Padded({{"Wenderlo", 20}}), 1}}));
    EXPECT_EQ(entries(3),
              (std::vector<Entry>{{Padded({{"LP", 20}}), 1}, {Padded({{"Tape", 20}}), 2}}));
    for (std::uint8_t k = 0; k < 4; ++k) EXPECT_EQ(count(k), 2u) << int(k);
}

TEST_F(MaintainKeysTest, PutKeepingAUniqueValueIsNoDuplicate) {
    useKeys({{0, {1}}, {kDups, {0}}});
    ASSERT_EQ(add(1, kWenderlo), kNoError);
    Song changed = kWenderlo;
    changed.artist = "ADDA";
    ASSERT_EQ(put(1, kWenderlo, changed), kNoError);
    EXPECT_EQ(entries(0), (std::vector<Entry>{{Padded({{"Wenderlo", 20}}), 1}}));
    EXPECT_EQ(entries(1), (std::vector<Entry>{{Padded({{"ADDA", 20}}), 1}}));
    EXPECT_EQ(count(0), 1u);
    EXPECT_EQ(count(1), 1u);
}

TEST_F(MaintainKeysTest, OptionalKeyStoresNoEntryForAnAllEmptyRecord) {
    // Album and FileNumber, optional; with and without duplicates.
    useKeys({{kDups | kOptional, {2, 4}}, {kOptional, {2, 4}}});
    const Song empty{"adda", "Wenderlo", "", "LP", ""};
    ASSERT_EQ(add(1, empty), kNoError);
    EXPECT_TRUE(entries(0).empty());
    EXPECT_TRUE(entries(1).empty());
    EXPECT_EQ(count(0), 0u);
    // Two empty records do not collide in the unique key.
    ASSERT_EQ(add(2, empty), kNoError);

    Song filled = empty;
    filled.fileNumber = "7";
    ASSERT_EQ(put(1, empty, filled), kNoError);
    const std::string value = Padded({{"", 20}, {"7", 10}});
    EXPECT_EQ(entries(0), (std::vector<Entry>{{value, 1}}));
    EXPECT_EQ(entries(1), (std::vector<Entry>{{value, 1}}));
    EXPECT_EQ(count(0), 1u);
    EXPECT_EQ(count(1), 1u);

    ASSERT_EQ(put(1, filled, empty), kNoError);
    EXPECT_TRUE(entries(0).empty());
    EXPECT_TRUE(entries(1).empty());
    EXPECT_EQ(count(0), 0u);
    EXPECT_EQ(count(1), 0u);
    // A late record without entries still marks the key for building from it on.
    ASSERT_EQ(add(3, empty, true), kNoError);
    EXPECT_EQ(mark(0), 3u);
    EXPECT_EQ(mark(1), 3u);
}

TEST_F(MaintainKeysTest, PutWithoutKeyChangesLeavesEntriesCountsAndPagesAlone) {
    useCatalogKeys();
    ASSERT_EQ(add(1, kWenderlo), kNoError);
    ASSERT_EQ(add(2, kRoads), kNoError);
    commit();
    ASSERT_EQ(file_->dirtyCount(), 0u);
    const auto before = snapshot();
    Song changed = kRoads;
    changed.date = 72687;         // not in any key
    changed.artist = "KELVARIN";  // same key value: the keys ignore case
    ASSERT_EQ(put(2, kRoads, changed), kNoError);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(file_->dirtyCount(), 0u);
}

TEST_F(MaintainKeysTest, PutReplacesExactlyTheChangedEntries) {
    useCatalogKeys();
    ASSERT_EQ(add(1, kWenderlo), kNoError);
    ASSERT_EQ(add(2, kRoads), kNoError);
    ASSERT_EQ(add(3, {"Cov", "Vespal C", "Ela Vemyaru", "LP", "3"}), kNoError);
    const auto before = snapshot();

    // Media is only in SongsByMedia.
    Song changed = kRoads;
    changed.media = "Other";
    ASSERT_EQ(put(2, kRoads, changed), kNoError);
    auto after = snapshot();
    for (int k = 0; k < 3; ++k) EXPECT_EQ(after[k], before[k]) << k;
    EXPECT_EQ(after[3].second, 3u);
    std::vector<Entry> expected = before[3].first;
    for (Entry& e : expected)
        if (e.record == 2) e.value = Padded({{"OTHER", 20}, {"0012", 10}, {"AUDELORN", 20}});
    std::sort(expected.begin(), expected.end(),
              [](const Entry& a, const Entry& b) { return a.value < b.value; });
    EXPECT_EQ(after[3].first, expected);

    // Album is only in SongsByAlbum; the other records' entries stay.
    Song again = changed;
    again.album = "Trail Eastmark Ferry";
    ASSERT_EQ(put(2, changed, again), kNoError);
    const auto last = snapshot();
    EXPECT_EQ(last[0], before[0]);
    EXPECT_EQ(last[1], before[1]);
    EXPECT_EQ(last[3], after[3]);
    ASSERT_EQ(last[2].first.size(), 3u);
    EXPECT_EQ(
        last[2].first[1],
        (Entry{Padded({{"TRAIL EASTMARK FERRY", 20}, {"KELVARIN", 20}, {"AUDELORN", 20}}), 2}));
    EXPECT_EQ(last[2].second, 3u);
}

TEST_F(MaintainKeysTest, DeleteRemovesOnlyTheRecordsOwnEntries) {
    useKeys({{kDups | kNoCase, {0, 1}}, {0, {1}}});
    ASSERT_EQ(add(1, kWenderlo), kNoError);
    ASSERT_EQ(add(2, kRoads), kNoError);
    // Record 3 never got its entries in: its old values name record 1's unique entry, which
    // stays, and nothing is subtracted.
    ASSERT_EQ(remove(3, kWenderlo), kNoError);
    EXPECT_EQ(entries(1).size(), 2u);
    EXPECT_EQ(count(0), 2u);
    EXPECT_EQ(count(1), 2u);

    ASSERT_EQ(remove(1, kWenderlo), kNoError);
    EXPECT_EQ(entries(0), (std::vector<Entry>{{Padded({{"KELVARIN", 20}, {"AUDELORN", 20}}), 2}}));
    EXPECT_EQ(entries(1), (std::vector<Entry>{{Padded({{"Audelorn", 20}}), 2}}));
    EXPECT_EQ(count(0), 1u);
    EXPECT_EQ(count(1), 1u);
    ASSERT_EQ(remove(2, kRoads), kNoError);
    EXPECT_TRUE(entries(0).empty());
    EXPECT_TRUE(entries(1).empty());
    EXPECT_EQ(count(0), 0u);
    EXPECT_EQ(count(1), 0u);
}

TEST_F(MaintainKeysTest, StaticIndexOnlyLowersItsBuildMark) {
    useKeys({{kDups, {0}}, {kIndex | kDups, {1}}, {kIndex, {1}}});
    ASSERT_EQ(add(5, kWenderlo), kNoError);
    EXPECT_EQ(entries(0).size(), 1u);
    for (std::uint8_t k : {1, 2}) {
        EXPECT_TRUE(entries(k).empty());
        EXPECT_EQ(count(k), 0u);
        EXPECT_EQ(mark(k), 5u);
    }
    EXPECT_EQ(mark(0), 0u);
    // From the mark on, records are skipped; below it they lower it.
    ASSERT_EQ(add(8, kRoads), kNoError);
    EXPECT_EQ(mark(1), 5u);
    ASSERT_EQ(put(3, kWenderlo, kWenderlo), kNoError);  // no key value changes
    EXPECT_EQ(mark(1), 5u);
    ASSERT_EQ(put(3, kWenderlo, kRoads), kNoError);
    EXPECT_EQ(mark(1), 3u);
    EXPECT_EQ(mark(2), 3u);
    // A unique static index never reports a duplicate: it holds no entries to compare with.
    ASSERT_EQ(add(2, kRoads), kNoError);
    EXPECT_EQ(mark(2), 2u);
    EXPECT_EQ(mark(0), 0u);
    EXPECT_EQ(count(0), 4u);  // records 5, 8, 3 and 2
}

TEST_F(MaintainKeysTest, LateRecordsLowerTheMarksOfAllButDynamicIndexes) {
    useKeys({{kDups, {0}}, {0, {1}}, {kIndex, {2}}, {kDynamic, {}}});
    ASSERT_EQ(add(4, kWenderlo, true), kNoError);
    ASSERT_EQ(add(6, kRoads, true), kNoError);
    for (std::uint8_t k : {0, 1, 2}) {
        EXPECT_TRUE(entries(k).empty()) << int(k);
        EXPECT_EQ(count(k), 0u) << int(k);
        EXPECT_EQ(mark(k), 4u) << int(k);
    }
    EXPECT_EQ(mark(3), 0u);
    // Equal values in the unique key are no error for late records.
    ASSERT_EQ(add(7, kRoads, true), kNoError);
    EXPECT_EQ(mark(1), 4u);
}

TEST_F(MaintainKeysTest, DynamicIndexIsLeftAlone) {
    useKeys({{kDynamic, {0}}, {kDups, {0}}});
    ASSERT_EQ(add(1, kWenderlo), kNoError);
    ASSERT_EQ(put(1, kWenderlo, kRoads), kNoError);
    EXPECT_TRUE(entries(0).empty());
    EXPECT_EQ(count(0), 0u);
    EXPECT_EQ(mark(0), 0u);
    EXPECT_EQ(entries(1).size(), 1u);
}

TEST_F(MaintainKeysTest, OnlyTheFirstKeyCountKeysAreMaintained) {
    useCatalogKeys();
    const Bytes image = Record(kWenderlo);
    ASSERT_EQ(MaintainKeys(*table_, image, std::nullopt, NumberFromValue(1), false, 2), kNoError);
    EXPECT_EQ(count(0), 1u);
    EXPECT_EQ(count(1), 1u);
    EXPECT_TRUE(entries(2).empty());
    EXPECT_TRUE(entries(3).empty());
    // A count beyond the table's keys stops at its last key.
    ASSERT_EQ(MaintainKeys(*table_, image, std::nullopt, NumberFromValue(2), false, 99), kNoError);
    EXPECT_EQ(count(3), 1u);
}

TEST_F(MaintainKeysTest, OemFilesBuildValuesFromTheOemForm) {
    const Song accented{"\xC9t\xE9", "x", "", "", ""};  // Été in the ANSI code page
    useKeys({{kDups, {0}}}, true);
    ASSERT_EQ(add(1, accented), kNoError);
    ASSERT_EQ(entries(0).size(), 1u);
    EXPECT_EQ(entries(0)[0].value, Padded({{"\x90t\x82", 20}}));
    useKeys({{kDups, {0}}}, false);
    ASSERT_EQ(remove(1, accented), kNoError);  // the ANSI form names no stored entry
    EXPECT_EQ(entries(0).size(), 1u);
}

TEST_F(MaintainKeysTest, ManyRecordsSplitPagesAndAllGoAgain) {
    useCatalogKeys();
    std::vector<Song> songs;
    for (int n = 0; n < 400; ++n)
        songs.push_back({"Artist " + std::to_string(n % 37), "Title " + std::to_string(n),
                         "Album " + std::to_string(n % 11), n % 2 ? "CD" : "LP",
                         std::to_string(n % 13)});
    for (int n = 0; n < 400; ++n)
        ASSERT_EQ(add(static_cast<std::uint32_t>(n + 1), songs[n]), kNoError);
    for (std::uint8_t k = 0; k < 4; ++k) {
        EXPECT_EQ(count(k), 400u);
        const std::vector<Entry> e = entries(k);
        ASSERT_EQ(e.size(), 400u);
        for (std::size_t i = 1; i < e.size(); ++i)
            EXPECT_TRUE(e[i - 1].value < e[i].value ||
                        (e[i - 1].value == e[i].value && e[i - 1].record < e[i].record));
    }
    commit();
    EXPECT_EQ(testing_support::VerifyProblems(*file_), "");
    table_.reset();
    reopen();
    table_ = std::make_unique<TableKeys>(*file_, kTable, keys_, false);
    for (int n = 0; n < 400; n += 2)
        ASSERT_EQ(remove(static_cast<std::uint32_t>(n + 1), songs[n]), kNoError);
    for (std::uint8_t k = 0; k < 4; ++k) {
        EXPECT_EQ(count(k), 200u);
        for (const Entry& e : entries(k)) EXPECT_EQ(e.record % 2, 0u);
    }
    commit();
    EXPECT_EQ(testing_support::VerifyProblems(*file_), "");
}

TEST_F(MaintainKeysTest, ChangesInReaderModeAreInternalErrors) {
    useKeys({{kIndex, {0}}});
    commit();
    table_.reset();
    reopen(0x40);
    table_ = std::make_unique<TableKeys>(*file_, kTable, keys_, false);
    ASSERT_TRUE(file_->readerMode());
    // Nothing to change: no error.
    ASSERT_EQ(put(1, kWenderlo, kWenderlo), kNoError);
    EXPECT_INTERNAL_ERROR(add(1, kWenderlo), 327);
    EXPECT_EQ(mark(0), 0u);
}

}  // namespace
