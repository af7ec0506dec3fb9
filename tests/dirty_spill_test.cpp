// Dirty pages in their packed and spilled forms, against a model: a transaction dirtying far more
// pages than the bounds keep in memory gets every page back exactly, commits the very bytes a
// commit without the bounds writes, forgets the spilled pages when abandoned, and loses nothing
// when the spill file cannot be written or read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/support/tree_fixture.h"
#include "tps/os/fault_file_system.h"
#include "tps/os/os_error.h"
#include "tps/page/dirty_spill.h"
#include "tps/page/page_cache.h"
#include "tps/page/physical_file.h"
#include "tps/tree/record_tree.h"

namespace tps {
namespace {

using testing_support::Bytes;
using testing_support::KeyOf;
using testing_support::ReadAll;
using testing_support::RecordOf;
using testing_support::VerifyProblems;

constexpr size_t kUnbounded = std::numeric_limits<size_t>::max();

// Sets how many dirty pages stay parsed and the packed bytes kept in memory for one test.
class DirtyBounds {
  public:
    DirtyBounds(size_t parsed, size_t bytes)
        : parsed_(PageCache::SetParsedKeep(parsed)), bytes_(SetDirtyPageMemoryLimit(bytes)) {}
    ~DirtyBounds() {
        PageCache::SetParsedKeep(parsed_);
        SetDirtyPageMemoryLimit(bytes_);
    }

  private:
    size_t parsed_;
    size_t bytes_;
};

Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsSpill(std::string_view path) {
    return path.find("tps-dirty-") != std::string_view::npos;
}

class DirtySpillTest : public testing_support::TreeFile {
  protected:
    // A committed tree of 600 records of 150 bytes under keys 0, 3, 6, ...
    void makeBase() {
        PhysicalFile& file = open();
        for (uint32_t i = 0; i < 600; ++i) {
            tree::insert(file, RecordOf(KeyOf(3 * i), 150));
            model_[KeyOf(3 * i)] = {};
        }
        commit();
        close();
        base_ = FileBytes(path_);
        model_ = readBack();
    }

    std::map<Bytes, Bytes> readBack() {
        PhysicalFile& file = open();
        std::map<Bytes, Bytes> all = ReadAll(file);
        file.giveUpHeaderLock();
        close();
        return all;
    }

    // One update of random inserts (new keys all over the tree, so that splits happen on pages
    // that were packed) and removals, settled after each change as the entry does after each
    // operation; the model follows, and every `checkEvery` changes the whole tree is read back.
    void change(PhysicalFile& file, int changes, int checkEvery) {
        std::mt19937 rng(7);
        for (int i = 0; i < changes; ++i) {
            const uint32_t n = rng() % 6000;
            const Bytes key = KeyOf(n);
            if (model_.count(key) != 0 && rng() % 4 == 0) {
                tree::remove(file, key);
                model_.erase(key);
            } else if (model_.count(key) == 0) {
                StoredRecord r = RecordOf(key, 60 + rng() % 300);
                model_[key] = Bytes(r.DataPart().begin(), r.DataPart().end());
                tree::insert(file, std::move(r));
            }
            file.settleDirtyPages();
            if (checkEvery != 0 && i % checkEvery == checkEvery - 1) {
                ASSERT_EQ(ReadAll(file), model_) << "after change " << i;
                file.settleDirtyPages();
            }
        }
    }

    Bytes base_;
    std::map<Bytes, Bytes> model_;
};

TEST_F(DirtySpillTest, EveryDirtyPageComesBackAndTheCommitWritesTheSameBytes) {
    // The same update without bounds, then packed only, then packed and spilled.
    makeBase();
    const std::map<Bytes, Bytes> before = model_;
    struct Case {
        const char* name;
        size_t parsed;
        size_t bytes;
    };
    const Case cases[] = {
        {"no bounds", kUnbounded, kUnbounded},
        {"packed in memory", 4, kUnbounded},
        {"packed and spilled", 4, 16 * 1024},
        {"every idle page spilled", 0, 0},
    };
    Bytes expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirtyBounds bounds(c.parsed, c.bytes);
        std::ofstream(path_, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(base_.data()),
                   static_cast<std::streamsize>(base_.size()));
        model_ = before;
        PhysicalFile& file = open();
        ASSERT_NO_FATAL_FAILURE(change(file, 3000, 500));
        ASSERT_GT(file.dirtyCount(), 100u);
        if (c.parsed != kUnbounded) {
            EXPECT_GT(file.cache().packedCount() + file.cache().spilledCount(),
                      file.dirtyCount() / 2);
        }
        if (c.bytes != kUnbounded) {
            EXPECT_GT(file.cache().spilledCount(), file.dirtyCount() / 2);
            EXPECT_LE(file.cache().packedBytes(), c.bytes);
        } else {
            EXPECT_EQ(file.cache().spilledCount(), 0u);
        }
        EXPECT_EQ(file.cache().spillError(), 0);
        // Before the commit the TPS file is as it was: nothing is spilled into it.
        EXPECT_EQ(FileBytes(path_), base_);
        commit();
        close();
        const Bytes written = FileBytes(path_);
        if (expected.empty()) {
            expected = written;
        } else {
            EXPECT_TRUE(written == expected) << "the committed file differs";
        }
        EXPECT_EQ(readBack(), model_);
        PhysicalFile& again = open();
        EXPECT_EQ(VerifyProblems(again), "");
        again.giveUpHeaderLock();
        close();
    }
}

TEST_F(DirtySpillTest, AnAbandonedUpdateForgetsItsSpilledPages) {
    makeBase();
    const std::map<Bytes, Bytes> before = model_;
    DirtyBounds bounds(4, 16 * 1024);
    PhysicalFile& file = open();
    ASSERT_NO_FATAL_FAILURE(change(file, 2000, 0));
    ASSERT_GT(file.cache().spilledCount(), 50u);
    file.abandon();
    EXPECT_EQ(file.dirtyCount(), 0u);
    EXPECT_EQ(file.cache().packedCount(), 0u);
    EXPECT_EQ(file.cache().spilledCount(), 0u);
    EXPECT_EQ(file.cache().packedBytes(), 0u);
    EXPECT_EQ(ReadAll(file), before);
    file.giveUpHeaderLock();
    close();
    EXPECT_EQ(FileBytes(path_), base_);
    // A new update after it spills and commits as any other.
    model_ = before;
    PhysicalFile& next = open();
    ASSERT_NO_FATAL_FAILURE(change(next, 2000, 0));
    EXPECT_GT(next.cache().spilledCount(), 50u);
    commit();
    close();
    EXPECT_EQ(readBack(), model_);
}

TEST_F(DirtySpillTest, AFailedSpillLosesNothingAndTheCommitAnswersTheError) {
    // Writes of the spill file fail from the first, or after some succeeded; or its reads fail
    // once the commit writes the pages (from its first write to the TPS file on). The old state
    // stays, the update reads as the model until the commit, and the commit answers the error.
    makeBase();
    const std::map<Bytes, Bytes> before = model_;
    struct Case {
        const char* name;
        TransferKind kind;
        int afterSuccesses;
        int error;
    };
    const Case cases[] = {
        {"first spill write fails", TransferKind::kWrite, 0, kErrorDiskFull},
        {"a later spill write fails", TransferKind::kWrite, 40, kErrorDiskFull},
        {"a spill read fails at the commit", TransferKind::kRead, 0, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirtyBounds bounds(4, 16 * 1024);
        model_ = before;
        FaultFileSystem faults;
        ScopedFileSystem installed(faults);
        int successes = 0;
        bool committing = false;
        bool tpsWritten = false;
        faults.setTransferHook([&](const Transfer& t) {
            if (!IsSpill(t.path)) {
                if (t.kind == TransferKind::kWrite && committing) tpsWritten = true;
                return FaultVerdict::Proceed();
            }
            if (t.kind != c.kind) return FaultVerdict::Proceed();
            if (t.kind == TransferKind::kRead && !tpsWritten) return FaultVerdict::Proceed();
            if (successes++ < c.afterSuccesses) return FaultVerdict::Proceed();
            return FaultVerdict::Fail(c.error);
        });
        PhysicalFile& file = open();
        ASSERT_NO_FATAL_FAILURE(change(file, 2000, 0));
        if (c.kind == TransferKind::kWrite) {
            EXPECT_EQ(file.cache().spillError(), c.error);
            // The pages spilled before the failure (some may have come back since).
            EXPECT_LE(static_cast<int>(file.cache().spilledCount()), c.afterSuccesses);
            // Every change is still there.
            EXPECT_EQ(ReadAll(file), model_);
        } else {
            EXPECT_GT(file.cache().spilledCount(), 50u);
        }
        committing = true;
        EXPECT_EQ(file.commit(), c.error);
        committing = false;
        EXPECT_EQ(file.dirtyCount(), 0u);
        EXPECT_EQ(ReadAll(file), before);
        file.giveUpHeaderLock();
        EXPECT_EQ(VerifyProblems(file), "");
        close();
        // The old state's bytes are untouched (phase 0 writes beyond them only).
        const Bytes raw = FileBytes(path_);
        ASSERT_GE(raw.size(), base_.size());
        EXPECT_TRUE(std::equal(base_.begin(), base_.end(), raw.begin()));
        faults.setTransferHook(nullptr);
        // The same update commits once the spill file works.
        model_ = before;
        PhysicalFile& retry = open();
        ASSERT_NO_FATAL_FAILURE(change(retry, 2000, 0));
        commit();
        close();
        EXPECT_EQ(readBack(), model_);
        std::ofstream(path_, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(base_.data()),
                   static_cast<std::streamsize>(base_.size()));
    }
}

}  // namespace
}  // namespace tps
