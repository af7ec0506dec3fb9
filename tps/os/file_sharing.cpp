// Sharing modes emulated with byte-range locks of the file system in the sharing region.
#include "tps/os/file_sharing.h"

#include "tps/os/os_error.h"

namespace tps {
namespace {

// Whether another open file holds any lock on the byte.
bool HeldElsewhere(SystemFile& file, int64_t offset, int* error) {
    bool held = false;
    *error = file.heldElsewhere(offset, 1, held);
    return *error == 0 && held;
}

LockMode ClaimMode(bool writable) {
    return writable ? LockMode::kExclusive : LockMode::kShared;
}

// The exclusive "opening" byte, held for the lifetime of the object. A file without write
// access can only take a shared lock there, which still keeps out every open that writes.
class OpeningClaim {
  public:
    OpeningClaim(SystemFile& file, bool writable) : file_(file) {
        error_ = file_.lock(kSharingOpeningByte, 1, ClaimMode(writable), true);
    }
    ~OpeningClaim() {
        // An unlock that fails leaves the byte locked only until the file is closed.
        if (error_ == 0) static_cast<void>(file_.unlock(kSharingOpeningByte, 1));
    }
    OpeningClaim(const OpeningClaim&) = delete;
    OpeningClaim& operator=(const OpeningClaim&) = delete;
    int error() const { return error_; }

  private:
    SystemFile& file_;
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

int RegisterOpen(SystemFile& file, const OpenMode& mode, bool writable) {
    OpeningClaim claim(file, writable);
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
        if (HeldElsewhere(file, r.byte, &error)) return kErrorAccessDenied;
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
        int error = file.lock(m.byte, 1, LockMode::kShared, false);
        if (error == kErrorLockViolation) return kErrorAccessDenied;
        if (error != 0) return error;
    }
    return 0;
}

int ClaimForRemoval(SystemFile& file, bool writable) {
    int error = file.lock(kSharingOpeningByte, 1, ClaimMode(writable), true);
    if (error != 0) return error;
    for (int64_t byte : {kSharingReadingByte, kSharingWritingByte}) {
        int failure = 0;
        if (HeldElsewhere(file, byte, &failure)) return kErrorAccessDenied;
        if (failure != 0) return failure;
    }
    return 0;
}

}  // namespace tps
