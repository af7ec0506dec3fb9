// Tests of the statistics records: creation, counts and build marks changed in place, the
// statistics cursors across page changes and reopening, and reader mode.
#include "tps/table/statistics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tests/support/fatal_trap.h"
#include "tests/support/tree_fixture.h"
#include "tps/tree/record_tree.h"

namespace {

using namespace tps;
using testing_support::Bytes;

const TableNumber kTable = NumberFromValue(0x00000102);

class StatisticsTest : public testing_support::TreeFile {
  protected:
    void SetUp() override {
        TreeFile::SetUp();
        open();
        for (std::uint8_t k = 0; k < 3; ++k) keys_[k].number = k;
        EXPECT_EQ(CreateStatisticsRecords(*file_, kTable, 3), 4u);
        table_ = std::make_unique<TableKeys>(*file_, kTable, keys_, false);
    }
    void TearDown() override {
        table_.reset();
        TreeFile::TearDown();
    }
    // Commits and reopens the file, with a fresh context.
    void reopenTable(std::uint32_t access = 0x42) {
        table_.reset();
        reopen(access);
        table_ = std::make_unique<TableKeys>(*file_, kTable, keys_, false);
    }
    // The stored data part of the statistics record of `which`, empty when it is missing.
    Bytes stored(std::uint8_t which) {
        StoredRecord key = MakeStatisticsRecord(kTable, which);
        TreePosition at = tree::find(*file_, key.Key());
        if (!at) return {};
        return Bytes(at.record().DataPart().begin(), at.record().DataPart().end());
    }

    KeyDescriptor keys_[3];
    std::unique_ptr<TableKeys> table_;
};

TEST_F(StatisticsTest, CreatesOneRecordForTheDataAndOnePerKeyWithZeroCounters) {
    const auto all = testing_support::ReadAll(*file_);
    ASSERT_EQ(all.size(), 4u);
    for (std::uint8_t which :
         {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}, kStatisticsOfData}) {
        const Bytes key = {0x00, 0x00, 0x01, 0x02, 0xF6, which};
        ASSERT_EQ(all.count(key), 1u) << int(which);
        EXPECT_EQ(all.at(key), Bytes(8, 0)) << int(which);
    }
    // Only missing records are made.
    EXPECT_EQ(CreateStatisticsRecords(*file_, kTable, 3), 0u);
    EXPECT_EQ(CreateStatisticsRecords(*file_, kTable, 5), 2u);
    EXPECT_EQ(testing_support::ReadAll(*file_).size(), 6u);
}

TEST_F(StatisticsTest, AddToCountAnswersTheNewCountAndStoresItLittleEndian) {
    EXPECT_EQ(Count(*table_, 1), 0u);
    EXPECT_EQ(AddToCount(*table_, 1, 1), 1u);
    EXPECT_EQ(AddToCount(*table_, 1, 0x01020304), 0x01020305u);
    EXPECT_EQ(AddToCount(*table_, 1, -5), 0x01020300u);
    EXPECT_EQ(Count(*table_, 1), 0x01020300u);
    // The cursor stays on the record, so later updates need no search.
    ASSERT_NE(table_->statisticsCursor(1), nullptr);
    EXPECT_TRUE(table_->statisticsCursor(1)->onPage());
    EXPECT_EQ(stored(1), (Bytes{0x00, 0x03, 0x02, 0x01, 0, 0, 0, 0}));
    // The other counters are separate records.
    EXPECT_EQ(Count(*table_, 0), 0u);
    EXPECT_EQ(Count(*table_, 2), 0u);
    EXPECT_EQ(Count(*table_, kStatisticsOfData), 0u);
    EXPECT_EQ(AddToCount(*table_, kStatisticsOfData, 7), 7u);
    EXPECT_EQ(stored(kStatisticsOfData), (Bytes{7, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Count(*table_, 1), 0x01020300u);
}

TEST_F(StatisticsTest, CountsSurviveCommitAndReopen) {
    AddToCount(*table_, 0, 3);
    LowerBuildMark(*table_, 2, 0x0A0B0C0D);
    reopenTable();
    EXPECT_EQ(Count(*table_, 0), 3u);
    EXPECT_EQ(BuildMark(*table_, 2), 0x0A0B0C0Du);
    EXPECT_EQ(stored(2), (Bytes{0, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A}));
}

TEST_F(StatisticsTest, OnlyAChangedValueMarksThePageDirty) {
    commit();
    ASSERT_EQ(file_->dirtyCount(), 0u);
    EXPECT_EQ(Count(*table_, 0), 0u);
    EXPECT_EQ(AddToCount(*table_, 0, 0), 0u);
    LowerBuildMark(*table_, 0, 0);  // record 0 lowers no mark
    EXPECT_EQ(file_->dirtyCount(), 0u);
    AddToCount(*table_, 0, 1);
    EXPECT_EQ(file_->dirtyCount(), 1u);
    commit();
    LowerBuildMark(*table_, 0, 9);
    EXPECT_EQ(file_->dirtyCount(), 1u);
    commit();
    LowerBuildMark(*table_, 0, 9);  // already 9
    LowerBuildMark(*table_, 0, 10);
    EXPECT_EQ(file_->dirtyCount(), 0u);
}

TEST_F(StatisticsTest, MissingStatisticsRecordsCountZeroAndAreNotMade) {
    TableKeys other(*file_, NumberFromValue(0x77), keys_, false);
    EXPECT_EQ(AddToCount(other, 0, 5), 0u);
    EXPECT_EQ(Count(other, kStatisticsOfData), 0u);
    EXPECT_EQ(LowerBuildMark(other, 1, 4), 0u);
    EXPECT_EQ(BuildMark(other, 1), 0u);
    // Numbers that are neither a key of the table nor the data records.
    EXPECT_EQ(AddToCount(*table_, 3, 1), 0u);
    EXPECT_EQ(AddToCount(*table_, 0xF4, 1), 0u);
    EXPECT_EQ(testing_support::ReadAll(*file_).size(), 4u);
    // A record that appears later is found then.
    CreateStatisticsRecords(*file_, NumberFromValue(0x77), 3);
    EXPECT_EQ(AddToCount(other, 0, 5), 5u);
}

TEST_F(StatisticsTest, BuildMarkIsLoweredOnlyWhenZeroOrAboveTheRecord) {
    struct Case {
        std::uint32_t mark, record, expected;
    };
    const Case cases[] = {
        {0, 5, 5},           // 0: every record indexed, so any record lowers it
        {7, 5, 5},           // above the record
        {5, 5, 5},           // equal
        {3, 5, 3},           // below: stays
        {0, 0, 0},           // record 0 never lowers
        {5, 0, 5},           //
        {0xFFFFFFFF, 1, 1},  //
        {1, 0xFFFFFFFF, 1},  //
        {0, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        // Set the mark as stored, then lower it.
        StoredRecord key = MakeStatisticsRecord(kTable, 1);
        TreePosition at = tree::find(*file_, key.Key());
        ASSERT_TRUE(at);
        PutU32LE(at.page->records.MutableDataPart(at.handle).data() + 4, c.mark);
        EXPECT_EQ(LowerBuildMark(*table_, 1, c.record), c.expected)
            << c.mark << " lowered to " << c.record;
        EXPECT_EQ(BuildMark(*table_, 1), c.expected);
        EXPECT_EQ(Count(*table_, 1), 0u);  // the count is left alone
    }
}

TEST_F(StatisticsTest, CursorsFindTheirRecordsAgainAfterSplitsAroundThem) {
    AddToCount(*table_, 0, 1);
    AddToCount(*table_, kStatisticsOfData, 2);
    // Enough records of the same table before and after the statistics records to split the
    // pages several times (data records before them, definition blocks after them).
    for (std::uint32_t n = 1; n <= 300; ++n) {
        tree::insert(*file_, MakeDataRecord(kTable, NumberFromValue(n), 60));
        tree::insert(*file_, MakeTableDefinitionBlock(kTable, static_cast<std::uint16_t>(n), 60));
        if (n % 50 == 0) {
            EXPECT_EQ(AddToCount(*table_, 0, 1), 1 + n / 50);
            EXPECT_EQ(AddToCount(*table_, kStatisticsOfData, 1), 2 + n / 50);
        }
    }
    EXPECT_EQ(Count(*table_, 0), 7u);
    EXPECT_EQ(Count(*table_, kStatisticsOfData), 8u);
    EXPECT_EQ(stored(0), (Bytes{7, 0, 0, 0, 0, 0, 0, 0}));
    commit();
    EXPECT_EQ(testing_support::VerifyProblems(*file_), "");
    reopenTable();
    EXPECT_EQ(Count(*table_, kStatisticsOfData), 8u);
}

TEST_F(StatisticsTest, ChangesInReaderModeAreInternalError327) {
    AddToCount(*table_, 0, 2);
    reopenTable(0x40);
    ASSERT_TRUE(file_->readerMode());
    // Reading and unchanged values are fine.
    EXPECT_EQ(Count(*table_, 0), 2u);
    EXPECT_EQ(AddToCount(*table_, 0, 0), 2u);
    EXPECT_EQ(LowerBuildMark(*table_, 0, 0), 0u);
    EXPECT_INTERNAL_ERROR(AddToCount(*table_, 0, 1), 327);
    EXPECT_INTERNAL_ERROR(LowerBuildMark(*table_, 0, 4), 327);
    // Nothing was written.
    EXPECT_EQ(Count(*table_, 0), 2u);
    EXPECT_EQ(BuildMark(*table_, 0), 0u);
}

}  // namespace
