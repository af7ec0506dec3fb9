// The transaction list, its commit (two phases over the transaction control file when several
// files have changes) and its rollback.
#include "tps/entry/transaction_list.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "tps/base/errors.h"
#include "tps/base/operation_claim.h"
#include "tps/entry/transaction_recovery.h"
#include "tps/os/control_file_name.h"
#include "tps/os/file_system.h"
#include "tps/page/physical_file.h"
#include "tps/record/record_keys.h"
#include "tps/tree/record_tree.h"

namespace tps {
namespace {

std::mutex& ListMutex() {
    static std::mutex m;
    return m;
}
std::vector<PhysicalFile*>& List() {
    static std::vector<PhysicalFile*> list;
    return list;
}

std::atomic<CommitStageHook> stageHook{nullptr};

void Stage(const char* name) {
    if (CommitStageHook hook = stageHook.load()) hook(name);
}

// Read/write, others may read and write: several processes commit through one control file,
// each holding its update lock only while it changes it.
constexpr uint32_t kControlAccess = access::kReadWrite | access::kDenyNone;

// The control file for the time of one commit; released on every way out.
class ControlFile {
  public:
    ControlFile() = default;
    ~ControlFile() { close(); }
    ControlFile(const ControlFile&) = delete;
    ControlFile& operator=(const ControlFile&) = delete;

    // Opens the control file, making it (and its directory) when missing.
    [[nodiscard]] int open(const std::string& name) {
        const std::filesystem::path directory = std::filesystem::path(name).parent_path();
        // A folder that cannot be made shows as the open's error below.
        if (!directory.empty())
            static_cast<void>(CurrentFileSystem().createFolders(directory.string()));
        int error = PhysicalFile::Open(name, kControlAccess, "", file_);
        if (error == kFileNotFound) {
            // A new control file starts empty, which is a TPS file without records. Making it
            // opens it exclusively, so it is opened again to be shared.
            PhysicalFile* made = nullptr;
            error = PhysicalFile::Open(name, kControlAccess | access::kCreate, "", made);
            if (error == 0) made->release();
            if (error == 0 || error == kAccessDenied) {
                error = PhysicalFile::Open(name, kControlAccess, "", file_);
            }
        }
        if (error != 0) {
            file_ = nullptr;
            return error;
        }
        path_ = PhysicalFile::CanonicalPath(name);
        file_->toWriterMode();
        return 0;
    }

    void close() {
        if (file_ == nullptr) return;
        PhysicalFile* file = file_;
        file_ = nullptr;
        file->release();
    }

    PhysicalFile& file() { return *file_; }
    // The full path that the transaction markers name.
    const std::string& path() const { return path_; }

  private:
    PhysicalFile* file_ = nullptr;
    std::string path_;
};

// Gives every file whose first phase was written its old state back: the header at offset 0
// still is the old state, so declaring the shadow area empty and forgetting the changes is all.
void UndoFirstPhases(const std::vector<PhysicalFile*>& done) {
    for (PhysicalFile* file : done) {
        file->finish();
        file->abandon();
    }
}

// Replaces the file's transaction marker by one for this transaction.
void WriteMarker(PhysicalFile& file, uint32_t number, const std::string& controlFile) {
    const uint8_t key[kTransactionMarkerKeyLength] = {kTransactionMarkerPrefix};
    if (tree::find(file, key)) tree::remove(file, key);
    tree::insert(file, MakeTransactionMarker(number, controlFile));
}

// The commit of several files with changes, in list order.
[[nodiscard]] int CommitSeveral(const std::vector<PhysicalFile*>& files) {
    ControlFile control;
    if (int error = control.open(ControlFileName())) return error;
    PhysicalFile& controlFile = control.file();

    // The number: the time in seconds, or the next one that no other commit uses. The control
    // file's update lock is held from the search to the write, so no other process takes it.
    uint32_t number = LocalTimeSeconds();
    while (tree::find(controlFile, ControlRecordKey(number))) ++number;
    const std::array<uint8_t, 4> key = ControlRecordKey(number);
    tree::insert(controlFile, StoredRecord::FromParts(key, {}));
    const int recorded = controlFile.commit();
    controlFile.giveUpHeaderLock();
    if (recorded != 0) return recorded;
    Stage("control record written");

    std::vector<PhysicalFile*> done;
    for (PhysicalFile* file : files) {
        WriteMarker(*file, number, control.path());
        if (int error = file->commitPhase0()) {
            UndoFirstPhases(done);
            return error;
        }
        done.push_back(file);
        Stage("first phase done");
    }

    // The commit point: once the number is gone, a crash leaves every file to be completed.
    Stage("before commit point");
    tree::remove(controlFile, key);
    const int removed = controlFile.commit();
    controlFile.giveUpHeaderLock();
    if (removed != 0) {
        UndoFirstPhases(done);
        return removed;
    }
    Stage("after commit point");
    control.close();

    for (PhysicalFile* file : files) {
        file->commitPhase1();
        Stage("second phase done");
    }
    return 0;
}

// A release of a file in the list: the transaction's changes wait for its COMMIT, and the last
// user going drops them (and the file leaves the list). Other files are released as usual.
bool ReleaseInTransaction(PhysicalFile& file) {
    if (!InTransactionList(file)) return false;
    if (file.users() == 1) {
        file.abandon();
        LeaveTransactionList(file);
        file.giveUpHeaderLock();
    }
    return true;
}

// The list takes over the release of its files as soon as this part of the engine is linked in:
// only it puts files into the list.
struct InstallRelease {
    InstallRelease() { PhysicalFile::SetTransactionRelease(ReleaseInTransaction); }
} installRelease;

// Empties the list when the commit ends, however it ends.
struct EmptyListAtEnd {
    EmptyListAtEnd() = default;
    EmptyListAtEnd(const EmptyListAtEnd&) = delete;
    EmptyListAtEnd& operator=(const EmptyListAtEnd&) = delete;
    ~EmptyListAtEnd() { RollbackTransactionList(); }
};

}  // namespace

// The thread that put each file into the transaction list (valid while the file is in it).
std::map<const PhysicalFile*, std::thread::id>& Owners() {
    static std::map<const PhysicalFile*, std::thread::id> owners;
    return owners;
}

bool AddToTransactionList(PhysicalFile& file) {
    std::lock_guard<std::mutex> g(ListMutex());
    if (std::find(List().begin(), List().end(), &file) != List().end()) return false;
    List().push_back(&file);
    Owners()[&file] = std::this_thread::get_id();
    return true;
}

int AwaitOtherTransaction(const PhysicalFile& file, bool instanceInTransaction) {
    if (instanceInTransaction) return 0;
    for (;;) {
        {
            std::lock_guard<std::mutex> g(ListMutex());
            if (std::find(List().begin(), List().end(), &file) == List().end()) return 0;
            if (Owners()[&file] == std::this_thread::get_id()) return kLogoutAlreadyActive;
        }
        PauseBetweenAttempts(file);
    }
}

bool InTransactionList(const PhysicalFile& file) {
    std::lock_guard<std::mutex> g(ListMutex());
    return std::find(List().begin(), List().end(), &file) != List().end();
}

std::vector<PhysicalFile*> TransactionList() {
    std::lock_guard<std::mutex> g(ListMutex());
    return List();
}

void LeaveTransactionList(PhysicalFile& file) {
    std::lock_guard<std::mutex> g(ListMutex());
    List().erase(std::remove(List().begin(), List().end(), &file), List().end());
}

int CommitTransactionList() {
    EmptyListAtEnd emptyAtEnd;
    std::vector<PhysicalFile*> changed;
    for (PhysicalFile* file : TransactionList()) {
        ClaimForOperation(*file);
        if (file->updateInProgress()) changed.push_back(file);
    }
    if (changed.empty()) return 0;
    if (changed.size() == 1) return changed.front()->commit();
    return CommitSeveral(changed);
}

void RollbackTransactionList() {
    std::vector<PhysicalFile*> files;
    {
        std::lock_guard<std::mutex> g(ListMutex());
        files.swap(List());
    }
    // After a successful commit no file has changes left; the others lose theirs.
    for (PhysicalFile* file : files) {
        ClaimForOperation(*file);
        if (file->updateInProgress()) file->abandon();
    }
}

uint32_t LocalTimeSeconds() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr) return static_cast<uint32_t>(now);
    return static_cast<uint32_t>(now + local.tm_gmtoff);
}

void SetCommitStageHook(CommitStageHook hook) {
    stageHook.store(hook);
}

}  // namespace tps
