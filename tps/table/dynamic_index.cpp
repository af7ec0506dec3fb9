// Dynamic indexes: their temporary files, registered per open file and key number.
#include "tps/table/dynamic_index.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tps/os/file_system.h"
#include "tps/page/physical_file.h"
#include "tps/record/key_descriptor.h"
#include "tps/table/open_file.h"
#include "tps/table/statistics.h"
#include "tps/table/table_keys.h"
#include "tps/tree/record_tree.h"

namespace tps {
namespace {

// Create, read/write, deny all: nobody else has any business with the file.
constexpr uint32_t kTemporaryAccess = access::kCreate | access::kDenyAll | access::kReadWrite;

// One temporary index file. Destroying it forgets its changes, closes and deletes the file
// through the file system that made it.
struct DynamicIndex {
    // Copying is ruled out because each object alone releases its physical file and deletes the
    // path.
    DynamicIndex() = default;
    DynamicIndex(const DynamicIndex&) = delete;
    DynamicIndex& operator=(const DynamicIndex&) = delete;
    // Also serves an index that was only partly made: each member is tested first, so a failed
    // creation cleans up just what it got to. The file is released before it is deleted.
    ~DynamicIndex() {
        statistics.reset();  // its cursors go before the file's pages
        if (physical != nullptr) {
            physical->abandon();
            physical->release();
        }
        // A temporary file that cannot be deleted holds nothing that is read again.
        if (!path.empty()) static_cast<void>(fileSystem->removeFile(path));
    }

    FileSystem* fileSystem = &CurrentFileSystem();
    std::string path;
    // Null until the file has been opened; an index in the registry has it set.
    PhysicalFile* physical = nullptr;
    std::unique_ptr<TableKeys> statistics;
};

using IndexList = std::map<std::uint8_t, std::unique_ptr<DynamicIndex>>;

// Guards the registry map only, not the index files. It is not recursive, so code holding it must
// not call Find, Take or the functions built on them.
std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}
// Keyed by the address of the open file, so its indexes must be dropped before that object goes
// away; otherwise a later one at the same address would find them.
std::map<const OpenFile*, IndexList>& Registry() {
    static std::map<const OpenFile*, IndexList> indexes;
    return indexes;
}

// The lock ends with the call, so the pointer returned is good only until that index is dropped or
// rebuilt. Callers must keep those from overlapping with its use.
DynamicIndex* Find(const OpenFile& file, const KeyDescriptor& key) {
    std::lock_guard<std::mutex> guard(RegistryMutex());
    auto list = Registry().find(&file);
    if (list == Registry().end()) return nullptr;
    auto index = list->second.find(key.number);
    return index == list->second.end() ? nullptr : index->second.get();
}

// Takes the key's index out of the registry; the caller destroys it outside the lock.
std::unique_ptr<DynamicIndex> Take(const OpenFile& file, const KeyDescriptor& key) {
    std::lock_guard<std::mutex> guard(RegistryMutex());
    auto list = Registry().find(&file);
    if (list == Registry().end()) return nullptr;
    auto index = list->second.find(key.number);
    if (index == list->second.end()) return nullptr;
    std::unique_ptr<DynamicIndex> taken = std::move(index->second);
    list->second.erase(index);
    // An open file without indexes keeps no entry in the registry.
    if (list->second.empty()) Registry().erase(list);
    return taken;
}

}  // namespace

int MakeDynamicIndex(OpenFile& file, const KeyDescriptor& key) {
    // An existing index of this key goes first, so after a failure below the key has no index at
    // all, not its old one.
    DropDynamicIndex(file, key);
    auto index = std::make_unique<DynamicIndex>();
    if (int error = index->fileSystem->makeTemporaryFile("cantabox-index-", ".TPS", index->path)) {
        return error;
    }
    if (int error = PhysicalFile::Open(index->path, kTemporaryAccess, file.descriptors.owner,
                                       index->physical)) {
        // Keeps the destructor from abandoning and releasing a file that did not open; it then
        // only deletes the temporary file.
        index->physical = nullptr;
        return error;
    }
    PhysicalFile& physical = *index->physical;
    // The new file gets its statistics record for this key before the commit, so the commit covers
    // it.
    tree::insert(physical, MakeStatisticsRecord(file.table, key.number));
    index->statistics =
        std::make_unique<TableKeys>(physical, file.table, file.descriptors.keys, file.oem());
    if (int error = physical.commit()) return error;

    // Locked only now, once the file work is done. An index becomes visible to other callers only
    // when complete; on the error returns above it is destroyed unregistered.
    std::lock_guard<std::mutex> guard(RegistryMutex());
    Registry()[&file][key.number] = std::move(index);
    return 0;
}

PhysicalFile* DynamicIndexFile(const OpenFile& file, const KeyDescriptor& key) {
    DynamicIndex* index = Find(file, key);
    // Null means that no index has been built for this key or that it was dropped.
    return index != nullptr ? index->physical : nullptr;
}

TableKeys* DynamicIndexStatistics(const OpenFile& file, const KeyDescriptor& key) {
    DynamicIndex* index = Find(file, key);
    return index != nullptr ? index->statistics.get() : nullptr;
}

PhysicalFile& IndexFileOf(const OpenFile& file, const KeyDescriptor& key) {
    if (key.IsDynamic()) {
        // A dynamic key whose index is not built falls through to the table's own file, as an
        // ordinary key does.
        if (PhysicalFile* own = DynamicIndexFile(file, key)) return *own;
    }
    return *file.physical;
}

std::uint32_t KeyEntryCount(OpenFile& file, const KeyDescriptor& key) {
    if (key.IsDynamic()) {
        TableKeys* statistics = DynamicIndexStatistics(file, key);
        // A dynamic key counts through the statistics of its own file; one that is not built has 0
        // entries.
        return statistics != nullptr ? Count(*statistics, key.number) : 0;
    }
    return file.keys ? Count(*file.keys, key.number) : 0;
}

void DropDynamicIndex(const OpenFile& file, const KeyDescriptor& key) {
    // The index is destroyed when this function returns, after Take has released the lock, so
    // closing and deleting the file does not hold up other callers. A key without an index gives
    // null and nothing happens.
    std::unique_ptr<DynamicIndex> taken = Take(file, key);
}

void DropDynamicIndexes(const OpenFile& file) {
    IndexList taken;
    {
        std::lock_guard<std::mutex> guard(RegistryMutex());
        auto list = Registry().find(&file);
        if (list == Registry().end()) return;
        // The whole list is moved out under the lock, and its indexes are destroyed after the
        // block ends.
        taken = std::move(list->second);
        Registry().erase(list);
    }
    taken.clear();
}

void AbandonDynamicIndexChanges(const OpenFile& file) {
    std::vector<PhysicalFile*> files;
    {
        std::lock_guard<std::mutex> guard(RegistryMutex());
        auto list = Registry().find(&file);
        if (list == Registry().end()) return;
        for (auto& [number, index] : list->second) files.push_back(index->physical);
    }
    // Runs on pointers gathered under the lock, so none of these indexes may be dropped meanwhile.
    // The indexes stay registered with their files open; only their uncommitted changes are given
    // up.
    for (PhysicalFile* physical : files) physical->abandon();
}

}  // namespace tps
