// Tests of the byte-range locks: where each lock lies, refusal to other processes and to a
// second request through the same file, exact unlocks, waiting, and reader slots.
#include "tps/os/file_locks.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/helpers/lock_station_client.h"
#include "tests/helpers/temp_dir.h"
#include "tests/support/fatal_trap.h"
#include "tps/os/os_file.h"

namespace {

using testing_support::LockStation;
using testing_support::TempDir;
using testing_support::WriteRaw;

constexpr uint32_t kShared = 0x42;  // read/write, deny none

// Record lock number n of a stored 4-byte number (the +1 keeps n away from 0).
uint32_t RecordN(const uint8_t stored[4]) {
    // The number is stored low byte first: {0, 0, 0, 1} gives 0x01000000, and lock number
    // 0x01000001. Each byte is widened before its shift, since a byte of 0x80 or more shifted by
    // 24 would not fit a signed int.
    uint32_t v = static_cast<uint32_t>(stored[0]) | static_cast<uint32_t>(stored[1]) << 8 |
                 static_cast<uint32_t>(stored[2]) << 16 | static_cast<uint32_t>(stored[3]) << 24;
    return v + 1;
}

// When `any` is false, start and length are 0 and mean nothing.
struct HeldLock {
    bool any;
    int64_t start;
    int64_t length;
};

// The first lock that another open file description holds at or after `from`, as the system
// reports it to a descriptor of our own.
HeldLock LockHeldElsewhere(const std::string& path, int64_t from) {
    // Locks of this kind belong to an open file description, so a fresh open sees those of every
    // other open of the file, including ones made by this same process.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {false, 0, 0};
    struct flock f {};
    // Asking about a write lock makes shared locks show up as well as exclusive ones, because both
    // would conflict with it. Nothing is locked by the question.
    f.l_type = F_WRLCK;
    f.l_whence = SEEK_SET;
    f.l_start = from;
    // Starting from 0x80000000 the range ends just below 0x180000000, short of the sharing region
    // at 0x200000000, so the bytes that opens hold there are not reported.
    f.l_len = 0x100000000;  // far enough to see any single lock of the region
    int r = ::fcntl(fd, F_OFD_GETLK, &f);
    ::close(fd);
    if (r != 0 || f.l_type == F_UNLCK) return {false, 0, 0};
    return {true, static_cast<int64_t>(f.l_start), static_cast<int64_t>(f.l_len)};
}

// The file is empty: the locked ranges lie far beyond its end, and a byte need not exist to be
// locked.
class FileLocksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        path = dir.file("locks.tps");
        WriteRaw(path, {});
        ASSERT_EQ(a.open(path, kShared, ""), 0);
        ASSERT_EQ(b.open(path, kShared, ""), 0);
    }

    TempDir dir;
    std::string path;
    tps::OsFile a, b;  // two opens of one file, as two processes would have them
};

TEST(LockOffsetsTest, RecordLocksLieAfterTheUpdateRegionAt64BitOffsets) {
    const uint8_t one[4] = {0, 0, 0, 1};
    const uint8_t r128[4] = {0, 0, 0, 0x80};
    const uint8_t low[4] = {0x01, 0, 0, 0};
    const uint8_t top[4] = {0xFD, 0xFF, 0xFF, 0xFF};
    // The offset is 0x80000401 plus the stored number, so 0x01000000 gives 0x81000401.
    EXPECT_EQ(tps::StoredNumberLockOffset(one), 0x81000401);
    EXPECT_EQ(tps::StoredNumberLockOffset(r128), 0x100000401);
    EXPECT_EQ(tps::StoredNumberLockOffset(low), 0x80000402);
    // The sum must be made in 64 bits: 0xFFFFFFFD plus 0x80000401 is 0x1800003FE, and cut to 32
    // bits it would be 0x800003FE, a byte of the update region.
    EXPECT_EQ(tps::StoredNumberLockOffset(top), 0x1800003FE);
    // The lock number is already one more than the stored number, so both ways of naming a record
    // must come to the same byte.
    EXPECT_EQ(tps::RecordLockOffset(RecordN(one)), 0x81000401);
    EXPECT_EQ(tps::RecordLockOffset(RecordN(r128)), 0x100000401);
    // Slots 0 to 1022 are exactly the 0x3FF bytes of the update lock. That overlap is what sets
    // readers and a writer against each other.
    EXPECT_EQ(tps::ReaderSlotOffset(0), 0x80000000);
    EXPECT_EQ(tps::ReaderSlotOffset(1022), 0x800003FE);
}

TEST_F(FileLocksTest, EachLockTakesItsOwnBytes) {
    const uint8_t r128[4] = {0, 0, 0, 0x80};
    struct Case {
        const char* name;
        uint32_t n;
        bool slot;
        int64_t start;
        int64_t length;
    };
    // Number 0 stands for the update lock, or for a reader slot when the flag is set; other
    // numbers are records. The slot's start is worked out beforehand and holds because a lock
    // granted at once does not move the file's slot.
    const Case cases[] = {
        {"update lock", 0, false, 0x80000000, 0x3FF},
        {"reader slot", 0, true, 0x80000000 + static_cast<int64_t>(a.slotNumber()), 1},
        {"record 1", 0x01000001, false, 0x81000401, 1},
        {"record 128", RecordN(r128), false, 0x100000401, 1},
    };
    for (const Case& c : cases) {
        // The last argument says whether to wait; with false a taken lock is answered at once with
        // 33.
        ASSERT_EQ(tps::Lock(a, c.n, c.slot, false), 0) << c.name;
        HeldLock held = LockHeldElsewhere(path, 0x80000000);
        EXPECT_TRUE(held.any) << c.name;
        EXPECT_EQ(held.start, c.start) << c.name;
        EXPECT_EQ(held.length, c.length) << c.name;
        tps::Unlock(a, c.n, c.slot);
        // A probe after each unlock makes sure the next case does not find the lock of this one.
        EXPECT_FALSE(LockHeldElsewhere(path, 0x80000000).any) << c.name;
    }
}

TEST_F(FileLocksTest, ALockedByteIsRefusedThroughTheSameFileAndThroughAnother) {
    ASSERT_EQ(tps::Lock(a, 77, false, false), 0);
    EXPECT_EQ(tps::Lock(a, 77, false, false), 33);
    EXPECT_EQ(tps::Lock(b, 77, false, false), 33);
    EXPECT_EQ(tps::Lock(a, 78, false, false), 0);
    tps::Unlock(a, 77, false);
    EXPECT_EQ(tps::Lock(b, 77, false, false), 0);
    EXPECT_EQ(tps::Lock(a, 77, false, false), 33);
}

TEST_F(FileLocksTest, OverlappingRangesAreRefusedThroughTheSameFile) {
    ASSERT_EQ(a.lockRange(1000, 10), 0);
    // The held bytes are 1000 to 1009. The requests repeat the range, touch its first byte (995 to
    // 1000), its last byte, lie inside it, and enclose it.
    const std::pair<int64_t, int64_t> overlapping[] = {
        {1000, 10}, {995, 6}, {1009, 1}, {1002, 2}, {990, 100}};
    for (auto [offset, length] : overlapping) {
        EXPECT_EQ(a.lockRange(offset, length), 33) << offset << "+" << length;
        EXPECT_EQ(b.lockRange(offset, length), 33) << offset << "+" << length;
    }
    // The ranges 990 to 999 and 1010 to 1014 only border on the held one and are granted.
    EXPECT_EQ(a.lockRange(990, 10), 0);
    EXPECT_EQ(a.lockRange(1010, 5), 0);
}

TEST_F(FileLocksTest, AReaderSlotOfAFileHoldingTheUpdateLockIsRefused) {
    ASSERT_EQ(tps::Lock(a, 0, false, false), 0);
    uint32_t slot = a.slotNumber();
    EXPECT_EQ(tps::Lock(a, 0, true, false), 33);
    // A refused reader moves on by one slot, wrapping at the slot count, so its next attempt tries
    // another byte.
    EXPECT_EQ(a.slotNumber(), (slot + 1) % tps::kReaderSlotCount);
    EXPECT_EQ(tps::Lock(b, 0, true, false), 33);
    tps::Unlock(a, 0, false);
    EXPECT_EQ(tps::Lock(b, 0, true, false), 0);
}

TEST_F(FileLocksTest, ReadersShareTheFileAndKeepTheWriterOut) {
    while (b.slotNumber() == a.slotNumber()) b.advanceSlot();
    // The loop above has given the two files different slots, so neither reader has to wait or
    // move.
    ASSERT_EQ(tps::Lock(a, 0, true, true), 0);
    ASSERT_EQ(tps::Lock(b, 0, true, true), 0);
    tps::OsFile writer;
    ASSERT_EQ(writer.open(path, kShared, ""), 0);
    // The update lock needs all the slot bytes at once, so one remaining reader is enough to
    // refuse it, as the check after the first unlock shows.
    EXPECT_EQ(tps::Lock(writer, 0, false, false), 33);
    tps::Unlock(a, 0, true);
    EXPECT_EQ(tps::Lock(writer, 0, false, false), 33);
    tps::Unlock(b, 0, true);
    EXPECT_EQ(tps::Lock(writer, 0, false, false), 0);
}

TEST_F(FileLocksTest, AReaderWhoseSlotIsTakenMovesToTheNextSlot) {
    ASSERT_EQ(tps::Lock(a, 0, true, false), 0);
    while (b.slotNumber() != a.slotNumber()) b.advanceSlot();
    // The file `b` has been moved onto the slot that `a` holds. With waiting allowed, the refusal
    // leads to a try at the next slot instead of an answer of 33.
    EXPECT_EQ(tps::Lock(b, 0, true, true), 0);
    EXPECT_EQ(b.slotNumber(), (a.slotNumber() + 1) % tps::kReaderSlotCount);
    tps::Unlock(b, 0, true);
    tps::Unlock(a, 0, true);
}

TEST_F(FileLocksTest, UnlockMustNameTheRangeExactlyAsLocked) {
    ASSERT_EQ(a.lockRange(0x80000000, 0x3FF), 0);
    // A part of the range, a longer one, one that starts a byte late and one that was never
    // locked: each answers 158 and leaves the lock as it was.
    const std::pair<int64_t, int64_t> wrong[] = {
        {0x80000000, 1}, {0x80000000, 0x400}, {0x80000001, 0x3FE}, {0x90000000, 1}};
    for (auto [offset, length] : wrong) {
        EXPECT_EQ(a.unlockRange(offset, length), 158) << std::hex << offset << "+" << length;
    }
    EXPECT_EQ(b.lockRange(0x80000000, 1), 33);         // still held after the refused unlocks
    EXPECT_EQ(b.unlockRange(0x80000000, 0x3FF), 158);  // held, but not through b
    EXPECT_EQ(a.unlockRange(0x80000000, 0x3FF), 0);
    EXPECT_EQ(a.unlockRange(0x80000000, 0x3FF), 158);
    EXPECT_EQ(b.lockRange(0x80000000, 1), 0);
}

TEST_F(FileLocksTest, BadRangesAndClosedFilesAnswerErrors) {
    EXPECT_EQ(a.lockRange(100, 0), 87);
    EXPECT_EQ(a.lockRange(100, -1), 87);
    EXPECT_EQ(a.lockRange(-5, 1), 87);
    EXPECT_EQ(a.lockRange(0x200000000, 1), 87);  // the sharing region is not for callers
    // Byte 0x1FFFFFFFF is the last one open to callers. A length of 2 would run into the sharing
    // region and is refused, while a length of 1 is granted.
    EXPECT_EQ(a.lockRange(0x1FFFFFFFF, 2), 87);
    EXPECT_EQ(a.lockRange(0x1FFFFFFFF, 1), 0);
    tps::OsFile closed;
    EXPECT_EQ(closed.lockRange(0x80000000, 1), 6);
    EXPECT_EQ(closed.unlockRange(0x80000000, 1), 6);
    EXPECT_EQ(tps::Lock(closed, 0, false, true), 6);  // no endless wait on a closed file
}

TEST_F(FileLocksTest, InternalErrors) {
    // A reader slot is asked for with number 0 only; another number together with the slot flag is
    // a caller's error, caught in both Lock and Unlock.
    EXPECT_INTERNAL_ERROR(static_cast<void>(tps::Lock(a, 5, true, false)), 2327);
    EXPECT_INTERNAL_ERROR(tps::Unlock(a, 5, true), 2351);
    // Unlock gives no answer to its caller, so releasing something this file does not hold is an
    // internal error.
    EXPECT_INTERNAL_ERROR(tps::Unlock(a, 5, false), 2360);
    EXPECT_INTERNAL_ERROR(tps::Unlock(a, 0, false), 2360);
    ASSERT_EQ(tps::Lock(b, 9, false, false), 0);
    EXPECT_INTERNAL_ERROR(tps::Unlock(a, 9, false), 2360);  // held, but by the other file
}

TEST_F(FileLocksTest, ClosingGivesUpEveryLock) {
    ASSERT_EQ(tps::Lock(a, 0, false, false), 0);
    ASSERT_EQ(tps::Lock(a, 0x01000001, false, false), 0);
    a.close();
    EXPECT_EQ(tps::Lock(b, 0, false, false), 0);
    EXPECT_EQ(tps::Lock(b, 0x01000001, false, false), 0);
}

TEST_F(FileLocksTest, ThreadsThroughOneFileGetARangeOnce) {
    std::atomic<int> granted{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                // Nothing is unlocked, so each of the 200 bytes can be granted once: 1600 requests
                // from eight threads must give exactly 200 grants.
                if (a.lockRange(0x90000000 + round, 1) == 0) ++granted;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(granted.load(), 200);
}

TEST_F(FileLocksTest, LocksHoldAcrossProcessesAlsoAbove4GiB) {
    const uint8_t r128[4] = {0, 0, 0, 0x80};
    uint32_t n = RecordN(r128);
    // The station is a second process driven by text commands, so its locks have to be seen
    // through the operating system and not through tables in this process.
    LockStation station;
    ASSERT_TRUE(station.running());
    ASSERT_EQ(station.askNumber("open " + path + " 0x42"), 0);
    ASSERT_EQ(station.askNumber("lock " + std::to_string(n) + " 0 0"), 0);
    EXPECT_EQ(tps::Lock(a, n, false, false), 33);
    EXPECT_EQ(a.lockRange(0x100000401, 1), 33);
    EXPECT_EQ(a.lockRange(0x100000400, 1), 0);  // the neighbours are free
    EXPECT_EQ(a.lockRange(0x100000402, 1), 0);
    EXPECT_EQ(station.askNumber("lock " + std::to_string(n) + " 0 0"), 33);  // same file again
    // The station's own table refuses inexact unlocks as well.
    EXPECT_EQ(station.askNumber("unrange 4294968320 2"), 158);
    // The refused range began at 4294968320, which is 0x100000400, so its two bytes included the
    // locked one without matching it. The exact unlock still finds the lock in place.
    ASSERT_EQ(station.askNumber("unlock " + std::to_string(n) + " 0"), 0);
    EXPECT_EQ(tps::Lock(a, n, false, false), 0);
    EXPECT_EQ(station.askNumber("lock " + std::to_string(n) + " 0 0"), 33);
    EXPECT_EQ(station.quit(), 0);
}

TEST_F(FileLocksTest, AnUnlockTheSystemRefusesEndsTheOtherProcessWithInternalError2360) {
    LockStation station;
    ASSERT_TRUE(station.running());
    ASSERT_EQ(station.askNumber("open " + path + " 0x42"), 0);
    // Nothing was locked under 12, so the station reports the internal error in its answer and
    // then ends with exit code 2.
    EXPECT_EQ(station.ask("unlock 12 0"), "fatal Internal error : tpsbt line 2360");
    EXPECT_EQ(station.quit(), 2);
}

TEST_F(FileLocksTest, AWaitingWriterGetsTheUpdateLockWhenTheHolderGivesItUp) {
    LockStation station;
    ASSERT_TRUE(station.running());
    ASSERT_EQ(station.askNumber("open " + path + " 0x42"), 0);
    ASSERT_EQ(tps::Lock(a, 0, false, false), 0);
    // The station answers "refused 33" before it goes on waiting. Reading that line before the
    // unlock makes sure it really had to wait; the "0" that follows is the granted lock.
    EXPECT_EQ(station.ask("waitlock 0 0"), "refused 33");
    tps::Unlock(a, 0, false);
    EXPECT_EQ(station.line(), "0");
    EXPECT_EQ(tps::Lock(a, 0, false, false), 33);
    EXPECT_EQ(station.quit(), 0);
    EXPECT_EQ(tps::Lock(a, 0, false, false), 0);  // a process's locks end with it
}

TEST_F(FileLocksTest, AWaitingReaderGetsASlotWhenTheWriterIsDone) {
    LockStation station;
    ASSERT_TRUE(station.running());
    ASSERT_EQ(station.askNumber("open " + path + " 0x40"), 0);
    ASSERT_EQ(tps::Lock(a, 0, false, false), 0);
    EXPECT_EQ(station.ask("waitlock 0 1"), "refused 33");
    tps::Unlock(a, 0, false);
    EXPECT_EQ(station.line(), "0");
    // The slot is asked for only after the grant, since refusals while waiting may have moved it.
    int slot = station.askNumber("slot");
    EXPECT_GE(slot, 0);
    EXPECT_LT(slot, static_cast<int>(tps::kReaderSlotCount));
    // The byte at the station's slot is refused here, and so is the whole update lock, which
    // covers it.
    EXPECT_EQ(a.lockRange(0x80000000 + slot, 1), 33);
    EXPECT_EQ(tps::Lock(a, 0, false, false), 33);
    EXPECT_EQ(station.quit(), 0);
}

TEST(ReadOnlyLocksTest, AFileThatCannotBeOpenedForWritingStillTakesLocksThatKeepWritersOut) {
    // A running program cannot be opened for writing (not even by root): the open falls back to
    // reading only, and its locks become shared ones, which still conflict with any writer.
    char exe[4096];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    // readlink does not end the text with a zero byte, so the string is built from the length it
    // returned.
    std::string self(exe, static_cast<size_t>(n));
    tps::OsFile reader;
    ASSERT_EQ(reader.open(self, 0x40, ""), 0);
    tps::OsFile writer;
    // Error 5 shows that the fallback to reading only does not apply to an open that asks to
    // write.
    EXPECT_EQ(writer.open(self, kShared, ""), 5);
    ASSERT_EQ(tps::Lock(reader, 0, true, false), 0);
    // The probe asks about a write lock, so it reports the reader's shared lock too.
    HeldLock held = LockHeldElsewhere(self, 0x80000000);
    EXPECT_TRUE(held.any);
    EXPECT_EQ(held.start, 0x80000000 + static_cast<int64_t>(reader.slotNumber()));
    EXPECT_EQ(held.length, 1);
    EXPECT_EQ(reader.lockRange(0x80000000, 0x3FF), 33);  // own table: overlaps the slot
    tps::Unlock(reader, 0, true);
    EXPECT_FALSE(LockHeldElsewhere(self, 0x80000000).any);
    std::vector<uint8_t> head(64);
    EXPECT_EQ(reader.read(0, head.data(), 64), 64u);
    EXPECT_EQ(head[1], 'E');  // an ELF program
}

}  // namespace
