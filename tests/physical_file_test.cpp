// The physical file: header, page images, commit, reopening and recovery of interrupted commits.
#include "tps/page/physical_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

#include "tests/helpers/temp_dir.h"
#include "tests/support/fatal_trap.h"
#include "tests/support/raised_file.h"
#include "tests/support/tree_fixture.h"
#include "tps/os/fault_file_system.h"
#include "tps/os/fault_recorder.h"
#include "tps/os/os_error.h"
#include "tps/page/page_image.h"
#include "tps/page/verifier.h"
#include "tps/record/record_keys.h"
#include "tps/tree/record_tree.h"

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

// The fixture's file is opened through `faults_`, so that a test can record its transfers.
class PhysicalFileTest : public testing_support::TreeFile {
  protected:
    FaultFileSystem faults_;
    ScopedFileSystem useFaults_{faults_};
};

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
                file->toWriterMode();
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
            FaultRecorder recorder(faults_);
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

// ---- 32-bit values of a damaged or long-lived file ---------------------------------------

void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The change count wraps after 2^31 commits without leaving the signed range's arithmetic, and
// never becomes 0 (a file that never had a commit): another process still sees each commit.
TEST_F(PhysicalFileTest, ChangeCountWrapsAndEveryCommitIsStillSeen) {
    struct Case {
        int32_t before, after;
    };
    const Case cases[] = {{41, 42}, {INT32_MAX, INT32_MIN}, {-1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        PhysicalFile& made = open();
        for (uint32_t i = 1; i <= 200; ++i) tree::insert(made, RecordOf(KeyOf(i), 60));
        close();
        Bytes raw = testing_support::ReadRaw(path_);
        Put32(raw, 0x18, static_cast<uint32_t>(c.before));
        testing_support::WriteRaw(path_, raw);

        // The commit of "another process": made on a copy, then put in place as its writes would.
        const std::string other = dir_.file("OTHER.TPS");
        testing_support::WriteRaw(other, raw);
        PhysicalFile* second = nullptr;
        ASSERT_EQ(PhysicalFile::Open(other, 0x42, "", second), 0);
        tree::insert(*second, RecordOf(KeyOf(5000), 60));
        ASSERT_EQ(second->commit(), 0);
        second->giveUpHeaderLock();
        second->release();
        const Bytes committed = testing_support::ReadRaw(other);
        EXPECT_EQ(static_cast<int32_t>(Get32(committed, 0x18)), c.after);

        PhysicalFile& first = open();
        EXPECT_EQ(ReadAll(first).size(), 200u);
        ASSERT_EQ(first.commit(), 0);
        first.giveUpHeaderLock();
        testing_support::WriteRaw(path_, committed);
        auto all = ReadAll(first);
        EXPECT_EQ(all.size(), 201u);
        EXPECT_TRUE(all.count(KeyOf(5000)));
        EXPECT_EQ(VerifyProblems(first), "");
        close();
        std::remove(path_.c_str());
        std::remove(other.c_str());
    }
}

// A page address of 2^31 or more in a child table or as the root is negative as a signed
// address, where only temporary pages live: it names no page, whatever the cache holds.
TEST_F(PhysicalFileTest, AddressesOfTwoToTheThirtyFirstOrMoreNameNoPage) {
    struct Case {
        const char* what;
        bool root;  // the header's root address, else the root page's second child
        uint32_t value;
    };
    const Case cases[] = {{"child 0x80000000", false, 0x80000000u},
                          {"child 0xFFFFFFFF", false, 0xFFFFFFFFu},
                          {"root 0xFFFFFFFF", true, 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhysicalFile& made = open();
        for (uint32_t i = 1; i <= 2000; ++i) tree::insert(made, RecordOf(KeyOf(i), 100));
        commit();
        CachedPage* root = made.root();
        ASSERT_EQ(root->level, 1);
        const StoredRecord& entry = root->records.Record(root->records.At(1));
        const Bytes key(entry.Key().begin(), entry.Key().end());
        const int64_t rootOffset = PageOffset(made.header().rootAddress());
        close();

        Bytes raw = testing_support::ReadRaw(path_);
        if (c.root) {
            Put32(raw, 0x1C, c.value);
        } else {
            Put32(raw, static_cast<size_t>(rootOffset) + kPageHeaderSize + 4, c.value);
        }
        testing_support::WriteRaw(path_, raw);
        PhysicalFile& file = open();
        EXPECT_INTERNAL_ERROR(tree::find(file, key), 1482);
        EXPECT_INTERNAL_ERROR(tree::insert(file, RecordOf(key, 10)), 1482);
        file.abandon();
        close();
        EXPECT_EQ(testing_support::ReadRaw(path_), raw);
        std::remove(path_.c_str());
    }
}

// ---- Files up to the format's 32-bit reach ------------------------------------------------

// What a commit does to a file of a few dozen pages: grow it by new pages, or rewrite most of
// its pages where they are (shadow copies of nearly the whole file).
enum class Work { kGrow, kRewrite };
// Which end of the commit the case places at its offset: the page area before it, the page area
// after it, or the shadow area during it.
enum class Mark { kOldEnd, kNewEnd, kShadowEnd };

struct ReachCase {
    const char* what;
    Work work;
    Mark mark;
    int64_t at;
    int answer;  // the commit's
};

constexpr int64_t k2GiB = int64_t{1} << 31;
constexpr int64_t kLastPageEnd = PageOffset(kMaxPageAddress);

const ReachCase kReachCases[] = {
    {"the page area grows past 2 GiB", Work::kGrow, Mark::kOldEnd, k2GiB - 3 * kUnit, 0},
    {"a file past 2 GiB rewrites its pages", Work::kRewrite, Mark::kOldEnd, k2GiB + 64 * kUnit, 0},
    {"the page area ends at the last page address", Work::kGrow, Mark::kNewEnd, kLastPageEnd, 0},
    {"the page area would end a unit beyond it", Work::kGrow, Mark::kNewEnd, kLastPageEnd + kUnit,
     kErrorDiskFull},
    {"the shadow area ends at the 32-bit reach", Work::kRewrite, Mark::kShadowEnd, kMaxFileEnd, 0},
    {"the shadow area would end a unit beyond it", Work::kRewrite, Mark::kShadowEnd,
     kMaxFileEnd + kUnit, kErrorDiskFull},
};

using Model = std::map<Bytes, Bytes>;

// The first 512 bytes of a file (of gigabytes, mostly a hole).
Bytes HeaderBytes(const std::string& path) {
    Bytes header(kHeaderSize);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(header.data()), kHeaderSize);
    header.resize(static_cast<size_t>(in.gcount()));
    return header;
}

class FileReachTest : public testing_support::TreeFile {
  protected:
    FaultFileSystem faults_;
    ScopedFileSystem useFaults_{faults_};

    void SetUp() override {
        TreeFile::SetUp();
        base_ = dir_.file("BASE.TPS");
        PhysicalFile& file = open();
        for (uint32_t i = 1; i <= 2000; ++i) add(file, base_model_, KeyOf(i), 100);
        commit();
        close();
        ASSERT_EQ(std::rename(path_.c_str(), base_.c_str()), 0);
    }

    void add(PhysicalFile& file, Model& model, const Bytes& key, size_t length) {
        StoredRecord r = RecordOf(key, length);
        model[key] = Bytes(r.DataPart().begin(), r.DataPart().end());
        tree::insert(file, std::move(r));
    }

    // The work of a case on the open file; answers the contents it should leave.
    Model work(Work w) {
        Model model = base_model_;
        if (w == Work::kGrow) {
            for (uint32_t i = 1; i <= 600; ++i) add(*file_, model, KeyOf(100000 + i), 100);
        } else {
            for (uint32_t i = 1; i <= 2000; i += 4) {
                tree::remove(*file_, KeyOf(i));
                model.erase(KeyOf(i));
            }
        }
        return model;
    }

    // Where the ends lie when the work is committed on the base file as it is.
    struct Ends {
        int64_t oldEnd, newEnd, shadowEnd;
    };
    Ends measure(Work w) {
        EXPECT_TRUE(testing_support::WriteRaised(base_, path_, 0));
        Ends ends{open().header().pageAreaEnd(), 0, 0};
        {
            FaultRecorder recorder(faults_);
            work(w);
            EXPECT_EQ(file_->commit(), 0);
            for (const FaultRecorder::Entry& e : recorder.writes()) {
                ends.shadowEnd = std::max(ends.shadowEnd, e.offset + e.length);
            }
        }
        ends.newEnd = file_->header().committedEnd();
        close();
        std::remove(path_.c_str());
        return ends;
    }

    // The verifier's problems other than the hole's.
    std::string problemsBesideTheHole(int32_t units) {
        std::string text;
        for (const std::string& p : VerifyFile(*file_).problems) {
            if (!testing_support::AboutTheHole(p, units)) text += p + "\n";
        }
        return text;
    }

    std::string base_;
    Model base_model_;
};

// Commits right up to the largest file that 32-bit offsets address; a commit that would need
// more is refused as a full disk is, with nothing written.
TEST_F(FileReachTest, CommitsReachTheLargestFileAndRefuseToGrowPastIt) {
    testing_support::FatalTrap trap;
    for (const ReachCase& c : kReachCases) {
        SCOPED_TRACE(c.what);
        const Ends ends = measure(c.work);
        const int64_t placed = c.mark == Mark::kOldEnd   ? ends.oldEnd
                               : c.mark == Mark::kNewEnd ? ends.newEnd
                                                         : ends.shadowEnd;
        ASSERT_EQ((c.at - placed) % kUnit, 0);
        const auto units = static_cast<int32_t>((c.at - placed) / kUnit);
        ASSERT_TRUE(testing_support::WriteRaised(base_, path_, units));
        const Bytes headerBefore = HeaderBytes(path_);
        struct stat before {};
        ASSERT_EQ(::stat(path_.c_str(), &before), 0);
        try {
            open();
            Model expected;
            size_t writes = 0;
            int answer = 0;
            {
                FaultRecorder recorder(faults_);
                expected = work(c.work);
                answer = file_->commit();
                writes = recorder.writes().size();
            }
            EXPECT_EQ(answer, c.answer);
            if (answer == 0) {
                const int64_t end = ends.newEnd + int64_t{kUnit} * units;
                EXPECT_EQ(file_->header().committedEnd(), end);
                EXPECT_EQ(file_->header().shadowEnd(), end);
                EXPECT_EQ(file_->header().pageAreaEnd(), end);
            } else {
                EXPECT_EQ(writes, 0u);
                struct stat after {};
                ASSERT_EQ(::stat(path_.c_str(), &after), 0);
                EXPECT_EQ(after.st_size, before.st_size);
                EXPECT_EQ(HeaderBytes(path_), headerBefore);
                expected = base_model_;
            }
            reopen();
            EXPECT_EQ(ReadAll(*file_), expected);
            EXPECT_EQ(problemsBesideTheHole(units), "");
        } catch (const std::exception& e) {  // an internal error, or an open that failed
            ADD_FAILURE() << e.what();
            if (file_ != nullptr) file_->abandon();
        }
        close();
        std::remove(path_.c_str());
    }
}

}  // namespace
}  // namespace tps
