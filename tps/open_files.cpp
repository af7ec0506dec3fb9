// The process-wide list of open files.
#include "tps/open_files.h"

#include <algorithm>
#include <mutex>

namespace tps {
namespace {

// A function-local static is built on first use, so calls made during static initialization work.
std::mutex& ListMutex() {
    static std::mutex m;
    return m;
}
std::vector<OpenFile*>& List() {
    static std::vector<OpenFile*> list;
    return list;
}

}  // namespace

void RegisterOpenFile(OpenFile* file) {
    std::lock_guard<std::mutex> g(ListMutex());
    // A repeated pointer keeps its first place.
    if (std::find(List().begin(), List().end(), file) == List().end()) List().push_back(file);
}

void UnregisterOpenFile(OpenFile* file) {
    std::lock_guard<std::mutex> g(ListMutex());
    List().erase(std::remove(List().begin(), List().end(), file), List().end());
}

bool IsRegisteredOpenFile(const OpenFile* file) {
    std::lock_guard<std::mutex> g(ListMutex());
    return std::find(List().begin(), List().end(), file) != List().end();
}

std::vector<OpenFile*> OpenFiles() {
    std::lock_guard<std::mutex> g(ListMutex());
    // The copy is made under the lock, and callers walk it unlocked, so entries may be
    // unregistered meanwhile; EndTransaction therefore asks IsRegisteredOpenFile before its
    // UNLOCK.
    return List();
}

}  // namespace tps
