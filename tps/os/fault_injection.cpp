// The fault-injection seam of the file layer and its recording hook for tests.
#include "tps/os/fault_injection.h"

#include <atomic>

namespace tps {
namespace {

// Keeps one transfer hook and one lock hook for the whole process and asks them for verdicts, with
// a recorder that plugs in as the transfer hook. Installing a hook replaces the one before it, so
// two recorders cannot be active together. A consulted transfer goes through the hook to
// FaultRecorder::decide, which picks a planned verdict or a drop, logs it and returns it. The hook
// state's mutex is held during that call and the recorder's own mutex is taken inside it.
struct HookState {
    std::mutex mutex;
    FaultHook hook;
    uint64_t sequence = 0;
    std::atomic<bool> installed{false};
};

HookState& State() {
    static HookState s;
    return s;
}

}  // namespace

void InstallFaultHook(FaultHook hook) {
    HookState& s = State();
    std::lock_guard<std::mutex> g(s.mutex);
    s.hook = std::move(hook);
    s.sequence = 0;
    s.installed = static_cast<bool>(s.hook);
}

void RemoveFaultHook() {
    InstallFaultHook(nullptr);
}

FaultVerdict ConsultFaultHook(TransferKind kind, std::string_view path, int64_t offset,
                              uint32_t length, const uint8_t* bytes) {
    HookState& s = State();
    // Without a hook this costs one atomic load and no lock.
    if (!s.installed) return FaultVerdict::Proceed();
    std::lock_guard<std::mutex> g(s.mutex);
    // The hook may have been removed between the unlocked test and taking the mutex, and calling
    // an empty std::function throws.
    if (!s.hook) return FaultVerdict::Proceed();
    Transfer t{kind, path, offset, length, bytes, s.sequence++};
    FaultVerdict v = s.hook(t);
    if (v.bytes > length) v.bytes = length;
    return v;
}

namespace {

struct LockHookState {
    std::mutex mutex;
    LockFaultHook hook;
    std::atomic<bool> installed{false};
};

LockHookState& LockState() {
    static LockHookState s;
    return s;
}

}  // namespace

void InstallLockFaultHook(LockFaultHook hook) {
    LockHookState& s = LockState();
    std::lock_guard<std::mutex> g(s.mutex);
    s.hook = std::move(hook);
    s.installed = static_cast<bool>(s.hook);
}

void RemoveLockFaultHook() {
    InstallLockFaultHook(nullptr);
}

int ConsultLockFaultHook(std::string_view path, int64_t offset, int64_t length) {
    LockHookState& s = LockState();
    // Same quick exit as for transfers; the hook is tested again once the mutex is held.
    if (!s.installed) return 0;
    std::lock_guard<std::mutex> g(s.mutex);
    return s.hook ? s.hook(path, offset, length) : 0;
}

uint32_t FaultRecorder::Entry::bytesReached() const {
    if (kind != TransferKind::kWrite) return 0;
    switch (verdict.action) {
        case FaultAction::kProceed:
            return length;
        case FaultAction::kShort:
        case FaultAction::kTear:
            return verdict.bytes;
        case FaultAction::kFail:
        case FaultAction::kDrop:
            return 0;
    }
    return 0;
}

bool FaultRecorder::Entry::tookEffect() const {
    // A write of length 0 counts as having had no effect, even when it proceeded.
    if (kind == TransferKind::kWrite) return bytesReached() > 0;
    return verdict.action != FaultAction::kFail && verdict.action != FaultAction::kDrop;
}

FaultRecorder::FaultRecorder() {
    // The hook keeps a pointer to this object, so the recorder has to stay at one address while
    // installed.
    InstallFaultHook([this](const Transfer& t) { return decide(t); });
}

FaultRecorder::~FaultRecorder() {
    // Removal waits for the hook mutex, so a decide() in progress ends before the members are
    // destroyed.
    RemoveFaultHook();
}

void FaultRecorder::planWrite(uint64_t index, FaultVerdict verdict) {
    std::lock_guard<std::mutex> g(mutex_);
    // Indexes count writes alone, unlike sequence numbers. Planning the same index again replaces
    // the verdict; one already passed is not looked up again.
    writePlan_[index] = verdict;
}

void FaultRecorder::planRead(uint64_t index, FaultVerdict verdict) {
    std::lock_guard<std::mutex> g(mutex_);
    readPlan_[index] = verdict;
}

void FaultRecorder::dropFrom(uint64_t sequence) {
    std::lock_guard<std::mutex> g(mutex_);
    dropFrom_ = sequence;
}

std::vector<FaultRecorder::Entry> FaultRecorder::entries() const {
    std::lock_guard<std::mutex> g(mutex_);
    return entries_;
}

std::vector<FaultRecorder::Entry> FaultRecorder::writes() const {
    std::lock_guard<std::mutex> g(mutex_);
    std::vector<Entry> out;
    for (const Entry& e : entries_) {
        if (e.kind == TransferKind::kWrite) out.push_back(e);
    }
    return out;
}

FaultVerdict FaultRecorder::decide(const Transfer& t) {
    std::lock_guard<std::mutex> g(mutex_);
    FaultVerdict v = FaultVerdict::Proceed();
    if (t.kind == TransferKind::kRead) {
        auto it = readPlan_.find(readCount_++);
        if (it != readPlan_.end()) v = it->second;
        // Turned into kProceed here so that the log shows what really happens to the read.
        if (v.action == FaultAction::kDrop || v.action == FaultAction::kTear) {
            v = FaultVerdict::Proceed();
        }
    } else if (t.kind == TransferKind::kWrite) {
        auto it = writePlan_.find(writeCount_++);
        if (it != writePlan_.end()) v = it->second;
        // With dropFrom_ 7, a write of sequence 7 planned as torn still tears; any other plan
        // there, and any write from 8 on, becomes a drop.
        bool tearAtCut = t.sequence == dropFrom_ && v.action == FaultAction::kTear;
        if (t.sequence >= dropFrom_ && !tearAtCut) v = FaultVerdict::Drop();
    } else {
        if (t.sequence >= dropFrom_) v = FaultVerdict::Drop();
    }
    if (v.bytes > t.length) v.bytes = t.length;
    // The path and bytes in a Transfer are only borrowed for the call, so the entry takes copies.
    Entry e{t.kind, std::string(t.path), t.offset, t.length, {}, v, t.sequence};
    if (t.kind == TransferKind::kWrite && t.bytes != nullptr)
        e.bytes.assign(t.bytes, t.bytes + t.length);
    entries_.push_back(std::move(e));
    return v;
}

}  // namespace tps
