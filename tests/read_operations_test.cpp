// Positioning and reading through the engine entry: every SET and RESET form with the order NEXT
// and PREVIOUS then read in, SKIP, EOF, BOF, GET, REGET, POSITION, and HOLD, RELEASE, WATCH and
// NOMEMO, over a catalog-like OEM table with duplicate songs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/clock.h"
#include "runtime/error_state.h"
#include "runtime/run_token.h"
#include "runtime/value_stack.h"
#include "tests/helpers/temp_dir.h"
#include "tests/support/test_table.h"
#include "tps/driver_entry.h"
#include "tps/file_statements.h"
#include "tps/maintain_keys.h"
#include "tps/open_file.h"
#include "tps/operation_table.h"
#include "tps/physical_file.h"
#include "tps/record_conversion.h"
#include "tps/record_tree.h"
#include "tps/statistics.h"

namespace tps {
namespace {

namespace f = tps::files;

// Four STRING 20 fields, one STRING 10 and a four-byte LONG give 4 * 20 + 10 + 4 = 94. The offsets
// in RecordOf, TextAt and Read depend on this layout.
constexpr uint32_t kRecordLength = 94;
constexpr uint32_t kNotesSize = 100;

// The values index the list that Catalog::Keys() returns, so both must keep the same order. The
// view order answer is one higher than the value here, and kKeyCount goes to MaintainKeys as the
// number of keys.
enum Key { kByArtist, kByTitle, kByAlbum, kByMedia, kByFileNumber, kKeyCount };

// The catalog's record (Artist, Title, Album, Media STRING 20, FileNumber STRING 10,
// ReleaseDate LONG) and its four keys with duplicates, case ignored; a fifth key on FileNumber
// without duplicates; a Notes memo. OEM and CREATE attributes.
struct Catalog : testing_support::TestTable {
    // Two catalogs with the same name are two instances of one file, which the hold tests rely on.
    // A name such as CAT\!TWO selects a second table inside the same physical file.
    explicit Catalog(std::string fileName = "CAT") : TestTable(std::move(fileName), Shape()) {}

    // The catalog's keys, and a fifth on FileNumber without duplicates.
    static std::vector<testing_support::KeyShape> Keys() {
        std::vector<testing_support::KeyShape> keys = testing_support::CatalogKeys(0x05);
        // Fields are counted from 1, so 5 is FileNumber after Artist, Title, Album and Media. The
        // entry must stay last, because kByFileNumber is the last key of the enum.
        keys.push_back({0x04, {5}});
        return keys;
    }
    static testing_support::TableShape Shape() {
        return {testing_support::CatalogFields("C:"), kRecordLength, Keys(), "C:NOTES", kNotesSize};
    }
};

struct Song {
    std::string artist, title, album, media, fileNumber;
};

// Blanks the whole field first, so a short text ends in spaces, and cuts a text longer than the
// width. The vector is not grown: offset + width must lie inside it.
void PutText(std::vector<uint8_t>& r, size_t offset, size_t width, const std::string& s) {
    std::fill_n(r.begin() + offset, width, ' ');
    std::copy_n(s.begin(), std::min(s.size(), width), r.begin() + offset);
}

// ReleaseDate, bytes 90 to 93, stays zero while empty texts become spaces. Two calls with the same
// song therefore give identical bytes, which lets tests compare the whole buffer with RecordOf.
std::vector<uint8_t> RecordOf(const Song& s) {
    std::vector<uint8_t> r(kRecordLength, 0);
    PutText(r, 0, 20, s.artist);
    PutText(r, 20, 20, s.title);
    PutText(r, 40, 20, s.album);
    PutText(r, 60, 20, s.media);
    PutText(r, 80, 10, s.fileNumber);
    return r;
}

std::string TextAt(const std::vector<uint8_t>& r, size_t offset, size_t width) {
    std::string s(r.begin() + offset, r.begin() + offset + width);
    // A field of nothing but spaces makes find_last_not_of return npos; npos + 1 wraps to 0, so
    // the result is the empty string.
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

// The file number in the record buffer: which song was read.
std::string Read(Catalog& c) {
    return TextAt(c.buffer, 80, 10);
}

// Fills the record buffer in place (the declaration refers to its bytes).
void Fill(Catalog& c, const Song& s) {
    std::vector<uint8_t> r = RecordOf(s);
    // Copying into the existing bytes keeps the vector's storage where it is; assigning another
    // vector could move it and leave the declaration pointing at freed memory. The buffer must
    // already hold kRecordLength bytes.
    std::copy(r.begin(), r.end(), c.buffer.begin());
}

// Writes records with the engine's own pieces, as ADD will: a record number, the data record in
// the file's character set, the index entries, the record count, a commit.
class Writer {
  public:
    // The file must be open, since its physical part is used at once. Writer mode lasts as long as
    // the object, so tests put the Writer in a block of its own and let it end before they read
    // through the engine. file_ is declared before physical_ because physical_ is initialised from
    // it.
    explicit Writer(Catalog& c) : file_(c.file()), physical_(*file_.physical) {
        EXPECT_EQ(physical_.toWriterMode(), 0);
    }
    // Returns to reader mode at the end of the scope. EXPECT is used because the ASSERT macros
    // return from the function, which GoogleTest does not allow in constructors and destructors.
    ~Writer() { EXPECT_EQ(physical_.toReaderMode(), 0); }

    uint32_t add(const Song& s) { return addData(RecordOf(s), true); }

    // A data record of any data length, with or without index entries.
    uint32_t addData(std::vector<uint8_t> record, bool keys) {
        // The number is issued first because both the data record and its index entries carry it.
        // Rising numbers also decide the order among equal key values.
        RecordNumber number = physical_.issueNumber();
        // The translation to OEM works on a copy; MaintainKeys below gets the record in the
        // program's character set.
        std::vector<uint8_t> stored = record;
        RecordToOem(file_.descriptors.fields, stored);
        // The data part takes the length of the given record, not kRecordLength, so a test can
        // store 30 or 300 bytes.
        StoredRecord data = MakeDataRecord(file_.table, number, stored.size());
        std::copy(stored.begin(), stored.end(), data.DataPart().begin());
        tree::insert(physical_, std::move(data));
        if (keys) {
            // Key fields reach up to byte 90, so a shorter record is padded with spaces and a
            // longer one cut before the entries are built from it.
            record.resize(kRecordLength, ' ');
            // The second argument is the new record and the third the old one. With no old record
            // there are just entries to add; remove() passes them the other way round.
            EXPECT_EQ(MaintainKeys(*file_.keys, std::span<const uint8_t>(record), std::nullopt,
                                   number, false, kKeyCount),
                      0);
        }
        AddToCount(*file_.keys, kStatisticsOfData, 1);
        return NumberValue(number);
    }

    // Takes the data record away and leaves its index entries: an entry without its record,
    // as another user's delete between positioning and reading leaves it.
    void removeDataOnly(uint32_t number) {
        // The record built here serves just to obtain the tree key, so it needs no data length.
        // The record count is not touched; remove() lowers it itself.
        StoredRecord key = MakeDataRecord(file_.table, NumberFromValue(number));
        tree::remove(physical_, key.Key());
    }

    // Deletes the record with its entries.
    void remove(uint32_t number, const Song& s) {
        // The entries are found again from the song's fields, so the caller must pass the same
        // texts the record was added with, for example kSongs[3] for number(4).
        std::vector<uint8_t> record = RecordOf(s);
        EXPECT_EQ(MaintainKeys(*file_.keys, std::nullopt, std::span<const uint8_t>(record),
                               NumberFromValue(number), false, kKeyCount),
                  0);
        removeDataOnly(number);
        AddToCount(*file_.keys, kStatisticsOfData, -1);
    }

  private:
    OpenFile& file_;
    PhysicalFile& physical_;
};

DriverArgument K(KeyDeclaration& key) {
    // A key travels to the engine as its address. The declaration must therefore stay in place
    // during the call, and the engine can compare the address with the keys of the file.
    return reinterpret_cast<DriverArgument>(&key);
}

uint32_t Call(Catalog& c, uint32_t code, std::initializer_list<DriverArgument> args = {}) {
    // The array behind the initializer list lives until the end of the caller's full expression,
    // so the pointer is valid during DriverEntry but must not be kept. An empty list is passed as
    // a null pointer.
    return DriverEntry(code, c.declaration, args.size() ? args.begin() : nullptr);
}

int CallWithText(Catalog& c, uint32_t code, const std::string& text,
                 std::initializer_list<DriverArgument> args = {}) {
    // The text argument does not go through the argument array: the engine takes it from the value
    // stack, so it has to be pushed before the call.
    rt::PushText(text);
    Call(c, code, args);
    return rt::ErrorCode();
}

std::string Position(Catalog& c, std::initializer_list<DriverArgument> args = {}) {
    // With a key argument the position by that key is asked for, without one the position in the
    // file. The answer comes back on the value stack and is popped after a refused call too;
    // PositionsAndReget expects an empty text then.
    Call(c, args.size() ? op::kPositionKey : op::kPositionFile, args);
    return rt::PopText();
}

std::string Stored(uint32_t number) {
    // These are the number's four bytes in stored order. They form the whole file position and the
    // first four bytes of a key position.
    RecordNumber n = NumberFromValue(number);
    return std::string(n.begin(), n.end());
}

// The file numbers that repeated NEXT (or PREVIOUS) reads until 33.
std::vector<std::string> ReadAll(Catalog& c, uint32_t code) {
    std::vector<std::string> read;
    // The guard ends a walk that would go round for ever; the list then holds 1000 names and the
    // comparison in the test fails. It must stay above the longest walk here, 400 records.
    for (int guard = 0; guard < 1000; ++guard) {
        Call(c, code);
        if (rt::ErrorCode() != 0) {
            // Code 33 is the normal end of a walk. Another code is reported as a failure, and the
            // loop stops in both cases.
            EXPECT_EQ(rt::ErrorCode(), 33) << rt::ErrorText();
            break;
        }
        read.push_back(Read(c));
    }
    return read;
}

using Names = std::vector<std::string>;

// Records 1 to 7 in issue order; the artist+title key holds three equal values (case ignored).
const Song kSongs[] = {
    {"ADDA", "Wenderlo", "Wenderlo", "CD", "F1"},
    {"Quorv", "Borrowed Lanterns", "A Night in the Weald", "Vinyl", "F2"},
    {"adda", "wenderlo", "Gilt", "CD", "F3"},
    {"Brolund", "Hask", "Hask", "Tape", "F4"},
    {"ADDA", "Wenderlo", "Live", "Tape", "F5"},
    {"Quorv", "Ivrenalo", "Ivrenalo", "CD", "F6"},
    {"Cyln", "Belvane", "Belvane", "CD", "F7"},
};

// Gives each test a fresh, open, empty table in a temporary directory; records come in through
// addSongs() or a Writer of the test's own.
class ReadOperationsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::getcwd(saved_, sizeof saved_), saved_);
        // The table names are relative, so the files are created in the temporary directory once
        // it is the current one. The old directory is kept to go back to in TearDown.
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
        f::Create(cat_.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        f::Open(cat_.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    }
    void TearDown() override {
        // The file is closed while its directory still exists and is current. The directory object
        // is destroyed after TearDown, when the process has already left it.
        f::Close(cat_.declaration);
        ASSERT_EQ(::chdir(saved_), 0);
    }

    void addSongs() {
        // The Writer ends with this function, so the file is back in reader mode when the caller
        // goes on. The numbers are kept in issue order, which is why number(i) looks at index i -
        // 1.
        Writer w(cat_);
        for (const Song& s : kSongs) numbers_.push_back(w.add(s));
    }
    // The record number of the song with file number "F<i>".
    uint32_t number(int i) const { return numbers_[i - 1]; }

    // Declared before the catalog and so destroyed after it.
    testing_support::TempDir dir_;
    char saved_[4096];
    Catalog cat_;
    std::vector<uint32_t> numbers_;
};

TEST_F(ReadOperationsTest, NothingToReadBeforeSet) {
    addSongs();
    // An open file without SET has no sequence: NEXT and PREVIOUS give 33, and EOF and BOF both
    // answer 1, although the table holds seven records.
    Call(cat_, op::kNext);
    EXPECT_EQ(rt::ErrorCode(), 33);
    EXPECT_EQ(Call(cat_, op::kEof), 1u);
    EXPECT_EQ(rt::ErrorCode(), 33);
    EXPECT_EQ(Call(cat_, op::kBof), 1u);
    Call(cat_, op::kPrevious);
    EXPECT_EQ(rt::ErrorCode(), 33);
    EXPECT_EQ(cat_.file().stateFlags & state::kRecordCurrent, 0u);
}

// One SET or RESET form: how the cursor is placed, the order NEXT and PREVIOUS read after it,
// and the set modes before and after the first read.
struct SetCase {
    const char* name;
    Song buffer;  // the record buffer when SET is called
    uint32_t code;
    // For SET (file, key) the key merely finds the starting record and reading goes on in record
    // order; for the other forms with a key it also gives the reading order.
    int key;       // -1: none
    int pointer;   // F<i> as a record number; 0 none; -1 a number without record
    // 0 marks a form that takes no position, so place() pushes no text for it.
    int position;  // RESET: the position of F<i> (by `key`, or of the file)
    SetMode mode;
    Names next;
    Names previous;
};

// All texts are blank, so the buffer holds spaces in the string fields and zeros in ReleaseDate.
const Song kBlank{};
// Equal to F1, F3 and F5 by artist and title, since case is ignored.
const Song kAddaWenderlo{"ADDA", "WENDERLO", "", "", ""};

// Order by artist and title: F1, F3, F5 (equal, so by record number), F4, F7, F2, F6. A value
// placed without a pointer lies around its equals: NEXT starts at F1, PREVIOUS at F5. A pointer
// that hits an entry is read first in both directions, F3 for pointer 3. Pointer 4 has no entry
// among the equals, so NEXT starts at F5 and PREVIOUS at F3. Forms with just a pointer that has no
// record at or above it fall back to the last record, hence a NEXT list with one name.
const SetCase kSetCases[] = {
    {"File",
     kBlank,
     op::kSetFile,
     -1,
     0,
     0,
     SetMode::kFileStart,
     {"F1", "F2", "F3", "F4", "F5", "F6", "F7"},
     {"F7", "F6", "F5", "F4", "F3", "F2", "F1"}},
    {"FilePointer",
     kBlank,
     op::kSetFilePointer,
     -1,
     4,
     0,
     SetMode::kFilePointer,
     {"F4", "F5", "F6", "F7"},
     {"F4", "F3", "F2", "F1"}},
    {"FilePointerZero",
     kBlank,
     op::kSetFilePointer,
     -1,
     0,
     0,
     SetMode::kFileStart,
     {"F1", "F2", "F3", "F4", "F5", "F6", "F7"},
     {"F7", "F6", "F5", "F4", "F3", "F2", "F1"}},
    {"FilePointerBeyondLast",
     kBlank,
     op::kSetFilePointer,
     -1,
     -1,
     0,
     SetMode::kFilePointer,
     {"F7"},
     {"F7", "F6", "F5", "F4", "F3", "F2", "F1"}},
    {"FileKeyThenRecordOrder",
     {"brolund", "hask", "", "", ""},
     op::kSetFileKey,
     kByArtist,
     0,
     0,
     SetMode::kFileFromKey,
     {"F4", "F5", "F6", "F7"},
     {"F4", "F3", "F2", "F1"}},
    {"FileKeyEqualValues",
     kAddaWenderlo,
     op::kSetFileKey,
     kByArtist,
     0,
     0,
     SetMode::kFileFromKey,
     {"F1", "F2", "F3", "F4", "F5", "F6", "F7"},
     {"F5", "F4", "F3", "F2", "F1"}},
    {"Key",
     kAddaWenderlo,
     op::kSetKey,
     kByArtist,
     0,
     0,
     SetMode::kKeyStart,
     {"F1", "F3", "F5", "F4", "F7", "F2", "F6"},
     {"F6", "F2", "F7", "F4", "F5", "F3", "F1"}},
    {"KeyByTitle",
     kBlank,
     op::kSetKey,
     kByTitle,
     0,
     0,
     SetMode::kKeyStart,
     {"F7", "F2", "F4", "F6", "F1", "F3", "F5"},
     {"F5", "F3", "F1", "F6", "F4", "F2", "F7"}},
    {"KeyKeyEqualValues",
     kAddaWenderlo,
     op::kSetKeyKey,
     kByArtist,
     0,
     0,
     SetMode::kKeyValue,
     {"F1", "F3", "F5", "F4", "F7", "F2", "F6"},
     {"F5", "F3", "F1"}},
    {"KeyKeyBetweenValues",
     {"Bb", "", "", "", ""},
     op::kSetKeyKey,
     kByArtist,
     0,
     0,
     SetMode::kKeyValue,
     {"F4", "F7", "F2", "F6"},
     {"F5", "F3", "F1"}},
    {"KeyKeyAboveAll",
     {"Zelmo", "", "", "", ""},
     op::kSetKeyKey,
     kByArtist,
     0,
     0,
     SetMode::kKeyValue,
     {},
     {"F6", "F2", "F7", "F4", "F5", "F3", "F1"}},
    {"KeyKeyUniqueExact",
     {"", "", "", "", "f3"},
     op::kSetKeyKey,
     kByFileNumber,
     0,
     0,
     SetMode::kKeyValue,
     {"F3", "F4", "F5", "F6", "F7"},
     {"F3", "F2", "F1"}},
    {"KeyKeyUniqueBetween",
     {"", "", "", "", "F35"},
     op::kSetKeyKey,
     kByFileNumber,
     0,
     0,
     SetMode::kKeyValue,
     {"F4", "F5", "F6", "F7"},
     {"F3", "F2", "F1"}},
    {"KeyPointer",
     kBlank,
     op::kSetKeyPointer,
     kByArtist,
     3,
     0,
     SetMode::kKeyPointer,
     {"F3", "F5", "F4", "F7", "F2", "F6"},
     {"F3", "F1"}},
    {"KeyPointerNoRecord",
     kBlank,
     op::kSetKeyPointer,
     kByArtist,
     -1,
     0,
     SetMode::kKeyPointer,
     {"F6"},
     {"F6", "F2", "F7", "F4", "F5", "F3", "F1"}},
    {"KeyPointerZero",
     kBlank,
     op::kSetKeyPointer,
     kByArtist,
     0,
     0,
     SetMode::kKeyStart,
     {"F1", "F3", "F5", "F4", "F7", "F2", "F6"},
     {"F6", "F2", "F7", "F4", "F5", "F3", "F1"}},
    {"KeyKeyPointer",
     kAddaWenderlo,
     op::kSetKeyKeyPointer,
     kByArtist,
     3,
     0,
     SetMode::kKeyValuePointer,
     {"F3", "F5", "F4", "F7", "F2", "F6"},
     {"F3", "F1"}},
    {"KeyKeyPointerNearest",
     kAddaWenderlo,
     op::kSetKeyKeyPointer,
     kByArtist,
     4,
     0,
     SetMode::kKeyValuePointer,
     {"F5", "F4", "F7", "F2", "F6"},
     {"F3", "F1"}},
    {"KeyKeyPointerUnique",
     {"", "", "", "", "F4"},
     op::kSetKeyKeyPointer,
     kByFileNumber,
     4,
     0,
     SetMode::kKeyValuePointer,
     {"F4", "F5", "F6", "F7"},
     {"F4", "F3", "F2", "F1"}},
    {"ResetFile",
     kBlank,
     op::kResetFile,
     -1,
     0,
     4,
     SetMode::kFilePointer,
     {"F4", "F5", "F6", "F7"},
     {"F4", "F3", "F2", "F1"}},
    {"ResetKey",
     kBlank,
     op::kResetKey,
     kByArtist,
     0,
     3,
     SetMode::kKeyValuePointer,
     {"F3", "F5", "F4", "F7", "F2", "F6"},
     {"F3", "F1"}},
    {"ResetKeyByMedia",
     kBlank,
     op::kResetKey,
     kByMedia,
     0,
     6,
     SetMode::kKeyValuePointer,
     {"F6", "F7", "F4", "F5", "F2"},
     {"F6", "F3", "F1"}},
    {"ResetKeyUnique",
     kBlank,
     op::kResetKey,
     kByFileNumber,
     0,
     2,
     SetMode::kKeyValuePointer,
     {"F2", "F3", "F4", "F5", "F6", "F7"},
     {"F2", "F1"}},
};

// GoogleTest finds this by argument lookup and prints the case's name in failure messages instead
// of the bytes of the struct.
void PrintTo(const SetCase& c, std::ostream* os) {
    *os << c.name;
}

class SetModeTest : public ReadOperationsTest, public ::testing::WithParamInterface<SetCase> {
  protected:
    // Places the cursor as the case says and checks the set mode.
    void place(const SetCase& c) {
        std::string position;
        // POSITION needs a current record, so the wanted one is read first. That read overwrites
        // the record buffer, so it has to come before the Fill below.
        if (c.position != 0) {
            // The position of the record, taken as POSITION answers it.
            Call(cat_, op::kGetPointer, {DriverArgument{number(c.position)}});
            ASSERT_EQ(rt::ErrorCode(), 0);
            position = c.key >= 0 ? Position(cat_, {K(cat_.key(Key(c.key)))}) : Position(cat_);
        }
        Fill(cat_, c.buffer);
        // Pointer 3 becomes the number of F3. A negative value becomes 1000, far above the seven
        // numbers issued, and so names no record; 0 is passed on as it is.
        DriverArgument pointer = c.pointer > 0   ? DriverArgument{number(c.pointer)}
                                 : c.pointer < 0 ? DriverArgument{1000}
                                                 : 0;
        std::vector<DriverArgument> args;
        // The key comes before the pointer in the argument array, as in the SET forms that take
        // both.
        if (c.key >= 0) args.push_back(K(cat_.key(Key(c.key))));
        // Decided by the operation and not by the pointer's value, because 0 is a real argument:
        // FilePointerZero and KeyPointerZero expect it to act as a start at the beginning.
        if (c.code == op::kSetFilePointer || c.code == op::kSetKeyPointer ||
            c.code == op::kSetKeyKeyPointer) {
            args.push_back(pointer);
        }
        // Has to come after Position() above, which pops its own answer from the same stack.
        if (!position.empty()) rt::PushText(position);
        // The argument list is put together at run time, so the entry is called directly; Call
        // takes an initializer list, whose length is fixed where it is written.
        DriverEntry(c.code, cat_.declaration, args.empty() ? nullptr : args.data());
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        // Checked before the first read, since a successful read replaces this mode.
        EXPECT_EQ(cat_.file().setMode, c.mode);
        EXPECT_NE(cat_.file().stateFlags & state::kSequenceReady, 0u);
        // No record is read and the buffer stays as it was.
        EXPECT_EQ(cat_.buffer, RecordOf(c.buffer));
        const bool keyOrder = c.key >= 0 && c.code != op::kSetFileKey;
        // The view order counts keys from 1 and answers 0 for record order: kByArtist gives 1,
        // kByFileNumber gives 5, and SET (file, key) gives 0 in spite of its key.
        EXPECT_EQ(Call(cat_, op::kViewOrder), keyOrder ? uint32_t(c.key + 1) : 0u);
    }
};

TEST_P(SetModeTest, NextReadsInOrder) {
    const SetCase& c = GetParam();
    addSongs();
    place(c);
    EXPECT_EQ(ReadAll(cat_, op::kNext), c.next);
    // With no record to read, as in KeyKeyAboveAll, no read succeeds and the mode after a read
    // cannot be checked. Otherwise the SET mode has given way to one that says the cursor stands
    // on a read record.
    if (!c.next.empty()) {
        const bool keyOrder = c.key >= 0 && c.code != op::kSetFileKey;
        EXPECT_EQ(cat_.file().setMode, keyOrder ? SetMode::kKeyOrderAt : SetMode::kRecordOrderAt);
    }
}

TEST_P(SetModeTest, PreviousReadsInOrder) {
    const SetCase& c = GetParam();
    addSongs();
    // Each direction gets its own freshly placed cursor, because reading forward first would move
    // the starting point for PREVIOUS.
    place(c);
    EXPECT_EQ(ReadAll(cat_, op::kPrevious), c.previous);
}

TEST_P(SetModeTest, EofAndBofAnswerWithoutMoving) {
    const SetCase& c = GetParam();
    addSongs();
    place(c);
    // A copy, so that a change made in place by EOF or BOF shows up in the comparison.
    const std::vector<uint8_t> cursor = cat_.file().cursor;
    // EOF must be true exactly when NEXT would find nothing, and BOF likewise for PREVIOUS. For
    // KeyKeyAboveAll this gives EOF 1 and BOF 0.
    EXPECT_EQ(Call(cat_, op::kEof), c.next.empty() ? 1u : 0u);
    EXPECT_EQ(Call(cat_, op::kBof), c.previous.empty() ? 1u : 0u);
    EXPECT_EQ(cat_.file().cursor, cursor);
    EXPECT_EQ(cat_.file().setMode, c.mode);
    EXPECT_EQ(cat_.buffer, RecordOf(c.buffer));
}

// The case name becomes part of the test name, so it must be unique and consist of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Forms, SetModeTest, ::testing::ValuesIn(kSetCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadOperationsTest, KeyOfAnotherFileIsRefused) {
    addSongs();
    // The second catalog has the same shape but is neither created nor opened. Its key matches in
    // layout, so the refusal with 38 shows that the key has to belong to this very file.
    Catalog stranger("OTHER");
    Call(cat_, op::kSetKey, {K(stranger.key(kByArtist))});
    EXPECT_EQ(rt::ErrorCode(), 38);
    EXPECT_EQ(cat_.file().stateFlags & state::kSequenceReady, 0u);
    Call(cat_, op::kGetKey, {K(stranger.key(kByArtist))});
    EXPECT_EQ(rt::ErrorCode(), 38);
}

TEST_F(ReadOperationsTest, KeyCursorIsTakenFromTheBufferAtSet) {
    addSongs();
    Fill(cat_, {"Cyln", "", "", "", ""});
    Call(cat_, op::kSetKeyKey, {K(cat_.key(kByArtist))});
    // The buffer changes between SET and NEXT. F7 (Cyln) is still read, so the cursor holds its
    // own copy of the key value; taken from the buffer at NEXT, the result would be F1.
    Fill(cat_, {"Adda", "", "", "", ""});
    Call(cat_, op::kNext);
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(Read(cat_), "F7");
}

TEST_F(ReadOperationsTest, ReadsTurnAroundAtTheCursor) {
    addSongs();
    Call(cat_, op::kSetKey, {K(cat_.key(kByArtist))});
    EXPECT_EQ(ReadAll(cat_, op::kNext).size(), 7u);
    // 33 leaves the cursor on the last record read.
    Call(cat_, op::kPrevious);
    // The order ends F7, F2, F6 and the cursor stands on F6. PREVIOUS gives F2, NEXT F6 again, and
    // two more steps back give F2 and F7: a turn neither repeats nor skips a record.
    EXPECT_EQ(Read(cat_), "F2");
    Call(cat_, op::kNext);
    EXPECT_EQ(Read(cat_), "F6");
    Call(cat_, op::kPrevious);
    Call(cat_, op::kPrevious);
    EXPECT_EQ(Read(cat_), "F7");
}

TEST_F(ReadOperationsTest, LongWalksCrossPages) {
    // Enough records for several leaf pages of data records and of entries.
    std::vector<std::string> byArtist;
    {
        Writer w(cat_);
        for (int i = 0; i < 400; ++i) {
            // 7919 and 400 share no factor, so i * 7919 modulo 400 takes each value from 0 to 399
            // once: i = 1 gives 1319, i = 2 gives 1238. Adding 1000 keeps four digits, so text
            // order equals number order, and no two artists are equal.
            const std::string artist = "Artist " + std::to_string((i * 7919) % 400 + 1000);
            byArtist.push_back(artist + "N" + std::to_string(i));
            w.add({artist, "Title", "Album", "CD", "N" + std::to_string(i)});
        }
    }
    std::sort(byArtist.begin(), byArtist.end());
    Names expected;
    // The first capital N is the separator before the file number, since the artist text contains
    // none: Artist 1319N1 yields N1.
    for (const std::string& s : byArtist) expected.push_back(s.substr(s.find('N')));
    Call(cat_, op::kSetKey, {K(cat_.key(kByArtist))});
    EXPECT_EQ(ReadAll(cat_, op::kNext), expected);
    Call(cat_, op::kSetKey, {K(cat_.key(kByArtist))});
    Names backward = ReadAll(cat_, op::kPrevious);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);
    Names inOrder;
    // Record order is the order of adding, independent of the shuffled artists.
    for (int i = 0; i < 400; ++i) inOrder.push_back("N" + std::to_string(i));
    Call(cat_, op::kSetFile);
    EXPECT_EQ(ReadAll(cat_, op::kNext), inOrder);
}

TEST_F(ReadOperationsTest, WalkSeesChangesMadeBetweenReads) {
    addSongs();
    Call(cat_, op::kSetKey, {K(cat_.key(kByArtist))});
    Call(cat_, op::kNext);
    Call(cat_, op::kNext);
    ASSERT_EQ(Read(cat_), "F3");
    uint32_t added;
    {
        Writer w(cat_);
        added = w.add({"Adda", "Wenderlo", "", "", "F8"});  // after F5 among the equal values
        // F5 loses its data record but keeps its entry, right after the F3 the cursor stands on,
        // so the walk has to pass over it.
        w.removeDataOnly(number(5));
        w.add({"Adda", "Wenderlo", "", "", "F9"});
    }
    // F8 and F9 equal the value at the cursor and have higher numbers than F5, so they follow it
    // and are read before F4. Nothing read in advance may be used here: each NEXT has to look at
    // the tree as it is now.
    EXPECT_EQ(ReadAll(cat_, op::kNext), (Names{"F8", "F9", "F4", "F7", "F2", "F6"}));
    // The NEXT that ended the walk with 33 leaves the number of the last record read in place.
    EXPECT_EQ(NumberValue(cat_.file().currentRecord), number(6));
    Call(cat_, op::kGetPointer, {DriverArgument{added}});
    EXPECT_EQ(Read(cat_), "F8");
}

TEST_F(ReadOperationsTest, PointerOfDeletedRecord) {
    addSongs();
    {
        Writer w(cat_);
        // kSongs counts from 0 and number() from 1, so index 3 is F4 and index 6 is F7.
        w.remove(number(4), kSongs[3]);
        w.remove(number(7), kSongs[6]);
    }
    Call(cat_, op::kSetFilePointer, {DriverArgument{number(4)}});
    // The pointer of the missing F4 still marks a place between F3 and F5: NEXT goes on at F5 and,
    // after a new SET, PREVIOUS at F3.
    EXPECT_EQ(ReadAll(cat_, op::kNext), (Names{"F5", "F6"}));
    Call(cat_, op::kSetFilePointer, {DriverArgument{number(4)}});
    EXPECT_EQ(ReadAll(cat_, op::kPrevious), (Names{"F3", "F2", "F1"}));
    // No record at or above the pointer: the table's last record.
    Call(cat_, op::kSetFilePointer, {DriverArgument{number(7)}});
    EXPECT_EQ(ReadAll(cat_, op::kNext), (Names{"F6"}));
}

TEST_F(ReadOperationsTest, EmptyTable) {
    for (uint32_t code : {op::kSetKey, op::kSetKeyKey, op::kSetFileKey}) {
        Call(cat_, code, {K(cat_.key(kByArtist))});
        // SET itself succeeds on an empty table; the reads after it are what report 33.
        ASSERT_EQ(rt::ErrorCode(), 0);
        Call(cat_, op::kNext);
        EXPECT_EQ(rt::ErrorCode(), 33);
        Call(cat_, op::kPrevious);
        EXPECT_EQ(rt::ErrorCode(), 33);
        EXPECT_EQ(Call(cat_, op::kEof), 1u);
        EXPECT_EQ(Call(cat_, op::kBof), 1u);
    }
    Call(cat_, op::kSetFile);
    EXPECT_EQ(Call(cat_, op::kEof), 1u);
    Call(cat_, op::kNext);
    EXPECT_EQ(rt::ErrorCode(), 33);
}

TEST_F(ReadOperationsTest, FailedReadClearsTheModifiersAndKeepsTheCursor) {
    addSongs();
    Call(cat_, op::kSetKey, {K(cat_.key(kByArtist))});
    EXPECT_EQ(ReadAll(cat_, op::kPrevious).size(), 7u);
    // The walk back has ended with the cursor on F1. This copy shows that another PREVIOUS, which
    // finds nothing, does not move it.
    const std::vector<uint8_t> cursor = cat_.file().cursor;
    Call(cat_, op::kWatch);
    Call(cat_, op::kNoMemo);
    Call(cat_, op::kPrevious);
    EXPECT_EQ(rt::ErrorCode(), 33);
    // WATCH and NOMEMO apply to the next read even if it fails; otherwise they would silently
    // carry over to a later one.
    EXPECT_EQ(cat_.file().readFlags & read_flag::kArmed, 0);
    EXPECT_EQ(cat_.file().cursor, cursor);
    EXPECT_EQ(cat_.file().stateFlags & state::kRecordCurrent, 0u);
}

TEST_F(ReadOperationsTest, WalksStayInsideTheirTable) {
    Catalog two("CAT\\!TWO");
    // The second table is created in the same physical file while the first is closed; both are
    // then opened together.
    f::Close(cat_.declaration);
    f::Create(two.declaration);
    f::Open(two.declaration);
    f::Open(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    addSongs();
    {
        Writer w(two);
        // Adda sorts among the first table's artists and Zelmo after them, so a walk that strayed
        // into the other table would give a count other than 7 or 2.
        w.add({"Adda", "Fornvald", "", "", "T1"});
        w.add({"Zelmo", "Pelvard", "", "", "T2"});
    }
    // The first table's walks end before the second table's records and its other records.
    for (int key : {kByArtist, kByTitle, kByAlbum, kByMedia, kByFileNumber}) {
        Call(cat_, op::kSetKey, {K(cat_.key(Key(key)))});
        EXPECT_EQ(ReadAll(cat_, op::kNext).size(), 7u) << key;
        Call(cat_, op::kSetKey, {K(cat_.key(Key(key)))});
        EXPECT_EQ(ReadAll(cat_, op::kPrevious).size(), 7u) << key;
    }
    Call(cat_, op::kSetFile);
    EXPECT_EQ(ReadAll(cat_, op::kNext).size(), 7u);
    Call(cat_, op::kSetFile);
    EXPECT_EQ(ReadAll(cat_, op::kPrevious).size(), 7u);
    for (uint32_t code : {op::kNext, op::kPrevious}) {
        Call(two, op::kSetKey, {K(two.key(kByArtist))});
        EXPECT_EQ(ReadAll(two, code).size(), 2u);
        Call(two, op::kSetFile);
        EXPECT_EQ(ReadAll(two, code).size(), 2u);
    }
    // TearDown closes cat_ but does not know this table, so it is closed here, while the temporary
    // directory is still current.
    f::Close(two.declaration);
}

TEST_F(ReadOperationsTest, EntryWithoutItsRecordIsSkipped) {
    addSongs();
    {
        Writer w(cat_);
        w.removeDataOnly(number(3));
        w.removeDataOnly(number(6));
    }
    Call(cat_, op::kSetKey, {K(cat_.key(kByArtist))});
    // The key order is F1, F3, F5, F4, F7, F2, F6; without the data of F3 and F6 five names remain
    // and the walk does not stop at the gap.
    EXPECT_EQ(ReadAll(cat_, op::kNext), (Names{"F1", "F5", "F4", "F7", "F2"}));
    EXPECT_EQ(Call(cat_, op::kEof), 1u);  // only the entry without record is left
    Call(cat_, op::kSetKey, {K(cat_.key(kByArtist))});
    EXPECT_EQ(ReadAll(cat_, op::kPrevious), (Names{"F2", "F7", "F4", "F5", "F1"}));
    Fill(cat_, kAddaWenderlo);
    Call(cat_, op::kSetKeyKey, {K(cat_.key(kByArtist))});
    EXPECT_EQ(ReadAll(cat_, op::kPrevious), (Names{"F5", "F1"}));
    // The title matches just the entry of F6, which has no record. The next title entry with a
    // record is F1 (Wenderlo), and reading from there goes on in record order.
    Fill(cat_, {"", "Ivrenalo", "", "", ""});
    Call(cat_, op::kSetFileKey, {K(cat_.key(kByTitle))});
    EXPECT_EQ(ReadAll(cat_, op::kNext), (Names{"F1", "F2", "F4", "F5", "F7"}));
    // SKIP passes over it as well; GET and REGET report it.
    Call(cat_, op::kSetKey, {K(cat_.key(kByArtist))});
    // Counts records and not entries: the two steps pass F1 and F5, not F3, so NEXT reads F4.
    Call(cat_, op::kSkip, {2});
    Call(cat_, op::kNext);
    EXPECT_EQ(Read(cat_), "F4");
    Call(cat_, op::kGetPointer, {DriverArgument{number(3)}});
    EXPECT_EQ(rt::ErrorCode(), 35);
    // The entry for F6 is found but its record is not. A read that asks for one certain record
    // answers 35 instead of moving on to a neighbour.
    Fill(cat_, {"", "", "", "", "F6"});
    Call(cat_, op::kGetKey, {K(cat_.key(kByFileNumber))});
    EXPECT_EQ(rt::ErrorCode(), 35);
}

TEST_F(ReadOperationsTest, SkipMovesWithoutReading) {
    addSongs();
    Call(cat_, op::kSetKey, {K(cat_.key(kByArtist))});
    Fill(cat_, kBlank);
    // The steps pass F1, F3 and F5 and leave the cursor on F5, so NEXT reads F4. The buffer stays
    // blank and no record becomes current.
    Call(cat_, op::kSkip, {3});
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(cat_.buffer, RecordOf(kBlank));
    EXPECT_EQ(cat_.file().stateFlags & state::kRecordCurrent, 0u);
    Call(cat_, op::kNext);
    EXPECT_EQ(Read(cat_), "F4");
    // From F4 two steps back lead over F5 to F3, and NEXT then reads the one after it, F5.
    Call(cat_, op::kSkip, {-2});
    Call(cat_, op::kNext);
    EXPECT_EQ(Read(cat_), "F5");
    // Beyond the end SKIP stops silently at the last entry.
    Call(cat_, op::kSkip, {100});
    EXPECT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(Call(cat_, op::kEof), 1u);
    Call(cat_, op::kPrevious);
    EXPECT_EQ(Read(cat_), "F2");
    // The cursor stops on F1, the first entry, and not before it. BOF is therefore true and NEXT
    // reads F3, not F1.
    Call(cat_, op::kSkip, {-100});
    EXPECT_EQ(Call(cat_, op::kBof), 1u);
    Call(cat_, op::kNext);
    EXPECT_EQ(Read(cat_), "F3");
    // After SET (file, key) the step goes on in record order.
    Fill(cat_, {"Brolund", "", "", "", ""});
    Call(cat_, op::kSetFileKey, {K(cat_.key(kByArtist))});
    // SET has found F4 by key. The first step takes F4 itself, so NEXT reads F5.
    Call(cat_, op::kSkip, {1});
    EXPECT_EQ(cat_.file().setMode, SetMode::kRecordOrderAt);
    Call(cat_, op::kNext);
    EXPECT_EQ(Read(cat_), "F5");
}

TEST_F(ReadOperationsTest, GetByKey) {
    addSongs();
    Fill(cat_, {"adda", "WENDERLO", "", "", ""});
    Call(cat_, op::kGetKey, {K(cat_.key(kByArtist))});
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(Read(cat_), "F1");  // the first of equal values
    // A successful GET makes its record current, and POINTER answers that record's number.
    EXPECT_EQ(Call(cat_, op::kPointerFile), number(1));
    Fill(cat_, {"", "", "", "", "f4"});
    Call(cat_, op::kGetKey, {K(cat_.key(kByFileNumber))});
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(Read(cat_), "F4");
    // Shows that the whole record was read: the buffer held a blank artist before the GET.
    EXPECT_EQ(TextAt(cat_.buffer, 0, 20), "Brolund");
    // No equal value: 35, and no record is current.
    for (Song s : {Song{"Add", "", "", "", ""}, Song{"ADDA", "Wenderl", "", "", ""}}) {
        // Both songs hold a beginning of a stored value: Add for ADDA, Wenderl for Wenderlo. GET
        // wants the full padded value to be equal and does not take the nearest entry as SET does.
        Fill(cat_, s);
        Call(cat_, op::kGetKey, {K(cat_.key(kByArtist))});
        EXPECT_EQ(rt::ErrorCode(), 35);
        EXPECT_EQ(cat_.file().stateFlags & state::kRecordCurrent, 0u);
    }
    Fill(cat_, {"", "", "", "", "F8"});
    Call(cat_, op::kGetKey, {K(cat_.key(kByFileNumber))});
    EXPECT_EQ(rt::ErrorCode(), 35);
}

TEST_F(ReadOperationsTest, GetByPointer) {
    addSongs();
    Call(cat_, op::kSetKey, {K(cat_.key(kByArtist))});
    Call(cat_, op::kGetPointer, {DriverArgument{number(6)}});
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(Read(cat_), "F6");
    Call(cat_, op::kGetKeyPointer, {K(cat_.key(kByTitle)), DriverArgument{number(2)}});
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(Read(cat_), "F2");
    // GET leaves the sequence alone.
    Call(cat_, op::kNext);
    EXPECT_EQ(Read(cat_), "F1");

    for (DriverArgument pointer : {DriverArgument{0}, DriverArgument{1000}}) {
        Call(cat_, op::kGetPointer, {pointer});
        EXPECT_EQ(rt::ErrorCode(), 35);
        EXPECT_EQ(cat_.file().stateFlags & state::kRecordCurrent, 0u);
        EXPECT_EQ(NumberValue(cat_.file().currentRecord), 0u);
        // PUT needs a current record and the failed GET has left none, so it gives 33 instead of
        // writing over the record read before.
        Call(cat_, op::kPut);
        EXPECT_EQ(rt::ErrorCode(), 33);
        // Makes a record current again, so that the second round also proves that a failed GET
        // clears it.
        Call(cat_, op::kGetPointer, {DriverArgument{number(6)}});
    }
}

TEST_F(ReadOperationsTest, PositionsAndReget) {
    addSongs();
    Call(cat_, op::kGetPointer, {DriverArgument{number(2)}});
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(Position(cat_), Stored(number(2)));
    EXPECT_EQ(cat_.file().positionText, Stored(number(2)));
    // Four bytes of record number plus the key's fields: 4 + 20 + 20 = 44 for artist and title, 4
    // + 10 = 14 for the file number.
    const size_t lengths[kKeyCount] = {44, 44, 64, 54, 14};
    for (int key = 0; key < kKeyCount; ++key) {
        // Takes a different record for each key, F2 for the first and F6 for the last; F1 is left
        // free to move away to before REGET.
        Call(cat_, op::kGetPointer, {DriverArgument{number(key + 2)}});
        ASSERT_EQ(rt::ErrorCode(), 0);
        KeyDeclaration& k = cat_.key(Key(key));
        const std::string position = Position(cat_, {K(k)});
        EXPECT_EQ(position.size(), lengths[key]);
        EXPECT_EQ(position.substr(0, 4), Stored(number(key + 2)));
        // Built from the record as read, not from the buffer as it is now.
        Fill(cat_, kBlank);
        EXPECT_EQ(Position(cat_, {K(k)}), position);
        Call(cat_, op::kGetPointer, {DriverArgument{number(1)}});
        EXPECT_EQ(CallWithText(cat_, op::kRegetKey, position, {K(k)}), 0);
        // Index key + 1 is the song F(key + 2) that the position was taken from.
        EXPECT_EQ(Read(cat_), kSongs[key + 1].fileNumber);
        EXPECT_EQ(Position(cat_, {K(k)}), position);
    }
    Call(cat_, op::kGetPointer, {DriverArgument{number(3)}});
    const std::string byArtist = Position(cat_, {K(cat_.key(kByArtist))});
    const std::string byFileNumber = Position(cat_, {K(cat_.key(kByFileNumber))});
    // Bytes from 4 on are the key value. F3 holds adda in lower case, so the position carries the
    // value as the index compares it and not as the record spells it.
    EXPECT_EQ(byArtist.substr(4, 8), "ADDA    ");  // upper-cased

    EXPECT_EQ(CallWithText(cat_, op::kRegetFile, Stored(number(5))), 0);
    EXPECT_EQ(Read(cat_), "F5");
    // An entry of another record, a record that does not exist, positions too short.
    std::string other = byArtist;
    // Joins F2's number with F3's key value. Both records exist, but no entry pairs the two, so
    // REGET answers 35.
    other.replace(0, 4, Stored(number(2)));
    EXPECT_EQ(CallWithText(cat_, op::kRegetKey, other, {K(cat_.key(kByArtist))}), 35);
    EXPECT_EQ(cat_.file().stateFlags & state::kRecordCurrent, 0u);
    other = byFileNumber;
    other.replace(0, 4, Stored(number(2)));
    // Even for a key without duplicates, where the value alone finds an entry, the number in the
    // position must agree with it.
    EXPECT_EQ(CallWithText(cat_, op::kRegetKey, other, {K(cat_.key(kByFileNumber))}), 35);
    EXPECT_EQ(CallWithText(cat_, op::kRegetFile, Stored(1000)), 35);
    EXPECT_EQ(CallWithText(cat_, op::kRegetFile, "abc"), 35);
    // 43 bytes is one short of the 44 this key needs.
    EXPECT_EQ(CallWithText(cat_, op::kRegetKey, byArtist.substr(0, 43), {K(cat_.key(kByArtist))}),
              35);
    EXPECT_EQ(CallWithText(cat_, op::kResetKey, byArtist.substr(0, 43), {K(cat_.key(kByArtist))}),
              35);
    Call(cat_, op::kNext);
    EXPECT_EQ(rt::ErrorCode(), 33);  // a failed RESET leaves no sequence
    EXPECT_EQ(CallWithText(cat_, op::kResetFile, ""), 35);
    // POSITION needs a current record.
    EXPECT_EQ(Position(cat_), "");
    EXPECT_EQ(rt::ErrorCode(), 33);
}

TEST_F(ReadOperationsTest, RecordsAreReadInTheProgramsCharacterSet) {
    std::vector<uint8_t> record = RecordOf({"Bj\xF6lm", "J\xF3va", "", "", "F1"});
    uint32_t n;
    {
        Writer w(cat_);
        n = w.addData(record, true);
    }
    // Stored in the OEM character set (code page 850: o-umlaut 0x94, o-acute 0xA2).
    const StoredRecord key = MakeDataRecord(cat_.file().table, NumberFromValue(n));
    TreePosition at = tree::find(*cat_.file().physical, key.Key());
    ASSERT_TRUE(at);
    // The name's third letter is at offset 2; the title starts at offset 20, so its second letter
    // is at 21.
    EXPECT_EQ(at.record().DataPart()[2], 0x94);
    EXPECT_EQ(at.record().DataPart()[21], 0xA2);
    // The key value is given in the program's character set and must still find the entry of the
    // record stored in OEM.
    Fill(cat_, {"Bj\xF6lm", "", "", "", ""});
    Call(cat_, op::kSetKeyKey, {K(cat_.key(kByArtist))});
    Call(cat_, op::kNext);
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(cat_.buffer, record);
    // The snapshot holds the record after translation too, the same bytes as the buffer.
    EXPECT_EQ(cat_.file().snapshot, record);
}

TEST_F(ReadOperationsTest, DataOfAnotherLengthFillsWhatFits) {
    uint32_t shortOne, longOne;
    {
        Writer w(cat_);
        // No index entries are written, because the records are read by pointer alone.
        shortOne = w.addData(std::vector<uint8_t>(30, 'A'), false);
        longOne = w.addData(std::vector<uint8_t>(300, 'B'), false);
    }
    Call(cat_, op::kGetPointer, {DriverArgument{shortOne}});
    ASSERT_EQ(rt::ErrorCode(), 0);
    // The 30 stored bytes come first and the other 64 are expected to be zeros, not spaces. Of the
    // 300-byte record just the first 94 bytes arrive, so nothing is written beyond the buffer.
    std::vector<uint8_t> expected(kRecordLength, 0);
    std::fill_n(expected.begin(), 30, 'A');
    EXPECT_EQ(cat_.buffer, expected);
    Call(cat_, op::kGetPointer, {DriverArgument{longOne}});
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(cat_.buffer, std::vector<uint8_t>(kRecordLength, 'B'));
}

TEST_F(ReadOperationsTest, WatchSetsWatchValidForOneRead) {
    addSongs();
    Call(cat_, op::kWatch);
    EXPECT_NE(cat_.file().readFlags & read_flag::kWatchArmed, 0);
    Call(cat_, op::kGetPointer, {DriverArgument{number(1)}});
    EXPECT_NE(cat_.file().readFlags & read_flag::kWatchValid, 0);
    // The read uses up the armed flag and turns it into the valid flag; the next read, without
    // WATCH, drops the valid flag as well.
    EXPECT_EQ(cat_.file().readFlags & read_flag::kWatchArmed, 0);
    Call(cat_, op::kGetPointer, {DriverArgument{number(2)}});
    EXPECT_EQ(cat_.file().readFlags & read_flag::kWatchValid, 0);
}

TEST_F(ReadOperationsTest, NoMemoLeavesTheMemoBufferAlone) {
    addSongs();
    std::span<uint8_t> notes(cat_.notes.buffer, cat_.notes.size);
    // A known filling tells the two outcomes apart: untouched by a read under NOMEMO, and blanked
    // by a normal read, since Writer stores no memo.
    std::fill(notes.begin(), notes.end(), 'x');
    Call(cat_, op::kNoMemo);
    Call(cat_, op::kGetPointer, {DriverArgument{number(1)}});
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(std::count(notes.begin(), notes.end(), 'x'), std::ptrdiff_t{kNotesSize});
    EXPECT_NE(cat_.file().readFlags & read_flag::kMemoSkipped, 0);
    // The next read reads the memos again: this record has none.
    Call(cat_, op::kGetPointer, {DriverArgument{number(1)}});
    EXPECT_EQ(std::count(notes.begin(), notes.end(), ' '), std::ptrdiff_t{kNotesSize});
    EXPECT_EQ(cat_.file().readFlags & read_flag::kMemoSkipped, 0);
}

// Two open instances of one file, cat_ and other_, compete for the same records; most of it runs
// on a single thread, so waits there have to end by their time limit.
class HoldTest : public ReadOperationsTest {
  protected:
    void SetUp() override {
        ReadOperationsTest::SetUp();
        addSongs();
        f::Open(other_.declaration);  // another thread's instance of the same file
        ASSERT_EQ(rt::ErrorCode(), 0);
    }
    void TearDown() override {
        // The second instance is closed before the base class closes the first and leaves the
        // directory.
        f::Close(other_.declaration);
        ReadOperationsTest::TearDown();
    }
    bool held(Catalog& c) { return (c.file().readFlags & read_flag::kRecordHeld) != 0; }

    Catalog other_;
};

TEST_F(HoldTest, HeldRecordIsRefusedUntilReleased) {
    Call(cat_, op::kHold);
    Call(cat_, op::kGetPointer, {DriverArgument{number(1)}});
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_TRUE(held(cat_));

    // Holds with a limit of one second. rt::Clock counts hundredths of a second, so the refusal
    // must take at least 100 ticks.
    Call(other_, op::kHoldSeconds, {1});
    // Armed as well to show that a refused read clears the modifiers, just as one that finds
    // nothing does.
    Call(other_, op::kWatch);
    const uint32_t start = rt::Clock();
    Call(other_, op::kGetPointer, {DriverArgument{number(1)}});
    const uint32_t waited = rt::Clock() - start;
    EXPECT_EQ(rt::ErrorCode(), 43);
    EXPECT_EQ(rt::ErrorText(), "Record Is Already Held");
    EXPECT_GE(waited, 100u);
    EXPECT_EQ(other_.file().readFlags & read_flag::kArmed, 0);
    EXPECT_EQ(other_.file().stateFlags & state::kRecordCurrent, 0u);
    // Without HOLD the record reads as usual.
    Call(other_, op::kGetPointer, {DriverArgument{number(1)}});
    EXPECT_EQ(rt::ErrorCode(), 0);
    EXPECT_FALSE(held(other_));

    Call(cat_, op::kRelease);
    EXPECT_FALSE(held(cat_));
    Call(other_, op::kHoldSeconds, {1});
    Call(other_, op::kGetPointer, {DriverArgument{number(1)}});
    EXPECT_EQ(rt::ErrorCode(), 0);
    EXPECT_TRUE(held(other_));
}

TEST_F(HoldTest, NextReadLetsGoOfTheHold) {
    Call(cat_, op::kHold);
    Call(cat_, op::kGetPointer, {DriverArgument{number(1)}});
    ASSERT_TRUE(held(cat_));
    // An instance keeps one record held at a time: reading record 2, here without HOLD, gives up
    // record 1.
    Call(cat_, op::kGetPointer, {DriverArgument{number(2)}});
    EXPECT_FALSE(held(cat_));
    // With zero seconds there is one attempt without waiting, so success proves the record was
    // already free.
    Call(other_, op::kHoldSeconds, {0});
    Call(other_, op::kGetPointer, {DriverArgument{number(1)}});
    EXPECT_EQ(rt::ErrorCode(), 0);
    EXPECT_TRUE(held(other_));
    // Reading the held record again under HOLD holds it again.
    Call(other_, op::kHold);
    Call(other_, op::kGetPointer, {DriverArgument{number(1)}});
    EXPECT_EQ(rt::ErrorCode(), 0);
    EXPECT_TRUE(held(other_));
}

TEST_F(HoldTest, RefusedNextLeavesTheCursor) {
    Call(cat_, op::kHold);
    Call(cat_, op::kGetPointer, {DriverArgument{number(1)}});
    Call(other_, op::kSetFile);
    Call(other_, op::kHoldSeconds, {0});
    Call(other_, op::kNext);
    EXPECT_EQ(rt::ErrorCode(), 43);
    // The refused NEXT must not count as a step: without HOLD the second one reads F1. Had the
    // cursor moved, it would read F2.
    Call(other_, op::kNext);
    EXPECT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(Read(other_), "F1");
}

// A read under HOLD without seconds waits for another thread's instance to let go; it gives
// up the run token while it waits, so that the holder's thread can run.
TEST_F(HoldTest, WaitWithoutLimitEndsWhenTheHolderReleases) {
    Call(cat_, op::kHold);
    Call(cat_, op::kGetPointer, {DriverArgument{number(1)}});
    ASSERT_TRUE(held(cat_));

    // Atomic because the test's thread reads them while the reader runs.
    std::atomic<bool> started{false}, done{false};
    std::atomic<int> result{-1};
    std::thread reader([&] {
        rt::AcquireRunToken();
        // Set once the token is taken, so when the test's thread sees it and has the token back,
        // the reader must have paused to wait for the record.
        started = true;
        Call(other_, op::kHold);
        Call(other_, op::kGetPointer, {DriverArgument{number(1)}});
        // Taken while the reader still has the token and before done is set.
        result = rt::ErrorCode();
        done = true;
        rt::ReleaseRunToken();
    });
    while (!started) rt::PauseOutsideRunToken(1);
    // The reader holds the token except in its pauses: it is waiting for the record.
    EXPECT_FALSE(done);
    Call(cat_, op::kRelease);
    {
        // The reader needs the token to finish its read. Joining while holding it would block both
        // threads for ever, so it is given up for just this block and taken back at its end.
        rt::RunTokenReleaser waiting;
        reader.join();
    }
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(held(other_));
}

}  // namespace
}  // namespace tps
