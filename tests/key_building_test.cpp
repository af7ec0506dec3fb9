// Key building through the engine entry: BUILD of the file and of one key with build marks and
// the duplicate rule, dynamic indexes with component texts and filters, batches and the
// progress that a build records on the way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "runtime/error_state.h"
#include "runtime/value_stack.h"
#include "tests/helpers/temp_dir.h"
#include "tests/support/test_table.h"
#include "tps/entry/driver_entry.h"
#include "tps/entry/file_statements.h"
#include "tps/entry/operation_table.h"
#include "tps/entry/transaction_statements.h"
#include "tps/os/fault_file_system.h"
#include "tps/page/physical_file.h"
#include "tps/table/dynamic_index.h"
#include "tps/table/key_building.h"
#include "tps/table/open_file.h"
#include "tps/table/statistics.h"
#include "tps/tree/record_tree.h"

namespace tps {
namespace {

namespace f = tps::files;
using testing_support::ReadRaw;

// The offsets in Fill and TextAt follow from this sum: three texts of 20 bytes, a number of 10 and
// a date of 4 give 3 * 20 + 10 + 4 = 74. The memo has its own size and takes no room in the
// record.
constexpr uint32_t kRecordLength = 74;
constexpr uint32_t kNotesSize = 100;
constexpr uint32_t kDenyWrite = 0x22;  // read/write, deny write: what BUILD needs

// kByArtist (Artist, Title; duplicates, case ignored), kByNumber (FileNumber; no duplicates,
// optional), kByAlbum (a static index on Album, Artist), kByTitle and kUnique (dynamic indexes,
// with and without duplicates).
enum Key { kByArtist, kByNumber, kByAlbum, kByTitle, kUnique, kKeyCount };

// A song table like the catalog's: Artist, Title, Album STRING 20, FileNumber STRING 10,
// ReleaseDate LONG, a Notes memo; OEM and CREATE attributes.
struct Songs : testing_support::TestTable {
    explicit Songs(std::string fileName) : TestTable(std::move(fileName), Shape()) {}

    // The keys stand in the order of enum Key, because the tests pick a key with t.key(k) and Mark
    // takes the same value as key number. Components are field numbers counted from 1, so {3, 1}
    // is Album, then Artist. The two dynamic indexes have empty lists and get their components
    // from BuildIndex.
    static testing_support::TableShape Shape() {
        const uint32_t index = key_attribute::kIndex;
        const uint32_t duplicates = key_attribute::kDuplicates;
        const uint32_t noCase = key_attribute::kNoCase;
        return {testing_support::SongFields(),
                kRecordLength,
                {{duplicates | noCase, {1, 2}},
                 {key_attribute::kOptional | noCase, {4}},
                 {index | duplicates | noCase, {3, 1}},
                 {index | duplicates, {}},
                 {index, {}}},
                "CBX:NOTES",
                kNotesSize};
    }
};

struct Song {
    std::string artist, title, album, number;
    int32_t releaseDate = 0;
};

// Fixed-width text has no terminator: the field is blanked first so that no letters of a longer
// earlier value remain, and a text wider than the field is cut. "Hask" in 20 bytes becomes 4
// letters and 16 blanks.
void PutText(std::vector<uint8_t>& r, size_t offset, size_t width, const std::string& s) {
    std::fill_n(r.begin() + offset, width, ' ');
    std::copy_n(s.begin(), std::min(s.size(), width), r.begin() + offset);
}

// Drops the blanks that PutText padded with. For an all-blank field find_last_not_of gives npos,
// and npos + 1 wraps to 0, so the result is the empty string.
std::string TextAt(const std::vector<uint8_t>& r, size_t offset, size_t width) {
    std::string s(r.begin() + offset, r.begin() + offset + width);
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

// Sets all 74 bytes of the record, so nothing of the record read before survives in the buffer.
// Fields left out of the Song become blanks, or 0 for the date. The memo is not touched.
void Fill(Songs& t, const Song& s) {
    PutText(t.buffer, 0, 20, s.artist);
    PutText(t.buffer, 20, 20, s.title);
    PutText(t.buffer, 40, 20, s.album);
    PutText(t.buffer, 60, 10, s.number);
    PutU32LE(t.buffer.data() + 70, static_cast<uint32_t>(s.releaseDate));
}

DriverArgument K(KeyDeclaration& key) {
    return reinterpret_cast<DriverArgument>(&key);
}

// The argument array belongs to the caller's braces and lives until the end of that full
// expression, which covers the DriverEntry call. A call without arguments passes a null pointer.
// The result matters for DUPLICATE; the other tests look at Error().
uint32_t Call(Songs& t, uint32_t code, std::initializer_list<DriverArgument> args = {}) {
    return DriverEntry(code, t.declaration, args.size() ? args.begin() : nullptr);
}

int Error() {
    return rt::ErrorCode();
}

// Adds (or appends) a song; answers its record number.
uint32_t Add(Songs& t, const Song& s, bool append = false) {
    Fill(t, s);
    // ADD makes the entries of the ordinary keys at once. APPEND stores just the record and leaves
    // the build mark at the first record not indexed, which is what gives the BUILD tests
    // something to do.
    append ? f::Append(t.declaration) : f::Add(t.declaration);
    EXPECT_EQ(Error(), 0) << rt::ErrorText();
    return NumberValue(t.file().currentRecord);
}

int BuildFile(Songs& t) {
    Call(t, op::kBuildFile);
    return Error();
}
int BuildKey(Songs& t, int k) {
    Call(t, op::kBuildKey, {K(t.key(k))});
    return Error();
}
// The component text travels on the runtime's value stack and not in the argument list, so it has
// to be pushed before the call. The argument list holds the key alone.
int BuildIndex(Songs& t, int k, const std::string& components) {
    rt::PushText(components);
    Call(t, op::kBuildIndex, {K(t.key(k))});
    return Error();
}
// Both texts are pushed, components first and filter second, and the order must stay so. An empty
// filter still goes through this operation and keeps every record.
int BuildIndex(Songs& t, int k, const std::string& components, const std::string& filter) {
    rt::PushText(components);
    rt::PushText(filter);
    Call(t, op::kBuildIndexFilter, {K(t.key(k))});
    return Error();
}

// The record number from which a key still has to be built; 0 means the key is complete. The table
// must be open, since the mark is read through its open file.
uint32_t Mark(Songs& t, int k) {
    return BuildMark(*t.file().keys, static_cast<uint8_t>(k));
}

// The file numbers that SET (key) and NEXT read until 33.
std::vector<std::string> ReadByKey(Songs& t, int k) {
    // SET by key without a value starts at the front of the key, so the NEXT calls below run
    // through all its entries in key order.
    Call(t, op::kSetKey, {K(t.key(k))});
    EXPECT_EQ(Error(), 0);
    std::vector<std::string> read;
    for (;;) {
        Call(t, op::kNext);
        if (Error() != 0) {
            EXPECT_EQ(Error(), 33) << rt::ErrorText();
            break;
        }
        read.push_back(TextAt(t.buffer, 60, 10));
    }
    return read;
}

// The record numbers of a key's entries in the table's own file, in key order.
std::vector<uint32_t> EntryNumbers(Songs& t, int k) {
    // Walks the stored tree itself and not the key through NEXT, so it also shows entries that
    // lead to no readable record, and shows nothing for a dynamic index, whose entries lie in
    // another file.
    PhysicalFile& p = *t.file().physical;
    std::vector<uint8_t> prefix(t.file().table.begin(), t.file().table.end());
    prefix.push_back(static_cast<uint8_t>(k));
    std::vector<uint32_t> numbers;
    std::vector<uint8_t> at = prefix;
    for (;;) {
        // Looks for the first entry after `at`. The bare prefix (table number, then key number)
        // sorts before the longer keys that begin with it, so the first round finds the key's
        // first entry.
        TreePosition pos = tree::next(p, at);
        if (!pos) break;
        std::span<const uint8_t> key = pos.record().Key();
        // The walk has left this key once the prefix differs. The length is tested first because
        // std::equal would otherwise read past the end of a shorter key.
        if (key.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), key.begin()))
            break;
        numbers.push_back(NumberValue(*IndexRecordNumber(pos.record())));
        // The next search starts from a copy of this entry's full key; keeping the old `at` would
        // find the same entry for ever.
        at.assign(key.begin(), key.end());
    }
    return numbers;
}

// Each sort order of these songs differs from the order of adding. By artist without case they
// read F1, F4, F3, F2; by title F3, F2, F4, F1; by album F2, F3, F4, F1. The expected lists in the
// tests come from these.
const Song kSongs[] = {
    {"ADDA", "Wenderlo", "Wenderlo", "F1", 63000},
    {"Quorv", "Borrowed Lanterns", "A Night in the Weald", "F2", 64000},
    {"Cyln", "Belvane", "Belvane", "F3", 72000},
    {"Brolund", "Hask", "Hask!", "F4", 60000},
};

// Gives each test a new, empty SONGS table in a temporary directory of its own. The directory is
// made the current one because the table is named without a path.
class KeyBuildTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::getcwd(saved_, sizeof saved_), saved_);
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
        f::Create(t_.declaration);
        ASSERT_EQ(Error(), 0) << rt::ErrorText();
    }
    // Some tests have closed the table already, so the outcome of this CLOSE is not checked. The
    // old directory is restored before the temporary one is removed by dir_'s destructor.
    void TearDown() override {
        f::Close(t_.declaration);
        ASSERT_EQ(::chdir(saved_), 0);
    }
    void open(uint32_t mode = kDenyWrite) {
        f::Open(t_.declaration, mode);
        ASSERT_EQ(Error(), 0) << rt::ErrorText();
    }
    std::string path() const { return dir_.file("SONGS.TPS"); }

    // Declared before the table: members are destroyed in reverse order, so the table is gone
    // before the directory and its files are removed.
    testing_support::TempDir dir_;
    char saved_[4096];
    Songs t_{"SONGS"};
};

// ---- Batch size ----------------------------------------------------------------------------

TEST(BuildBatchSize, IsAMillionBytesOverTheValueLengthPlus38) {
    struct Case {
        std::vector<uint32_t> sizes;
        size_t batch;
    };
    // The division drops the fraction: 1000000 / (40 + 38) = 12820.5 gives 12820, 1000000 / (1 +
    // 38) gives 25641, and 1000000 / (14000 + 38) = 71.2 gives 71.
    const Case cases[] = {
        {{20, 20}, 12820},      // the catalog's 40-byte keys
        {{20, 20, 20}, 10204},  // its 60-byte key
        {{20, 20, 10}, 11363},  // its 50-byte key
        {{1}, 25641},          {{14000}, 71},
    };
    for (const Case& c : cases) {
        // Sized once and never grown, because the components keep pointers to its elements and a
        // reallocation would leave them dangling.
        std::vector<FieldDescriptor> fields(c.sizes.size());
        KeyDescriptor key;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            fields[i].type = field_type::kString;
            fields[i].totalSize = c.sizes[i];
            key.components.push_back({&fields[i], false});
        }
        EXPECT_EQ(BuildBatchSize(key), c.batch) << c.sizes.size();
    }
}

// ---- BUILD (file) and BUILD (key) ------------------------------------------------------------

TEST_F(KeyBuildTest, BuildRightAfterCreateDoesNothingAndSucceeds) {
    // The raw bytes are the measure here: a build with nothing to index must not write, whether it
    // opens the file itself or finds it open.
    const std::vector<uint8_t> before = ReadRaw(path());
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(BuildFile(t_), 0) << rt::ErrorText();
    // Opened for the build and closed again, unchanged.
    EXPECT_FALSE(t_.file().isOpen());
    EXPECT_EQ(f::Name(t_.declaration), "SONGS");
    EXPECT_EQ(ReadRaw(path()), before);

    open();
    EXPECT_EQ(BuildFile(t_), 0);
    for (int k : {kByArtist, kByNumber, kByAlbum}) EXPECT_EQ(f::Records(t_.key(k)), 0u);
    f::Close(t_.declaration);
    EXPECT_EQ(ReadRaw(path()), before);
}

TEST_F(KeyBuildTest, AppendedRecordsAreIndexedByBuild) {
    open();
    std::vector<uint32_t> numbers;
    for (int i = 0; i < 3; ++i) numbers.push_back(Add(t_, kSongs[i], true));
    // Three appended records leave the keys without entries, and the mark of each stays at the
    // first of them. Later appends do not move it, so a build starting there misses none.
    for (int k : {kByArtist, kByNumber, kByAlbum}) {
        EXPECT_EQ(f::Records(t_.key(k)), 0u) << k;
        EXPECT_EQ(Mark(t_, k), numbers[0]) << k;
    }

    EXPECT_EQ(BuildFile(t_), 0) << rt::ErrorText();
    EXPECT_EQ(f::Records(t_.declaration), 3u);
    for (int k : {kByArtist, kByNumber}) {
        EXPECT_EQ(f::Records(t_.key(k)), f::Records(t_.declaration)) << k;
        EXPECT_EQ(Mark(t_, k), 0u) << k;
    }
    // By artist the three songs are ADDA, Cyln, Quorv, hence F1, F3, F2, although they were
    // appended as F1, F2, F3.
    EXPECT_EQ(ReadByKey(t_, kByArtist), (std::vector<std::string>{"F1", "F3", "F2"}));
    EXPECT_EQ(ReadByKey(t_, kByNumber), (std::vector<std::string>{"F1", "F2", "F3"}));
    // BUILD of the file leaves the static index to BUILD of its key.
    EXPECT_EQ(f::Records(t_.key(kByAlbum)), 0u);
    EXPECT_EQ(Mark(t_, kByAlbum), numbers[0]);
    EXPECT_EQ(BuildKey(t_, kByAlbum), 0);
    EXPECT_EQ(f::Records(t_.key(kByAlbum)), 3u);
    EXPECT_EQ(Mark(t_, kByAlbum), 0u);
    EXPECT_EQ(ReadByKey(t_, kByAlbum), (std::vector<std::string>{"F2", "F3", "F1"}));
}

TEST_F(KeyBuildTest, BuildOfAClosedFileOpensItForTheDuration) {
    open();
    for (int i = 0; i < 3; ++i) Add(t_, kSongs[i], true);
    f::Close(t_.declaration);

    EXPECT_EQ(BuildFile(t_), 0) << rt::ErrorText();
    EXPECT_EQ(f::Name(t_.declaration), "SONGS");
    // Reading tells whether the build left the table open: NEXT on a closed file answers 37.
    Call(t_, op::kNext);
    EXPECT_EQ(Error(), 37);  // still closed

    open(0x42);
    EXPECT_EQ(f::Records(t_.key(kByArtist)), 3u);
    EXPECT_EQ(Mark(t_, kByArtist), 0u);
    EXPECT_EQ(ReadByKey(t_, kByArtist), (std::vector<std::string>{"F1", "F3", "F2"}));
}

// A record with a blank file number gets no entry in the optional key, so three records give two
// entries. Leaving it out is no failure: the build answers 0 and the mark is cleared.
TEST_F(KeyBuildTest, OptionalKeyLeavesOutBlankRecords) {
    open();
    Add(t_, kSongs[0], true);
    Add(t_, {"Nobody", "Untitled", "None", ""}, true);
    Add(t_, kSongs[1], true);
    EXPECT_EQ(BuildFile(t_), 0);
    EXPECT_EQ(f::Records(t_.key(kByNumber)), 2u);
    EXPECT_EQ(f::Records(t_.key(kByArtist)), 3u);
    EXPECT_EQ(Mark(t_, kByNumber), 0u);
}

TEST_F(KeyBuildTest, DuplicatesAreLeftOutAndKeepTheMark) {
    open();
    const uint32_t first = Add(t_, {"ADDA", "Wenderlo", "Wenderlo", "F1"}, true);
    // kByNumber ignores case, so "f1" is the same value as "F1" and this record is the duplicate.
    // Artists and titles differ, so kByArtist can be built in full.
    const uint32_t second = Add(t_, {"Cyln", "Belvane", "Belvane", "f1"}, true);

    EXPECT_EQ(BuildFile(t_), 40);
    EXPECT_EQ(rt::ErrorText(), "Creates Duplicate Key");
    EXPECT_EQ(EntryNumbers(t_, kByNumber), (std::vector<uint32_t>{first}));
    EXPECT_EQ(f::Records(t_.key(kByNumber)), 1u);
    // The mark stays at the record that was left out, not at the start, so the key is known to be
    // incomplete from there on.
    EXPECT_EQ(Mark(t_, kByNumber), second);
    // The other keys are built all the same.
    EXPECT_EQ(f::Records(t_.key(kByArtist)), 2u);
    EXPECT_EQ(Mark(t_, kByArtist), 0u);

    // Building again meets the same duplicate and must give the same result: error 40, one entry,
    // an entry count that has not grown and an unchanged mark.
    EXPECT_EQ(BuildFile(t_), 40);
    EXPECT_EQ(EntryNumbers(t_, kByNumber), (std::vector<uint32_t>{first}));
    EXPECT_EQ(f::Records(t_.key(kByNumber)), 1u);
    EXPECT_EQ(Mark(t_, kByNumber), second);

    // Once the second record has a value of its own, building completes.
    Call(t_, op::kGetPointer, {second});
    ASSERT_EQ(Error(), 0);
    PutText(t_.buffer, 60, 10, "F2");
    f::Put(t_.declaration);
    ASSERT_EQ(Error(), 0) << rt::ErrorText();
    EXPECT_EQ(BuildFile(t_), 0);
    EXPECT_EQ(EntryNumbers(t_, kByNumber), (std::vector<uint32_t>{first, second}));
    EXPECT_EQ(f::Records(t_.key(kByNumber)), 2u);
    EXPECT_EQ(Mark(t_, kByNumber), 0u);
}

TEST_F(KeyBuildTest, EntriesThatAppendedRecordsGainedMeanwhileAreNotMadeTwice) {
    open();
    const uint32_t added = Add(t_, kSongs[0]);
    const uint32_t appended = Add(t_, kSongs[1], true);
    Add(t_, kSongs[2], true);
    // A PUT gives the appended record its entries in the ordinary keys.
    Call(t_, op::kGetPointer, {appended});
    PutText(t_.buffer, 0, 20, "Quorv II");
    f::Put(t_.declaration);
    ASSERT_EQ(Error(), 0) << rt::ErrorText();
    // The state under test: one entry from ADD and one from PUT, while the mark still points at
    // the record PUT has indexed. The build starts at that record and must neither add its entry
    // again nor count it twice.
    ASSERT_EQ(f::Records(t_.key(kByArtist)), 2u);
    ASSERT_EQ(Mark(t_, kByArtist), appended);

    EXPECT_EQ(BuildFile(t_), 0) << rt::ErrorText();
    for (int k : {kByArtist, kByNumber}) {
        std::vector<uint32_t> numbers = EntryNumbers(t_, k);
        std::sort(numbers.begin(), numbers.end());
        // The third song has the number after `appended`, as it was stored next. Each of the three
        // numbers must occur once, so a doubled entry would make the list longer.
        EXPECT_EQ(numbers, (std::vector<uint32_t>{added, appended, appended + 1})) << k;
        EXPECT_EQ(f::Records(t_.key(k)), 3u) << k;
    }
}

TEST_F(KeyBuildTest, StaticIndexIsRebuiltFromTheFirstChangedRecord) {
    open();
    std::vector<uint32_t> numbers;
    // Even ADD gives a static index no entries. It only sets the mark, here at the first song, and
    // the count stays 0 until BUILD of the key.
    for (const Song& s : kSongs) numbers.push_back(Add(t_, s));
    EXPECT_EQ(f::Records(t_.key(kByAlbum)), 0u);
    EXPECT_EQ(Mark(t_, kByAlbum), numbers[0]);
    EXPECT_EQ(BuildKey(t_, kByAlbum), 0);
    EXPECT_EQ(ReadByKey(t_, kByAlbum), (std::vector<std::string>{"F2", "F3", "F4", "F1"}));

    // A change below the mark only lowers it; the index keeps the old value until built.
    Call(t_, op::kGetPointer, {numbers[1]});
    PutText(t_.buffer, 40, 20, "Zanzibar");
    f::Put(t_.declaration);
    ASSERT_EQ(Error(), 0);
    EXPECT_EQ(Mark(t_, kByAlbum), numbers[1]);
    EXPECT_EQ(ReadByKey(t_, kByAlbum), (std::vector<std::string>{"F2", "F3", "F4", "F1"}));

    EXPECT_EQ(BuildKey(t_, kByAlbum), 0);
    // The new album "Zanzibar" moves F2 from the front to the end: Belvane, Hask!, Wenderlo,
    // Zanzibar.
    EXPECT_EQ(ReadByKey(t_, kByAlbum), (std::vector<std::string>{"F3", "F4", "F1", "F2"}));
    EXPECT_EQ(f::Records(t_.key(kByAlbum)), 4u);
    // Counts the stored entries as well as the recorded number: a stale entry for F2's old album
    // would make five.
    EXPECT_EQ(EntryNumbers(t_, kByAlbum).size(), 4u);
    EXPECT_EQ(Mark(t_, kByAlbum), 0u);
}

TEST_F(KeyBuildTest, BuildOfAnUnknownKeyAnswers38) {
    open();
    // A key that is not among the table's declared keys, so the engine cannot match its address to
    // one of them.
    KeyDeclaration stranger;
    Call(t_, op::kBuildKey, {K(stranger)});
    EXPECT_EQ(Error(), 38);
}

// ---- Dynamic indexes -----------------------------------------------------------------------

class DynamicIndexTest : public KeyBuildTest {
  protected:
    // The base sets up the table first, and the songs need it open. They are stored with ADD, so
    // the ordinary keys are complete before any dynamic index is built.
    void SetUp() override {
        KeyBuildTest::SetUp();
        open(0x42);  // BUILD (index) needs only an open file
        for (const Song& s : kSongs) numbers_.push_back(Add(t_, s));
    }
    std::vector<uint32_t> numbers_;
};

TEST_F(DynamicIndexTest, DescendingTitleReadsTitlesDescending) {
    EXPECT_EQ(BuildIndex(t_, kByTitle, "-CBX:TITLE"), 0) << rt::ErrorText();
    EXPECT_EQ(ReadByKey(t_, kByTitle), (std::vector<std::string>{"F1", "F4", "F2", "F3"}));
    EXPECT_EQ(f::Records(t_.key(kByTitle)), 4u);
    // The entries are in the index's own file, none in the table's.
    EXPECT_TRUE(EntryNumbers(t_, kByTitle).empty());
    ASSERT_NE(DynamicIndexFile(t_.file(), t_.file().descriptors.keys[kByTitle]), nullptr);

    // GET by the index finds the record of the buffer's title.
    Fill(t_, {"", "Hask", "", ""});
    Call(t_, op::kGetKey, {K(t_.key(kByTitle))});
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(TextAt(t_.buffer, 60, 10), "F4");
    // PREVIOUS from the end reads ascending titles.
    Call(t_, op::kSetKey, {K(t_.key(kByTitle))});
    std::vector<std::string> back;
    // Runs until the first error, which is PREVIOUS passing the front of the index. The list must
    // be the exact reverse of what NEXT read above.
    for (Call(t_, op::kPrevious); Error() == 0; Call(t_, op::kPrevious))
        back.push_back(TextAt(t_.buffer, 60, 10));
    EXPECT_EQ(back, (std::vector<std::string>{"F3", "F2", "F4", "F1"}));
}

TEST_F(DynamicIndexTest, ComponentTexts) {
    // The fifth song shares its artist with F1, which gives the second component something to
    // decide, and has no release date, so its 0 sorts first by date.
    Add(t_, {"ADDA", "Fornvald", "Arnevel", "F5"});
    struct Case {
        const char* text;
        std::vector<std::string> order;
    };
    // Names are matched without case, blanks around them are ignored, and the sign belongs to one
    // component. For artist ascending and title descending, ADDA's two songs come as Wenderlo
    // (F1), then Fornvald (F5).
    const Case cases[] = {
        {"cbx:title", {"F3", "F2", "F5", "F4", "F1"}},
        {"+CBX:TITLE", {"F3", "F2", "F5", "F4", "F1"}},
        {"  CBX:ARTIST,  -cbx:Title", {"F1", "F5", "F4", "F3", "F2"}},
        {"-CBX:ARTIST,CBX:TITLE", {"F2", "F3", "F4", "F5", "F1"}},
        {"CBX:RELEASEDATE", {"F5", "F4", "F1", "F2", "F3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(BuildIndex(t_, kByTitle, c.text), 0) << rt::ErrorText();
        EXPECT_EQ(ReadByKey(t_, kByTitle), c.order);
    }
}

TEST_F(DynamicIndexTest, BadComponentTextsAreRefusedAndLeaveTheIndexAsItWas) {
    ASSERT_EQ(BuildIndex(t_, kByTitle, "-CBX:TITLE"), 0);
    struct Case {
        const char* text;
        int error;
    };
    // In turn: an unknown field, an unknown field after a known one, a component missing after the
    // comma, a sign without a name, and a name without its prefix. An empty text is told apart by
    // error 8.
    const Case cases[] = {
        {"CBX:NOPE", 76},   {"CBX:TITLE,CBX:LENGTH", 76},
        {"CBX:TITLE,", 76}, {"-", 76},
        {"TITLE", 76},      {"", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(BuildIndex(t_, kByTitle, c.text), c.error);
        // Read after each refusal: the index still has its descending titles, so a refused text
        // must not have discarded the index already built.
        EXPECT_EQ(ReadByKey(t_, kByTitle), (std::vector<std::string>{"F1", "F4", "F2", "F3"}));
    }
    EXPECT_EQ(BuildIndex(t_, kByTitle, "CBX:NOPE"), 76);
    EXPECT_EQ(rt::ErrorText(), "Invalid Index String");
}

TEST_F(DynamicIndexTest, OnlyADynamicIndexTakesComponents) {
    EXPECT_EQ(BuildIndex(t_, kByArtist, "CBX:TITLE"), 76);
    EXPECT_EQ(BuildIndex(t_, kByAlbum, "CBX:TITLE"), 76);
    EXPECT_EQ(ReadByKey(t_, kByArtist), (std::vector<std::string>{"F1", "F4", "F3", "F2"}));
}

TEST_F(DynamicIndexTest, FilterFalseForEveryRecordBuildsAnEmptyIndex) {
    EXPECT_EQ(BuildIndex(t_, kByTitle, "CBX:TITLE", "CBX:ARTIST = 'Nobody'"), 0) << rt::ErrorText();
    EXPECT_EQ(f::Records(t_.key(kByTitle)), 0u);
    EXPECT_TRUE(ReadByKey(t_, kByTitle).empty());
}

TEST_F(DynamicIndexTest, FilterChoosesTheRecords) {
    struct Case {
        const char* filter;
        std::vector<std::string> order;
    };
    // Release dates above 62000 belong to F1, F2 and F3, which by title read F3, F2, F1. The
    // second filter takes out Cyln's F3. Operators and field names may be in either case.
    const Case cases[] = {
        {"CBX:RELEASEDATE > 62000", {"F3", "F2", "F1"}},
        {"cbx:releasedate > 62000 and not CBX:ARTIST = 'Cyln'", {"F2", "F1"}},
        {"CBX:ARTIST = 'ADDA' OR CBX:ALBUM = 'Hask!'", {"F4", "F1"}},
        {"", {"F3", "F2", "F4", "F1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(BuildIndex(t_, kByTitle, "CBX:TITLE", c.filter), 0) << rt::ErrorText();
        EXPECT_EQ(ReadByKey(t_, kByTitle), c.order);
        EXPECT_EQ(f::Records(t_.key(kByTitle)), c.order.size());
    }
}

TEST_F(DynamicIndexTest, MalformedFilterIsRefusedAndLeavesTheIndexAsItWas) {
    ASSERT_EQ(BuildIndex(t_, kByTitle, "-CBX:TITLE"), 0);
    // An unfinished comparison, an unknown field, an open bracket, an open text and a memo, which
    // a filter cannot use though it belongs to the table.
    for (const char* filter : {"CBX:ARTIST = ", "CBX:NOTHING = 1", "(CBX:ARTIST = 'A'",
                               "CBX:ARTIST = 'open", "CBX:NOTES = 'x'"}) {
        SCOPED_TRACE(filter);
        EXPECT_EQ(BuildIndex(t_, kByTitle, "CBX:TITLE", filter), 76);
        EXPECT_EQ(rt::ErrorText(), "Invalid Index String");
        EXPECT_EQ(ReadByKey(t_, kByTitle), (std::vector<std::string>{"F1", "F4", "F2", "F3"}));
        EXPECT_EQ(f::Records(t_.key(kByTitle)), 4u);
    }
}

TEST_F(DynamicIndexTest, WithoutDuplicatesTheFirstRecordOfAValueStays) {
    const uint32_t twin = Add(t_, {"ADDA", "Fornvald", "Arnevel", "F5"});
    // Error 40 does not mean that there is no index: five records with four artists give four
    // entries, and the index can be read. The twin of ADDA is left out.
    EXPECT_EQ(BuildIndex(t_, kUnique, "CBX:ARTIST"), 40);
    EXPECT_EQ(f::Records(t_.key(kUnique)), 4u);
    EXPECT_EQ(ReadByKey(t_, kUnique), (std::vector<std::string>{"F1", "F4", "F3", "F2"}));
    // The twin has the higher record number, so the record that stays is the first in record
    // order.
    EXPECT_GT(twin, numbers_.back());
}

// DUPLICATE (key) asks the index's own file: a value already held is a duplicate.
TEST_F(DynamicIndexTest, DuplicateAsksTheIndexOwnFile) {
    // The four artists differ, so this build ends without error. The two checks below only fill
    // the buffer; no record is stored.
    ASSERT_EQ(BuildIndex(t_, kUnique, "CBX:ARTIST"), 0) << rt::ErrorText();
    Fill(t_, {"ADDA", "Something New", "", "F9"});
    EXPECT_EQ(Call(t_, op::kDuplicateKey, {K(t_.key(kUnique))}), 1u);
    Fill(t_, {"Nobody Yet", "Something New", "", "F9"});
    EXPECT_EQ(Call(t_, op::kDuplicateKey, {K(t_.key(kUnique))}), 0u);
}

TEST_F(DynamicIndexTest, EntriesOfDeletedRecordsAreSkippedAndNewRecordsWaitForABuild) {
    ASSERT_EQ(BuildIndex(t_, kByTitle, "CBX:TITLE"), 0);
    // The third song, F3. Its entry stays in the dynamic index after DELETE, and NEXT steps over
    // it because the record is gone.
    Call(t_, op::kGetPointer, {numbers_[2]});
    f::Delete(t_.declaration);
    ASSERT_EQ(Error(), 0);
    Add(t_, {"Stolv", "Fields of Lint", "Ten Shepherds' Tolls", "F5"});
    EXPECT_EQ(ReadByKey(t_, kByTitle), (std::vector<std::string>{"F2", "F4", "F1"}));

    // BUILD (key) builds the index again with its components.
    f::Close(t_.declaration);
    open();
    // Closing the table discarded the index and its components, so it has to be built with a
    // component text once more before BUILD (key) can repeat it.
    ASSERT_EQ(BuildIndex(t_, kByTitle, "CBX:TITLE"), 0);
    Add(t_, {"Stolv", "Desert Wren", "Brass Row Dax", "F6"});
    EXPECT_EQ(BuildKey(t_, kByTitle), 0);
    EXPECT_EQ(ReadByKey(t_, kByTitle), (std::vector<std::string>{"F2", "F6", "F5", "F4", "F1"}));
    EXPECT_EQ(f::Records(t_.key(kByTitle)), 5u);
}

TEST_F(DynamicIndexTest, IndexLivesWhileTheFileIsOpen) {
    ASSERT_EQ(BuildIndex(t_, kByTitle, "CBX:TITLE"), 0);
    PhysicalFile* index = DynamicIndexFile(t_.file(), t_.file().descriptors.keys[kByTitle]);
    ASSERT_NE(index, nullptr);
    // The path is copied because the next build removes this file, after which `index` must not be
    // used.
    const std::string temporary = index->path();
    EXPECT_TRUE(std::filesystem::exists(temporary));
    // A second build replaces the file.
    ASSERT_EQ(BuildIndex(t_, kByTitle, "-CBX:TITLE"), 0);
    EXPECT_FALSE(std::filesystem::exists(temporary));

    const std::string second =
        DynamicIndexFile(t_.file(), t_.file().descriptors.keys[kByTitle])->path();
    f::Close(t_.declaration);
    ASSERT_EQ(Error(), 0);
    EXPECT_FALSE(std::filesystem::exists(second));

    open(0x42);
    EXPECT_EQ(DynamicIndexFile(t_.file(), t_.file().descriptors.keys[kByTitle]), nullptr);
    // After reopening, the index counts as empty and reading it ends at once with 33, not with
    // another error.
    EXPECT_EQ(f::Records(t_.key(kByTitle)), 0u);
    EXPECT_TRUE(ReadByKey(t_, kByTitle).empty());
}

TEST_F(DynamicIndexTest, ReadOnlyFileGetsItsIndexAndStaysUnchanged) {
    f::Close(t_.declaration);
    const std::vector<uint8_t> before = ReadRaw(path());
    open(0x40);
    EXPECT_EQ(BuildIndex(t_, kByTitle, "-CBX:TITLE", "CBX:ARTIST <> 'Quorv'"), 0)
        << rt::ErrorText();
    EXPECT_EQ(ReadByKey(t_, kByTitle), (std::vector<std::string>{"F1", "F4", "F3"}));
    f::Close(t_.declaration);
    // Compared after CLOSE, so that anything written on closing would show as well. The index
    // entries went to a file of their own.
    EXPECT_EQ(ReadRaw(path()), before);
}

TEST_F(DynamicIndexTest, InsideATransactionAnswers56) {
    f::Logout(2, {&t_.declaration});
    ASSERT_EQ(Error(), 0) << rt::ErrorText();
    // Both forms of the build are refused, with and without a filter. The ROLLBACK then ends the
    // transaction before TearDown closes the table.
    EXPECT_EQ(BuildIndex(t_, kByTitle, "CBX:TITLE"), 56);
    EXPECT_EQ(BuildIndex(t_, kByTitle, "CBX:TITLE", ""), 56);
    f::Rollback();
}

// ---- Batches and progress ------------------------------------------------------------------

// A table whose only key is 2000 bytes long: 490 records to a batch, 7 entries to a page.
struct Lyrics {
    static constexpr uint32_t kTextSize = 2000;
    static constexpr uint32_t kLength = kTextSize + 10;

    // The key has no attributes, so it takes no duplicates and the test has to supply a different
    // text for each record. The declaration and the key refer to each other and to members of this
    // object, so a Lyrics must stay where it was made.
    explicit Lyrics(std::string fileName) : name(std::move(fileName)) {
        fieldTable = FieldTableBuilder()
                         .Text(0, "LYR:TEXT", field_type::kString, kTextSize)
                         .Text(kTextSize, "LYR:NUMBER", field_type::kString, 10)
                         .Build();
        static const int32_t kText[] = {1};
        key.attributes = 0;
        key.components = kText;
        key.file = &declaration;
        keyList[0] = &key;
        buffer.assign(kLength, ' ');
        declaration.name = name;
        declaration.attributes = file_attribute::kCreate;
        declaration.recordLength = kLength;
        declaration.fieldTable = fieldTable;
        declaration.keys = keyList;
        declaration.recordBuffer = buffer;
    }
    // Lets go of the engine's open file while the buffer and the declaration still exist; members
    // are destroyed after this body has run.
    ~Lyrics() { DiscardOpenFile(declaration); }

    OpenFile& file() { return *declaration.engine; }

    std::string name;
    std::vector<uint8_t> fieldTable;
    KeyDeclaration key;
    KeyDeclaration* keyList[1];
    std::vector<uint8_t> buffer;
    FileDeclaration declaration;
};

// Runs BUILD (file) on the closed file with every write refused from flush number `cut` on
// (none when negative); answers the build's error and the number of flushes it asked for.
std::pair<int, int> BuildWithDiskFullAt(Lyrics& l, const std::string& path, int cut) {
    int flushes = 0;
    FaultFileSystem faults;
    ScopedFileSystem useFaults(faults);
    // Looks at the table's file alone, so other files work as usual. Flushes are counted and let
    // through; it is the writes that fail. The count never falls, so once it reaches `cut` the
    // disk stays full for the rest of the build, its closing included.
    faults.setTransferHook([&](const Transfer& t) {
        if (t.path != path) return FaultVerdict::Proceed();
        if (t.kind == TransferKind::kFlush) ++flushes;
        const bool full = cut >= 0 && flushes >= cut && t.kind == TransferKind::kWrite;
        return full ? FaultVerdict::Fail(112) : FaultVerdict::Proceed();
    });
    DriverEntry(op::kBuildFile, l.declaration, nullptr);
    // Read before the hook is taken away and the file system restored, so that it is the build's
    // own error.
    const int error = Error();
    faults.setTransferHook(nullptr);
    return {error, flushes};
}

TEST_F(KeyBuildTest, ALongBuildRecordsItsProgressAndAnotherBuildCompletesIt) {
    Lyrics l("LYRICS");
    f::Create(l.declaration);
    ASSERT_EQ(Error(), 0);
    f::Open(l.declaration, kDenyWrite);
    ASSERT_EQ(Error(), 0);
    // 1000000 / (2000 + 38) = 490.6, so 490 records to a batch, and 1100 records make batches of
    // 490, 490 and 120.
    const size_t batch = BuildBatchSize(l.file().descriptors.keys[0]);
    ASSERT_EQ(batch, 490u);
    constexpr int kRecords = 1100;  // three batches
    f::Stream(l.declaration);
    std::vector<uint32_t> numbers;
    // 37 and 1100 have no common factor, so (i * 37) % 1100 takes each value from 0 to 1099 once
    // and no two texts are equal: i = 1 gives 10037, i = 30 gives 10010. Adding 10000 keeps five
    // digits, which makes text order the same as number order.
    for (int i = 0; i < kRecords; ++i) {
        std::fill(l.buffer.begin(), l.buffer.end(), ' ');
        // Values in an order of their own, so that the batches interleave in the index.
        const std::string text = "verse " + std::to_string((i * 37) % kRecords + 10000);
        std::copy(text.begin(), text.end(), l.buffer.begin());
        f::Append(l.declaration);
        ASSERT_EQ(Error(), 0);
        numbers.push_back(NumberValue(l.file().currentRecord));
    }
    f::Flush(l.declaration);
    // Nothing is indexed yet. The closed file is then copied in this state, so that both builds
    // below start from the same bytes.
    ASSERT_EQ(BuildMark(*l.file().keys, 0), numbers[0]);
    const std::string path = l.file().physical->path();
    f::Close(l.declaration);
    const std::string saved = path + ".saved";
    std::filesystem::copy_file(path, saved);

    // A whole build writes on the way, whenever 40 changed pages wait (4 flushes a write).
    const auto [whole, flushes] = BuildWithDiskFullAt(l, path, -1);
    ASSERT_EQ(whole, 0) << rt::ErrorText();
    // More than five writes of four flushes each, so that there is progress on disk before the cut
    // and work left after it.
    ASSERT_GT(flushes, 5 * 4);

    // The same build again, with the disk full after three quarters of its writes.
    std::filesystem::copy_file(saved, path, std::filesystem::copy_options::overwrite_existing);
    // Evaluated from left to right in whole numbers, which rounds down to a multiple of 4, the
    // boundary between two writes. With 50 flushes: 150 / 4 = 37, 37 / 4 = 9, 9 * 4 = 36, so nine
    // writes succeed and the tenth fails.
    const int cut = flushes * 3 / 4 / 4 * 4;
    EXPECT_EQ(BuildWithDiskFullAt(l, path, cut).first, 112);

    // The file holds the progress of the last write: the entries counted, the mark at the
    // first record of a later batch, every record below it indexed.
    f::Open(l.declaration, kDenyWrite);
    ASSERT_EQ(Error(), 0) << rt::ErrorText();
    TableKeys& keys = *l.file().keys;
    const uint32_t mark = BuildMark(keys, 0);
    // The mark moves by whole batches, so it is at record index 490 or 980, depending on which
    // batch the last successful write fell in.
    EXPECT_TRUE(mark == numbers[batch] || mark == numbers[2 * batch]) << mark;
    std::set<uint32_t> indexed;
    std::vector<uint8_t> at(l.file().table.begin(), l.file().table.end());
    at.push_back(0);
    const std::vector<uint8_t> prefix = at;
    for (;;) {
        TreePosition p = tree::next(*l.file().physical, at);
        if (!p || !std::equal(prefix.begin(), prefix.end(), p.record().Key().begin())) break;
        indexed.insert(NumberValue(*IndexRecordNumber(p.record())));
        at.assign(p.record().Key().begin(), p.record().Key().end());
    }
    // The recorded count must match the entries found in the tree: both have to reach the disk in
    // the same write.
    EXPECT_EQ(Count(keys, 0), indexed.size());
    EXPECT_LT(indexed.size(), static_cast<size_t>(kRecords));
    for (uint32_t n : numbers) {
        // Records below the mark must have their entries. Nothing is asked of those from the mark
        // on, since some may already be indexed, and the next build has to cope with them.
        if (n < mark) {
            EXPECT_TRUE(indexed.count(n)) << n;
        }
    }

    // The file is open this time and the disk works again. The build goes on from the mark, and
    // the count of exactly 1100 below shows that entries made before the failure were not counted
    // again.
    DriverEntry(op::kBuildFile, l.declaration, nullptr);
    EXPECT_EQ(Error(), 0) << rt::ErrorText();
    EXPECT_EQ(BuildMark(*l.file().keys, 0), 0u);
    EXPECT_EQ(f::Records(l.key), static_cast<uint32_t>(kRecords));
    // Each record once, in value order.
    const DriverArgument key[] = {K(l.key)};
    DriverEntry(op::kSetKey, l.declaration, key);
    std::vector<std::string> read;
    std::set<uint32_t> seen;
    for (;;) {
        DriverEntry(op::kNext, l.declaration, nullptr);
        if (Error() != 0) break;
        // "verse " and five digits are 11 characters, so 12 bytes hold the whole value and the
        // comparison below sees the full text.
        read.emplace_back(l.buffer.begin(), l.buffer.begin() + 12);
        seen.insert(NumberValue(l.file().currentRecord));
    }
    EXPECT_EQ(Error(), 33);
    EXPECT_EQ(read.size(), static_cast<size_t>(kRecords));
    EXPECT_TRUE(std::is_sorted(read.begin(), read.end()));
    // As many different record numbers as records read, so none was read twice and none is
    // missing.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kRecords));
    f::Close(l.declaration);
}

}  // namespace
}  // namespace tps
