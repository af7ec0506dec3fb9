// LOGOUT, COMMIT and ROLLBACK of one file: the engine's side of the runtime's transactions.
#include "tps/base/errors.h"
#include "tps/entry/operations.h"
#include "tps/entry/state_flags.h"
#include "tps/entry/transaction_list.h"
#include "tps/page/physical_file.h"
#include "tps/table/open_file.h"

namespace tps {
namespace {

// Puts the file into the transaction list and begins its update: writer mode, with the update
// lock taken now and kept (the after-operation step leaves it alone from here) until COMMIT or
// ROLLBACK gives it up.
[[nodiscard]] int BeginUpdate(OpenFile& file) {
    PhysicalFile& physical = *file.physical;
    physical.toWriterMode();
    if (!physical.refresh()) {
        physical.giveUpHeaderLock();
        return kInvalidDataFile;
    }
    AddToTransactionList(physical);
    file.stateFlags |= state::kInTransaction;
    return 0;
}

// The first COMMIT of a transaction writes every file of the list; each file's own COMMIT then
// gives up its header lock. A failed commit ends the transaction too (rolled back), so the file
// leaves it either way.
[[nodiscard]] int CommitList(OpenFile& file) {
    int error = CommitTransactionList();
    file.stateFlags &= ~state::kInTransaction;
    // What the list did not hold of the file (it was emptied meanwhile) is written as after any
    // operation.
    int written = file.physical->commit();
    file.physical->toReaderMode();
    return error != 0 ? error : written;
}

// Drops the changes of every file of the list; the record buffer is left as it is.
[[nodiscard]] int RollbackList(OpenFile& file) {
    RollbackTransactionList();
    file.stateFlags &= ~state::kInTransaction;
    // What the list did not hold of the file (it was emptied meanwhile) is written as after any
    // operation.
    const int written = file.physical->commit();
    file.physical->toReaderMode();
    return written;
}

}  // namespace

namespace run {

int Logout(OpenFile& file, OperationCall&) {
    if (file.physical == nullptr) return kFileNotOpen;
    return BeginUpdate(file);
}

int Commit(OpenFile& file, OperationCall&) {
    if (file.physical == nullptr) return kFileNotOpen;
    return CommitList(file);
}

int Rollback(OpenFile& file, OperationCall&) {
    if (file.physical == nullptr) return kFileNotOpen;
    return RollbackList(file);
}

}  // namespace run
}  // namespace tps
