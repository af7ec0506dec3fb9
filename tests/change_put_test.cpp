// PUT through the engine entry: only the index pages of changed keys are written, WATCH and holds,
// records changed, held or deleted elsewhere, no current record, and a PUT by pointer.
#include <gtest/gtest.h>

#include "tests/support/change_catalog.h"

namespace tps::change_catalog {
namespace {

// Enough records that every key and the data records span several pages.
class PagedChangeTest : public ChangeTest {
  protected:
    // 300 shares no factor with the multipliers 7 and 13 in SongAt, so both products modulo kCount
    // run through 0 to 299 exactly once. Titles and albums stay unique, and their order differs
    // from the artist order: record 1 is Title 007 on Album 013.
    static constexpr int kCount = 300;
    // Depends on nothing but i, so a test can rebuild the stored values of a record, and from them
    // its index entries, without reading the file.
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
        // The dirty checks in the tests count from zero. A page left over from the 300 adds would
        // be taken for the work of the PUT.
        ASSERT_EQ(cat_.physical().dirtyCount(), 0u);
    }
    void TearDown() override {
        // Pairs with the Stream that SetUp leaves in effect, and has to run before the base class
        // takes the catalog down.
        f::Flush(cat_.declaration);
        ChangeTest::TearDown();
    }
};

// Compares both entries and dirty flags, because entries alone prove too little: removing an entry
// and inserting it again would leave the same list but a dirty page.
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
    // Together with the count of 1 this shows that the one dirty page is the data page.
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
    // Sorts between Album 077 and Album 078 and equals no album from SongAt. Record 150 had Album
    // 150 (150 * 13 % 300), so its entry has to travel about 70 places.
    changed.album = "Album 077b";
    SetBuffer(cat_, RecordOf(changed));
    f::Put(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();

    // The expected index is the old one with a single entry exchanged. It is sorted again with the
    // key comparison because push_back puts the new entry last, and the vectors are compared in
    // order.
    Recs expected = entriesBefore[kByAlbum];
    const std::vector<uint8_t> oldKey = EntryKey(cat_, kByAlbum, old, number(i));
    const std::vector<uint8_t> newKey = EntryKey(cat_, kByAlbum, changed, number(i));
    std::erase_if(expected, [&](const Rec& r) { return r.key == oldKey; });
    expected.push_back({newKey, {}});
    std::sort(expected.begin(), expected.end(),
              [](const Rec& a, const Rec& b) { return CompareKeyParts(a.key, b.key) < 0; });
    EXPECT_EQ(Entries(cat_, kByAlbum), expected);
    EXPECT_EQ(f::Records(cat_.key(kByAlbum)), uint32_t{kCount});
    // The album key is left out here, since its pages must change.
    for (int k : {kByArtist, kByTitle, kByMedia}) {
        SCOPED_TRACE(k);
        EXPECT_FALSE(PageOf(cat_, EntryKey(cat_, k, changed, number(i)))->dirty);
        EXPECT_EQ(Entries(cat_, k), entriesBefore[k]);
        EXPECT_EQ(f::Records(cat_.key(k)), uint32_t{kCount});
    }
    // Read back through the moved entry.
    Fill(cat_, changed);
    // Looks the record up by its new album. The file number was not changed, so F0150 identifies
    // the record that was found.
    Call(cat_, op::kGetKey, {K(cat_.key(kByAlbum))});
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(Read(cat_), old.fileNumber);
}

// The buffer goes back just as Get filled it, and not even the data page may become dirty.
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
    // Has to come before the read: the snapshot that PUT compares with belongs to the record read
    // next.
    Call(cat_, op::kWatch);
    Call(cat_, op::kNext);
    ASSERT_EQ(Read(cat_), "F1");

    Get(other_, number(0));
    PutText(other_.buffer, 20, 20, "Wenderlo (Live)");
    f::Put(other_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    const std::vector<uint8_t> theirs = other_.buffer;
    // Taken after the other instance's PUT, so the state to be preserved includes its new title.
    const Recs before = AllRecords(cat_);

    // The other instance changed the title and this one changes the album. PUT still refuses, as
    // the comparison covers the record and not single fields.
    PutText(cat_.buffer, 40, 20, "Arnevel");
    const std::vector<uint8_t> mine = cat_.buffer;
    f::Put(cat_.declaration);
    EXPECT_EQ(rt::ErrorCode(), 89);
    EXPECT_EQ(rt::ErrorText(), "Record Changed By Another Station");
    EXPECT_EQ(AllRecords(cat_), before);
    EXPECT_EQ(cat_.buffer, mine);
    EXPECT_FALSE(Held(cat_));
    // The refusal uses up the snapshot as well as the hold.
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
    // Still carries the title read before the other PUT, so writing this buffer undoes that
    // change.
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
    // PUT must derive the entries to remove from the record as stored now. Judged by what this
    // instance read, the title looks unchanged, and the entry for "Wenderlo (Live)" would stay
    // behind.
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
    // Nothing in the buffer was changed, yet the hold must end.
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
    // A hold elsewhere does not block reading; the conflict shows only at the PUT.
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
    // The same buffer is accepted once the holder has released the record. The first attempt
    // dropped the snapshot, so this PUT runs without a watch.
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
    // Taken after the delete, so a PUT that brought the record back would show up as a difference.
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
    // Pointer 0 finds nothing and leaves no current record, which the next two calls rely on.
    Get(cat_, 0);
    EXPECT_EQ(rt::ErrorCode(), 35);
    const Recs before = AllRecords(cat_);
    f::Put(cat_.declaration);
    EXPECT_EQ(rt::ErrorCode(), 33);
    f::Delete(cat_.declaration);
    EXPECT_EQ(rt::ErrorCode(), 33);
    f::Put(cat_.declaration, 0);
    EXPECT_EQ(rt::ErrorCode(), 33);
    // Lies beyond the last record added, so no record has this pointer. The failed PUT must not
    // leave a lock on it either.
    f::Put(cat_.declaration, number(5) + 100);
    EXPECT_EQ(rt::ErrorCode(), 33);
    EXPECT_TRUE(LockFree(cat_, number(5) + 100));
    EXPECT_EQ(AllRecords(cat_), before);
}

TEST_F(ChangeTest, PutByPointerWritesTheBufferIntoThatRecord) {
    addSongs();
    openOther();
    // Sets up the same conflict that gives error 89 for a plain PUT, to show that the pointer form
    // ignores the snapshot.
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
    // Reading through the other instance checks what was stored, not what cat_ still has in its
    // buffer.
    Get(other_, number(1));
    EXPECT_EQ(other_.buffer, RecordOf(s));
    EXPECT_EQ(MemoText(other_), "new notes");
    // F2 stands at the place of its new title, and each of the six records appears once, so no
    // entry was left under an earlier title.
    EXPECT_EQ(ReadByKey(cat_, kByTitle),
              (std::vector<std::string>{"F10", "F9", "F4", "F2", "F1", "F3"}));
}

// ---- DELETE ------------------------------------------------------------------------------

}  // namespace
}  // namespace tps::change_catalog
