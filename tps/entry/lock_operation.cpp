// LOCK and UNLOCK of a table: the record lock of its table number, which keeps out other
// holders that ask for LOCK too (other processes and other threads' instances alike).
#include <optional>

#include "runtime/clock.h"
#include "tps/base/errors.h"
#include "tps/base/operation_claim.h"
#include "tps/entry/operations.h"
#include "tps/entry/state_flags.h"
#include "tps/os/file_locks.h"
#include "tps/os/os_error.h"
#include "tps/page/physical_file.h"
#include "tps/table/open_file.h"

namespace tps {
namespace {

// The lock number of the table: its stored bytes read little-endian, plus one.
uint32_t TableLockNumber(const OpenFile& file) {
    const TableNumber& t = file.table;
    return (uint32_t{t[0]} | uint32_t{t[1]} << 8 | uint32_t{t[2]} << 16 | uint32_t{t[3]} << 24) + 1;
}

}  // namespace

void ReleaseTableLock(OpenFile& file) {
    if ((file.stateFlags & state::kFileLocked) == 0) return;
    file.stateFlags &= ~state::kFileLocked;
    Unlock(file.physical->os(), TableLockNumber(file), false);
}

namespace {

// LOCK: tries again after a pause while another holder has the lock, without `seconds` until
// it is granted, with them until the clock has passed the start plus that many seconds.
[[nodiscard]] int LockTable(OpenFile& file, std::optional<uint32_t> seconds) {
    OsFile& os = file.physical->os();
    const uint32_t n = TableLockNumber(file);
    const uint32_t limit = seconds ? *seconds * 100u : 0;
    const uint32_t start = rt::Clock();
    for (;;) {
        // Only a refused lock is tried again; any other error ends the wait with that error.
        const int error = tps::Lock(os, n, false, false);
        if (error != kErrorLockViolation) return error;
        if (seconds && rt::Clock() - start > limit) return kFileIsAlreadyLocked;
        PauseBetweenAttempts(*file.physical);
    }
}

}  // namespace

namespace run {

int Lock(OpenFile& file, OperationCall&) {
    return LockTable(file, std::nullopt);
}

int LockSeconds(OpenFile& file, OperationCall& call) {
    return LockTable(file, static_cast<uint32_t>(call.number(0)));
}

int Unlock(OpenFile& file, OperationCall&) {
    tps::Unlock(file.physical->os(), TableLockNumber(file), false);
    return 0;
}

}  // namespace run
}  // namespace tps
