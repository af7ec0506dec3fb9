// The process-wide list of open files.
#include "tps/entry/open_files.h"

#include <algorithm>
#include <mutex>

namespace tps {
namespace {

// Keeps a process-wide vector of open-file pointers, each with a transaction mark, behind one
// mutex that every public function holds for its whole body. Find and List take no lock
// themselves, so they may be called only while that mutex is held. The list does not own the
// files: their addresses are compared and handed out, never dereferenced here.
struct Entry {
    OpenFile* file;
    bool inTransaction;
};

std::mutex& ListMutex() {
    static std::mutex m;
    return m;
}
std::vector<Entry>& List() {
    static std::vector<Entry> list;
    return list;
}

std::vector<Entry>::iterator Find(const OpenFile* file) {
    return std::find_if(List().begin(), List().end(),
                        [file](const Entry& e) { return e.file == file; });
}

}  // namespace

void RegisterOpenFile(OpenFile* file) {
    std::lock_guard<std::mutex> g(ListMutex());
    // A file registered twice keeps its one entry and the mark already on it, so a single
    // unregister takes it out.
    if (Find(file) == List().end()) List().push_back({file, false});
}

void UnregisterOpenFile(OpenFile* file) {
    std::lock_guard<std::mutex> g(ListMutex());
    auto at = Find(file);
    if (at != List().end()) List().erase(at);
}

bool IsRegisteredOpenFile(const OpenFile* file) {
    std::lock_guard<std::mutex> g(ListMutex());
    return Find(file) != List().end();
}

std::vector<OpenFile*> OpenFiles() {
    std::lock_guard<std::mutex> g(ListMutex());
    std::vector<OpenFile*> files;
    files.reserve(List().size());
    for (const Entry& e : List()) files.push_back(e.file);
    return files;
}

bool InTransactionMark(const OpenFile* file) {
    std::lock_guard<std::mutex> g(ListMutex());
    auto at = Find(file);
    return at != List().end() && at->inTransaction;
}

void SetInTransactionMark(const OpenFile* file, bool marked) {
    std::lock_guard<std::mutex> g(ListMutex());
    auto at = Find(file);
    if (at != List().end()) at->inTransaction = marked;
}

}  // namespace tps
