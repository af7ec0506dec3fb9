// The engine's byte-range locks: update lock, reader slots, record locks.
#include "tps/os/file_locks.h"

#include "runtime/run_token.h"
#include "tps/base/internal_error.h"
#include "tps/os/os_error.h"

namespace tps {
namespace {

// Maps a lock request to a byte range beyond the data and takes or releases it through OsFile. The
// update lock spans 0x3FF bytes from the first reader slot, so it collides with readers in that
// span.
struct LockRange {
    int64_t offset;
    int64_t length;
};

LockRange RangeOf(const OsFile& file, uint32_t n, bool slot) {
    if (n != 0) return {RecordLockOffset(n), 1};
    if (slot) return {ReaderSlotOffset(file.slotNumber()), 1};
    return {kUpdateLockOffset, kUpdateLockLength};
}

}  // namespace

int64_t RecordLockOffset(uint32_t n) {
    return kRecordLockBase + static_cast<int64_t>(n);
}

int64_t StoredNumberLockOffset(const uint8_t stored[4]) {
    uint32_t v = static_cast<uint32_t>(stored[0]) | static_cast<uint32_t>(stored[1]) << 8 |
                 static_cast<uint32_t>(stored[2]) << 16 | static_cast<uint32_t>(stored[3]) << 24;
    // The byte order is swapped on purpose: stored 00 00 00 01 gives v = 0x01000000 and offset
    // 0x81000401.
    return kRecordLockBase + static_cast<int64_t>(v) + 1;
}

int64_t ReaderSlotOffset(uint32_t slot) {
    return kUpdateLockOffset + static_cast<int64_t>(slot);
}

int Lock(OsFile& file, uint32_t n, bool slot, bool wait) {
    if (n != 0 && slot) InternalError(2327);
    for (;;) {
        // Worked out anew in each round, since a refused slot changes the slot number.
        LockRange r = RangeOf(file, n, slot);
        int error = file.lockRange(r.offset, r.length);
        if (error == 0) return 0;
        if (error != kErrorLockViolation) return error;
        if (slot) file.advanceSlot();
        if (!wait) return error;
        rt::PauseOutsideRunToken(1);
    }
}

void Unlock(OsFile& file, uint32_t n, bool slot) {
    if (n != 0 && slot) InternalError(2351);
    // For a slot, the file's slot number must still be the one that was granted.
    LockRange r = RangeOf(file, n, slot);
    if (file.unlockRange(r.offset, r.length) != 0) InternalError(2360);
}

}  // namespace tps
