// Positioning through the engine entry: every SET and RESET form, with NEXT and PREVIOUS then
// reading in order and EOF and BOF answering without moving.
#include <gtest/gtest.h>

#include "tests/support/read_catalog.h"

namespace tps::read_catalog {
namespace {

// One SET or RESET form: how the cursor is placed, the order NEXT and PREVIOUS read after it,
// and the set modes before and after the first read.
struct SetCase {
    // Also the last part of the generated test name, so each row needs its own name made only of
    // letters, digits and underscores.
    const char* name;
    Song buffer;  // the record buffer when SET is called
    uint32_t code;
    // Also the index of the key handed to `cat_.key()`. VIEW order is expected to answer this
    // value plus 1, which leaves 0 free to mean record order.
    int key;       // -1: none
    int pointer;   // F<i> as a record number; 0 none; -1 a number without record
    int position;  // RESET: the position of F<i> (by `key`, or of the file)
    SetMode mode;
    // Expected reads straight after the placement, not after the reads of `previous`. An empty
    // list also means that EOF must already answer true.
    Names next;
    Names previous;
};

// The two lists of a row need not mirror each other. Three songs share the artist of
// `kAddaWenderlo`: F1, F3 and F5 in key order. With only a key value, NEXT starts at the first of
// them (F1) and PREVIOUS at the last (F5). Adding record 3 starts both at F3, while record 4,
// which is not among the equals, gives F5 forward and F3 backward. A value without a match, such
// as "F35", splits the order: F4 forward, F3 backward.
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

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `SetCase`. Without it a failing case would be printed as raw bytes.
void PrintTo(const SetCase& c, std::ostream* os) {
    *os << c.name;
}

class SetModeTest : public ReadOperationsTest, public ::testing::WithParamInterface<SetCase> {
  protected:
    // Places the cursor as the case says and checks the set mode.
    void place(const SetCase& c) {
        // Stays empty for the SET forms, and that emptiness later decides whether a position is
        // pushed.
        std::string position;
        if (c.position != 0) {
            // The position of the record, taken as POSITION answers it.
            Call(cat_, op::kGetPointer, {DriverArgument{number(c.position)}});
            // ASSERT_EQ leaves the enclosing function with a plain return, which is why `place`
            // has to return void.
            ASSERT_EQ(rt::ErrorCode(), 0);
            position = c.key >= 0 ? Position(cat_, {K(cat_.key(Key(c.key)))}) : Position(cat_);
        }
        // Comes after the GET above, so that whatever it left in the buffer is replaced and the
        // comparison further down starts from known contents.
        Fill(cat_, c.buffer);
        // 1000 stands for the number without a record, as the catalog's songs end at F7.
        DriverArgument pointer = c.pointer > 0   ? DriverArgument{number(c.pointer)}
                                 : c.pointer < 0 ? DriverArgument{1000}
                                                 : 0;
        // The order matters: the key goes first, then the record number, as in SET(key, pointer).
        std::vector<DriverArgument> args;
        if (c.key >= 0) args.push_back(K(cat_.key(Key(c.key))));
        // Chosen by the form and not by the value, because a pointer of 0 must be passed too: the
        // FilePointerZero and KeyPointerZero rows expect it to act like the form without a
        // pointer.
        if (c.code == op::kSetFilePointer || c.code == op::kSetKeyPointer ||
            c.code == op::kSetKeyKeyPointer) {
            args.push_back(pointer);
        }
        // The position travels as pushed text and not in `args`, so it is pushed right before the
        // call that takes it.
        if (!position.empty()) rt::PushText(position);
        // SET(file) and RESET(file) have neither key nor pointer, so they pass a null argument
        // list.
        DriverEntry(c.code, cat_.declaration, args.empty() ? nullptr : args.data());
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        EXPECT_EQ(cat_.file().setMode, c.mode);
        EXPECT_NE(cat_.file().stateFlags & state::kSequenceReady, 0u);
        // No record is read and the buffer stays as it was.
        EXPECT_EQ(cat_.buffer, RecordOf(c.buffer));
        // SET(file, key) uses the key only to find the starting record and then reads in record
        // order. FileKeyThenRecordOrder names `kByArtist` and still expects 0 here, whereas
        // KeyPointer expects `kByArtist + 1`.
        const bool keyOrder = c.key >= 0 && c.code != op::kSetFileKey;
        EXPECT_EQ(Call(cat_, op::kViewOrder), keyOrder ? uint32_t(c.key + 1) : 0u);
    }
};

TEST_P(SetModeTest, NextReadsInOrder) {
    const SetCase& c = GetParam();
    addSongs();
    place(c);
    EXPECT_EQ(ReadAll(cat_, op::kNext), c.next);
    // With nothing to read, as in KeyKeyAboveAll, no read has replaced the mode set by SET, so
    // there is no new mode to check.
    if (!c.next.empty()) {
        const bool keyOrder = c.key >= 0 && c.code != op::kSetFileKey;
        EXPECT_EQ(cat_.file().setMode, keyOrder ? SetMode::kKeyOrderAt : SetMode::kRecordOrderAt);
    }
}

// Places the cursor afresh instead of reading back from the end of the NEXT run, so the list shows
// where PREVIOUS itself starts.
TEST_P(SetModeTest, PreviousReadsInOrder) {
    const SetCase& c = GetParam();
    addSongs();
    place(c);
    EXPECT_EQ(ReadAll(cat_, op::kPrevious), c.previous);
}

TEST_P(SetModeTest, EofAndBofAnswerWithoutMoving) {
    const SetCase& c = GetParam();
    addSongs();
    place(c);
    // A copy, so the later comparison is with the bytes as they were before EOF and BOF ran.
    const std::vector<uint8_t> cursor = cat_.file().cursor;
    // Only KeyKeyAboveAll expects 1: its value sorts after the last artist, so NEXT has nothing
    // left while PREVIOUS can still read all seven.
    EXPECT_EQ(Call(cat_, op::kEof), c.next.empty() ? 1u : 0u);
    EXPECT_EQ(Call(cat_, op::kBof), c.previous.empty() ? 1u : 0u);
    EXPECT_EQ(cat_.file().cursor, cursor);
    // Still the mode from before any read; a query that had read ahead and kept the result would
    // show up here, in the cursor or in the buffer.
    EXPECT_EQ(cat_.file().setMode, c.mode);
    EXPECT_EQ(cat_.buffer, RecordOf(c.buffer));
}

// Runs each of the three tests once per row, under names such as
// Forms/SetModeTest.NextReadsInOrder/ResetKey.
INSTANTIATE_TEST_SUITE_P(Forms, SetModeTest, ::testing::ValuesIn(kSetCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tps::read_catalog
