// Sharing modes emulated with open file description locks in the sharing region.
#include "tps/os/file_sharing.h"

#include <fcntl.h>

#include <cerrno>

#include "tps/os/os_error.h"

namespace tps {
namespace {

struct flock Range(short type, int64_t offset) {
    struct flock f {};
    f.l_type = type;
    f.l_whence = SEEK_SET;
    f.l_start = static_cast<off_t>(offset);
    f.l_len = 1;
    return f;
}

// Sets or clears a one-byte lock; 0 or the system error number.
int SetLock(int fd, short type, int64_t offset, bool wait) {
    struct flock f = Range(type, offset);
    while (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &f) != 0) {
        if (errno != EINTR) return LockErrorFromErrno(errno);
    }
    return 0;
}

// True when another open file description holds any lock on the byte.
bool HeldElsewhere(int fd, int64_t offset, int* error) {
    struct flock f = Range(F_WRLCK, offset);
    if (fcntl(fd, F_OFD_GETLK, &f) != 0) {
        *error = SystemErrorFromErrno(errno);
        return false;
    }
    return f.l_type != F_UNLCK;
}

// The exclusive "opening" byte, held for the lifetime of the object. A descriptor without write
// access can only take a shared lock there, which still keeps out every open that writes.
class OpeningClaim {
  public:
    OpeningClaim(int fd, bool writable) : fd_(fd) {
        error_ = SetLock(fd_, writable ? F_WRLCK : F_RDLCK, kSharingOpeningByte, true);
    }
    ~OpeningClaim() {
        if (error_ == 0) SetLock(fd_, F_UNLCK, kSharingOpeningByte, false);
    }
    OpeningClaim(const OpeningClaim&) = delete;
    OpeningClaim& operator=(const OpeningClaim&) = delete;
    int error() const { return error_; }

  private:
    int fd_;
    int error_;
};

}  // namespace

std::optional<OpenMode> DecodeAccessCode(uint32_t access) {
    OpenMode mode;
    if (access & 0x100) {
        mode.read = mode.write = mode.denyRead = mode.denyWrite = mode.create = true;
        return mode;
    }
    switch (access & 3) {
        case 0:
            mode.read = true;
            break;
        case 1:
            mode.write = true;
            break;
        case 2:
            mode.read = mode.write = true;
            break;
        default:
            return std::nullopt;
    }
    switch (access & 0x70) {
        case 0x10:
            mode.denyRead = mode.denyWrite = true;
            break;
        case 0x20:
            mode.denyWrite = true;
            break;
        case 0x30:
            mode.denyRead = true;
            break;
        case 0x40:
        case 0x00:
            break;
        default:
            return std::nullopt;
    }
    return mode;
}

int RegisterOpen(int fd, const OpenMode& mode, bool writable) {
    OpeningClaim claim(fd, writable);
    if (claim.error() != 0) return claim.error();

    // A byte that matters when `applies` holds.
    struct Rule {
        bool applies;
        int64_t byte;
    };
    // Refused: an access that another open denies, or a denial of an access another open has.
    const Rule conflicts[] = {
        {mode.read, kSharingDenyReadByte},
        {mode.write, kSharingDenyWriteByte},
        {mode.denyRead, kSharingReadingByte},
        {mode.denyWrite, kSharingWritingByte},
    };
    for (const Rule& r : conflicts) {
        if (!r.applies) continue;
        int error = 0;
        if (HeldElsewhere(fd, r.byte, &error)) return kErrorAccessDenied;
        if (error != 0) return error;
    }

    // Granted: mark this open's accesses and denials for the opens that follow.
    const Rule marks[] = {
        {mode.read, kSharingReadingByte},
        {mode.write, kSharingWritingByte},
        {mode.denyRead, kSharingDenyReadByte},
        {mode.denyWrite, kSharingDenyWriteByte},
    };
    for (const Rule& m : marks) {
        if (!m.applies) continue;
        int error = SetLock(fd, F_RDLCK, m.byte, false);
        if (error == kErrorLockViolation) return kErrorAccessDenied;
        if (error != 0) return error;
    }
    return 0;
}

int ClaimForRemoval(int fd, bool writable) {
    int error = SetLock(fd, writable ? F_WRLCK : F_RDLCK, kSharingOpeningByte, true);
    if (error != 0) return error;
    for (int64_t byte : {kSharingReadingByte, kSharingWritingByte}) {
        int failure = 0;
        if (HeldElsewhere(fd, byte, &failure)) return kErrorAccessDenied;
        if (failure != 0) return failure;
    }
    return 0;
}

}  // namespace tps
