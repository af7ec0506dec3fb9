// DELETE through the engine entry: the record goes with its entries and memos; a record held
// elsewhere is refused.
#include <gtest/gtest.h>

#include "tests/support/change_catalog.h"

namespace tps::change_catalog {
namespace {

TEST_F(ChangeTest, DeleteRemovesRecordEntriesAndMemos) {
    addSongs();
    // Song 2 has a memo of 300 characters stored as two blocks, so the delete has to remove every
    // block of a memo, not just the first.
    const uint32_t gone = number(2);
    ASSERT_EQ(MemoRecords(cat_, gone).size(), 2u);
    // The hold comes before the read because it is the read that then takes the record's lock; the
    // delete must give that lock up again.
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
    // The memo of another song survives, so the removal is limited to the deleted record's number.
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
    // Taken after both reads, so the comparison below shows that the refused delete removed no
    // entry or memo before it stopped.
    const Recs before = AllRecords(cat_);
    f::Delete(cat_.declaration);
    EXPECT_EQ(rt::ErrorCode(), 33);
    EXPECT_EQ(AllRecords(cat_), before);
    EXPECT_TRUE(Held(other_));
    EXPECT_FALSE(LockFree(cat_, number(4)));
    // Unlike a successful delete, a refused one leaves the record current.
    EXPECT_NE(cat_.file().stateFlags & state::kRecordCurrent, 0u);
}

// ---- Keys without duplicates -------------------------------------------------------------

}  // namespace
}  // namespace tps::change_catalog
