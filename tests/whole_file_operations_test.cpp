// PACK, EMPTY, COPY, RENAME and REMOVE through the engine entry, on whole files and on tables
// of files that hold several, and the conditions that BUILD, PACK and EMPTY need.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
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
#include "tps/page/physical_file.h"
#include "tps/table/open_file.h"
#include "tps/table/statistics.h"
#include "tps/tree/record_tree.h"

namespace tps {
namespace {

namespace f = tps::files;
using testing_support::ReadRaw;
using testing_support::WriteRaw;

// The fields add up to this: three of 20 bytes, one of 10 and a LONG of 4 give 74.
constexpr uint32_t kRecordLength = 74;
constexpr uint32_t kNotesSize = 300;
// Read/write access (2) with deny write (0x20). Tests that build, pack or empty open with this
// mode, because those statements answer 63 under Open's default, 0x42.
constexpr uint32_t kDenyWrite = 0x22;

// The values index the key list in Songs::Shape, through key() and keys[], so both must keep the
// same order.
enum Key { kByArtist, kByNumber, kByTitle, kKeyCount };

// Songs: Artist, Title, Album STRING 20, FileNumber STRING 10, ReleaseDate LONG, a Notes memo;
// keys by artist and title (duplicates, case ignored), by file number (no duplicates) and a
// dynamic index.
struct Songs : testing_support::TestTable {
    explicit Songs(std::string fileName) : TestTable(std::move(fileName), Shape()) {}

    // Static, because the constructor calls it before the base exists. Key components are field
    // numbers counted from 1: {1, 2} is artist and title, {4} the file number. The dynamic index
    // has none here; its fields are given when it is built.
    static testing_support::TableShape Shape() {
        return {testing_support::SongFields(),
                kRecordLength,
                {{key_attribute::kDuplicates | key_attribute::kNoCase, {1, 2}},
                 {key_attribute::kNoCase, {4}},
                 {key_attribute::kIndex | key_attribute::kDuplicates, {}}},
                "CBX:NOTES",
                kNotesSize};
    }
};

struct Song {
    std::string artist, title, number, notes;
};

// The notes cover a short memo, one of 280 bytes that nearly fills the 300, and an empty one. The
// artists are not in alphabetical order, so reading by key gives another order than reading as
// added.
const Song kSongs[] = {
    {"ADDA", "Wenderlo", "F1", "Emberfield 1974"},
    {"Quorv", "Borrowed Lanterns", "F2", std::string(280, 'q')},
    {"Cyln", "Belvane", "F3", ""},
    {"Brolund", "Hask", "F4", "Side A"},
};

// The field is filled with blanks first, so a shorter text leaves nothing of the record before it
// in the buffer. A text longer than the width is cut.
void PutText(std::span<uint8_t> r, size_t offset, size_t width, const std::string& s) {
    std::fill_n(r.begin() + offset, width, ' ');
    std::copy_n(s.begin(), std::min(s.size(), width), r.begin() + offset);
}

// For text that is all blanks, or empty, find_last_not_of gives npos; adding 1 wraps to 0 and the
// result is the empty string.
std::string Trimmed(std::span<const uint8_t> bytes) {
    std::string s(bytes.begin(), bytes.end());
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

// The driver entry takes its arguments as numbers, so a key is passed as the address of its
// declaration, which must stay in place during the call.
DriverArgument K(KeyDeclaration& key) {
    return reinterpret_cast<DriverArgument>(&key);
}

// The argument list lives until the caller's whole expression ends, so the pointer into it holds
// for the duration of DriverEntry. With no arguments the pointer is null.
uint32_t Call(Songs& t, uint32_t code, std::initializer_list<DriverArgument> args = {}) {
    return DriverEntry(code, t.declaration, args.size() ? args.begin() : nullptr);
}

// This is the code left by the last statement, so it has to be read before another statement runs.
int Error() {
    return rt::ErrorCode();
}

// COPY or RENAME to a new name; answers the error.
int CopyTo(Songs& t, const std::string& name, uint32_t code = op::kCopy) {
    // The new name travels on the value stack and not as an argument, so it must be pushed before
    // the entry is called.
    rt::PushText(name);
    Call(t, code);
    return Error();
}

int Open(Songs& t, uint32_t mode = 0x42) {
    f::Open(t.declaration, mode);
    return Error();
}

// Adds one song and answers its record number. With append set, the record is stored but its keys
// are not: it counts in the file and is missing when read by key, until a build or PACK. The title
// is also used as the album, and the release date keeps whatever the buffer held.
uint32_t Add(Songs& t, const Song& s, bool append = false) {
    std::span<uint8_t> r = t.buffer;
    PutText(r, 0, 20, s.artist);
    PutText(r, 20, 20, s.title);
    PutText(r, 40, 20, s.title);
    PutText(r, 60, 10, s.number);
    // The memo buffer is reused between records, so it is blanked before the notes go in. Notes
    // must fit the memo, since the copy takes their full length.
    std::fill(t.memo().begin(), t.memo().end(), ' ');
    std::copy(s.notes.begin(), s.notes.end(), t.memo().begin());
    append ? f::Append(t.declaration) : f::Add(t.declaration);
    EXPECT_EQ(Error(), 0) << rt::ErrorText();
    return NumberValue(t.file().currentRecord);
}

// The file number and notes of every record, in the key's order.
std::vector<std::string> ReadByKey(Songs& t, int k) {
    // Setting the key starts the sequence at its beginning, so each call reads the whole key
    // whatever was read before.
    Call(t, op::kSetKey, {K(t.key(k))});
    std::vector<std::string> read;
    for (;;) {
        Call(t, op::kNext);
        // Error 33 is the normal end of the sequence. Another error also ends the loop, so that it
        // cannot run forever, but fails the test.
        if (Error() != 0) {
            EXPECT_EQ(Error(), 33) << rt::ErrorText();
            break;
        }
        // The file number lies at offset 60, after the three 20-byte fields. A song with notes
        // reads as "F4/Side A", one without as "F3/".
        read.push_back(Trimmed(std::span(t.buffer).subspan(60, 10)) + "/" + Trimmed(t.memo()));
    }
    return read;
}

// Every record of the table whose key begins with its table number, as bytes.
std::vector<std::vector<uint8_t>> TableRecords(Songs& t) {
    PhysicalFile& p = *t.file().physical;
    const std::vector<uint8_t> prefix(t.file().table.begin(), t.file().table.end());
    std::vector<std::vector<uint8_t>> out;
    // The bare table number sorts before every longer key that begins with it, so the first step
    // from it lands on the table's first record.
    std::vector<uint8_t> at = prefix;
    for (;;) {
        TreePosition pos = tree::next(p, at);
        // Keys are in order, so the first one with another prefix means the table is done; an
        // empty position means the end of the file.
        if (!pos || !std::equal(prefix.begin(), prefix.end(), pos.record().Key().begin())) break;
        out.emplace_back(pos.record().Bytes().begin(), pos.record().Bytes().end());
        // The key is copied into the vector, as the position it comes from goes out of scope
        // before the next step.
        at.assign(pos.record().Key().begin(), pos.record().Key().end());
    }
    return out;
}

// The table names of an open file, by SEND "PNM=".
std::vector<std::string> TableNames(Songs& t) {
    std::vector<std::string> names;
    // Sent without a name, PNM= answers the first table; sent with a name, the table after it. An
    // empty answer ends the list.
    for (std::string name = f::Send(t.declaration, "PNM="); !name.empty();
         name = f::Send(t.declaration, "PNM=" + name)) {
        names.push_back(name);
    }
    return names;
}

class WholeFileTest : public ::testing::Test {
  protected:
    // The tests name their files without a directory, so the working directory is moved to the
    // temporary one. getcwd answers the buffer itself when it succeeds and null when it fails.
    void SetUp() override {
        ASSERT_EQ(::getcwd(saved_, sizeof saved_), saved_);
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    }
    // Runs before dir_ is destroyed, so the process is no longer inside the directory by then.
    void TearDown() override { ASSERT_EQ(::chdir(saved_), 0); }

    // Creates a table and adds the songs; the table is left closed.
    void make(Songs& t, int songs = 4) {
        // The closing at the end matters to the callers: COPY, RENAME and REMOVE answer 52 on a
        // declaration that is still open.
        f::Create(t.declaration);
        ASSERT_EQ(Error(), 0) << rt::ErrorText();
        ASSERT_EQ(Open(t), 0);
        for (int i = 0; i < songs; ++i) Add(t, kSongs[i]);
        f::Close(t.declaration);
        ASSERT_EQ(Error(), 0);
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir_.file(name)); }
    std::vector<uint8_t> raw(const std::string& name) const { return ReadRaw(dir_.file(name)); }

    testing_support::TempDir dir_;
    char saved_[4096];
};

// The order of the artists: ADDA (F1), Brolund (F4), Cyln (F3), Quorv (F2).
const std::vector<std::string> kByArtistOrder = {"F1/Emberfield 1974", "F4/Side A", "F3/",
                                                 "F2/" + std::string(280, 'q')};

// ---- COPY ----------------------------------------------------------------------------------

TEST_F(WholeFileTest, CopyOfAOneTableFileGivesAnIdenticalFile) {
    Songs songs("SONGS");
    make(songs);
    // Taken before any copy, so it serves twice: to compare each copy with, and to show at the end
    // that the source has not changed.
    const std::vector<uint8_t> original = raw("SONGS.TPS");

    EXPECT_EQ(CopyTo(songs, "DUPLICATE"), 0) << rt::ErrorText();
    EXPECT_EQ(raw("DUPLICATE.TPS"), original);
    // Into a directory, under the file's own name.
    std::filesystem::create_directory(dir_.file("sub"));
    EXPECT_EQ(CopyTo(songs, "sub/"), 0);
    EXPECT_EQ(raw("sub/SONGS.TPS"), original);
    // An existing directory is recognized without the trailing slash too; the name is then not
    // taken as that of a new file.
    std::filesystem::create_directory(dir_.file("other"));
    EXPECT_EQ(CopyTo(songs, "other"), 0);
    EXPECT_EQ(raw("other/SONGS.TPS"), original);
    EXPECT_EQ(raw("SONGS.TPS"), original);

    Songs copy("DUPLICATE");
    ASSERT_EQ(Open(copy), 0);
    EXPECT_EQ(ReadByKey(copy, kByArtist), kByArtistOrder);
    f::Close(copy.declaration);
}

TEST_F(WholeFileTest, CopyOfATableAddsItToAnotherFileWithItsRecordsMemosAndKeyOrder) {
    Songs songs("SONGS");
    make(songs);
    ASSERT_EQ(Open(songs, kDenyWrite), 0);
    // The fifth song is appended, so the table goes into the copy with five records but only four
    // entries in its keys. The copy has to keep that difference.
    const uint32_t appended = Add(songs, {"Stolv", "Fields of Lint", "F5", "late"}, true);
    f::Close(songs.declaration);
    const std::vector<uint8_t> original = raw("SONGS.TPS");
    Songs first("OTHER\\!T1");
    make(first, 1);

    EXPECT_EQ(CopyTo(songs, "OTHER\\!T2"), 0) << rt::ErrorText();
    EXPECT_EQ(raw("SONGS.TPS"), original);

    Songs copy("OTHER\\!T2");
    ASSERT_EQ(Open(copy, kDenyWrite), 0) << rt::ErrorText();
    EXPECT_EQ(TableNames(copy), (std::vector<std::string>{"T1", "T2"}));
    EXPECT_EQ(f::Records(copy.declaration), 5u);
    // Four songs by key against five records: the appended one is still outside the keys after the
    // copy.
    EXPECT_EQ(ReadByKey(copy, kByArtist), kByArtistOrder);
    EXPECT_EQ(ReadByKey(copy, kByNumber),
              (std::vector<std::string>{"F1/Emberfield 1974", "F2/" + std::string(280, 'q'), "F3/",
                                        "F4/Side A"}));
    // Record numbers moved past everything the file had; the build mark moved with them.
    const uint32_t offset = NumberValue(copy.file().table);
    EXPECT_EQ(BuildMark(*copy.file().keys, kByArtist), appended + offset);
    // The build finds the appended record from the moved mark, and the artist key grows from four
    // entries to five.
    EXPECT_EQ(DriverEntry(op::kBuildFile, copy.declaration, nullptr), 0u);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(f::Records(copy.key(kByArtist)), 5u);
    // New records get numbers above the copied ones.
    const uint32_t added = Add(copy, {"Savi", "Smooth Orchards", "F6", ""});
    EXPECT_GT(added, appended + offset);
    f::Close(copy.declaration);

    Songs kept("OTHER\\!T1");
    ASSERT_EQ(Open(kept), 0);
    EXPECT_EQ(ReadByKey(kept, kByArtist), (std::vector<std::string>{"F1/Emberfield 1974"}));
    f::Close(kept.declaration);
}

TEST_F(WholeFileTest, CopyOntoAnExistingFileAddsTheTableToIt) {
    Songs songs("SONGS");
    make(songs);
    Songs first("OTHER\\!T1");
    make(first, 1);

    // The target is an existing file and no table is named, so the songs arrive as table UNNAMED
    // beside T1.
    EXPECT_EQ(CopyTo(songs, "OTHER"), 0) << rt::ErrorText();
    Songs copy("OTHER");
    ASSERT_EQ(Open(copy), 0) << rt::ErrorText();
    EXPECT_EQ(TableNames(copy), (std::vector<std::string>{"T1", "UNNAMED"}));
    EXPECT_EQ(ReadByKey(copy, kByArtist), kByArtistOrder);
    f::Close(copy.declaration);
    // A second copy replaces the table it made.
    EXPECT_EQ(CopyTo(songs, "OTHER"), 0) << rt::ErrorText();
    ASSERT_EQ(Open(copy), 0);
    // Four and not eight: the second copy takes the place of the first instead of adding to it.
    EXPECT_EQ(f::Records(copy.declaration), 4u);
    EXPECT_EQ(ReadByKey(copy, kByArtist), kByArtistOrder);
    f::Close(copy.declaration);
}

TEST_F(WholeFileTest, CopyOfATableOntoItselfIsRefused) {
    Songs songs("SONGS");
    make(songs);
    const std::vector<uint8_t> original = raw("SONGS.TPS");
    EXPECT_EQ(CopyTo(songs, "SONGS"), 5);
    // A file declared without a table name holds its table as UNNAMED, so this is the same table
    // as in the call before, spelled out.
    EXPECT_EQ(CopyTo(songs, "SONGS\\!UNNAMED"), 5);
    EXPECT_EQ(raw("SONGS.TPS"), original);
}

TEST_F(WholeFileTest, FailedCopyLeavesNoFileBehind) {
    Songs missing("MISSING");
    // The source is looked for before a target is left on disk: error 2 comes back and no
    // TARGET.TPS exists, with or without a table name.
    EXPECT_EQ(CopyTo(missing, "TARGET\\!T"), 2);
    EXPECT_FALSE(exists("TARGET.TPS"));
    EXPECT_EQ(CopyTo(missing, "TARGET"), 2);
    EXPECT_FALSE(exists("TARGET.TPS"));
}

// ---- RENAME --------------------------------------------------------------------------------

TEST_F(WholeFileTest, RenameWithinAFileChangesOnlyTheName) {
    Songs one("MULTI\\!T1");
    make(one);
    Songs three("MULTI\\!T3");
    make(three, 1);
    ASSERT_EQ(Open(one), 0);
    // The number and the record bytes are taken while the table still has its old name, for
    // comparison after the rename.
    const TableNumber number = one.file().table;
    const auto records = TableRecords(one);
    f::Close(one.declaration);

    EXPECT_EQ(CopyTo(one, "MULTI\\!T2", op::kRename), 0) << rt::ErrorText();
    Songs two("MULTI\\!T2");
    ASSERT_EQ(Open(two), 0) << rt::ErrorText();
    EXPECT_EQ(TableNames(two), (std::vector<std::string>{"T2", "T3"}));
    EXPECT_EQ(two.file().table, number);
    // Equal bytes show that the rename rewrote none of the table's records; only the name that
    // leads to its number is different.
    EXPECT_EQ(TableRecords(two), records);
    EXPECT_EQ(ReadByKey(two, kByArtist), kByArtistOrder);
    f::Close(two.declaration);
    EXPECT_EQ(Open(one), 2);
}

TEST_F(WholeFileTest, RenameToATableNameTheTargetHoldsIsRefused) {
    Songs one("MULTI\\!T1");
    make(one);
    Songs three("MULTI\\!T3");
    make(three, 1);
    // Gives the third refusal its target: a table of the same name in another file. The other two
    // are a neighbour in the same file and the table's own name.
    Songs elsewhere("ELSE\\!T1");
    make(elsewhere, 1);
    const std::vector<uint8_t> multi = raw("MULTI.TPS");
    const std::vector<uint8_t> other = raw("ELSE.TPS");

    EXPECT_EQ(CopyTo(one, "MULTI\\!T3", op::kRename), 5);
    EXPECT_EQ(rt::ErrorText(), "Access Denied");
    EXPECT_EQ(CopyTo(one, "MULTI\\!T1", op::kRename), 5);
    EXPECT_EQ(CopyTo(one, "ELSE\\!T1", op::kRename), 5);
    // Both files are compared to the byte, so a refusal must come before anything is written.
    EXPECT_EQ(raw("MULTI.TPS"), multi);
    EXPECT_EQ(raw("ELSE.TPS"), other);
}

TEST_F(WholeFileTest, RenameOfAWholeFileMovesIt) {
    Songs songs("SONGS");
    make(songs);
    const std::vector<uint8_t> original = raw("SONGS.TPS");
    EXPECT_EQ(CopyTo(songs, "MOVED", op::kRename), 0);
    EXPECT_FALSE(exists("SONGS.TPS"));
    EXPECT_EQ(raw("MOVED.TPS"), original);
}

TEST_F(WholeFileTest, RenameOfATableToAnotherFileMovesItsRecords) {
    Songs one("MULTI\\!T1");
    make(one);
    Songs three("MULTI\\!T3");
    make(three, 1);

    // NEW.TPS does not exist yet, so this rename has to create the file as well as move the table.
    EXPECT_EQ(CopyTo(one, "NEW\\!MOVED", op::kRename), 0) << rt::ErrorText();
    Songs moved("NEW\\!MOVED");
    ASSERT_EQ(Open(moved), 0) << rt::ErrorText();
    EXPECT_EQ(ReadByKey(moved, kByArtist), kByArtistOrder);
    f::Close(moved.declaration);

    EXPECT_EQ(Open(one), 2);
    ASSERT_EQ(Open(three), 0);
    EXPECT_EQ(TableNames(three), (std::vector<std::string>{"T3"}));
    EXPECT_EQ(ReadByKey(three, kByArtist), (std::vector<std::string>{"F1/Emberfield 1974"}));
    // Only the remaining table's records are left.
    PhysicalFile& p = *three.file().physical;
    // The empty key sorts before everything, so the walk begins at the first record of the file.
    // Each next step starts from a copy of the current key.
    for (TreePosition at = tree::next(p, std::vector<uint8_t>{}); at;
         at = tree::next(p, CopyKeyPart(at.record()).Key())) {
        const StoredRecord& r = at.record();
        // Records that hold table names begin with this prefix instead of a table number, so the
        // check of numbers stops there.
        if (r.Data()[0] == kTableNamePrefix) break;
        EXPECT_EQ(TableNumberOf(r), three.file().table);
    }
    f::Close(three.declaration);
}

// ---- REMOVE --------------------------------------------------------------------------------

TEST_F(WholeFileTest, RemoveOfOneOfTwoTablesLeavesTheOther) {
    Songs one("MULTI\\!T1");
    make(one);
    Songs three("MULTI\\!T3");
    make(three, 2);
    ASSERT_EQ(Open(one), 0);
    // The number is noted now because the table can no longer be opened once it is removed, and
    // the search for leftovers needs it.
    const TableNumber removed = one.file().table;
    f::Close(one.declaration);

    Call(one, op::kRemove);
    EXPECT_EQ(Error(), 0) << rt::ErrorText();
    EXPECT_TRUE(exists("MULTI.TPS"));
    EXPECT_EQ(Open(one), 2);
    ASSERT_EQ(Open(three), 0);
    EXPECT_EQ(TableNames(three), (std::vector<std::string>{"T3"}));
    EXPECT_EQ(f::Records(three.declaration), 2u);
    const std::vector<uint8_t> prefix(removed.begin(), removed.end());
    TreePosition at = tree::next(*three.file().physical, prefix);
    // The record after the bare prefix is either absent or another table's. One that begins with
    // the removed number would be a leftover.
    EXPECT_TRUE(!at || !std::equal(prefix.begin(), prefix.end(), at.record().Key().begin()));
    f::Close(three.declaration);

    // T3 is now the only table, so removing it deletes the file as well.
    Call(three, op::kRemove);
    EXPECT_EQ(Error(), 0);
    EXPECT_FALSE(exists("MULTI.TPS"));
}

TEST_F(WholeFileTest, RemoveOfTheLastTableDeletesTheFile) {
    Songs songs("SONGS");
    make(songs);
    Call(songs, op::kRemove);
    EXPECT_EQ(Error(), 0) << rt::ErrorText();
    EXPECT_FALSE(exists("SONGS.TPS"));
    Call(songs, op::kRemove);
    EXPECT_EQ(Error(), 2);
}

TEST_F(WholeFileTest, RemoveIgnoresADifferentStoredDefinition) {
    Songs songs("SONGS");
    make(songs);
    // A second declaration of the same file, in which the file number key is built on field 2, the
    // title, instead of field 4. OPEN compares the definitions and answers 47; REMOVE must work
    // without that comparison.
    Songs changed("SONGS");
    static const int32_t kTitle[] = {2};
    changed.keys[kByNumber].components = kTitle;  // a structural difference
    ASSERT_EQ(Open(changed), 47);
    Call(changed, op::kRemove);
    EXPECT_EQ(Error(), 0) << rt::ErrorText();
    EXPECT_FALSE(exists("SONGS.TPS"));
}

TEST_F(WholeFileTest, RemoveOfAFileAnotherInstanceUsesIsRefused) {
    Songs songs("SONGS");
    make(songs);
    Songs other("SONGS");
    ASSERT_EQ(Open(other), 0);
    Call(songs, op::kRemove);
    // The answer is 5 and not 52, since the declaration being removed is itself closed; it is the
    // other one that holds the file.
    EXPECT_EQ(Error(), 5);
    EXPECT_EQ(ReadByKey(other, kByArtist), kByArtistOrder);
    f::Close(other.declaration);
    EXPECT_TRUE(exists("SONGS.TPS"));
}

// ---- EMPTY and PACK ------------------------------------------------------------------------

TEST_F(WholeFileTest, EmptyKeepsTheNameAndNumberAndLaterRecordsGetHigherNumbers) {
    Songs one("MULTI\\!T1");
    make(one, 0);
    Songs three("MULTI\\!T3");
    make(three, 1);
    ASSERT_EQ(Open(one, kDenyWrite), 0);
    const TableNumber number = one.file().table;
    // Ends up as the number of the second song, the last one given out before EMPTY. The record
    // added afterwards must be numbered above it, so numbers are not used again.
    uint32_t highest = 0;
    for (int i = 0; i < 2; ++i) highest = Add(one, kSongs[i]);
    // The dynamic index declares no components, so its field is pushed as text before the build.
    rt::PushText("-CBX:TITLE");
    Call(one, op::kBuildIndex, {K(one.key(kByTitle))});
    ASSERT_EQ(Error(), 0) << rt::ErrorText();

    Call(one, op::kEmpty);
    EXPECT_EQ(Error(), 0) << rt::ErrorText();
    EXPECT_EQ(f::Records(one.declaration), 0u);
    // Only the two keys are counted. The index is checked by reading it instead, since it may
    // still hold entries after EMPTY.
    for (int k : {kByArtist, kByNumber}) EXPECT_EQ(f::Records(one.key(k)), 0u);
    EXPECT_TRUE(ReadByKey(one, kByArtist).empty());
    EXPECT_TRUE(ReadByKey(one, kByTitle).empty());  // its entries name deleted records
    const uint32_t added = Add(one, kSongs[3]);
    EXPECT_GT(added, highest);
    EXPECT_EQ(ReadByKey(one, kByArtist), (std::vector<std::string>{"F4/Side A"}));
    f::Close(one.declaration);
    ASSERT_EQ(Error(), 0);

    // The definition is as declared: the table opens again, with its name and number.
    ASSERT_EQ(Open(one), 0) << rt::ErrorText();
    EXPECT_EQ(one.file().table, number);
    EXPECT_EQ(TableNames(one), (std::vector<std::string>{"T1", "T3"}));
    EXPECT_EQ(f::Records(one.declaration), 1u);
    f::Close(one.declaration);
    ASSERT_EQ(Open(three), 0);
    EXPECT_EQ(f::Records(three.declaration), 1u);
    f::Close(three.declaration);
}

TEST_F(WholeFileTest, PackBuildsTheKeysAndCutsTheFile) {
    Songs songs("SONGS");
    make(songs);
    ASSERT_EQ(Open(songs, kDenyWrite), 0);
    // Appended, so the artist key has four entries for five records until PACK builds it.
    Add(songs, {"Stolv", "Fields of Lint", "F5", ""}, true);
    f::Close(songs.declaration);
    std::vector<uint8_t> bytes = raw("SONGS.TPS");
    const size_t length = bytes.size();
    // Filler behind the file's real end gives PACK something to cut: the size must fall from
    // length + 4096 back to length.
    bytes.resize(length + 4096, 0xEE);
    WriteRaw(dir_.file("SONGS.TPS"), bytes);

    ASSERT_EQ(Open(songs, kDenyWrite), 0);
    // The next two calls give PACK a current record and a sequence to drop; both state flags are
    // expected to be clear afterwards.
    Call(songs, op::kGetPointer, {DriverArgument{1}});
    Call(songs, op::kSetFile);
    Call(songs, op::kPack);
    EXPECT_EQ(Error(), 0) << rt::ErrorText();
    EXPECT_EQ(songs.file().stateFlags & (state::kRecordCurrent | state::kSequenceReady), 0u);
    EXPECT_EQ(f::Records(songs.key(kByArtist)), 5u);
    EXPECT_EQ(std::filesystem::file_size(dir_.file("SONGS.TPS")), length);
    f::Close(songs.declaration);

    // On a closed file PACK opens it for the duration.
    bytes = raw("SONGS.TPS");
    bytes.resize(length + 512, 0xEE);
    WriteRaw(dir_.file("SONGS.TPS"), bytes);
    Call(songs, op::kPack);
    EXPECT_EQ(Error(), 0) << rt::ErrorText();
    EXPECT_EQ(std::filesystem::file_size(dir_.file("SONGS.TPS")), length);
}

// ---- Conditions ----------------------------------------------------------------------------

TEST_F(WholeFileTest, BuildPackAndEmptyNeedExclusiveWriteAccessAndNoTransaction) {
    Songs songs("SONGS");
    make(songs);
    // mode is what the file is opened with, transaction whether a LOGOUT follows, and error the
    // answer expected from each of the four statements.
    struct Case {
        uint32_t mode;
        bool transaction;
        int error;
    };
    // Sharing is judged before access: 0x40 fails on both counts, being read only with others let
    // in, and answers 63. Only when others are kept from writing does read only show, as 5. The
    // last two modes meet both conditions, so what remains is the transaction, 56.
    const Case cases[] = {
        {0x42, false, 63},  // read/write, deny none
        {0x40, false, 63},  // read only, deny none
        {0x20, false, 5},   // read only, deny write
        {0x10, false, 5},   // read only, deny all
        {0x22, true, 56},   // in a transaction
        {0x12, true, 56},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(Open(songs, c.mode), 0) << rt::ErrorText();
        if (c.transaction) {
            f::Logout(2, {&songs.declaration});
            ASSERT_EQ(Error(), 0) << rt::ErrorText();
        }
        for (uint32_t code : {op::kBuildFile, op::kBuildKey, op::kPack, op::kEmpty}) {
            SCOPED_TRACE(code);
            Call(songs, code, {K(songs.key(kByArtist))});
            EXPECT_EQ(Error(), c.error);
        }
        // The transaction is ended before the file is closed, so the next case starts outside one.
        if (c.transaction) f::Rollback();
        // Still four records, so a refused EMPTY has deleted none of them.
        EXPECT_EQ(f::Records(songs.declaration), 4u);
        f::Close(songs.declaration);
        ASSERT_EQ(Error(), 0);
    }
}

TEST_F(WholeFileTest, CopyRenameAndRemoveOfAnOpenFileAnswer52) {
    Songs songs("SONGS");
    make(songs);
    ASSERT_EQ(Open(songs), 0);
    // The name is pushed and the target is free, so the open declaration is the one reason left
    // for 52.
    EXPECT_EQ(CopyTo(songs, "COPIED"), 52);
    EXPECT_EQ(rt::ErrorText(), "File Already Open");
    EXPECT_EQ(CopyTo(songs, "MOVED", op::kRename), 52);
    Call(songs, op::kRemove);
    EXPECT_EQ(Error(), 52);
    // The file stays open and in place.
    EXPECT_EQ(ReadByKey(songs, kByArtist), kByArtistOrder);
    f::Close(songs.declaration);
    EXPECT_TRUE(exists("SONGS.TPS"));
    EXPECT_FALSE(exists("COPIED.TPS"));
    EXPECT_FALSE(exists("MOVED.TPS"));
}

}  // namespace
}  // namespace tps
