// The process-wide list of open files that take part in transactions (LOGOUT, COMMIT, ROLLBACK,
// LOCK, UNLOCK): every OPEN or SHARE adds its file, CLOSE takes it out. Each entry carries the
// mark of a file logged out in the transaction under way.
#pragma once

#include <vector>

namespace tps {

class OpenFile;

void RegisterOpenFile(OpenFile* file);
void UnregisterOpenFile(OpenFile* file);
bool IsRegisteredOpenFile(const OpenFile* file);
// A copy of the list, in the order of opening.
std::vector<OpenFile*> OpenFiles();

// The in-transaction mark of an entry: false for a file that is not in the list. Setting it on
// a file that is not in the list does nothing; a new entry starts unmarked.
bool InTransactionMark(const OpenFile* file);
void SetInTransactionMark(const OpenFile* file, bool marked);

}  // namespace tps
