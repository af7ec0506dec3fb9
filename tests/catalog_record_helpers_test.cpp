// Tests of the change and delete helpers on a real catalog file, with another program (a station
// process) holding the file locked, changing or deleting the song meanwhile, and writes that the
// disk refuses: what each helper answers, the warning it shows to the byte, and what the file
// holds afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/catalog_declaration.h"
#include "app/catalog_use.h"
#include "app/delete_catalog_record.h"
#include "app/update_catalog_record.h"
#include "runtime/bindings.h"
#include "runtime/error_state.h"
#include "tests/helpers/station_client.h"
#include "tests/helpers/temp_dir.h"
#include "tests/support/catalog_buffers.h"
#include "tests/support/catalog_songs.h"
#include "tests/support/scripted_message_boxes.h"
#include "tps/base/errors.h"
#include "tps/entry/file_statements.h"
#include "tps/entry/transaction_statements.h"
#include "tps/os/fault_file_system.h"

namespace {

using cantabox::Catalog;
using cantabox::CatalogRecord;
using testing_support::MakeSong;
using testing_support::Song;
using testing_support::Station;

// The artists ascend alphabetically and the songs are added in the same order, so the expected
// lists below read the same by artist or by order of entry. Changed versions keep their artist and
// so their place.
const Song kFirst =
    MakeSong("Amber Lanes", "Night Ferry", "Harbour", "CD", "0012", 72687, "Recorded live.");
const Song kSecond = MakeSong("Brass Orchard", "Copper Sky", "Weathervane", "LP", "7", 0);
const Song kThird = MakeSong("Cinder Vale", "Slow Tide", "", "Other", "", 40000, "b-side");

class CatalogHelpersTest : public ::testing::Test {
  protected:
    // The catalog is opened by its bare name in the current directory, so the test moves into its
    // own temporary directory first. The bind scope is opened before the catalog, and TearDown
    // closes the two in reverse.
    void SetUp() override {
        ASSERT_NE(::getcwd(saved_, sizeof saved_), nullptr);
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
        rt::OpenBindScope();
        cantabox::OpenCatalogForProcedure();
        ASSERT_EQ(rt::ErrorCode(), 0);
        for (const Song& s : {kFirst, kSecond, kThird}) AddThroughCatalog(s);
    }
    void TearDown() override {
        cantabox::CloseCatalogForProcedure();
        rt::CloseBindScope();
        // Checked after each test, including those whose helper call failed: no path may leave a
        // transaction open.
        ASSERT_FALSE(tps::files::TransactionActive());
        ASSERT_EQ(::chdir(saved_), 0);
    }

    std::string path() const { return dir_.file("CANTABOX.TPS"); }

    void Fill(const Song& s) { testing_support::FillCatalogBuffers(s); }

    // A fatal failure here ends only this helper; the caller goes on with its next statement.
    void AddThroughCatalog(const Song& s) {
        Fill(s);
        tps::files::Add(Catalog().file());
        ASSERT_EQ(rt::ErrorCode(), 0);
    }

    // Reads the song of `artist` with WATCH, as the browse does before it calls the form.
    void WatchSong(const std::string& artist) {
        // Starts again before the first song in artist order, so the search does not depend on
        // what was read earlier.
        tps::files::Set(Catalog().key(cantabox::kSongsByArtist));
        for (;;) {
            // Repeated before each NEXT, so the read that finds the song is itself a watched one.
            // For the second song the loop runs twice. The song then stays in the record buffer as
            // the current record.
            tps::files::Watch(Catalog().file());
            tps::files::Next(Catalog().file());
            // Also ends the loop when the artist is missing, as NEXT then reports an error after
            // the last song.
            ASSERT_EQ(rt::ErrorCode(), 0) << "no song of " << artist;
            if (CatalogRecord(Catalog().record()).Artist() == artist) return;
        }
    }

    // A station with the catalog open.
    void OpenStation(Station& station) { ASSERT_EQ(station.code("open " + path()), 0); }

    // The station reads the song of `artist` (Artist order) so that it is its current record.
    void StationFinds(Station& station, const std::string& artist) {
        ASSERT_EQ(station.code("set 0"), 0);
        // Ten reads are more than the three songs need; the bound turns a wrong answer from the
        // station into a failure instead of an endless loop.
        for (int i = 0; i < 10; ++i) {
            ASSERT_EQ(station.code("next"), 0);
            const std::string fields = station.ask("fields");
            // Matches at the start of the answer only: code 0, a space, then the artist. The
            // closing bar makes the whole name count, so "Brass" would not match "Brass Orchard".
            if (fields.rfind("0 " + artist + "|", 0) == 0) return;
        }
        FAIL() << "the station does not find " << artist;
    }

    // The catalog and the control file are opened through `faults_`, which refuses writes
    // where a test asks it to.
    tps::FaultFileSystem faults_;
    // Must be declared after faults_, which it is built from. Members are destroyed in reverse
    // order, so the file system stays in place through TearDown and is released before faults_
    // goes.
    tps::ScopedFileSystem useFaults_{faults_};
    testing_support::ScriptedMessageBoxScope boxes_;
    testing_support::TempDir dir_;
    char saved_[4096];
};

TEST_F(CatalogHelpersTest, DeleteRemovesTheWatchedSongAndNothingElse) {
    WatchSong(kSecond.texts[0]);
    EXPECT_EQ(cantabox::DeleteCatalogRecord(), 0);
    // Success is silent: a box of any kind would fail the test.
    EXPECT_TRUE(boxes_.boxes().shown().empty());
    EXPECT_EQ(testing_support::SongsInFile(path()), (std::vector<Song>{kFirst, kThird}));
}

TEST_F(CatalogHelpersTest, DeleteTakesTheSongAsItStandsAfterAnotherProgramChangedIt) {
    WatchSong(kSecond.texts[0]);
    Station station;
    OpenStation(station);
    StationFinds(station, kSecond.texts[0]);
    // Same artist and title, but another album, media, number and date, so the stored song no
    // longer matches the one that was watched.
    ASSERT_EQ(station.code("fill Brass Orchard|Copper Sky|Remastered|CD|8|5|"), 0);
    ASSERT_EQ(station.code("put"), 0);
    // Deleting does not depend on the song being unchanged. An update in the same situation is
    // refused, as the "update, song changed" case below shows.
    EXPECT_EQ(cantabox::DeleteCatalogRecord(), 0);
    EXPECT_TRUE(boxes_.boxes().shown().empty());
    EXPECT_EQ(testing_support::SongsInFile(path()), (std::vector<Song>{kFirst, kThird}));
}

TEST_F(CatalogHelpersTest, UpdateWritesTheBufferAndItsNotesOverTheWatchedSong) {
    WatchSong(kFirst.texts[0]);
    const Song changed = MakeSong("Amber Lanes", "Night Ferry (Live)", "Harbour", "Cassette (DBX)",
                                  "12", 72688, "New notes.");
    // Filled after the watched read, since that read overwrites the buffer. The new contents do
    // not change which record is current, so the update replaces the first song.
    Fill(changed);
    EXPECT_EQ(cantabox::UpdateCatalogRecord(), 0);
    EXPECT_TRUE(boxes_.boxes().shown().empty());
    EXPECT_EQ(testing_support::SongsInFile(path()), (std::vector<Song>{changed, kSecond, kThird}));
}

// What another program does between the browse's WATCH and the helper.
enum class Meanwhile { kHoldsTheLock, kChangesTheSong, kDeletesTheSong, kDiskRefusesWrites };

// One row of the table below: the helper to call, the disturbance before it, and the exact warning
// expected.
struct FailureCase {
    const char* name;
    bool update;  // else delete
    Meanwhile meanwhile;
    const char* caption;
    const char* text;
};

// A locked file stops the helper while it frames the transaction, so those rows have a caption of
// their own. The others fail in the operation or its commit. Texts are compared whole, so double
// spaces and the error number in brackets count.
const FailureCase kFailures[] = {
    {"delete, file locked", false, Meanwhile::kHoldsTheLock, "Transaction Framing Error",
     "Error: (Unable To Log Transaction (48)) attempting to frame the delete transaction on "
     "Cantabox.  Delete transaction cancelled."},
    {"update, file locked", true, Meanwhile::kHoldsTheLock, "Transaction Framing Error",
     "Error: (Unable To Log Transaction (48)) attempting to frame the update transaction on "
     "Cantabox.  Update transaction cancelled."},
    {"update, song changed", true, Meanwhile::kChangesTheSong, "Update Operation Error",
     "This record was changed by another station."},
    {"update, song deleted", true, Meanwhile::kDeletesTheSong, "Update Operation Error",
     "An error (Record Not Available (33)) was experienced when attempting to update a record "
     "from the file.  Probable Cause: Cantabox."},
    {"delete, song deleted", false, Meanwhile::kDeletesTheSong, "Delete Operation Error",
     "An error (Record Not Available (33)) was experienced when attempting to delete a record "
     "from the file Cantabox."},
    {"update, commit refused", true, Meanwhile::kDiskRefusesWrites, "Update Operation Error",
     "An error (Access Denied (5)) was experienced when attempting to update a record from the "
     "file.  Probable Cause: Cantabox."},
    {"delete, commit refused", false, Meanwhile::kDiskRefusesWrites, "Delete Operation Error",
     "An error (Access Denied (5)) was experienced when attempting to delete a record from the "
     "file Cantabox."},
};

TEST_F(CatalogHelpersTest, FailuresWarnRollBackAndLeaveTheFileAsTheOtherProgramLeftIt) {
    // Both versions keep the artist and title of the second song but differ in album, media,
    // number and date, so the final comparison tells whose data reached the file.
    const Song changedByOther = MakeSong("Brass Orchard", "Copper Sky", "Remastered", "CD", "8", 5);
    const Song mine = MakeSong("Brass Orchard", "Copper Sky", "Mine", "LP", "9", 6, "typed");
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(c.name);
        // Drops the boxes of the previous case, so that the count of one below holds for each case
        // alone.
        boxes_.boxes().Forget();
        // A fresh file for each case.
        cantabox::CloseCatalogForProcedure();
        // Removed only after it is closed: an open file would live on without its name. The next
        // open then creates an empty catalog for the three songs.
        ASSERT_EQ(::unlink(path().c_str()), 0);
        cantabox::OpenCatalogForProcedure();
        for (const Song& s : {kFirst, kSecond, kThird}) AddThroughCatalog(s);

        WatchSong(kSecond.texts[0]);
        if (c.update) Fill(mine);
        std::vector<Song> expected = {kFirst, kSecond, kThird};
        Station station;
        OpenStation(station);
        int refusedWrites = 0;
        switch (c.meanwhile) {
            case Meanwhile::kHoldsTheLock:
                // The station keeps the lock across the whole helper call and gives it up only
                // after the checks on the answer.
                ASSERT_EQ(station.code("lock"), 0);
                break;
            case Meanwhile::kChangesTheSong:
                StationFinds(station, kSecond.texts[0]);
                ASSERT_EQ(station.code("fill " + testing_support::Format(changedByOther)), 0);
                ASSERT_EQ(station.code("put"), 0);
                // Position 1 is the second song. By default the file is expected to stay as it
                // was; only the station's own change or deletion alters that.
                expected[1] = changedByOther;
                break;
            case Meanwhile::kDeletesTheSong:
                StationFinds(station, kSecond.texts[0]);
                ASSERT_EQ(station.code("delete"), 0);
                expected = {kFirst, kThird};
                break;
            case Meanwhile::kDiskRefusesWrites:
                // Installed last, so the songs and the watched read are already in place. Reads
                // still go through; each write is counted and refused with Access Denied, the (5)
                // in the warnings.
                faults_.setTransferHook([&](const tps::Transfer& t) {
                    if (t.kind != tps::TransferKind::kWrite) return tps::FaultVerdict::Proceed();
                    ++refusedWrites;
                    return tps::FaultVerdict::Fail(tps::kAccessDenied);
                });
                break;
        }
        // The warning comes after the roll back: while it is open, nothing of the transaction
        // keeps other programs from the catalog.
        bool transactionAtWarning = true;
        boxes_.boxes().OnShow([&](const rt::MessageBoxRequest&) {
            transactionAtWarning = tps::files::TransactionActive();
        });
        // A steady clock, which a change of the system time cannot disturb.
        const auto start = std::chrono::steady_clock::now();
        const int answer =
            c.update ? cantabox::UpdateCatalogRecord() : cantabox::DeleteCatalogRecord();
        const auto waited = std::chrono::steady_clock::now() - start;
        // Both hooks are removed before any assertion can leave the loop body, because they refer
        // to local variables of this round. Closing the catalog below also needs its writes to
        // succeed.
        faults_.setTransferHook(nullptr);
        boxes_.boxes().OnShow(nullptr);
        EXPECT_EQ(answer, 1);
        EXPECT_FALSE(transactionAtWarning);
        EXPECT_FALSE(tps::files::TransactionActive());
        const std::vector<rt::MessageBoxRequest> shown = boxes_.boxes().shown();
        // Fatal, as the lines below read the first box.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].caption, c.caption);
        EXPECT_EQ(shown[0].text, c.text);
        EXPECT_EQ(shown[0].icon, rt::MessageIcon::kExclamation);
        EXPECT_EQ(shown[0].buttons, rt::kButtonOk);
        // The limit of 1900 ms leaves 100 ms of tolerance below the two seconds.
        if (c.meanwhile == Meanwhile::kHoldsTheLock) {
            // The wait for the lock lasted the two seconds.
            EXPECT_GE(waited, std::chrono::milliseconds(1900));
            ASSERT_EQ(station.code("unlock"), 0);
        }
        if (c.meanwhile == Meanwhile::kDiskRefusesWrites) {
            // Proves that the failure came from a write that was really attempted, not from
            // something earlier.
            EXPECT_GT(refusedWrites, 0);
        }
        // The buffer keeps what was typed, for a retry.
        if (c.update) {
            EXPECT_EQ(CatalogRecord(Catalog().record()).Album(), "Mine");
        }
        // The station leaves before the file is closed and read, so the check does not run beside
        // another open program.
        ASSERT_EQ(station.quit(), 0);
        // What the file holds, read by another instance once this one is closed.
        cantabox::CloseCatalogForProcedure();
        // Kept apart from the list, so songs that match but came with a read error still fail.
        int error = 0;
        EXPECT_EQ(testing_support::SongsInFile(path(), &error), expected);
        EXPECT_EQ(error, 0);
        // Leaves the catalog open again, as the close at the top of the next round and the one in
        // TearDown expect.
        cantabox::OpenCatalogForProcedure();
    }
}

// The song is watched once and deleted in two attempts, so the failed one must also leave the
// current record in place.
TEST_F(CatalogHelpersTest, ARetryAfterTheLockIsGivenUpSucceeds) {
    WatchSong(kThird.texts[0]);
    Station station;
    OpenStation(station);
    ASSERT_EQ(station.code("lock"), 0);
    EXPECT_EQ(cantabox::DeleteCatalogRecord(), 1);
    ASSERT_EQ(station.code("unlock"), 0);
    // No lock and no transaction stayed behind: the same delete now goes through.
    EXPECT_EQ(cantabox::DeleteCatalogRecord(), 0);
    // The single box belongs to the first attempt; the retry adds none.
    EXPECT_EQ(boxes_.boxes().shown().size(), 1u);
    EXPECT_EQ(testing_support::SongsInFile(path()), (std::vector<Song>{kFirst, kSecond}));
}

TEST_F(CatalogHelpersTest, AfterARefusedCommitTheSameCallGoesThroughOnceTheDiskTakesWrites) {
    // Each round needs a new file, because the first one really deletes the song that the second
    // updates.
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update ? "update" : "delete");
        cantabox::CloseCatalogForProcedure();
        ASSERT_EQ(::unlink(path().c_str()), 0);
        cantabox::OpenCatalogForProcedure();
        for (const Song& s : {kFirst, kSecond, kThird}) AddThroughCatalog(s);
        WatchSong(kFirst.texts[0]);
        const Song changed = MakeSong("Amber Lanes", "Night Ferry", "Harbour", "LP", "1", 1);
        if (update) Fill(changed);
        // Refuses only writes, from here until the hook is cleared, so the first call can still
        // read the song before it fails.
        faults_.setTransferHook([](const tps::Transfer& t) {
            return t.kind == tps::TransferKind::kWrite ? tps::FaultVerdict::Fail(tps::kAccessDenied)
                                                       : tps::FaultVerdict::Proceed();
        });
        // Exactly one of the two helpers runs, chosen by the round, and answers 1 for failure.
        EXPECT_EQ(update ? cantabox::UpdateCatalogRecord() : cantabox::DeleteCatalogRecord(), 1);
        faults_.setTransferHook(nullptr);
        // The retry, as the form offers it: the song is still the current record.
        if (update) Fill(changed);
        // No second WatchSong comes before this call: it can succeed only if the roll back kept
        // the position on the first song.
        EXPECT_EQ(update ? cantabox::UpdateCatalogRecord() : cantabox::DeleteCatalogRecord(), 0);
        cantabox::CloseCatalogForProcedure();
        // Read after the close, from the file itself. The changed song keeps its artist and so
        // stays first.
        EXPECT_EQ(testing_support::SongsInFile(path()),
                  update ? (std::vector<Song>{changed, kSecond, kThird})
                         : (std::vector<Song>{kSecond, kThird}));
        // TearDown closes the catalog once more, so it has to be open when the loop ends.
        cantabox::OpenCatalogForProcedure();
    }
}

}  // namespace
