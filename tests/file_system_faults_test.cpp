// Open and lock faults injected through a FaultFileSystem reach the caller of the engine as the
// error of the statement, and leave the file on the disk as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error_state.h"
#include "tests/helpers/station_catalog.h"
#include "tests/helpers/temp_dir.h"
#include "tps/entry/file_statements.h"
#include "tps/os/fault_file_system.h"
#include "tps/os/file_locks.h"
#include "tps/os/file_sharing.h"
#include "tps/os/os_error.h"

namespace {

namespace f = tps::files;
using testing_support::ReadRaw;
using testing_support::Song;
using testing_support::StationCatalog;

class FileSystemFaultsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        path_ = dir_.file("FAULTS.TPS");
        catalog_ = std::make_unique<StationCatalog>(path_);
        f::Create(catalog_->declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        f::Open(catalog_->declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        for (const char* artist : {"Amber Lanes", "Brass Meridian"}) {
            Song s;
            s.texts[0] = artist;
            s.texts[1] = "First Light";
            testing_support::FillBuffers(*catalog_, s);
            f::Add(catalog_->declaration);
            ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        }
        f::Close(catalog_->declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        before_ = ReadRaw(path_);
        ASSERT_FALSE(before_.empty());
    }
    void TearDown() override {
        faults_.setOpenHook(nullptr);
        faults_.setLockHook(nullptr);
        if (catalog_) f::Close(catalog_->declaration);
    }

    // With every hook removed, the catalog opens as before, holds its two songs and was not
    // changed on the disk.
    void expectUntouched() {
        faults_.setOpenHook(nullptr);
        faults_.setLockHook(nullptr);
        EXPECT_EQ(ReadRaw(path_), before_) << "the file changed on the disk";
        f::Open(catalog_->declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        EXPECT_EQ(f::Records(catalog_->declaration), 2u);
        f::Close(catalog_->declaration);
        EXPECT_EQ(ReadRaw(path_), before_) << "the file changed on the disk";
    }

    tps::FaultFileSystem faults_;
    tps::ScopedFileSystem useFaults_{faults_};
    testing_support::TempDir dir_;
    std::string path_;
    std::unique_ptr<StationCatalog> catalog_;
    std::vector<uint8_t> before_;
};

TEST_F(FileSystemFaultsTest, AnOpenTheSystemRefusesIsTheAnswerOfOpen) {
    for (const int error : {tps::kErrorFileNotFound, tps::kErrorPathNotFound,
                            tps::kErrorTooManyOpenFiles, tps::kErrorAccessDenied}) {
        SCOPED_TRACE("refused with " + std::to_string(error));
        int asked = 0;
        faults_.setOpenHook([&](std::string_view path, bool create) {
            ++asked;
            EXPECT_FALSE(create);
            return path == path_ ? error : 0;
        });
        f::Open(catalog_->declaration);
        EXPECT_EQ(rt::ErrorCode(), error) << rt::ErrorText();
        EXPECT_EQ(asked, 1);
        f::Records(catalog_->declaration);
        EXPECT_EQ(rt::ErrorCode(), 37) << "the file is not open";
        expectUntouched();
    }
}

TEST_F(FileSystemFaultsTest, ACreateTheSystemRefusesMakesNoFile) {
    const std::string fresh = dir_.file("FRESH.TPS");
    StationCatalog made(fresh);
    faults_.setOpenHook(
        [&](std::string_view path, bool) { return path == fresh ? tps::kErrorAccessDenied : 0; });
    f::Create(made.declaration);
    EXPECT_EQ(rt::ErrorCode(), tps::kErrorAccessDenied) << rt::ErrorText();
    EXPECT_FALSE(std::filesystem::exists(fresh));
    faults_.setOpenHook(nullptr);
    f::Create(made.declaration);
    EXPECT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    EXPECT_TRUE(std::filesystem::exists(fresh));
}

// A lock request the system refuses other than for another holder (as when it runs out of
// locks) ends the statement with that error, holding nothing.
TEST_F(FileSystemFaultsTest, ALockTheSystemRefusesIsTheAnswerOfTheStatement) {
    const int kNoLocks = tps::kErrorNotEnoughMemory;  // what the system's "no locks left" is
    struct Case {
        const char* name;
        int64_t from, to;    // the refused offsets
        bool lockStatement;  // refused at LOCK (the catalog open), else at OPEN
    } cases[] = {
        {"a sharing byte at OPEN", tps::kSharingRegion, INT64_MAX, false},
        {"the table lock at LOCK", tps::kRecordLockBase, tps::kSharingRegion, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.lockStatement) {
            f::Open(catalog_->declaration);
            ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        }
        int refused = 0;
        faults_.setLockHook([&](std::string_view path, int64_t offset, int64_t) {
            if (path != path_ || offset < c.from || offset >= c.to) return 0;
            ++refused;
            return kNoLocks;
        });
        if (c.lockStatement) {
            f::Lock(catalog_->declaration);
        } else {
            f::Open(catalog_->declaration);
        }
        EXPECT_EQ(rt::ErrorCode(), kNoLocks) << rt::ErrorText();
        EXPECT_EQ(refused, 1) << "a refusal of the system is not tried again";
        faults_.setLockHook(nullptr);
        if (c.lockStatement) {
            // Nothing is held: another LOCK goes through at once.
            f::Lock(catalog_->declaration, 0);
            EXPECT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
            f::Unlock(catalog_->declaration);
            f::Close(catalog_->declaration);
        }
        expectUntouched();
    }
}

}  // namespace
