// Tests of the operating-system file layer: open with access and sharing, transfers in units of
// 64 bytes, encryption, the sticky write error, set end and delete.
#include "tps/os/os_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/helpers/lock_station_client.h"
#include "tests/helpers/temp_dir.h"
#include "tests/support/fatal_trap.h"
#include "tps/os/cipher.h"
#include "tps/os/fault_file_system.h"

namespace {

using testing_support::LockStation;
using testing_support::ReadRaw;
using testing_support::TempDir;
using testing_support::WriteRaw;

// The low two bits pick the access (0 read, 1 write, 2 both) and the 0x70 bits pick the sharing
// (0x10 deny all, 0x20 deny write, 0x30 deny read, 0x40 deny none). So 0x42 reads and writes and
// denies nothing.
constexpr uint32_t kReadDenyNone = 0x40;
constexpr uint32_t kReadWriteDenyNone = 0x42;
constexpr uint32_t kReadWriteDenyWrite = 0x22;
// Carries no access or sharing bits of its own, yet the tests expect a create to allow writing and
// to exclude every other open.
constexpr uint32_t kCreate = 0x100;

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    // The step 13 is odd, so byte values repeat only after 256 bytes and the four units of a
    // 256-byte block all differ: with seed 1 they start at 1, 65, 129 and 193. A shorter pattern
    // is a prefix of a longer one with the same seed, which the set-end test relies on.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 13);
    return v;
}

class OsFileTest : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so no test builds paths on an
    // empty directory name.
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

    // A file with the given bytes, made beside the layer under test.
    std::string MakeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = dir.file(name);
        WriteRaw(path, bytes);
        return path;
    }

    // gtest builds a new fixture for each test, so names such as f.tps can be reused between
    // tests. The files a test body opens are local to it and are destroyed before this directory
    // object.
    TempDir dir;
};

TEST_F(OsFileTest, OpenFailuresAnswerTheSystemErrorAndLeaveTheFileClosed) {
    std::string plain = MakeFile("plain.tps", {});
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0777), 0);
    struct Case {
        std::string path;
        uint32_t access;
        int expected;
    };
    // Expected answers by cause: 2 when only the last name is missing, 3 when a directory on the
    // way is missing or is a plain file, 5 for a directory itself. The explicit length 11 keeps
    // the NUL and the x in the string; without it the path would end at plain.tps and the case
    // would test something else.
    const Case cases[] = {
        {dir.file("missing.tps"), kReadWriteDenyNone, 2},
        {dir.file("nodir/missing.tps"), kReadWriteDenyNone, 3},
        {dir.file("nodir/new.tps"), kCreate, 3},
        {plain + "/inside.tps", kReadWriteDenyNone, 3},
        {dir.file("sub"), kReadDenyNone, 5},
        {"", kReadDenyNone, 2},
        {std::string("plain.tps\0x", 11), kReadDenyNone, 123},
        {plain, 0x43, 12},  // low bits 3: no such access
        {plain, 0x52, 12},  // sharing bits 0x50: no such sharing
        {plain, 0x72, 12},
    };
    for (const Case& c : cases) {
        tps::OsFile f;
        EXPECT_EQ(f.open(c.path, c.access, ""), c.expected) << c.path << " " << c.access;
        EXPECT_FALSE(f.isOpen()) << c.path;
    }
}

TEST_F(OsFileTest, PathsAreOpenedExactlyAsGiven) {
    MakeFile("Catalog.tps", {});
    // The same object is used for both opens, so a failed open must leave it fit for another try.
    tps::OsFile f;
    EXPECT_EQ(f.open(dir.file("CATALOG.TPS"), kReadWriteDenyNone, ""), 2);
    EXPECT_EQ(f.open(dir.file("Catalog.tps"), kReadWriteDenyNone, ""), 0);
    EXPECT_EQ(f.path(), dir.file("Catalog.tps"));
}

TEST_F(OsFileTest, CreateMakesAMissingFileAndKeepsAPresentOne) {
    std::string path = dir.file("new.tps");
    {
        // This scope must end before the next create: the destructor closes the file, and while it
        // was open the second create would be refused with 5.
        tps::OsFile f;
        ASSERT_EQ(f.open(path, kCreate, ""), 0);
        EXPECT_TRUE(f.isOpen());
        EXPECT_TRUE(ReadRaw(path).empty());
        std::vector<uint8_t> data = Pattern(128, 1);
        f.write(0, data.data(), 128);
        EXPECT_EQ(f.stickyError(), 0);
    }
    tps::OsFile again;
    ASSERT_EQ(again.open(path, kCreate, ""), 0);
    EXPECT_EQ(ReadRaw(path), Pattern(128, 1));
    // A created file is not shared.
    tps::OsFile other;
    EXPECT_EQ(other.open(path, kReadDenyNone, ""), 5);
}

TEST_F(OsFileTest, ReadingAnEmptyFileAnswersZero) {
    std::string path = MakeFile("empty.tps", {});
    tps::OsFile f;
    // The owner text makes this an enciphered open, so the check covers deciphering as well: with
    // no bytes read, the 0xEE filling must stay untouched.
    ASSERT_EQ(f.open(path, kReadWriteDenyNone, "owner"), 0);
    std::vector<uint8_t> buffer(512, 0xEE);
    EXPECT_EQ(f.read(0, buffer.data(), 512), 0u);
    EXPECT_EQ(buffer, std::vector<uint8_t>(512, 0xEE));
}

TEST_F(OsFileTest, ReadingPastTheEndAnswersTheBytesThereAndLeavesThemUndeciphered) {
    std::vector<uint8_t> raw = Pattern(300, 9);
    std::string path = MakeFile("short.tps", raw);
    // Both kinds of open must give the raw bytes. 300 bytes are four whole units and 44 over, and
    // with an owner text even those four whole units stay as they are on disk when the read falls
    // short of the 512 asked for.
    for (const char* owner : {"", "owner"}) {
        tps::OsFile f;
        ASSERT_EQ(f.open(path, kReadDenyNone, owner), 0);
        std::vector<uint8_t> buffer(512, 0);
        EXPECT_EQ(f.read(0, buffer.data(), 512), 300u) << owner;
        EXPECT_TRUE(std::equal(raw.begin(), raw.end(), buffer.begin())) << owner;
        // Only 300 - 256 = 44 bytes remain here. A read that starts beyond the end answers 0 and
        // is no error.
        EXPECT_EQ(f.read(256, buffer.data(), 64), 44u);
        EXPECT_EQ(f.read(4096, buffer.data(), 64), 0u);
    }
}

TEST_F(OsFileTest, LengthsMustBeWholeUnitsOf64) {
    std::string path = MakeFile("f.tps", Pattern(512, 0));
    tps::OsFile f;
    ASSERT_EQ(f.open(path, kReadWriteDenyNone, ""), 0);
    std::vector<uint8_t> buffer(512);
    EXPECT_INTERNAL_ERROR(f.read(0, buffer.data(), 100), 2271);
    // readExact reports a bad length with the same number as read; 2174 is kept for a proper
    // length that the file cannot fill.
    EXPECT_INTERNAL_ERROR(f.readExact(0, buffer.data(), 32), 2271);
    EXPECT_INTERNAL_ERROR(f.write(0, buffer.data(), 100), 2285);
    // The buffer holds zeros, so a refused write that still reached the file would show here.
    EXPECT_EQ(ReadRaw(path), Pattern(512, 0));
    // A closed file checks the length too.
    tps::OsFile closed;
    // With a proper length a closed file quietly answers 0, so the length has to be checked before
    // the open state is looked at.
    EXPECT_INTERNAL_ERROR(closed.read(0, buffer.data(), 65), 2271);
    EXPECT_INTERNAL_ERROR(closed.write(0, buffer.data(), 1), 2285);
}

TEST_F(OsFileTest, ReadExactRefusesAShortRead) {
    std::string path = MakeFile("f.tps", Pattern(300, 0));
    tps::OsFile f;
    ASSERT_EQ(f.open(path, kReadDenyNone, ""), 0);
    std::vector<uint8_t> buffer(512);
    f.readExact(0, buffer.data(), 256);
    EXPECT_INTERNAL_ERROR(f.readExact(0, buffer.data(), 512), 2174);
    // Starting past the end yields no bytes at all, and for readExact that is as fatal as a
    // partial read.
    EXPECT_INTERNAL_ERROR(f.readExact(512, buffer.data(), 64), 2174);
}

TEST_F(OsFileTest, AClosedFileReadsNothingAndWritesNothing) {
    // Never opened: with whole-unit lengths every call here is a quiet no-op that answers 0, and
    // the write leaves no sticky error behind.
    tps::OsFile f;
    std::vector<uint8_t> buffer(64, 0x55);
    EXPECT_EQ(f.read(0, buffer.data(), 64), 0u);
    f.write(0, buffer.data(), 64);
    EXPECT_EQ(f.stickyError(), 0);
    EXPECT_EQ(f.flush(), 0);
    EXPECT_EQ(f.setEnd(0), 0);
    EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0x55));
}

TEST_F(OsFileTest, WritesAndReadsAtOffsets) {
    std::string path = MakeFile("f.tps", {});
    tps::OsFile f;
    ASSERT_EQ(f.open(path, kReadWriteDenyNone, ""), 0);
    std::vector<uint8_t> a = Pattern(512, 1), b = Pattern(256, 2);
    f.write(0, a.data(), 512);
    // Starts past the current end of 512, leaving a gap from 512 to 767; the size becomes 768 +
    // 256 = 1024. The gap's contents are not checked.
    f.write(768, b.data(), 256);
    EXPECT_EQ(f.stickyError(), 0);
    // Read by a separate route and before flush is called, so a write must reach the system at
    // once and not wait in a buffer of the object.
    std::vector<uint8_t> raw = ReadRaw(path);
    ASSERT_EQ(raw.size(), 1024u);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), raw.begin()));
    EXPECT_TRUE(std::equal(b.begin(), b.end(), raw.begin() + 768));
    std::vector<uint8_t> back(256);
    f.readExact(768, back.data(), 256);
    EXPECT_EQ(back, b);
    EXPECT_EQ(f.flush(), 0);
}

TEST_F(OsFileTest, AnOwnerTextEnciphersEveryUnitAndKeepsTheCallersBufferPlain) {
    std::string path = MakeFile("secret.tps", {});
    std::vector<uint8_t> plain = Pattern(256, 3);
    std::copy(plain.begin(), plain.begin() + 64, plain.begin() + 128);  // two equal units
    {
        tps::OsFile f;
        ASSERT_EQ(f.open(path, kReadWriteDenyNone, "Secret"), 0);
        EXPECT_TRUE(f.enciphered());
        std::vector<uint8_t> buffer = plain;
        f.write(64, buffer.data(), 256);
        EXPECT_EQ(f.stickyError(), 0);
        // write takes the caller's plain bytes and must encipher elsewhere; enciphering in place
        // would spoil a buffer that the caller goes on using.
        EXPECT_EQ(buffer, plain);
        std::vector<uint8_t> back(256);
        f.readExact(64, back.data(), 256);
        EXPECT_EQ(back, plain);
    }
    std::vector<uint8_t> disk = ReadRaw(path);
    ASSERT_EQ(disk.size(), 320u);
    std::vector<uint8_t> expected = plain;
    // EncipherUnits is given no file offset, yet its result must match what was written at 64: the
    // cipher text depends on the bytes and the key, not on the position in the file.
    tps::EncipherUnits(expected.data(), expected.size(), tps::MakeKeyBlock("Secret"));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), disk.begin() + 64));
    EXPECT_FALSE(std::equal(plain.begin(), plain.end(), disk.begin() + 64));

    // Another owner text reads other bytes; no owner text reads the disk as it is.
    tps::OsFile other;
    // Differs from the right text in its last letter only. The open still answers 0, so a wrong
    // owner text is not reported and shows only in the bytes read.
    ASSERT_EQ(other.open(path, kReadDenyNone, "Secres"), 0);
    std::vector<uint8_t> seen(256);
    other.readExact(64, seen.data(), 256);
    EXPECT_NE(seen, plain);
    tps::OsFile none;
    ASSERT_EQ(none.open(path, kReadDenyNone, ""), 0);
    EXPECT_FALSE(none.enciphered());
    none.readExact(64, seen.data(), 256);
    EXPECT_TRUE(std::equal(seen.begin(), seen.end(), disk.begin() + 64));
}

TEST_F(OsFileTest, AOneCharacterOwnerTextEnciphersToo) {
    std::string path = MakeFile("one.tps", {});
    tps::OsFile f;
    ASSERT_EQ(f.open(path, kReadWriteDenyNone, "X"), 0);
    std::vector<uint8_t> plain = Pattern(64, 4);
    f.write(0, plain.data(), 64);
    EXPECT_NE(ReadRaw(path), plain);
    std::vector<uint8_t> back(64);
    f.readExact(0, back.data(), 64);
    EXPECT_EQ(back, plain);
    f.close();
    // The enciphered state belongs to the open and must go with it.
    EXPECT_FALSE(f.enciphered());
}

TEST_F(OsFileTest, AfterAFailedWriteLaterWritesDoNothingUntilTheErrorIsCleared) {
    std::string path = MakeFile("sticky.tps", {});
    // Declared before the file that uses it, so that it is destroyed after that file.
    tps::FaultFileSystem faults;
    tps::OsFile f;
    ASSERT_EQ(f.open(faults, path, kReadWriteDenyNone, ""), 0);
    std::vector<uint8_t> data = Pattern(64, 5);
    int writes = 0;
    // Other transfers pass uncounted, so the count is of writes alone; the first one fails with
    // 112 and later ones go through.
    faults.setTransferHook([&](const tps::Transfer& t) {
        if (t.kind != tps::TransferKind::kWrite) return tps::FaultVerdict::Proceed();
        return ++writes == 1 ? tps::FaultVerdict::Fail(112) : tps::FaultVerdict::Proceed();
    });
    f.write(0, data.data(), 64);
    EXPECT_EQ(f.stickyError(), 112);
    f.write(64, data.data(), 64);
    EXPECT_EQ(f.stickyError(), 112);
    EXPECT_EQ(writes, 1);  // the second write never reached the system
    EXPECT_TRUE(ReadRaw(path).empty());
    f.clearStickyError();
    // The size of 128 comes from this write alone, 64 + 64, and so does not show that the first 64
    // bytes were ever written.
    f.write(64, data.data(), 64);
    // The hook holds a reference to the local counter, which is destroyed before the file and the
    // fault system, so it is taken out while the counter still exists.
    faults.setTransferHook(nullptr);
    EXPECT_EQ(f.stickyError(), 0);
    EXPECT_EQ(ReadRaw(path).size(), 128u);
}

TEST_F(OsFileTest, WritingThroughAReadingOpenIsAccessDenied) {
    std::string path = MakeFile("ro.tps", Pattern(64, 6));
    tps::OsFile f;
    ASSERT_EQ(f.open(path, kReadDenyNone, ""), 0);
    std::vector<uint8_t> data(64, 0);
    f.write(0, data.data(), 64);
    // A refused write is learnt of only through the sticky error, whereas setEnd answers its error
    // directly.
    EXPECT_EQ(f.stickyError(), 5);
    EXPECT_EQ(f.setEnd(0), 5);
    EXPECT_EQ(ReadRaw(path), Pattern(64, 6));
}

TEST_F(OsFileTest, AWritingOpenMayReadItsFile) {
    // The engine reads the header of every file it writes; a write-only open still reads.
    std::string path = MakeFile("wo.tps", Pattern(64, 7));
    tps::OsFile f;
    ASSERT_EQ(f.open(path, 0x41, ""), 0);
    std::vector<uint8_t> back(64);
    f.readExact(0, back.data(), 64);
    EXPECT_EQ(back, Pattern(64, 7));
}

TEST_F(OsFileTest, SetEndCutsAndExtendsTheFile) {
    std::string path = MakeFile("end.tps", Pattern(1024, 8));
    tps::OsFile f;
    ASSERT_EQ(f.open(path, kReadWriteDenyNone, ""), 0);
    EXPECT_EQ(f.setEnd(512), 0);
    EXPECT_EQ(ReadRaw(path), Pattern(512, 8));
    // Extending is checked by length only; what the new 256 bytes hold is left open. A negative
    // end is refused with 87.
    EXPECT_EQ(f.setEnd(768), 0);
    EXPECT_EQ(ReadRaw(path).size(), 768u);
    EXPECT_EQ(f.setEnd(-1), 87);
}

TEST_F(OsFileTest, RemoveDeletesAFileThatIsNotOpen) {
    std::string path = MakeFile("gone.tps", Pattern(64, 0));
    tps::OsFile f;
    EXPECT_EQ(f.remove(path), 0);
    // Asks the system directly, so the result does not rest on the layer under test.
    EXPECT_EQ(::access(path.c_str(), F_OK), -1);
    EXPECT_EQ(f.remove(path), 2);
    EXPECT_EQ(f.remove(dir.file("nodir/gone.tps")), 3);
}

TEST_F(OsFileTest, RemoveClosesItsOwnFileFirst) {
    std::string path = MakeFile("self.tps", Pattern(64, 0));
    tps::OsFile f;
    ASSERT_EQ(f.open(path, kReadWriteDenyNone, ""), 0);
    // An open that denies nothing is enough to block a delete, as the next test shows, so without
    // closing its own file first this would answer 5.
    EXPECT_EQ(f.remove(path), 0);
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(::access(path.c_str(), F_OK), -1);
}

TEST_F(OsFileTest, RemoveIsRefusedWhileAnotherOpenHasTheFile) {
    std::string path = MakeFile("busy.tps", Pattern(64, 0));
    tps::OsFile holder, remover;
    ASSERT_EQ(holder.open(path, kReadDenyNone, ""), 0);
    EXPECT_EQ(remover.remove(path), 5);
    EXPECT_EQ(::access(path.c_str(), F_OK), 0);
    holder.close();
    EXPECT_EQ(remover.remove(path), 0);
}

TEST_F(OsFileTest, SlotNumbersStayInsideTheUpdateLock) {
    tps::OsFile f;
    // The starting slot is only required to be in range, not to be 0. After as many advances as
    // there are slots the number must be back at its start, so it has to wrap and can never reach
    // the count itself.
    uint32_t start = f.slotNumber();
    EXPECT_LT(start, tps::kReaderSlotCount);
    for (uint32_t i = 0; i < tps::kReaderSlotCount; ++i) {
        f.advanceSlot();
        ASSERT_LT(f.slotNumber(), tps::kReaderSlotCount);
    }
    EXPECT_EQ(f.slotNumber(), start);
}

// Sharing: an existing open (row) and a new open (column) of the same file. 'x' refused with 5.
struct ShareMode {
    const char* name;
    uint32_t access;
};
// Ordered by access, then by sharing; the order must match the rows and columns of kSharingMatrix.
// The index is 4 * access + sharing / 16 - 1, so RW/DR (0x32) is 8 + 3 - 1 = 10.
const ShareMode kModes[] = {
    {"R/DA", 0x10},  {"R/DW", 0x20},  {"R/DR", 0x30},  {"R/DN", 0x40},
    {"W/DA", 0x11},  {"W/DW", 0x21},  {"W/DR", 0x31},  {"W/DN", 0x41},
    {"RW/DA", 0x12}, {"RW/DW", 0x22}, {"RW/DR", 0x32}, {"RW/DN", 0x42},
};
// A pair is allowed when neither open denies an access the other has, which makes the table
// symmetric. R/DW then W/DN fails because the existing open denies writing; W/DN then R/DW fails
// because the new open denies the writing already going on.
const char* const kSharingMatrix[] = {
    // R/DA..R/DN, W/DA..W/DN, RW/DA..RW/DN
    "xxxxxxxxxxxx",  // R/DA
    "x.x.xxxxxxxx",  // R/DW
    "xxxxx.x.xxxx",  // R/DR
    "x.x.x.x.x.x.",  // R/DN
    "xxxxxxxxxxxx",  // W/DA
    "xx..xxxxxxxx",  // W/DW
    "xxxxxx..xxxx",  // W/DR
    "xx..xx..xx..",  // W/DN
    "xxxxxxxxxxxx",  // RW/DA
    "xxx.xxxxxxxx",  // RW/DW
    "xxxxxxx.xxxx",  // RW/DR
    "xxx.xxx.xxx.",  // RW/DN
};

TEST_F(OsFileTest, SharingMatrix) {
    std::string path = MakeFile("shared.tps", {});
    for (size_t row = 0; row < std::size(kModes); ++row) {
        for (size_t col = 0; col < std::size(kModes); ++col) {
            // Declared inside the loop so that both close before the next pair; an open left over
            // would change the answers that follow.
            tps::OsFile existing, next;
            ASSERT_EQ(existing.open(path, kModes[row].access, ""), 0);
            int expected = kSharingMatrix[row][col] == 'x' ? 5 : 0;
            EXPECT_EQ(next.open(path, kModes[col].access, ""), expected)
                << "existing " << kModes[row].name << ", new " << kModes[col].name;
            EXPECT_EQ(next.isOpen(), expected == 0);
        }
    }
}

TEST_F(OsFileTest, CompatibilityModeSharesLikeDenyNone) {
    std::string path = MakeFile("compat.tps", {});
    for (size_t i = 0; i < std::size(kModes); ++i) {
        // Keeps the access and clears the sharing bits: 0x32 becomes 2, which is then compared
        // with 0x42. Against an existing RW/DR open both must answer 5.
        uint32_t compat = kModes[i].access & 3;
        tps::OsFile a, b, c, d;
        ASSERT_EQ(a.open(path, kModes[i].access, ""), 0);
        int withDenyNone = b.open(path, compat | 0x40, "");
        // Must close before the compatibility open is tried, so that both are judged against the
        // first open alone.
        b.close();
        EXPECT_EQ(c.open(path, compat, ""), withDenyNone) << kModes[i].name;
        a.close();
        c.close();
        ASSERT_EQ(d.open(path, compat, ""), 0);
        tps::OsFile e;
        // The roles are now swapped: the compatibility open came first. The same answer is
        // expected because the sharing rule is symmetric.
        EXPECT_EQ(e.open(path, kModes[i].access, ""), withDenyNone) << kModes[i].name;
    }
}

TEST_F(OsFileTest, ClosingEndsTheSharingRestrictions) {
    std::string path = MakeFile("closing.tps", {});
    tps::OsFile exclusive, next;
    ASSERT_EQ(exclusive.open(path, 0x12, ""), 0);
    EXPECT_EQ(next.open(path, kReadDenyNone, ""), 5);
    exclusive.close();
    EXPECT_EQ(next.open(path, kReadDenyNone, ""), 0);
    // A create while another open exists is refused too: it denies everything.
    tps::OsFile creator;
    // The read open made just above is still held, and though it denies nothing the create is
    // refused.
    EXPECT_EQ(creator.open(path, kCreate, ""), 5);
}

TEST_F(OsFileTest, SharingHoldsAcrossProcesses) {
    std::string path = MakeFile("procs.tps", Pattern(64, 0));
    LockStation station;
    ASSERT_TRUE(station.running());
    ASSERT_EQ(station.askNumber("open " + path + " 0x22"), 0);  // read/write, deny write
    struct Case {
        uint32_t access;
        int expected;
    };
    // 0x42 and 0x41 want the writing that the station denies, while 0x20 and 0x10 deny access that
    // the station already has. 0x40 and 0x00 only read and deny nothing, so they pass.
    const Case cases[] = {
        {kReadWriteDenyNone, 5}, {0x41, 5}, {0x20, 5}, {kReadDenyNone, 0}, {0x10, 5}, {0x00, 0},
    };
    for (const Case& c : cases) {
        tps::OsFile f;
        EXPECT_EQ(f.open(path, c.access, ""), c.expected) << std::hex << c.access;
    }
    // And the other way round: our deny-write open keeps the station from writing.
    ASSERT_EQ(station.askNumber("close"), 0);
    tps::OsFile mine;
    ASSERT_EQ(mine.open(path, kReadWriteDenyWrite, ""), 0);
    EXPECT_EQ(station.askNumber("open " + path + " 0x42"), 5);
    EXPECT_EQ(station.askNumber("open " + path + " 0x40"), 0);
    EXPECT_EQ(station.askNumber("remove " + path), 5);
    mine.close();
    EXPECT_EQ(station.askNumber("open " + path + " 0x42"), 0);
    // Offset 0, length 64, fill byte 171, as the check below confirms; it needs the writing open
    // just made, which was refused while ours was held.
    EXPECT_EQ(station.askNumber("write 0 64 171"), 0);
    EXPECT_EQ(ReadRaw(path), std::vector<uint8_t>(64, 171));
    EXPECT_EQ(station.quit(), 0);
}

}  // namespace
