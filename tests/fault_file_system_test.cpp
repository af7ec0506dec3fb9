// Tests of the fault-injecting file system: what its hooks see of each transfer, lock and open,
// and every verdict's effect on the disk and on the caller.
#include "tps/os/fault_file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/helpers/temp_dir.h"
#include "tests/support/fatal_trap.h"
#include "tps/os/cipher.h"
#include "tps/os/fault_recorder.h"
#include "tps/os/file_sharing.h"
#include "tps/os/os_error.h"
#include "tps/os/os_file.h"

namespace {

using testing_support::ReadRaw;
using testing_support::TempDir;
using testing_support::WriteRaw;
using tps::FaultAction;
using tps::FaultRecorder;
using tps::FaultVerdict;
using tps::TransferKind;

std::vector<uint8_t> Bytes(size_t n, uint8_t value) {
    return std::vector<uint8_t>(n, value);
}

// Gives each test an open file of 256 bytes of 0x11. The tests write other values, so comparing
// the raw disk contents shows exactly which bytes a faulted write reached.
class FaultInjectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        path = dir.file("faults.tps");
        WriteRaw(path, Bytes(256, 0x11));
        ASSERT_EQ(file.open(path, 0x42, ""), 0);
    }
    // Every file of the test is opened through `faults`.
    tps::FaultFileSystem faults;
    // Member order matters: `faults` must exist before it is made the current file system, and
    // since members are destroyed in reverse, `file` is closed before the directory and the fault
    // file system go away.
    tps::ScopedFileSystem useFaults{faults};
    TempDir dir;
    std::string path;
    tps::OsFile file;
};

TEST_F(FaultInjectionTest, TheRecorderSeesEveryTransferInOrder) {
    file.close();
    // Reopening with an owner makes the file encipher what it writes, which the comparison of
    // recorded bytes below depends on. The recorder is attached only afterwards, so the write is
    // transfer 0.
    ASSERT_EQ(file.open(path, 0x42, "owner"), 0);
    FaultRecorder recorder(faults);
    std::vector<uint8_t> plain = Bytes(128, 0x22), back(64);
    file.write(128, plain.data(), 128);
    file.read(0, back.data(), 64);
    EXPECT_EQ(file.flush(), 0);
    EXPECT_EQ(file.setEnd(192), 0);
    std::vector<FaultRecorder::Entry> e = recorder.entries();
    ASSERT_EQ(e.size(), 4u);
    const TransferKind kinds[] = {TransferKind::kWrite, TransferKind::kRead, TransferKind::kFlush,
                                  TransferKind::kSetEnd};
    // A flush has neither offset nor length. For setEnd the offset holds the new end of the file,
    // 192, and the length stays 0.
    const int64_t offsets[] = {128, 0, 0, 192};
    const uint32_t lengths[] = {128, 64, 0, 0};
    for (size_t i = 0; i < e.size(); ++i) {
        EXPECT_EQ(e[i].kind, kinds[i]) << i;
        EXPECT_EQ(e[i].sequence, i);
        EXPECT_EQ(e[i].path, path);
        EXPECT_EQ(e[i].offset, offsets[i]) << i;
        EXPECT_EQ(e[i].length, lengths[i]) << i;
        EXPECT_EQ(e[i].verdict.action, FaultAction::kProceed) << i;
        EXPECT_TRUE(e[i].tookEffect()) << i;
    }
    // The write is recorded as it reached the disk: enciphered.
    std::vector<uint8_t> enciphered = plain;
    tps::EncipherUnits(enciphered.data(), enciphered.size(), tps::MakeKeyBlock("owner"));
    // The hook gets the bytes after enciphering, while `plain` itself is left unchanged by the
    // write and can still serve as the source of the expected value.
    EXPECT_EQ(e[0].bytes, enciphered);
    EXPECT_EQ(e[0].bytesReached(), 128u);
    std::vector<uint8_t> disk = ReadRaw(path);
    ASSERT_EQ(disk.size(), 192u);
    // The write covered bytes 128 to 255, but setEnd(192) then cut the file, so only its first 64
    // bytes are left to compare.
    EXPECT_TRUE(std::equal(enciphered.begin(), enciphered.begin() + 64, disk.begin() + 128));
    // A read's entry carries no data, just its place, length and verdict.
    EXPECT_TRUE(e[1].bytes.empty());
}

TEST_F(FaultInjectionTest, WriteVerdicts) {
    struct Case {
        const char* name;
        FaultVerdict verdict;
        size_t bytesOnDisk;  // of the 192-byte write at offset 0
        int sticky;
    };
    // Only Fail and Short leave an error behind. Fail(0) still has to count as a failure and
    // becomes 31; Short gives 5 even when its count is cut from 1000 to the full 192 bytes. Drop
    // and Tear look like success to the caller although 0 and 100 bytes reached the disk.
    const Case cases[] = {
        {"proceed", FaultVerdict::Proceed(), 192, 0},
        {"fail", FaultVerdict::Fail(112), 0, 112},
        {"fail without a number", FaultVerdict::Fail(0), 0, 31},
        {"short", FaultVerdict::Short(64), 64, 5},
        {"short beyond the length", FaultVerdict::Short(1000), 192, 5},
        {"drop", FaultVerdict::Drop(), 0, 0},
        {"tear", FaultVerdict::Tear(100), 100, 0},
    };
    for (const Case& c : cases) {
        WriteRaw(path, Bytes(256, 0x11));
        // A sticky error makes the file skip later writes before they reach the hook, so an error
        // left by one case would keep the next from being tried at all.
        file.clearStickyError();
        faults.setTransferHook([&](const tps::Transfer&) { return c.verdict; });
        std::vector<uint8_t> data = Bytes(192, 0x33);
        file.write(0, data.data(), 192);
        faults.setTransferHook(nullptr);
        EXPECT_EQ(file.stickyError(), c.sticky) << c.name;
        std::vector<uint8_t> expected = Bytes(256, 0x11);
        // The write starts at offset 0, so whatever got through is a prefix of 0x33 and the rest
        // must still hold 0x11. For Tear(100) that is bytes 0 to 99.
        std::fill(expected.begin(), expected.begin() + c.bytesOnDisk, 0x33);
        EXPECT_EQ(ReadRaw(path), expected) << c.name;
    }
}

TEST_F(FaultInjectionTest, TheRecorderFailsOrShortensTheNthWrite) {
    FaultRecorder recorder(faults);
    // Writes are counted from 0, so this fails the second one with error 29 and lets the first
    // through.
    recorder.failWrite(1, 29);
    std::vector<uint8_t> data = Bytes(64, 0x44);
    file.write(0, data.data(), 64);
    file.write(64, data.data(), 64);
    EXPECT_EQ(file.stickyError(), 29);
    file.write(128, data.data(), 64);  // skipped: never reaches the hook
    // Two entries for three calls: the third write was skipped because of the sticky error and
    // took no number.
    ASSERT_EQ(recorder.writes().size(), 2u);
    EXPECT_EQ(recorder.writes()[1].verdict.action, FaultAction::kFail);
    EXPECT_EQ(recorder.writes()[1].bytesReached(), 0u);
    file.clearStickyError();
    // Since the skipped write was not counted, the next one that reaches the hook is number 2.
    // Half of its 64 bytes land, at 128 to 159, and the error is 5.
    recorder.shortWrite(2, 32);
    file.write(128, data.data(), 64);
    EXPECT_EQ(file.stickyError(), 5);
    std::vector<uint8_t> expected = Bytes(256, 0x11);
    std::fill(expected.begin(), expected.begin() + 64, 0x44);
    std::fill(expected.begin() + 128, expected.begin() + 160, 0x44);
    EXPECT_EQ(ReadRaw(path), expected);
    EXPECT_EQ(recorder.writes()[2].bytesReached(), 32u);
}

TEST_F(FaultInjectionTest, APowerCutDropsEveryWriteFlushAndSetEndFromThenOn) {
    FaultRecorder recorder(faults);
    std::vector<uint8_t> data = Bytes(64, 0x55), back(64);
    file.write(0, data.data(), 64);  // sequence 0
    // The number here is a sequence number over all kinds of transfer, not a count of writes. The
    // first write was 0 and the flush below is 1, so dropping begins with the second write.
    recorder.dropFrom(2);
    EXPECT_EQ(file.flush(), 0);       // 1
    file.write(64, data.data(), 64);  // 2: dropped
    file.read(0, back.data(), 64);    // 3: reads go on
    EXPECT_EQ(file.flush(), 0);       // 4: dropped
    EXPECT_EQ(file.setEnd(64), 0);    // 5: dropped
    // Dropped transfers report success, as the zero answers above show, so the caller cannot
    // notice the power cut.
    EXPECT_EQ(file.stickyError(), 0);
    EXPECT_EQ(back, data);
    std::vector<uint8_t> expected = Bytes(256, 0x11);
    std::fill(expected.begin(), expected.begin() + 64, 0x55);
    EXPECT_EQ(ReadRaw(path), expected);
    std::vector<FaultRecorder::Entry> e = recorder.entries();
    ASSERT_EQ(e.size(), 6u);
    // Just the read at 3 takes effect after the cut; the recorder still lists the dropped
    // transfers, with tookEffect() false.
    const bool took[] = {true, true, false, true, false, false};
    for (size_t i = 0; i < e.size(); ++i) EXPECT_EQ(e[i].tookEffect(), took[i]) << i;
}

TEST_F(FaultInjectionTest, AWriteTornAtThePowerCutLeavesItsFirstBytes) {
    FaultRecorder recorder(faults);
    // Both plans cover the first write, and the tear must win over the drop: 64 of its 128 bytes
    // land. The second write has no plan of its own and is dropped whole.
    recorder.tearWrite(0, 64);
    recorder.dropFrom(0);
    std::vector<uint8_t> data = Bytes(128, 0x66);
    file.write(0, data.data(), 128);
    file.write(128, data.data(), 128);
    EXPECT_EQ(file.stickyError(), 0);
    std::vector<uint8_t> expected = Bytes(256, 0x11);
    std::fill(expected.begin(), expected.begin() + 64, 0x66);
    EXPECT_EQ(ReadRaw(path), expected);
    ASSERT_EQ(recorder.writes().size(), 2u);
    EXPECT_EQ(recorder.writes()[0].bytesReached(), 64u);
    EXPECT_EQ(recorder.writes()[1].bytesReached(), 0u);
}

TEST_F(FaultInjectionTest, DroppedAndPlannedSingleWrites) {
    FaultRecorder recorder(faults);
    // A single dropped write, unlike dropFrom, leaves the later ones alone: bytes 0 to 63 stay
    // 0x11 and the second write lands at 64 to 127.
    recorder.dropWrite(0);
    std::vector<uint8_t> data = Bytes(64, 0x77);
    file.write(0, data.data(), 64);
    file.write(64, data.data(), 64);
    EXPECT_EQ(file.stickyError(), 0);
    std::vector<uint8_t> expected = Bytes(256, 0x11);
    std::fill(expected.begin() + 64, expected.begin() + 128, 0x77);
    EXPECT_EQ(ReadRaw(path), expected);
}

TEST_F(FaultInjectionTest, ARefusedReadIsInternalError2276) {
    FaultRecorder recorder(faults);
    // A read has no sticky error to report through, so a refused one ends in an internal error.
    // The plan names read 0 only, and the same read tried again goes through.
    recorder.planRead(0, FaultVerdict::Fail(30));
    std::vector<uint8_t> back(64);
    EXPECT_INTERNAL_ERROR(file.read(0, back.data(), 64), 2276);
    EXPECT_EQ(file.read(0, back.data(), 64), 64u);
}

TEST_F(FaultInjectionTest, AShortReadAnswersFewerBytesAndLeavesThemUndeciphered) {
    std::vector<uint8_t> plain = Bytes(128, 0x12);
    file.close();
    ASSERT_EQ(file.open(path, 0x42, "owner"), 0);
    file.write(0, plain.data(), 128);
    // The raw bytes are taken after the enciphered write and before any read, to be compared with
    // what the short read hands back.
    std::vector<uint8_t> disk = ReadRaw(path);
    FaultRecorder recorder(faults);
    recorder.planRead(0, FaultVerdict::Short(64));
    recorder.planRead(1, FaultVerdict::Drop());  // not a read verdict: the read proceeds
    std::vector<uint8_t> back(128);
    EXPECT_EQ(file.read(0, back.data(), 128), 64u);
    // The 64 bytes that arrived equal the disk contents, not `plain`: after a short read the
    // buffer holds enciphered data that must not be used as plain text.
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 64, disk.begin()));
    EXPECT_EQ(file.read(0, back.data(), 128), 128u);
    EXPECT_EQ(back, plain);
    // Reads 0 and 1 are used up, so this plans the third. Where read would answer a smaller count,
    // readExact raises internal error 2174 when not all of its bytes come.
    recorder.planRead(2, FaultVerdict::Short(0));
    EXPECT_INTERNAL_ERROR(file.readExact(0, back.data(), 64), 2174);
}

TEST_F(FaultInjectionTest, FlushAndSetEndVerdicts) {
    faults.setTransferHook([](const tps::Transfer& t) {
        return t.kind == TransferKind::kFlush ? FaultVerdict::Fail(112) : FaultVerdict::Proceed();
    });
    // A failed flush is both answered and kept as the sticky error.
    EXPECT_EQ(file.flush(), 112);
    EXPECT_EQ(file.stickyError(), 112);  // what was written may not be on the disk
    // Cleared so that the zero checked after the failed setEnd shows that setEnd answers its error
    // without making it sticky.
    file.clearStickyError();
    faults.setTransferHook([](const tps::Transfer& t) {
        return t.kind == TransferKind::kSetEnd ? FaultVerdict::Fail(5) : FaultVerdict::Proceed();
    });
    EXPECT_EQ(file.setEnd(64), 5);
    EXPECT_EQ(ReadRaw(path).size(), 256u);
    EXPECT_EQ(file.stickyError(), 0);
    faults.setTransferHook([](const tps::Transfer&) { return FaultVerdict::Drop(); });
    // A dropped setEnd answers 0 while the file keeps its 256 bytes.
    EXPECT_EQ(file.setEnd(64), 0);
    EXPECT_EQ(ReadRaw(path).size(), 256u);
    EXPECT_EQ(file.flush(), 0);
    faults.setTransferHook([](const tps::Transfer&) { return FaultVerdict::Tear(10); });
    EXPECT_EQ(file.setEnd(64), 0);  // not a setEnd verdict: it proceeds
    EXPECT_EQ(ReadRaw(path).size(), 64u);
}

TEST_F(FaultInjectionTest, InstallingAHookRestartsTheSequence) {
    std::vector<uint64_t> seen;
    auto hook = [&](const tps::Transfer& t) {
        seen.push_back(t.sequence);
        return FaultVerdict::Proceed();
    };
    faults.setTransferHook(hook);
    EXPECT_EQ(file.flush(), 0);
    EXPECT_EQ(file.flush(), 0);
    // Installing even the same hook again starts counting from 0, so code that numbers transfers
    // must not reinstall its hook halfway. The last flush runs without a hook and is not recorded,
    // which leaves 0, 1, 0.
    faults.setTransferHook(hook);
    EXPECT_EQ(file.flush(), 0);
    faults.setTransferHook(nullptr);
    EXPECT_EQ(file.flush(), 0);
    EXPECT_EQ(seen, (std::vector<uint64_t>{0, 1, 0}));
}

TEST_F(FaultInjectionTest, SkippedTransfersAreNotSeen) {
    FaultRecorder recorder(faults);
    std::vector<uint8_t> data = Bytes(64, 0);
    // Transfers through a file that was never opened, and a read of no bytes, end before the hook.
    // They take no sequence number and so cannot shift the numbers a fault plan counts by.
    tps::OsFile closed;
    closed.write(0, data.data(), 64);
    closed.read(0, data.data(), 64);
    EXPECT_EQ(closed.flush(), 0);
    file.read(0, data.data(), 0);
    EXPECT_TRUE(recorder.entries().empty());
}

}  // namespace

// Lock requests pass a hook of their own: it sees each request's path, offset and length, and
// an answer other than 0 refuses the request with that error, taking no lock.
TEST_F(FaultInjectionTest, TheLockHookSeesEveryLockRequestAndCanRefuseIt) {
    struct Seen {
        std::string path;
        int64_t offset, length;
    };
    std::vector<Seen> seen;
    int answer = 31;
    // The hook reads `answer` by reference, so the test switches from refusing to granting without
    // installing it again.
    faults.setLockHook([&](std::string_view p, int64_t offset, int64_t length) {
        seen.push_back({std::string(p), offset, length});
        return answer;
    });
    EXPECT_EQ(file.lockRange(0x81000401, 1), 31);
    EXPECT_EQ(file.unlockRange(0x81000401, 1), 158) << "a refused lock is not held";
    answer = 0;
    EXPECT_EQ(file.lockRange(0x80000000, 0x3FF), 0);
    EXPECT_EQ(file.unlockRange(0x80000000, 0x3FF), 0);
    faults.setLockHook(nullptr);
    EXPECT_EQ(file.lockRange(0x81000401, 1), 0);
    EXPECT_EQ(file.unlockRange(0x81000401, 1), 0);
    // Two entries mean that just the two lock requests made with the hook in place were seen: the
    // unlocks did not pass through it, nor did the lock made after its removal.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, path);
    EXPECT_EQ(seen[0].offset, 0x81000401);
    EXPECT_EQ(seen[0].length, 1);
    EXPECT_EQ(seen[1].offset, 0x80000000);
    EXPECT_EQ(seen[1].length, 0x3FF);
}

// Opens pass a hook of their own: it sees the path and whether the file is to be made, and an
// answer other than 0 refuses the open with that error, opening nothing. A delete's check that
// the file is not in use is an open too.
TEST_F(FaultInjectionTest, TheOpenHookSeesEveryOpenAndCanRefuseIt) {
    // SetUp opened the file before the hook was there, so it is closed first to make the next open
    // a new request.
    file.close();
    struct Seen {
        std::string path;
        bool create;
    };
    std::vector<Seen> seen;
    int answer = tps::kErrorTooManyOpenFiles;
    faults.setOpenHook([&](std::string_view p, bool create) {
        seen.push_back({std::string(p), create});
        return answer;
    });
    EXPECT_EQ(file.open(path, 0x42, ""), tps::kErrorTooManyOpenFiles);
    EXPECT_FALSE(file.isOpen());
    const std::string made = dir.file("made.tps");
    EXPECT_EQ(file.open(made, 0x100, ""), tps::kErrorTooManyOpenFiles);
    // The refusal comes before anything is created, so no empty file is left behind.
    EXPECT_FALSE(std::filesystem::exists(made));
    // The file does exist, so this answer can only come from the hook. It shows that remove passes
    // the error on and deletes nothing when its check is refused.
    answer = tps::kErrorFileNotFound;
    EXPECT_EQ(file.remove(path), tps::kErrorFileNotFound);
    EXPECT_EQ(ReadRaw(path), Bytes(256, 0x11));
    faults.setOpenHook(nullptr);
    EXPECT_EQ(file.open(path, 0x42, ""), 0);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].path, path);
    EXPECT_FALSE(seen[0].create);
    EXPECT_EQ(seen[1].path, made);
    EXPECT_TRUE(seen[1].create);
    EXPECT_EQ(seen[2].path, path);
}

// The lock hook also sees the sharing bytes that an open takes; refusing one refuses the open.
TEST_F(FaultInjectionTest, ARefusedSharingLockRefusesTheOpen) {
    file.close();
    std::vector<int64_t> offsets;
    faults.setLockHook([&](std::string_view, int64_t offset, int64_t length) {
        EXPECT_EQ(length, 1);
        offsets.push_back(offset);
        // Refusing only the third request means the opening and reading bytes have been granted by
        // then, and the failed open has to give them back.
        return offset == tps::kSharingWritingByte ? tps::kErrorNotEnoughMemory : 0;
    });
    EXPECT_EQ(file.open(path, 0x42, ""), tps::kErrorNotEnoughMemory);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(offsets, (std::vector<int64_t>{tps::kSharingOpeningByte, tps::kSharingReadingByte,
                                             tps::kSharingWritingByte}));
    faults.setLockHook(nullptr);
    // Nothing of the refused open stays behind: an open that denies everyone goes through.
    EXPECT_EQ(file.open(path, 0x12, ""), 0);
}

// A file may outlive the fault file system it was opened through: it then goes straight on.
TEST(FaultFileSystem, AFileOutlivesItsFaultFileSystem) {
    // The file is declared outside the inner block, so it stays open after the fault file system
    // is destroyed.
    TempDir dir;
    const std::string path = dir.file("outlives.tps");
    WriteRaw(path, Bytes(64, 0x11));
    tps::OsFile file;
    {
        tps::FaultFileSystem faults;
        faults.setTransferHook([](const tps::Transfer&) { return FaultVerdict::Fail(112); });
        // Here the file system is passed to open directly instead of being made current by a
        // ScopedFileSystem.
        ASSERT_EQ(file.open(faults, path, 0x42, ""), 0);
    }
    std::vector<uint8_t> data = Bytes(64, 0x22);
    file.write(0, data.data(), 64);
    // The hook would have failed this write with 112 and left the old bytes; no error and new data
    // show that it is no longer asked.
    EXPECT_EQ(file.stickyError(), 0);
    EXPECT_EQ(ReadRaw(path), data);
}
