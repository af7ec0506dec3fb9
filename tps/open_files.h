// The process-wide list of open files that take part in transactions (LOGOUT, COMMIT, ROLLBACK,
// LOCK, UNLOCK): every OPEN or SHARE adds its file, CLOSE takes it out.
#pragma once

#include <vector>

namespace tps {

class OpenFile;

void RegisterOpenFile(OpenFile* file);
void UnregisterOpenFile(OpenFile* file);
bool IsRegisteredOpenFile(const OpenFile* file);
// A copy of the list, in the order of opening.
std::vector<OpenFile*> OpenFiles();

}  // namespace tps
