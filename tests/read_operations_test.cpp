// Reading through the engine entry: NEXT and PREVIOUS across pages and changes, SKIP, GET,
// REGET and POSITION, deleted records and entries without their record, WATCH and NOMEMO.
#include <gtest/gtest.h>

#include "tests/support/read_catalog.h"

namespace tps::read_catalog {
namespace {

TEST_F(ReadOperationsTest, NothingToReadBeforeSet) {
    addSongs();
    Call(cat_, op::kNext);
    EXPECT_EQ(rt::ErrorCode(), 33);
    EXPECT_EQ(Call(cat_, op::kEof), 1u);
    EXPECT_EQ(rt::ErrorCode(), 33);
    EXPECT_EQ(Call(cat_, op::kBof), 1u);
    Call(cat_, op::kPrevious);
    EXPECT_EQ(rt::ErrorCode(), 33);
    EXPECT_EQ(cat_.file().stateFlags & state::kRecordCurrent, 0u);
}

TEST_F(ReadOperationsTest, KeyOfAnotherFileIsRefused) {
    addSongs();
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
            const std::string artist = "Artist " + std::to_string((i * 7919) % 400 + 1000);
            byArtist.push_back(artist + "N" + std::to_string(i));
            w.add({artist, "Title", "Album", "CD", "N" + std::to_string(i)});
        }
    }
    std::sort(byArtist.begin(), byArtist.end());
    Names expected;
    for (const std::string& s : byArtist) expected.push_back(s.substr(s.find('N')));
    Call(cat_, op::kSetKey, {K(cat_.key(kByArtist))});
    EXPECT_EQ(ReadAll(cat_, op::kNext), expected);
    Call(cat_, op::kSetKey, {K(cat_.key(kByArtist))});
    Names backward = ReadAll(cat_, op::kPrevious);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);
    Names inOrder;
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
        w.removeDataOnly(number(5));
        w.add({"Adda", "Wenderlo", "", "", "F9"});
    }
    EXPECT_EQ(ReadAll(cat_, op::kNext), (Names{"F8", "F9", "F4", "F7", "F2", "F6"}));
    EXPECT_EQ(NumberValue(cat_.file().currentRecord), number(6));
    Call(cat_, op::kGetPointer, {DriverArgument{added}});
    EXPECT_EQ(Read(cat_), "F8");
}

TEST_F(ReadOperationsTest, PointerOfDeletedRecord) {
    addSongs();
    {
        Writer w(cat_);
        w.remove(number(4), kSongs[3]);
        w.remove(number(7), kSongs[6]);
    }
    Call(cat_, op::kSetFilePointer, {DriverArgument{number(4)}});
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
    const std::vector<uint8_t> cursor = cat_.file().cursor;
    Call(cat_, op::kWatch);
    Call(cat_, op::kNoMemo);
    Call(cat_, op::kPrevious);
    EXPECT_EQ(rt::ErrorCode(), 33);
    EXPECT_EQ(cat_.file().readFlags & read_flag::kArmed, 0);
    EXPECT_EQ(cat_.file().cursor, cursor);
    EXPECT_EQ(cat_.file().stateFlags & state::kRecordCurrent, 0u);
}

TEST_F(ReadOperationsTest, WalksStayInsideTheirTable) {
    Catalog two("CAT\\!TWO");
    f::Close(cat_.declaration);
    f::Create(two.declaration);
    f::Open(two.declaration);
    f::Open(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    addSongs();
    {
        Writer w(two);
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
    EXPECT_EQ(ReadAll(cat_, op::kNext), (Names{"F1", "F5", "F4", "F7", "F2"}));
    EXPECT_EQ(Call(cat_, op::kEof), 1u);  // only the entry without record is left
    Call(cat_, op::kSetKey, {K(cat_.key(kByArtist))});
    EXPECT_EQ(ReadAll(cat_, op::kPrevious), (Names{"F2", "F7", "F4", "F5", "F1"}));
    Fill(cat_, kAddaWenderlo);
    Call(cat_, op::kSetKeyKey, {K(cat_.key(kByArtist))});
    EXPECT_EQ(ReadAll(cat_, op::kPrevious), (Names{"F5", "F1"}));
    Fill(cat_, {"", "Ivrenalo", "", "", ""});
    Call(cat_, op::kSetFileKey, {K(cat_.key(kByTitle))});
    EXPECT_EQ(ReadAll(cat_, op::kNext), (Names{"F1", "F2", "F4", "F5", "F7"}));
    // SKIP passes over it as well; GET and REGET report it.
    Call(cat_, op::kSetKey, {K(cat_.key(kByArtist))});
    Call(cat_, op::kSkip, {2});
    Call(cat_, op::kNext);
    EXPECT_EQ(Read(cat_), "F4");
    Call(cat_, op::kGetPointer, {DriverArgument{number(3)}});
    EXPECT_EQ(rt::ErrorCode(), 35);
    Fill(cat_, {"", "", "", "", "F6"});
    Call(cat_, op::kGetKey, {K(cat_.key(kByFileNumber))});
    EXPECT_EQ(rt::ErrorCode(), 35);
}

TEST_F(ReadOperationsTest, SkipMovesWithoutReading) {
    addSongs();
    Call(cat_, op::kSetKey, {K(cat_.key(kByArtist))});
    Fill(cat_, kBlank);
    Call(cat_, op::kSkip, {3});
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(cat_.buffer, RecordOf(kBlank));
    EXPECT_EQ(cat_.file().stateFlags & state::kRecordCurrent, 0u);
    Call(cat_, op::kNext);
    EXPECT_EQ(Read(cat_), "F4");
    Call(cat_, op::kSkip, {-2});
    Call(cat_, op::kNext);
    EXPECT_EQ(Read(cat_), "F5");
    // Beyond the end SKIP stops silently at the last entry.
    Call(cat_, op::kSkip, {100});
    EXPECT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(Call(cat_, op::kEof), 1u);
    Call(cat_, op::kPrevious);
    EXPECT_EQ(Read(cat_), "F2");
    Call(cat_, op::kSkip, {-100});
    EXPECT_EQ(Call(cat_, op::kBof), 1u);
    Call(cat_, op::kNext);
    EXPECT_EQ(Read(cat_), "F3");
    // After SET (file, key) the step goes on in record order.
    Fill(cat_, {"Brolund", "", "", "", ""});
    Call(cat_, op::kSetFileKey, {K(cat_.key(kByArtist))});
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
    EXPECT_EQ(Call(cat_, op::kPointerFile), number(1));
    Fill(cat_, {"", "", "", "", "f4"});
    Call(cat_, op::kGetKey, {K(cat_.key(kByFileNumber))});
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(Read(cat_), "F4");
    EXPECT_EQ(TextAt(cat_.buffer, 0, 20), "Brolund");
    // No equal value: 35, and no record is current.
    for (Song s : {Song{"Add", "", "", "", ""}, Song{"ADDA", "Wenderl", "", "", ""}}) {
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
        Call(cat_, op::kPut);
        EXPECT_EQ(rt::ErrorCode(), 33);
        Call(cat_, op::kGetPointer, {DriverArgument{number(6)}});
    }
}

TEST_F(ReadOperationsTest, PositionsAndReget) {
    addSongs();
    Call(cat_, op::kGetPointer, {DriverArgument{number(2)}});
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(Position(cat_), Stored(number(2)));
    EXPECT_EQ(cat_.file().positionText, Stored(number(2)));
    const size_t lengths[kKeyCount] = {44, 44, 64, 54, 14};
    for (int key = 0; key < kKeyCount; ++key) {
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
        EXPECT_EQ(Read(cat_), kSongs[key + 1].fileNumber);
        EXPECT_EQ(Position(cat_, {K(k)}), position);
    }
    Call(cat_, op::kGetPointer, {DriverArgument{number(3)}});
    const std::string byArtist = Position(cat_, {K(cat_.key(kByArtist))});
    const std::string byFileNumber = Position(cat_, {K(cat_.key(kByFileNumber))});
    EXPECT_EQ(byArtist.substr(4, 8), "ADDA    ");  // upper-cased

    EXPECT_EQ(CallWithText(cat_, op::kRegetFile, Stored(number(5))), 0);
    EXPECT_EQ(Read(cat_), "F5");
    // An entry of another record, a record that does not exist, positions too short.
    std::string other = byArtist;
    other.replace(0, 4, Stored(number(2)));
    EXPECT_EQ(CallWithText(cat_, op::kRegetKey, other, {K(cat_.key(kByArtist))}), 35);
    EXPECT_EQ(cat_.file().stateFlags & state::kRecordCurrent, 0u);
    other = byFileNumber;
    other.replace(0, 4, Stored(number(2)));
    EXPECT_EQ(CallWithText(cat_, op::kRegetKey, other, {K(cat_.key(kByFileNumber))}), 35);
    EXPECT_EQ(CallWithText(cat_, op::kRegetFile, Stored(1000)), 35);
    EXPECT_EQ(CallWithText(cat_, op::kRegetFile, "abc"), 35);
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
    EXPECT_EQ(at.record().DataPart()[2], 0x94);
    EXPECT_EQ(at.record().DataPart()[21], 0xA2);
    Fill(cat_, {"Bj\xF6lm", "", "", "", ""});
    Call(cat_, op::kSetKeyKey, {K(cat_.key(kByArtist))});
    Call(cat_, op::kNext);
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(cat_.buffer, record);
    EXPECT_EQ(cat_.file().snapshot, record);
}

TEST_F(ReadOperationsTest, DataOfAnotherLengthFillsWhatFits) {
    uint32_t shortOne, longOne;
    {
        Writer w(cat_);
        shortOne = w.addData(std::vector<uint8_t>(30, 'A'), false);
        longOne = w.addData(std::vector<uint8_t>(300, 'B'), false);
    }
    Call(cat_, op::kGetPointer, {DriverArgument{shortOne}});
    ASSERT_EQ(rt::ErrorCode(), 0);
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
    EXPECT_EQ(cat_.file().readFlags & read_flag::kWatchArmed, 0);
    Call(cat_, op::kGetPointer, {DriverArgument{number(2)}});
    EXPECT_EQ(cat_.file().readFlags & read_flag::kWatchValid, 0);
}

TEST_F(ReadOperationsTest, NoMemoLeavesTheMemoBufferAlone) {
    addSongs();
    std::span<uint8_t> notes(cat_.notes.buffer, cat_.notes.size);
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

}  // namespace
}  // namespace tps::read_catalog
