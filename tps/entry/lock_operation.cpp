// LOCK and UNLOCK of a table: the record lock of its table number, which keeps out other
// holders that ask for LOCK too (other processes and other threads' instances alike).
#include "runtime/clock.h"
#include "tps/os/file_locks.h"
#include "tps/table/open_file.h"
#include "tps/base/operation_claim.h"
#include "tps/entry/operation_table.h"
#include "tps/entry/operations.h"
#include "tps/os/os_error.h"
#include "tps/page/physical_file.h"

namespace tps {
namespace {

// The lock number of the table: its stored bytes read little-endian, plus one.
uint32_t TableLockNumber(const OpenFile& file) {
    const TableNumber& t = file.table;
    return (uint32_t{t[0]} | uint32_t{t[1]} << 8 | uint32_t{t[2]} << 16 | uint32_t{t[3]} << 24) + 1;
}

constexpr int kFileIsAlreadyLocked = 32;

}  // namespace

void ReleaseTableLock(OpenFile& file) {
    if ((file.stateFlags & state::kFileLocked) == 0) return;
    file.stateFlags &= ~state::kFileLocked;
    Unlock(file.physical->os(), TableLockNumber(file), false);
}

int LockOperation(OpenFile& file, OperationCall& call) {
    OsFile& os = file.physical->os();
    const uint32_t n = TableLockNumber(file);
    if (call.code == op::kUnlock) {
        Unlock(os, n, false);
        return 0;
    }
    const bool timed = call.code == op::kLockSeconds;
    const uint32_t limit = timed ? static_cast<uint32_t>(call.number(0)) * 100u : 0;
    const uint32_t start = rt::Clock();
    for (;;) {
        // Only a refused lock is tried again; any other error ends the wait with that error.
        const int error = Lock(os, n, false, false);
        if (error != kErrorLockViolation) return error;
        if (timed && rt::Clock() - start > limit) return kFileIsAlreadyLocked;
        PauseBetweenAttempts(*file.physical);
    }
}

}  // namespace tps
