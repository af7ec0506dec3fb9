// The engine's open file: access codes, sharing, enciphered transfers and its table of held locks.
#include "tps/os/os_file.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "runtime/clock.h"
#include "tps/base/internal_error.h"
#include "tps/os/file_sharing.h"
#include "tps/os/os_error.h"

namespace tps {

OsFile::OsFile() : slotNumber_(rt::Clock() % 1024) {
    // The clock may give 1023, which lies outside the update lock: fold it into the range.
    if (slotNumber_ >= kReaderSlotCount) slotNumber_ = 0;
}

OsFile::~OsFile() {
    close();
}

int OsFile::open(const std::string& path, uint32_t access, const std::string& owner) {
    return open(CurrentFileSystem(), path, access, owner);
}

int OsFile::open(FileSystem& fileSystem, const std::string& path, uint32_t access,
                 const std::string& owner) {
    close();
    if (path.find('\0') != std::string::npos) return kErrorInvalidName;
    std::optional<OpenMode> mode = DecodeAccessCode(access);
    if (!mode) return kErrorInvalidAccess;

    // A reading open takes a read-and-write file when it can: exclusive byte-range locks need
    // write access. Writes stay refused by the access code.
    bool writable = false;
    std::unique_ptr<SystemFile> file;
    if (int error = fileSystem.open(path, mode->create, !mode->write, file, writable)) {
        return error;
    }
    if (int shared = RegisterOpen(*file, *mode, writable)) return shared;

    file_ = std::move(file);
    path_ = path;
    mayWrite_ = mode->write;
    handleWritable_ = writable;
    std::string text(owner.c_str());
    if (!text.empty()) keyBlock_ = MakeKeyBlock(text.c_str());
    return 0;
}

uint32_t OsFile::read(int64_t offset, void* buffer, uint32_t length) {
    if (length % kCipherUnit != 0) InternalError(2271);
    if (!file_ || length == 0) return 0;
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    if (file_->read(offset, bytes, length, done) != 0) InternalError(2276);
    if (done == length && keyBlock_) DecipherUnits(bytes, length, *keyBlock_);
    return done;
}

void OsFile::readExact(int64_t offset, void* buffer, uint32_t length) {
    if (read(offset, buffer, length) != length) InternalError(2174);
}

void OsFile::write(int64_t offset, const void* buffer, uint32_t length) {
    if (length % kCipherUnit != 0) InternalError(2285);
    if (!file_ || stickyError_ != 0 || length == 0) return;
    if (!mayWrite_) {
        stickyError_ = kErrorAccessDenied;
        return;
    }
    const uint8_t* out = static_cast<const uint8_t*>(buffer);
    std::vector<uint8_t> enciphered;
    if (keyBlock_) {
        enciphered.assign(out, out + length);
        EncipherUnits(enciphered.data(), length, *keyBlock_);
        out = enciphered.data();
    }

    stickyError_ = file_->write(offset, out, length);
}

int OsFile::flush() {
    if (!file_) return 0;
    int error = file_->flush();
    if (error != 0 && stickyError_ == 0) stickyError_ = error;
    return error;
}

int OsFile::setEnd(int64_t offset) {
    if (!file_) return 0;
    if (!mayWrite_) return kErrorAccessDenied;
    if (offset < 0) return kErrorInvalidParameter;
    return file_->setEnd(offset);
}

int OsFile::remove(const std::string& path) {
    close();
    if (path.find('\0') != std::string::npos) return kErrorInvalidName;
    FileSystem& fileSystem = CurrentFileSystem();
    // Hold the file open while it is checked and deleted, so that no open slips in between. A
    // file that cannot be opened (no permission, not a regular file) is still deleted; a missing
    // one is not there to delete.
    bool writable = false;
    std::unique_ptr<SystemFile> held;
    int error = fileSystem.open(path, false, true, held, writable);
    if (error == kErrorFileNotFound) return error;
    if (held) {
        if (int claim = ClaimForRemoval(*held, writable)) return claim;
    }
    return fileSystem.removeFile(path);
}

void OsFile::close() {
    std::lock_guard<std::mutex> g(rangesMutex_);
    file_.reset();
    keyBlock_.reset();
    path_.clear();
    mayWrite_ = false;
    handleWritable_ = false;
    heldRanges_.clear();
}

int OsFile::lockRange(int64_t offset, int64_t length) {
    std::lock_guard<std::mutex> g(rangesMutex_);
    if (!file_) return kErrorInvalidHandle;
    if (offset < 0 || length <= 0 || offset > kSharingRegion - length) {
        return kErrorInvalidParameter;
    }
    // Held ranges never overlap each other: only the neighbours on both sides can overlap.
    auto next = heldRanges_.lower_bound(offset);
    if (next != heldRanges_.end() && next->first < offset + length) return kErrorLockViolation;
    if (next != heldRanges_.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second > offset) return kErrorLockViolation;
    }
    // Without write access only a shared lock is possible; it still keeps out every writer.
    const LockMode mode = handleWritable_ ? LockMode::kExclusive : LockMode::kShared;
    if (int error = file_->lock(offset, length, mode, false)) return error;
    heldRanges_.emplace(offset, length);
    return 0;
}

int OsFile::unlockRange(int64_t offset, int64_t length) {
    std::lock_guard<std::mutex> g(rangesMutex_);
    if (!file_) return kErrorInvalidHandle;
    auto it = heldRanges_.find(offset);
    if (it == heldRanges_.end() || it->second != length) return kErrorNotLocked;
    if (int error = file_->unlock(offset, length)) return error;
    heldRanges_.erase(it);
    return 0;
}

}  // namespace tps
