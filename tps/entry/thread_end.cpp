// The engine's end of a procedure thread, run by the runtime's thread-end actions.
#include "tps/entry/thread_end.h"

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/threads.h"
#include "tps/entry/driver_entry.h"
#include "tps/entry/transaction_statements.h"
#include "tps/table/file_declaration.h"
#include "tps/table/open_file.h"

namespace tps {
namespace {

std::mutex& InstancesMutex() {
    static std::mutex m;
    return m;
}
// Per-thread instances and the thread each belongs to.
std::map<const OpenFile*, std::thread::id>& Instances() {
    static std::map<const OpenFile*, std::thread::id> instances;
    return instances;
}

std::vector<OpenFile*> InstancesOfThisThread() {
    std::lock_guard<std::mutex> lock(InstancesMutex());
    std::vector<OpenFile*> mine;
    for (const auto& [file, thread] : Instances()) {
        if (thread == std::this_thread::get_id()) mine.push_back(const_cast<OpenFile*>(file));
    }
    return mine;
}

// First the transaction (its files must still be open to be rolled back), then the instances.
void EndThread() {
    files::RollbackTransactionOfThisThread();
    for (OpenFile* file : InstancesOfThisThread()) {
        FileDeclaration& declaration = *file->declaration;
        if (declaration.engine == file) DiscardOpenFile(declaration);
    }
}

// Registers EndThread once for the calling thread; false on a thread the runtime did not start.
bool EndsWithThread() {
    thread_local bool registered = false;
    if (!registered) registered = rt::AtThreadEnd(EndThread);
    return registered;
}

}  // namespace

void NoteThreadInstance(OpenFile& file) {
    if (!EndsWithThread()) return;
    std::lock_guard<std::mutex> lock(InstancesMutex());
    Instances()[&file] = std::this_thread::get_id();
}

void ForgetThreadInstance(const OpenFile& file) {
    std::lock_guard<std::mutex> lock(InstancesMutex());
    Instances().erase(&file);
}

void NoteThreadTransaction() {
    EndsWithThread();
}

}  // namespace tps
