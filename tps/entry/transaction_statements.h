// The runtime's transaction statements over the engine entry: LOGOUT of a list of files with a
// time limit, COMMIT and ROLLBACK of the transaction under way. The outcome is in the error
// state (rt::ErrorCode()), as after any file statement.
#pragma once

#include <initializer_list>

#include "tps/table/file_declaration.h"

namespace tps::files {

// Begins a transaction over the files: each open one is LOCKed (waiting up to `seconds`) and
// logged out. 56 while a transaction is active; 48 when a file is not registered, cannot be
// locked or logged out (the files already logged out are rolled back first). Files that have
// no engine state yet are skipped.
void Logout(int seconds, std::initializer_list<FileDeclaration*> files);

// Ends the transaction: every logged-out file, last opened first, is committed (or rolled back)
// and unlocked. Errors stay in the error state; the first one is what it shows at the end.
void Commit();
void Rollback();

// True from a successful LOGOUT to the next COMMIT or ROLLBACK.
bool TransactionActive();

// ROLLBACK of the transaction under way when the calling thread began it: a thread that ends
// inside its transaction leaves nothing of it behind. Otherwise nothing happens.
void RollbackTransactionOfThisThread();

}  // namespace tps::files
