// ADD and APPEND through the engine entry: records and entries readable by every key, the current
// record and the buffer, instances adding in turn, missing statistics, build marks, NOMEMO.
#include <gtest/gtest.h>

#include "tests/support/change_catalog.h"

namespace tps::change_catalog {
namespace {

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

}  // namespace
}  // namespace tps::change_catalog
