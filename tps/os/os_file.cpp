// The operating-system file: POSIX descriptors, positioned transfers, sharing and range locks.
#include "tps/os/os_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <vector>

#include "runtime/clock.h"
#include "tps/os/fault_injection.h"
#include "tps/os/file_sharing.h"
#include "tps/base/internal_error.h"
#include "tps/os/os_error.h"

namespace tps {
namespace {

constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// errno values for which a read-only open is still worth trying when read and write failed.
bool RetryReadOnly(int errnum) {
    return errnum == EACCES || errnum == EPERM || errnum == EROFS || errnum == ETXTBSY;
}

// The error of a failed open or unlink: a missing file whose directory is missing too is
// Path Not Found, as the system distinguishes them elsewhere.
int PathError(int errnum, const std::string& path) {
    if (errnum == ENOENT) {
        std::string::size_type slash = path.find_last_of('/');
        if (slash != std::string::npos && slash > 0) {
            struct stat st {};
            std::string dir = path.substr(0, slash);
            if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrorPathNotFound;
        }
        return kErrorFileNotFound;
    }
    return SystemErrorFromErrno(errnum);
}

// Opens read and write, or only read when `readOnlyAllowed` and write access is refused.
int OpenDescriptor(const std::string& path, int extra, bool readOnlyAllowed, bool* writable) {
    int fd = ::open(path.c_str(), O_RDWR | kOpenFlags | extra, 0666);
    *writable = fd >= 0;
    if (fd < 0 && readOnlyAllowed && RetryReadOnly(errno)) {
        fd = ::open(path.c_str(), O_RDONLY | kOpenFlags | extra, 0666);
    }
    return fd;
}

// Writes all bytes; 0, or the system error number, or 5 when the system stops writing early.
int WriteAll(int fd, const uint8_t* bytes, uint32_t length, int64_t offset) {
    uint32_t done = 0;
    while (done < length) {
        ssize_t n = ::pwrite(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return SystemErrorFromErrno(errno);
        }
        if (n == 0) return kErrorAccessDenied;
        done += static_cast<uint32_t>(n);
    }
    return 0;
}

// Keeps a descriptor until released: closes it on every early way out.
class DescriptorGuard {
  public:
    explicit DescriptorGuard(int fd) : fd_(fd) {}
    ~DescriptorGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    DescriptorGuard(const DescriptorGuard&) = delete;
    DescriptorGuard& operator=(const DescriptorGuard&) = delete;
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

}  // namespace

OsFile::OsFile() : slotNumber_(rt::Clock() % 1024) {
    // The clock may give 1023, which lies outside the update lock: fold it into the range.
    if (slotNumber_ >= kReaderSlotCount) slotNumber_ = 0;
}

OsFile::~OsFile() {
    close();
}

int OsFile::open(const std::string& path, uint32_t access, const std::string& owner) {
    close();
    if (path.find('\0') != std::string::npos) return kErrorInvalidName;
    std::optional<OpenMode> mode = DecodeAccessCode(access);
    if (!mode) return kErrorInvalidAccess;

    // A reading open takes a read-and-write descriptor when it can: exclusive byte-range locks
    // need write access. Writes stay refused by the access code.
    bool writable = false;
    int fd = OpenDescriptor(path, mode->create ? O_CREAT : 0, !mode->write, &writable);
    if (fd < 0) return PathError(errno, path);
    DescriptorGuard guard(fd);

    struct stat st {};
    if (::fstat(fd, &st) != 0) return SystemErrorFromErrno(errno);
    if (!S_ISREG(st.st_mode)) return kErrorAccessDenied;
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return SystemErrorFromErrno(errno);
    }

    int shared = RegisterOpen(fd, *mode, writable);
    if (shared != 0) return shared;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);

    handle_ = guard.release();
    path_ = path;
    mayWrite_ = mode->write;
    handleWritable_ = writable;
    std::string text(owner.c_str());
    if (!text.empty()) keyBlock_ = MakeKeyBlock(text.c_str());
    return 0;
}

uint32_t OsFile::read(int64_t offset, void* buffer, uint32_t length) {
    if (length % kCipherUnit != 0) InternalError(2271);
    if (handle_ < 0 || length == 0) return 0;
    FaultVerdict verdict = ConsultFaultHook(TransferKind::kRead, path_, offset, length, nullptr);
    if (verdict.action == FaultAction::kFail) InternalError(2276);
    uint32_t limit = verdict.action == FaultAction::kShort ? verdict.bytes : length;

    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < limit) {
        ssize_t n = ::pread(handle_, bytes + done, limit - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            InternalError(2276);
        }
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    if (done == length && keyBlock_) DecipherUnits(bytes, length, *keyBlock_);
    return done;
}

void OsFile::readExact(int64_t offset, void* buffer, uint32_t length) {
    if (read(offset, buffer, length) != length) InternalError(2174);
}

void OsFile::write(int64_t offset, const void* buffer, uint32_t length) {
    if (length % kCipherUnit != 0) InternalError(2285);
    if (handle_ < 0 || stickyError_ != 0 || length == 0) return;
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

    FaultVerdict verdict = ConsultFaultHook(TransferKind::kWrite, path_, offset, length, out);
    int error = 0;
    switch (verdict.action) {
        case FaultAction::kFail:
            error = verdict.error != 0 ? verdict.error : kErrorGeneralFailure;
            break;
        case FaultAction::kDrop:
            break;
        case FaultAction::kShort:
            error = WriteAll(handle_, out, verdict.bytes, offset);
            if (error == 0) error = kErrorAccessDenied;
            break;
        case FaultAction::kTear:
            error = WriteAll(handle_, out, verdict.bytes, offset);
            break;
        case FaultAction::kProceed:
            error = WriteAll(handle_, out, length, offset);
            break;
    }
    stickyError_ = error;
}

int OsFile::flush() {
    if (handle_ < 0) return 0;
    FaultVerdict verdict = ConsultFaultHook(TransferKind::kFlush, path_, 0, 0, nullptr);
    int error = 0;
    if (verdict.action == FaultAction::kFail) {
        error = verdict.error != 0 ? verdict.error : kErrorGeneralFailure;
    } else if (verdict.action != FaultAction::kDrop && ::fsync(handle_) != 0) {
        error = SystemErrorFromErrno(errno);
    }
    if (error != 0 && stickyError_ == 0) stickyError_ = error;
    return error;
}

int OsFile::setEnd(int64_t offset) {
    if (handle_ < 0) return 0;
    if (!mayWrite_) return kErrorAccessDenied;
    if (offset < 0) return kErrorInvalidParameter;
    FaultVerdict verdict = ConsultFaultHook(TransferKind::kSetEnd, path_, offset, 0, nullptr);
    if (verdict.action == FaultAction::kFail) {
        return verdict.error != 0 ? verdict.error : kErrorGeneralFailure;
    }
    if (verdict.action == FaultAction::kDrop) return 0;
    while (::ftruncate(handle_, static_cast<off_t>(offset)) != 0) {
        if (errno != EINTR) return SystemErrorFromErrno(errno);
    }
    return 0;
}

int OsFile::remove(const std::string& path) {
    close();
    if (path.find('\0') != std::string::npos) return kErrorInvalidName;
    // Hold the file open while it is checked and unlinked, so that no open slips in between.
    bool writable = false;
    int fd = OpenDescriptor(path, 0, true, &writable);
    if (fd < 0 && errno == ENOENT) return PathError(errno, path);
    DescriptorGuard guard(fd);
    if (fd >= 0) {
        int claim = ClaimForRemoval(fd, writable);
        if (claim != 0) return claim;
    }
    if (::unlink(path.c_str()) != 0) return PathError(errno, path);
    return 0;
}

void OsFile::close() {
    std::lock_guard<std::mutex> g(rangesMutex_);
    if (handle_ >= 0) ::close(handle_);
    handle_ = -1;
    keyBlock_.reset();
    path_.clear();
    mayWrite_ = false;
    handleWritable_ = false;
    heldRanges_.clear();
}

int OsFile::lockRange(int64_t offset, int64_t length) {
    std::lock_guard<std::mutex> g(rangesMutex_);
    if (handle_ < 0) return kErrorInvalidHandle;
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
    if (int error = ConsultLockFaultHook(path_, offset, length)) return error;
    // Without write access only a shared lock is possible; it still keeps out every writer.
    struct flock f {};
    f.l_type = handleWritable_ ? F_WRLCK : F_RDLCK;
    f.l_whence = SEEK_SET;
    f.l_start = static_cast<off_t>(offset);
    f.l_len = static_cast<off_t>(length);
    if (::fcntl(handle_, F_OFD_SETLK, &f) != 0) return LockErrorFromErrno(errno);
    heldRanges_.emplace(offset, length);
    return 0;
}

int OsFile::unlockRange(int64_t offset, int64_t length) {
    std::lock_guard<std::mutex> g(rangesMutex_);
    if (handle_ < 0) return kErrorInvalidHandle;
    auto it = heldRanges_.find(offset);
    if (it == heldRanges_.end() || it->second != length) return kErrorNotLocked;
    struct flock f {};
    f.l_type = F_UNLCK;
    f.l_whence = SEEK_SET;
    f.l_start = static_cast<off_t>(offset);
    f.l_len = static_cast<off_t>(length);
    if (::fcntl(handle_, F_OFD_SETLK, &f) != 0) return SystemErrorFromErrno(errno);
    heldRanges_.erase(it);
    return 0;
}

}  // namespace tps
