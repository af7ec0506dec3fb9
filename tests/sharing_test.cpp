// Sharing one file between processes (each station its own process) and between two threads'
// instances in one process: readers and writers, reader slots, HOLD, PUT and WATCH against
// other holders, LOCK, and LOGOUT of a file locked elsewhere.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "runtime/error_state.h"
#include "runtime/run_token.h"
#include "tests/helpers/instance_thread.h"
#include "tests/helpers/station_client.h"
#include "tests/helpers/temp_dir.h"
#include "tps/entry/file_statements.h"
#include "tps/os/os_file.h"

namespace {

namespace f = tps::files;
using testing_support::FillBuffers;
using testing_support::FromBuffers;
using testing_support::InstanceThread;
using testing_support::Song;
using testing_support::Station;
using testing_support::StationCatalog;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

Song MakeSong(int i, const std::string& tag = "") {
    Song s;
    s.texts[0] = "Artist " + std::to_string(i) + tag;
    s.texts[1] = "Title " + std::to_string(i);
    s.texts[2] = "Album";
    s.texts[3] = "CD";
    s.texts[4] = "F" + std::to_string(i) + tag;
    s.date = 70000 + i;
    s.notes = "notes of song " + std::to_string(i) + tag;
    return s;
}

std::string FillCommand(const Song& s) {
    return "fill " + testing_support::Format(s);
}

// The song in a station's buffers.
Song Fields(Station& s) {
    const std::string answer = s.ask("fields");
    Song song;
    EXPECT_EQ(Station::CodeOf(answer), 0) << answer;
    EXPECT_TRUE(testing_support::ParseSong(Station::ValueOf(answer), song)) << answer;
    return song;
}

// The song stored as record `number`, read by a station that holds nothing.
Song Stored(Station& s, const std::string& number) {
    EXPECT_EQ(s.ask("get " + number), "0 " + number);
    return Fields(s);
}

// The record number of the i-th song added to a new file (the table takes number 1).
std::string R(int i) {
    return std::to_string(1 + i);
}

class SharingTest : public ::testing::Test {
  protected:
    static constexpr int kSongs = 3;

    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        path_ = dir_.file("SHARED.TPS");
        Station maker;
        ASSERT_TRUE(maker.running());
        ASSERT_EQ(maker.code("create " + path_), 0);
        for (int i = 1; i <= kSongs; ++i) {
            ASSERT_EQ(maker.code(FillCommand(MakeSong(i))), 0);
            ASSERT_EQ(maker.ask("add"), "0 " + R(i));
        }
        ASSERT_EQ(maker.quit(), 0);
    }

    // A station with the shared file open.
    void Open(Station& s, const std::string& path = "") {
        ASSERT_TRUE(s.running());
        ASSERT_EQ(s.code("open " + (path.empty() ? path_ : path)), 0);
    }

    testing_support::TempDir dir_;
    std::string path_;
};

// Two stations reading at once both proceed; a third that wants to write waits until both
// have finished. A streaming reader keeps its reader slot between its reads until FLUSH.
TEST_F(SharingTest, TwoReadersProceedTogetherWhileAWriterWaits) {
    Station a, b, writer;
    Open(a);
    Open(b);
    Open(writer);
    ASSERT_EQ(a.code("stream"), 0);
    ASSERT_EQ(a.ask("get " + R(1)), "0 " + R(1));
    ASSERT_EQ(b.code("stream"), 0);
    ASSERT_EQ(b.ask("get " + R(2)), "0 " + R(2));  // a reader beside a reader is not held back
    ASSERT_EQ(b.ask("get " + R(3)), "0 " + R(3));

    ASSERT_EQ(writer.code(FillCommand(MakeSong(4))), 0);
    writer.send("add");
    EXPECT_TRUE(writer.silentFor(500)) << "the writer went ahead of two readers";
    ASSERT_EQ(a.code("flush"), 0);
    EXPECT_TRUE(writer.silentFor(300)) << "the writer went ahead of the second reader";
    ASSERT_EQ(b.code("flush"), 0);
    EXPECT_EQ(writer.answer("add"), "0 " + R(4));
    EXPECT_EQ(a.ask("records"), "0 4");
    EXPECT_EQ(Stored(b, R(4)), MakeSong(4));
}

// A station inside a transaction keeps the update lock from LOGOUT to COMMIT: readers in other
// processes wait until the COMMIT and then read the committed record.
TEST_F(SharingTest, ReadersWaitForACommitAndThenReadTogether) {
    Station writer, r1, r2;
    Open(writer);
    Open(r1);
    Open(r2);
    ASSERT_EQ(writer.code("logout 0"), 0);
    ASSERT_EQ(writer.ask("get " + R(1)), "0 " + R(1));
    const Song changed = MakeSong(1, "x");
    ASSERT_EQ(writer.code(FillCommand(changed)), 0);
    ASSERT_EQ(writer.code("put"), 0);

    r1.send("get " + R(1));
    r2.send("get " + R(1));
    EXPECT_TRUE(r1.silentFor(500)) << "a reader went ahead of an open transaction";
    EXPECT_TRUE(r2.silentFor(100)) << "a reader went ahead of an open transaction";
    ASSERT_EQ(writer.code("commit"), 0);
    EXPECT_EQ(r1.answer("get " + R(1)), "0 " + R(1));
    EXPECT_EQ(r2.answer("get " + R(1)), "0 " + R(1));
    EXPECT_EQ(Fields(r1), changed);
    EXPECT_EQ(Fields(r2), changed);
}

// A reader whose slot number is another reader's moves on to the next slot and proceeds.
TEST_F(SharingTest, AReaderWhoseSlotIsTakenMovesToTheNext) {
    Station a, b;
    Open(a);
    Open(b);
    ASSERT_EQ(a.code("stream"), 0);
    ASSERT_EQ(a.ask("get " + R(1)), "0 " + R(1));  // a keeps its reader slot
    const std::string slot = Station::ValueOf(a.ask("slot"));
    ASSERT_FALSE(slot.empty());
    const uint32_t taken = static_cast<uint32_t>(std::stoul(slot));

    ASSERT_EQ(b.ask("setslot " + slot), "0 " + slot);
    EXPECT_EQ(b.ask("get " + R(2)), "0 " + R(2));
    EXPECT_EQ(b.ask("slot"), "0 " + std::to_string((taken + 1) % tps::kReaderSlotCount));
    EXPECT_EQ(a.ask("slot"), "0 " + slot);
    EXPECT_EQ(a.code("flush"), 0);

    // With the slot free again, a reader keeps the number it has.
    ASSERT_EQ(b.ask("setslot " + slot), "0 " + slot);
    EXPECT_EQ(b.ask("get " + R(2)), "0 " + R(2));
    EXPECT_EQ(b.ask("slot"), "0 " + slot);
}

// HOLD (file, 2) on a record held by another process: 43 after a little more than 2 seconds.
TEST_F(SharingTest, HoldWithSecondsAnswers43WhenTheTimeIsUp) {
    Station a, b;
    Open(a);
    Open(b);
    ASSERT_EQ(a.code("hold"), 0);
    ASSERT_EQ(a.ask("get " + R(2)), "0 " + R(2));

    ASSERT_EQ(b.code("hold 2"), 0);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(b.ask("get " + R(2)), "43 0");
    const double waited = SecondsSince(start);
    EXPECT_GE(waited, 2.0);
    EXPECT_LT(waited, 10.0);

    // Reading without HOLD is not kept out; once released, HOLD succeeds at once.
    EXPECT_EQ(b.ask("get " + R(2)), "0 " + R(2));
    ASSERT_EQ(a.code("release"), 0);
    ASSERT_EQ(b.code("hold 2"), 0);
    EXPECT_EQ(b.ask("get " + R(2)), "0 " + R(2));
    ASSERT_EQ(a.code("hold 0"), 0);
    EXPECT_EQ(a.ask("get " + R(2)), "43 0");  // now b holds it
}

// HOLD (file) keeps trying until the other process releases the record.
TEST_F(SharingTest, HoldWithoutSecondsWaitsForTheRelease) {
    Station a, b;
    Open(a);
    Open(b);
    ASSERT_EQ(a.code("hold"), 0);
    ASSERT_EQ(a.ask("get " + R(3)), "0 " + R(3));

    ASSERT_EQ(b.code("hold"), 0);
    b.send("get " + R(3));
    EXPECT_TRUE(b.silentFor(1000)) << "HOLD went ahead of another holder";
    ASSERT_EQ(a.code("release"), 0);
    EXPECT_EQ(b.answer("get " + R(3)), "0 " + R(3));
    EXPECT_EQ(Fields(b), MakeSong(3));

    ASSERT_EQ(a.code("hold 1"), 0);
    EXPECT_EQ(a.ask("get " + R(3)), "43 0");
    ASSERT_EQ(b.code("release"), 0);
    ASSERT_EQ(a.code("hold 1"), 0);
    EXPECT_EQ(a.ask("get " + R(3)), "0 " + R(3));
}

// PUT of a record that another process holds, without holding it: 5, nothing changes, and the
// other holder keeps its hold.
TEST_F(SharingTest, PutWithoutHoldOfARecordHeldElsewhereAnswers5) {
    Station a, b, c;
    Open(a);
    Open(b);
    Open(c);
    ASSERT_EQ(a.code("hold"), 0);
    ASSERT_EQ(a.ask("get " + R(2)), "0 " + R(2));

    ASSERT_EQ(b.ask("get " + R(2)), "0 " + R(2));
    const Song changed = MakeSong(2, "b");
    ASSERT_EQ(b.code(FillCommand(changed)), 0);
    EXPECT_EQ(b.code("put"), 5);
    EXPECT_EQ(Stored(c, R(2)), MakeSong(2));
    ASSERT_EQ(c.code("hold 0"), 0);
    EXPECT_EQ(c.ask("get " + R(2)), "43 0") << "the refused PUT let go of another holder's lock";

    // It was the hold that refused it: after the release the same PUT goes through.
    ASSERT_EQ(a.code("release"), 0);
    EXPECT_EQ(b.code("put"), 0);
    EXPECT_EQ(Stored(c, R(2)), changed);
    EXPECT_EQ(c.ask("records"), "0 3");
}

// WATCH, read, another process changes the record, PUT: 89, the other change stays, and the
// record lock is given up. Without WATCH the same PUT overwrites the other change.
TEST_F(SharingTest, PutOfAWatchedRecordChangedElsewhereAnswers89) {
    Station a, b, c;
    Open(a);
    Open(b);
    Open(c);
    ASSERT_EQ(a.code("watch"), 0);
    ASSERT_EQ(a.code("set"), 0);
    ASSERT_EQ(a.ask("next"), "0 " + R(1));

    const Song theirs = MakeSong(1, "b");
    ASSERT_EQ(b.ask("get " + R(1)), "0 " + R(1));
    ASSERT_EQ(b.code(FillCommand(theirs)), 0);
    ASSERT_EQ(b.code("put"), 0);

    const Song mine = MakeSong(1, "a");
    ASSERT_EQ(a.code(FillCommand(mine)), 0);
    EXPECT_EQ(a.code("put"), 89);
    EXPECT_EQ(Fields(a), mine);  // the buffer keeps the program's values
    EXPECT_EQ(Stored(c, R(1)), theirs);
    ASSERT_EQ(c.code("hold 0"), 0);
    EXPECT_EQ(c.ask("get " + R(1)), "0 " + R(1)) << "PUT with 89 kept the record lock";
    ASSERT_EQ(c.code("release"), 0);

    // The catalog's way: WATCH outside, then LOGOUT, PUT (89), ROLLBACK.
    ASSERT_EQ(a.code("watch"), 0);
    ASSERT_EQ(a.ask("get " + R(1)), "0 " + R(1));
    const Song second = MakeSong(1, "c");
    ASSERT_EQ(c.ask("get " + R(1)), "0 " + R(1));
    ASSERT_EQ(c.code(FillCommand(second)), 0);
    ASSERT_EQ(c.code("put"), 0);
    ASSERT_EQ(a.code(FillCommand(mine)), 0);
    ASSERT_EQ(a.code("logout 2"), 0);
    EXPECT_EQ(a.code("put"), 89);
    ASSERT_EQ(a.code("rollback"), 0);
    EXPECT_EQ(Stored(b, R(1)), second);
    ASSERT_EQ(b.code("hold 0"), 0);
    EXPECT_EQ(b.ask("get " + R(1)), "0 " + R(1))
        << "PUT with 89 in a transaction kept the record lock";
    ASSERT_EQ(b.code("release"), 0);

    // Without WATCH nothing is compared.
    ASSERT_EQ(a.ask("get " + R(1)), "0 " + R(1));
    ASSERT_EQ(c.ask("get " + R(1)), "0 " + R(1));
    ASSERT_EQ(c.code(FillCommand(theirs)), 0);
    ASSERT_EQ(c.code("put"), 0);
    ASSERT_EQ(a.code(FillCommand(mine)), 0);
    EXPECT_EQ(a.code("put"), 0);
    EXPECT_EQ(Stored(b, R(1)), mine);
}

// LOCK from two processes: the second answers 32 (or waits, without seconds) until the first
// UNLOCKs.
TEST_F(SharingTest, LockFromTwoProcessesAnswers32ToTheSecond) {
    Station a, b;
    Open(a);
    Open(b);
    ASSERT_EQ(a.code("lock"), 0);
    EXPECT_EQ(b.code("lock 1"), 32);
    // The file lock does not keep out reads or writes.
    EXPECT_EQ(b.ask("get " + R(1)), "0 " + R(1));
    ASSERT_EQ(b.code(FillCommand(MakeSong(4))), 0);
    EXPECT_EQ(b.ask("add"), "0 " + R(4));

    b.send("lock");
    EXPECT_TRUE(b.silentFor(500)) << "LOCK went ahead of another process's lock";
    ASSERT_EQ(a.code("unlock"), 0);
    EXPECT_EQ(b.answer("lock"), "0");
    EXPECT_EQ(a.code("lock 0"), 32);
    ASSERT_EQ(b.code("unlock"), 0);
    EXPECT_EQ(a.code("lock 0"), 0);
    EXPECT_EQ(a.code("unlock"), 0);
}

// LOGOUT of two files, the second LOCKed by another process for longer than the seconds: 48,
// and neither file stays locked or logged out.
TEST_F(SharingTest, LogoutOfAFileLockedElsewhereAnswers48AndLeavesNothingBehind) {
    const std::string other = dir_.file("OTHER.TPS");
    Station locker, b, c;
    Open(locker);
    ASSERT_EQ(locker.code("lock"), 0);

    ASSERT_TRUE(b.running());
    ASSERT_EQ(b.code("use 1"), 0);
    ASSERT_EQ(b.code("create " + other), 0);
    ASSERT_EQ(b.code("use 0"), 0);
    Open(b);
    Open(c, other);

    EXPECT_EQ(b.code("logout 1 1 0"), 48);  // OTHER first, then the locked file

    // OTHER is neither locked nor in a transaction: another process locks it at once, and
    // b's own change of it is committed by the ADD itself.
    EXPECT_EQ(c.code("lock 0"), 0);
    EXPECT_EQ(c.code("unlock"), 0);
    ASSERT_EQ(b.code("use 1"), 0);
    ASSERT_EQ(b.code(FillCommand(MakeSong(1))), 0);
    EXPECT_EQ(b.ask("add"), "0 " + R(1));
    EXPECT_EQ(c.ask("records"), "0 1");
    EXPECT_EQ(Stored(c, R(1)), MakeSong(1));
    ASSERT_EQ(b.code("use 0"), 0);
    ASSERT_EQ(b.code(FillCommand(MakeSong(4))), 0);
    EXPECT_EQ(b.ask("add"), "0 " + R(4));
    EXPECT_EQ(locker.ask("records"), "0 4");

    // No transaction was left active (that would answer 56).
    EXPECT_EQ(b.code("logout 0 1 0"), 48);
    ASSERT_EQ(locker.code("unlock"), 0);
    EXPECT_EQ(b.code("logout 1 1 0"), 0);
    EXPECT_EQ(c.code("lock 0"), 32);  // now b has OTHER for its transaction
    EXPECT_EQ(b.code("commit"), 0);
    EXPECT_EQ(c.code("lock 0"), 0);
    EXPECT_EQ(c.code("unlock"), 0);
}

// ---- Two threads' instances in one process ------------------------------------------------

TEST(SharingThreadsTest, TwoThreadsInstancesAreToldApartByHoldsAndLock) {
    testing_support::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string path = dir.file("THREADS.TPS");
    InstanceThread first(path), second(path);
    const uint32_t kSong2 = 3;  // the record number of the second song (the table takes 1)

    ASSERT_EQ(first.run([](StationCatalog& c) {
        f::Create(c.declaration);
        if (rt::ErrorCode() == 0) f::Open(c.declaration);
        for (int i = 1; i <= 3 && rt::ErrorCode() == 0; ++i) {
            FillBuffers(c, MakeSong(i));
            f::Add(c.declaration);
        }
    }),
              0);
    ASSERT_EQ(second.run([](StationCatalog& c) { f::Open(c.declaration); }), 0);

    auto holdAndGet = [](int seconds, uint32_t number) {
        return [seconds, number](StationCatalog& c) {
            if (seconds < 0) {
                f::Hold(c.declaration);
            } else {
                f::Hold(c.declaration, seconds);
            }
            f::Get(c.declaration, number);
        };
    };
    auto release = [](StationCatalog& c) { f::Release(c.declaration); };

    // A record held through one instance is refused to the other.
    ASSERT_EQ(first.run(holdAndGet(-1, kSong2)), 0);
    EXPECT_EQ(second.run(holdAndGet(1, kSong2)), 43);

    // HOLD without seconds waits, outside the run token, until the first thread releases.
    std::future<int> waiting = second.post(holdAndGet(-1, kSong2));
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    EXPECT_EQ(first.run(release), 0);
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), 0);
    Song seen;
    EXPECT_EQ(second.run([&](StationCatalog& c) { seen = FromBuffers(c); }), 0);
    EXPECT_EQ(seen, MakeSong(2));

    // PUT through the other instance without holding: 5.
    EXPECT_EQ(first.run([kSong2](StationCatalog& c) {
        f::Get(c.declaration, kSong2);
        FillBuffers(c, MakeSong(2, "x"));
        f::Put(c.declaration);
    }),
              5);
    EXPECT_EQ(first.run(holdAndGet(0, kSong2)), 43);
    EXPECT_EQ(second.run(release), 0);
    EXPECT_EQ(first.run(holdAndGet(0, kSong2)), 0);
    EXPECT_EQ(first.run(release), 0);

    // LOCK through one instance keeps out the other one's LOCK until UNLOCK.
    EXPECT_EQ(first.run([](StationCatalog& c) { f::Lock(c.declaration); }), 0);
    EXPECT_EQ(second.run([](StationCatalog& c) { f::Lock(c.declaration, 0); }), 32);
    std::future<int> locking = second.post([](StationCatalog& c) { f::Lock(c.declaration); });
    EXPECT_EQ(locking.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    EXPECT_EQ(first.run([](StationCatalog& c) { f::Unlock(c.declaration); }), 0);
    ASSERT_EQ(locking.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(locking.get(), 0);
    EXPECT_EQ(first.run([](StationCatalog& c) { f::Lock(c.declaration, 0); }), 32);
    EXPECT_EQ(second.run([](StationCatalog& c) { f::Unlock(c.declaration); }), 0);

    // The stored record is the one first added: the refused PUT changed nothing.
    EXPECT_EQ(second.run([&seen, kSong2](StationCatalog& c) {
        f::Get(c.declaration, kSong2);
        seen = FromBuffers(c);
    }),
              0);
    EXPECT_EQ(seen, MakeSong(2));
    EXPECT_EQ(first.run([](StationCatalog& c) { f::Close(c.declaration); }), 0);
    EXPECT_EQ(second.run([](StationCatalog& c) { f::Close(c.declaration); }), 0);
}

}  // namespace
