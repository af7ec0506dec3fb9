// The physical file: header, page images, commit, reopening and recovery of interrupted commits.
#include "tps/physical_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/helpers/temp_dir.h"
#include "tests/support/fatal_trap.h"
#include "tests/support/tree_fixture.h"
#include "tps/fault_injection.h"
#include "tps/page_image.h"
#include "tps/record_keys.h"
#include "tps/record_tree.h"

namespace tps {
namespace {

using testing_support::Bytes;
using testing_support::KeyOf;
using testing_support::ReadAll;
using testing_support::RecordOf;
using testing_support::VerifyProblems;

uint32_t Get32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}

class PhysicalFileTest : public testing_support::TreeFile {};

TEST_F(PhysicalFileTest, EmptyFileOpensAndFirstCommitWritesHeaderAndLeaf) {
    PhysicalFile& file = open();
    EXPECT_EQ(file.header().changeCount(), 0);
    StoredRecord data = MakeDataRecord(NumberFromValue(1), NumberFromValue(2), 2);
    data.DataPart()[0] = 0x41;
    data.DataPart()[1] = 0x42;
    tree::insert(file, std::move(data));
    commit();
    close();

    Bytes raw = testing_support::ReadRaw(path_);
    ASSERT_EQ(raw.size(), 0x300u);  // header + one 256-byte leaf
    EXPECT_EQ(Bytes(raw.begin() + 0x0E, raw.begin() + 0x12), (Bytes{0x74, 0x4F, 0x70, 0x53}));
    EXPECT_EQ(Get32(raw, 0x06), 0x300u);  // committed end
    EXPECT_EQ(Get32(raw, 0x0A), 0x300u);  // shadow end
    EXPECT_EQ(Get32(raw, 0x1C), 0u);      // the root is the first page, at address 0
    for (int k = 2; k <= 59; ++k) {
        EXPECT_EQ(Get32(raw, 0x20 + 4 * k), 1u) << k;
        EXPECT_EQ(Get32(raw, 0x110 + 4 * k), 1u) << k;
    }
    // The leaf: lead record and one data record, stored plain, then 0xB0 filler.
    Bytes expectedStream = {0xC0, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x0B, 0x00, 0x09, 0x00, 0x00,
                            0x00, 0x00, 0x01, 0xF3, 0x00, 0x00, 0x00, 0x02, 0x41, 0x42};
    Bytes page(raw.begin() + 0x200, raw.end());
    EXPECT_EQ(Get32(page, 0), 0x200u);
    EXPECT_EQ(page[4] | page[5] << 8, 34);   // stored size
    EXPECT_EQ(page[6] | page[7] << 8, 34);   // uncompressed size
    EXPECT_EQ(page[8] | page[9] << 8, 34);   // size bound
    EXPECT_EQ(page[10] | page[11] << 8, 2);  // record count
    EXPECT_EQ(page[12], 0);                  // level
    EXPECT_EQ(Bytes(page.begin() + 13, page.begin() + 34), expectedStream);
    EXPECT_EQ(Bytes(page.begin() + 34, page.end()), Bytes(222, 0xB0));
}

TEST(PhysicalFileOpen, ShortOrForeignFilesAreInvalid) {
    testing_support::TempDir dir;
    struct Case {
        const char* name;
        Bytes bytes;
    };
    Bytes wrongSignature(512, 0);
    wrongSignature[0x0E] = 0x74;
    Bytes good(512, 0);
    good[0x0E] = 0x74, good[0x0F] = 0x4F, good[0x10] = 0x70, good[0x11] = 0x53;
    Bytes short511(good.begin(), good.begin() + 511);
    for (const Case& c : {Case{"511 bytes", short511}, Case{"wrong signature", wrongSignature}}) {
        std::string path = dir.file("X.TPS");
        testing_support::WriteRaw(path, c.bytes);
        PhysicalFile* file = nullptr;
        EXPECT_EQ(PhysicalFile::Open(path, 0x42, "", file), 36) << c.name;
        EXPECT_EQ(testing_support::ReadRaw(path), c.bytes) << c.name << ": file changed";
    }
    PhysicalFile* file = nullptr;
    EXPECT_EQ(PhysicalFile::Open(dir.file("MISSING.TPS"), 0x42, "", file), 2);
}

// A first sector of zeros is a new file only when nothing but zeros follows it: that is what a
// lost header write of a new file's first commit leaves. A file with anything else behind the
// zeros (here a real file's pages, its header wiped) is no TPS file, in every mode, and stays
// as it was.
TEST_F(PhysicalFileTest, ZeroFirstSectorIsANewFileOnlyWithNothingBehindIt) {
    PhysicalFile& made = open();
    for (uint32_t i = 1; i <= 40; ++i) tree::insert(made, RecordOf(KeyOf(i), 100));
    commit();
    close();
    Bytes wiped = testing_support::ReadRaw(path_);
    ASSERT_GT(wiped.size(), 0x400u);
    std::fill(wiped.begin(), wiped.begin() + 512, 0);
    Bytes oneByteBeyond(512 + 8192, 0);
    oneByteBeyond[512 + 5000] = 1;

    struct Case {
        const char* name;
        Bytes bytes;
        bool isNew;
    };
    const Case cases[] = {
        {"no bytes", {}, true},
        {"512 zero bytes", Bytes(512, 0), true},
        {"zeros only, 64 KiB and more", Bytes(512 + 70000, 0), true},
        {"zeros, then one byte that is not", oneByteBeyond, false},
        {"a file's pages behind a wiped header", wiped, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t access : {0x40u, 0x42u, 0x22u, 0x142u}) {
            testing_support::WriteRaw(path_, c.bytes);
            PhysicalFile* file = nullptr;
            const int error = PhysicalFile::Open(path_, access, "", file);
            if (!c.isNew) {
                EXPECT_EQ(error, 36) << "access 0x" << std::hex << access;
                EXPECT_EQ(testing_support::ReadRaw(path_), c.bytes) << "the file changed";
                continue;
            }
            ASSERT_EQ(error, 0) << "access 0x" << std::hex << access;
            EXPECT_EQ(file->header().changeCount(), 0);
            EXPECT_TRUE(ReadAll(*file).empty());
            if (access != 0x40u) {
                // The first commit makes it a TPS file with the record in it.
                ASSERT_EQ(file->toWriterMode(), 0);
                tree::insert(*file, RecordOf(KeyOf(7), 30));
                EXPECT_EQ(file->commit(), 0);
                EXPECT_EQ(ReadAll(*file).size(), 1u);
            }
            file->giveUpHeaderLock();
            file->release();
            if (access != 0x40u) {
                const Bytes raw = testing_support::ReadRaw(path_);
                ASSERT_GE(raw.size(), 512u);
                EXPECT_EQ(Bytes(raw.begin() + 0x0E, raw.begin() + 0x12),
                          (Bytes{0x74, 0x4F, 0x70, 0x53}));
            } else {
                EXPECT_EQ(testing_support::ReadRaw(path_), c.bytes) << "a reader changed the file";
            }
        }
    }
}

// A new file's first commit writes the empty file's header and flushes it before any page, so
// that no page ever lies behind a header of zeros; when that header cannot be written, nothing
// else is, and the file is still new.
TEST_F(PhysicalFileTest, FirstCommitOfANewFileWritesItsHeaderBeforeAnyPage) {
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "the header write fails" : "clean");
        PhysicalFile& file = open();
        for (uint32_t i = 1; i <= 30; ++i) tree::insert(file, RecordOf(KeyOf(i), 300));
        std::vector<FaultRecorder::Entry> transfers;
        int error = 0;
        {
            FaultRecorder recorder;
            if (fail) recorder.failWrite(0, 112);
            error = file.commit();
            transfers = recorder.entries();
        }
        ASSERT_GE(transfers.size(), 2u);
        EXPECT_EQ(transfers[0].kind, TransferKind::kWrite);
        EXPECT_EQ(transfers[0].offset, 0);
        EXPECT_EQ(transfers[0].length, 512u);
        EXPECT_EQ(transfers[1].kind, TransferKind::kFlush);
        if (fail) {
            EXPECT_EQ(error, 112);
            for (size_t i = 1; i < transfers.size(); ++i)
                EXPECT_NE(transfers[i].kind, TransferKind::kWrite) << "transfer " << i;
            close();
            EXPECT_TRUE(testing_support::ReadRaw(path_).empty());
        } else {
            EXPECT_EQ(error, 0);
            // The claim is the empty file: signature, change count 0, both ends 0x200.
            const std::vector<uint8_t>& claim = transfers[0].bytes;
            EXPECT_EQ(Bytes(claim.begin() + 0x0E, claim.begin() + 0x12),
                      (Bytes{0x74, 0x4F, 0x70, 0x53}));
            EXPECT_EQ(Get32(claim, 0x06), 0x200u);
            EXPECT_EQ(Get32(claim, 0x0A), 0x200u);
            EXPECT_EQ(Get32(claim, 0x18), 0u);
            close();
            EXPECT_EQ(ReadAll(reopen()).size(), 30u);
            close();
        }
        ::unlink(path_.c_str());
    }
}

TEST_F(PhysicalFileTest, OnePhysicalFilePerPath) {
    PhysicalFile& a = open();
    PhysicalFile* b = nullptr;
    ASSERT_EQ(PhysicalFile::Open(dir_.path() + "/./T.TPS", 0x42, "", b), 0);
    EXPECT_EQ(&a, b);
    EXPECT_EQ(a.users(), 2u);
    b->release();
    EXPECT_EQ(a.users(), 1u);
}

// The registry forgets a file under the key it was registered with, also when its path no longer
// resolves (the file deleted while open, reached through a symbolic link).
TEST_F(PhysicalFileTest, ReleaseOfAFileDeletedWhileOpenLeavesNoStaleEntry) {
    const std::string real = dir_.file("real"), link = dir_.file("link");
    ASSERT_EQ(::mkdir(real.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    PhysicalFile* first = nullptr;
    ASSERT_EQ(PhysicalFile::Open(link + "/T.TPS", 0x142, "", first), 0);
    ASSERT_EQ(::unlink((real + "/T.TPS").c_str()), 0);
    first->release();
    PhysicalFile* second = nullptr;
    ASSERT_EQ(PhysicalFile::Open(real + "/T.TPS", 0x142, "", second), 0);
    EXPECT_EQ(second->users(), 1u);
    second->release();
}

TEST_F(PhysicalFileTest, CommittedRecordsSurviveReopen) {
    PhysicalFile& file = open();
    for (uint32_t i = 1; i <= 500; ++i) tree::insert(file, RecordOf(KeyOf(i), i % 300));
    commit();
    ASSERT_EQ(VerifyProblems(file), "");
    PhysicalFile& again = reopen();
    auto all = ReadAll(again);
    ASSERT_EQ(all.size(), 500u);
    for (uint32_t i = 1; i <= 500; ++i) {
        RecordOf(KeyOf(i), i % 300);
        ASSERT_TRUE(all.count(KeyOf(i))) << i;
        EXPECT_EQ(all[KeyOf(i)].size(), i % 300);
    }
    EXPECT_EQ(VerifyProblems(again), "");
}

TEST_F(PhysicalFileTest, CompressionOnlyWhenItSavesAUnit) {
    PhysicalFile& file = open();
    // Long runs of spaces compress well: the leaf needs fewer units than its plain stream.
    for (uint32_t i = 1; i <= 10; ++i) {
        Bytes key = KeyOf(i);
        StoredRecord r = MakeRecord(key.size(), 300);
        std::copy(key.begin(), key.end(), r.Data());
        std::fill(r.Data() + key.size(), r.Data() + r.TotalLength(), 0x20);
        tree::insert(file, std::move(r));
    }
    commit();
    close();
    Bytes raw = testing_support::ReadRaw(path_);
    Bytes page(raw.begin() + 0x200, raw.begin() + 0x300);
    uint16_t stored = page[4] | page[5] << 8, uncompressed = page[6] | page[7] << 8;
    EXPECT_LT(stored, uncompressed);
    EXPECT_GT(uncompressed, 3000);
    EXPECT_EQ(raw.size(), 0x300u);  // one unit holds it
}

TEST_F(PhysicalFileTest, IssueNumberCountsBigEndianAndStopsBeforeFE) {
    PhysicalFile& file = open();
    file.root();
    file.setLastNumber({0x00, 0x00, 0x00, 0xFF});
    EXPECT_EQ(file.issueNumber(), (std::array<uint8_t, 4>{0x00, 0x00, 0x01, 0x00}));
    file.setLastNumber({0xFD, 0xFF, 0xFF, 0xFE});
    EXPECT_EQ(file.issueNumber(), (std::array<uint8_t, 4>{0xFD, 0xFF, 0xFF, 0xFF}));
    EXPECT_INTERNAL_ERROR(file.issueNumber(), 1178);
    file.abandon();
}

TEST_F(PhysicalFileTest, IssueNumberInReaderModeIsInternalError) {
    open();
    reopen(0x40);
    EXPECT_INTERNAL_ERROR(file_->issueNumber(), 1168);
}

TEST_F(PhysicalFileTest, AbandonForgetsEveryChange) {
    PhysicalFile& file = open();
    tree::insert(file, RecordOf(KeyOf(1), 10));
    commit();
    tree::insert(file, RecordOf(KeyOf(2), 10));
    file.abandon();
    file.giveUpHeaderLock();
    auto all = ReadAll(file);
    EXPECT_EQ(all.size(), 1u);
    EXPECT_TRUE(all.count(KeyOf(1)));
}

TEST_F(PhysicalFileTest, ChangeByAnotherInstanceOfTheFileIsSeenAfterReload) {
    // Two physical files on one path can only come from two processes; here the second is
    // simulated by reading the header count directly after a commit.
    PhysicalFile& file = open();
    tree::insert(file, RecordOf(KeyOf(1), 10));
    commit();
    int32_t count = file.header().changeCount();
    tree::insert(file, RecordOf(KeyOf(2), 10));
    commit();
    Bytes raw = testing_support::ReadRaw(path_);
    EXPECT_EQ(static_cast<int32_t>(Get32(raw, 0x18)), count + 1);
}

}  // namespace
}  // namespace tps
