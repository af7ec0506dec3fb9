// LOGOUT, COMMIT and ROLLBACK of one file: the engine's side of the runtime's transactions.
#include "tps/errors.h"
#include "tps/open_file.h"
#include "tps/state_flags.h"
#include "tps/operations.h"
#include "tps/physical_file.h"
#include "tps/transaction_list.h"

namespace tps {
namespace {

// Puts the file into the transaction list and begins its update: writer mode, with the update
// lock taken now and kept (the after-operation step leaves it alone from here) until COMMIT or
// ROLLBACK gives it up.
int BeginUpdate(OpenFile& file) {
    PhysicalFile& physical = *file.physical;
    if (int error = physical.toWriterMode()) return error;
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
int CommitList(OpenFile& file) {
    int error = CommitTransactionList();
    file.stateFlags &= ~state::kInTransaction;
    int given = file.physical->toReaderMode();
    return error != 0 ? error : given;
}

// Drops the changes of every file of the list; the record buffer is left as it is.
int RollbackList(OpenFile& file) {
    RollbackTransactionList();
    file.stateFlags &= ~state::kInTransaction;
    return file.physical->toReaderMode();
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
