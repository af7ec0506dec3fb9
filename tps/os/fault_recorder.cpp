// The recording transfer hook for tests, with its planned faults.
#include "tps/os/fault_recorder.h"

namespace tps {

// Records the transfers of a FaultFileSystem and decides their fate from plans made beforehand.
// The constructor sets decide() as the transfer hook, which restarts the sequence at 0, so a cut
// given to dropFrom counts from the recorder's creation. Plans, counters and log share one mutex,
// so a test may plan or read results while other threads transfer.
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
    if (kind == TransferKind::kWrite) return bytesReached() > 0;
    // A short read counts as having taken effect; only a failed or dropped transfer does not.
    return verdict.action != FaultAction::kFail && verdict.action != FaultAction::kDrop;
}

FaultRecorder::FaultRecorder(FaultFileSystem& faults) : faults_(faults) {
    faults_.setTransferHook([this](const Transfer& t) { return decide(t); });
}

FaultRecorder::~FaultRecorder() {
    // Waits for a running hook to return, so decide() cannot touch the members once they are
    // destroyed.
    faults_.setTransferHook(nullptr);
}

void FaultRecorder::planWrite(uint64_t index, FaultVerdict verdict) {
    std::lock_guard<std::mutex> g(mutex_);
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
        // The count moves on for unplanned reads too, which keeps plan indexes in step with the
        // reads made.
        auto it = readPlan_.find(readCount_++);
        if (it != readPlan_.end()) v = it->second;
        if (v.action == FaultAction::kDrop || v.action == FaultAction::kTear) {
            v = FaultVerdict::Proceed();
        }
    } else if (t.kind == TransferKind::kWrite) {
        auto it = writePlan_.find(writeCount_++);
        if (it != writePlan_.end()) v = it->second;
        bool tearAtCut = t.sequence == dropFrom_ && v.action == FaultAction::kTear;
        // From the cut on, a drop overrides even a planned failure; only a tear exactly at the cut
        // survives.
        if (t.sequence >= dropFrom_ && !tearAtCut) v = FaultVerdict::Drop();
    } else {
        if (t.sequence >= dropFrom_) v = FaultVerdict::Drop();
    }
    // Clamped before logging, so bytesReached() cannot exceed the length of the write.
    if (v.bytes > t.length) v.bytes = t.length;
    Entry e{t.kind, std::string(t.path), t.offset, t.length, {}, v, t.sequence};
    if (t.kind == TransferKind::kWrite && t.bytes != nullptr)
        e.bytes.assign(t.bytes, t.bytes + t.length);
    entries_.push_back(std::move(e));
    return v;
}

}  // namespace tps
