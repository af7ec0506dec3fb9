// A seam for tests: a process-wide hook that sees every transfer of the file layer before it
// happens and decides whether it proceeds, fails, is cut short, dropped or torn.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tps {

enum class TransferKind { kRead, kWrite, kFlush, kSetEnd };

// One transfer, as the hook sees it.
struct Transfer {
    TransferKind kind;
    std::string_view path;  // the path the file was opened with
    int64_t offset;         // read/write: file offset; setEnd: the new end; flush: 0
    uint32_t length;        // read/write: bytes asked for; flush, setEnd: 0
    const uint8_t* bytes;   // write: the bytes as they will reach the disk (enciphered); else null
    uint64_t sequence;      // 0, 1, 2, ... counted over all transfers since the hook was installed
};

// What happens to a transfer.
//   kProceed: as normal.
//   kFail:    the system refuses it with `error`: a read is then internal error 2276, a write
//             or flush sets the sticky error, setEnd answers the error.
//   kShort:   write: only the first `bytes` bytes reach the disk and the write counts as short
//             (sticky error 5); read: at most `bytes` bytes are read.
//   kDrop:    write, flush, setEnd: nothing happens, yet the caller sees success (a power cut).
//   kTear:    write: the first `bytes` bytes reach the disk, yet the caller sees success.
// A verdict that does not apply to the kind of transfer (kDrop or kTear for a read, kShort or
// kTear for a flush or setEnd) is taken as kProceed.
enum class FaultAction { kProceed, kFail, kShort, kDrop, kTear };

struct FaultVerdict {
    FaultAction action = FaultAction::kProceed;
    int error = 0;       // kFail
    uint32_t bytes = 0;  // kShort, kTear (clamped to the transfer's length)

    static FaultVerdict Proceed() { return {}; }
    static FaultVerdict Fail(int error) { return {FaultAction::kFail, error, 0}; }
    static FaultVerdict Short(uint32_t bytes) { return {FaultAction::kShort, 0, bytes}; }
    static FaultVerdict Drop() { return {FaultAction::kDrop, 0, 0}; }
    static FaultVerdict Tear(uint32_t bytes) { return {FaultAction::kTear, 0, bytes}; }
};

// The hook runs on the thread of the transfer, one call at a time; it must not call the file
// layer itself.
using FaultHook = std::function<FaultVerdict(const Transfer&)>;

// Installs the hook (replacing any other) and restarts the sequence count at 0.
void InstallFaultHook(FaultHook hook);

// Removes the hook: every transfer proceeds.
void RemoveFaultHook();

// Called by the file layer before each transfer: the hook's verdict, or kProceed without one.
FaultVerdict ConsultFaultHook(TransferKind kind, std::string_view path, int64_t offset,
                              uint32_t length, const uint8_t* bytes);

// Byte-range lock requests pass a hook of their own (they are not transfers and take no number
// of the sequence): it sees the path, offset and length of each request before the system is
// asked, and answers 0 to let it go on or a system error number to refuse it with. It runs on
// the requesting thread, one call at a time, and must not call the file layer.
using LockFaultHook = std::function<int(std::string_view path, int64_t offset, int64_t length)>;

// Installs the lock hook (replacing any other; null removes it).
void InstallLockFaultHook(LockFaultHook hook);
void RemoveLockFaultHook();

// Called by the file layer before each lock request: the hook's answer, or 0 without one.
[[nodiscard]] int ConsultLockFaultHook(std::string_view path, int64_t offset, int64_t length);

// A hook for tests that records every transfer and applies planned faults. It installs itself
// when made and removes the hook when destroyed; one at a time.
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

    FaultRecorder();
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

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::map<uint64_t, FaultVerdict> writePlan_;
    std::map<uint64_t, FaultVerdict> readPlan_;
    uint64_t writeCount_ = 0;
    uint64_t readCount_ = 0;
    uint64_t dropFrom_ = UINT64_MAX;
};

}  // namespace tps
