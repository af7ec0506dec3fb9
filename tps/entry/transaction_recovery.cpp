// The pending-transaction check of the header load.
#include "tps/entry/transaction_recovery.h"

#include "tps/base/errors.h"
#include "tps/page/physical_file.h"
#include "tps/record/record_keys.h"
#include "tps/tree/record_tree.h"

namespace tps {
namespace {

// Read only, others may read and write: the check never changes the control file.
constexpr uint32_t kCheckAccess = access::kRead | access::kDenyNone;

// Marks the thread as inside a check: opening the control file loads its header, which must
// not start a check of its own (a control file named like a data file would loop).
class CheckInProgress {
  public:
    CheckInProgress() : outer_(!active_) { active_ = true; }
    ~CheckInProgress() {
        if (outer_) active_ = false;
    }
    CheckInProgress(const CheckInProgress&) = delete;
    CheckInProgress& operator=(const CheckInProgress&) = delete;
    bool nested() const { return !outer_; }

  private:
    static thread_local bool active_;
    bool outer_;
};
thread_local bool CheckInProgress::active_ = false;

// Releases an opened physical file on every way out.
class Opened {
  public:
    explicit Opened(PhysicalFile* file) : file_(file) {}
    ~Opened() { file_->release(); }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    PhysicalFile& operator*() const { return *file_; }

  private:
    PhysicalFile* file_;
};

// Every header load of the process asks the check below: it is installed as the program starts,
// this file being linked into every program that links the engine (see tps/CMakeLists.txt).
struct InstallPendingCheck {
    InstallPendingCheck() { PhysicalFile::SetTransactionPendingCheck(TransactionPending); }
} installPendingCheck;

}  // namespace

// The symbol that the engine's link options name, so that this file is always linked.
extern "C" const bool tps_transaction_recovery_linked = true;

std::array<uint8_t, 4> ControlRecordKey(uint32_t number) {
    std::array<uint8_t, 4> key{};
    PutU32LE(key.data(), number);
    return key;
}

bool ControlFileHolds(const std::string& name, uint32_t number) {
    PhysicalFile* opened = nullptr;
    int error = PhysicalFile::Open(name, kCheckAccess, "", opened);
    if (error == kFileNotFound || error == kPathNotFound) return false;
    if (error != 0) return true;
    Opened control(opened);
    // A control file that never had a commit holds no records.
    if ((*control).header().changeCount() == 0) return false;
    return static_cast<bool>(tree::find(*control, ControlRecordKey(number)));
}

bool TransactionPending(PhysicalFile& file) {
    CheckInProgress check;
    if (check.nested()) return false;
    const uint8_t key[kTransactionMarkerKeyLength] = {kTransactionMarkerPrefix};
    TreePosition at = tree::find(file, key);
    if (!at) return false;
    std::optional<TransactionMarker> marker = ParseTransactionMarker(at.record());
    if (!marker) return false;
    const uint32_t number = marker->transaction;
    const std::string controlFile(marker->controlFileName);
    return ControlFileHolds(controlFile, number);
}

}  // namespace tps
