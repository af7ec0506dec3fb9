// A recorder for tests: every transfer through a FaultFileSystem, in order, with planned faults
// (failed, short, dropped or torn writes, failed or short reads, a power cut).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tps/os/fault_file_system.h"

namespace tps {

// A transfer hook for tests that records every transfer and applies planned faults. It sets
// itself as the transfer hook of `faults` when made and removes it when destroyed; one at a
// time on a FaultFileSystem.
class FaultRecorder {
  public:
    struct Entry {
        TransferKind kind;
        std::string path;
        int64_t offset;
        uint32_t length;
        std::vector<uint8_t> bytes;  // write: all bytes that were to reach the disk
        FaultVerdict verdict;        // the verdict applied
        uint64_t sequence;

        // The number of bytes of a write that reached the disk under its verdict.
        uint32_t bytesReached() const;
        // True when a flush or setEnd took effect.
        bool tookEffect() const;
    };

    // REQUIRES: `faults` outlives the recorder.
    explicit FaultRecorder(FaultFileSystem& faults);
    ~FaultRecorder();
    FaultRecorder(const FaultRecorder&) = delete;
    FaultRecorder& operator=(const FaultRecorder&) = delete;

    // Plans the verdict of write number `index` (writes counted from 0) or read number `index`.
    void planWrite(uint64_t index, FaultVerdict verdict);
    void planRead(uint64_t index, FaultVerdict verdict);
    void failWrite(uint64_t index, int error) { planWrite(index, FaultVerdict::Fail(error)); }
    void shortWrite(uint64_t index, uint32_t bytes) {
        planWrite(index, FaultVerdict::Short(bytes));
    }
    void tearWrite(uint64_t index, uint32_t bytes) { planWrite(index, FaultVerdict::Tear(bytes)); }
    void dropWrite(uint64_t index) { planWrite(index, FaultVerdict::Drop()); }

    // A power cut before transfer `sequence`: from it on, every write, flush and setEnd is
    // dropped (reads still proceed). A write planned as torn at the cut still tears.
    void dropFrom(uint64_t sequence);

    // Everything recorded so far, in order.
    std::vector<Entry> entries() const;
    // Only the writes, in order.
    std::vector<Entry> writes() const;

  private:
    FaultVerdict decide(const Transfer& t);

    FaultFileSystem& faults_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::map<uint64_t, FaultVerdict> writePlan_;
    std::map<uint64_t, FaultVerdict> readPlan_;
    uint64_t writeCount_ = 0;
    uint64_t readCount_ = 0;
    uint64_t dropFrom_ = UINT64_MAX;
};

}  // namespace tps
