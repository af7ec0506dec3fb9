// The process's transaction list: the physical files logged out since the last COMMIT or
// ROLLBACK, and the commit that writes them together (through the transaction control file when
// more than one has changes) or the rollback that drops their changes.
#pragma once

#include <cstdint>
#include <vector>

namespace tps {

class PhysicalFile;

// Puts a file into the list (each file at most once); false when it was in it already.
bool AddToTransactionList(PhysicalFile& file);
// True while the file is in the list.
bool InTransactionList(const PhysicalFile& file);

// Before an instance of a file changes it: while another instance (another thread's) has the
// file in its transaction, wait for that transaction to end, as another process waits for the
// update lock; between its looks it gives up the run token and this operation's claim of the
// file, so that the transaction can go on. The thread that runs the transaction is answered 56
// instead of waiting for itself. An instance in the transaction goes ahead at once.
[[nodiscard]] int AwaitOtherTransaction(const PhysicalFile& file, bool instanceInTransaction);
// The files of the list, in the order they were logged out.
std::vector<PhysicalFile*> TransactionList();
// Takes a file out of the list without touching it (the file is going away).
void LeaveTransactionList(PhysicalFile& file);

// Writes the changes of every file of the list and empties it. No file with changes: nothing is
// written; one: its usual commit; several: the two-phase commit over the control file. A
// failure ends the transaction rolled back; answers the error.
[[nodiscard]] int CommitTransactionList();
// Drops the changes of every file of the list and empties it.
void RollbackTransactionList();

// The local time in seconds, where transaction numbers start.
uint32_t LocalTimeSeconds();

// For tests: called with the name of each step of a commit over several files as it is reached:
// "control record written", "first phase done" (once per file), "before commit point", "after
// commit point", "second phase done" (once per file). Null (the default) calls nothing.
using CommitStageHook = void (*)(const char* stage);
void SetCommitStageHook(CommitStageHook hook);

}  // namespace tps
