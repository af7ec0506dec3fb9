// A file system for tests that wraps another one: its hooks see every transfer, lock request and
// open of the files opened through it, and decide whether each proceeds, fails, is cut short,
// dropped or torn. A test owns one and makes it current with a ScopedFileSystem.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tps/os/file_system.h"

namespace tps {

enum class TransferKind { kRead, kWrite, kFlush, kSetEnd };

// One transfer, as the hook sees it.
struct Transfer {
    TransferKind kind;
    std::string_view path;  // the path the file was opened with
    int64_t offset;         // read/write: file offset; setEnd: the new end; flush: 0
    uint32_t length;        // read/write: bytes asked for; flush, setEnd: 0
    const uint8_t* bytes;   // write: the bytes as they will reach the disk (enciphered); else null
    uint64_t sequence;      // 0, 1, 2, ... counted over all transfers since the hook was set
};

// What happens to a transfer.
//   kProceed: as normal.
//   kFail:    the system refuses it with `error` (31 when 0): a read is then internal error
//             2276, a write or flush sets the sticky error, setEnd answers the error.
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

// The hooks run on the thread of the call they judge, one hook call at a time (all three share
// one lock), and must not call the file layer themselves.

// Judges a transfer.
using FaultHook = std::function<FaultVerdict(const Transfer&)>;

// Judges a request to take a byte-range lock (record locks, reader slots and the update lock
// through OsFile, and the sharing bytes from kSharingRegion on that every open and delete takes):
// 0 lets it go on, a system error number refuses it with that error. Giving up a lock and asking
// whether a byte is held elsewhere are not judged.
using LockFaultHook = std::function<int(std::string_view path, int64_t offset, int64_t length)>;

// Judges an open (also the one that a delete makes to check the file is not in use): 0 lets it
// go on, a system error number refuses it with that error, opening nothing.
using OpenFaultHook = std::function<int(std::string_view path, bool create)>;

class FaultFileSystem : public FileSystem {
  public:
    // Without hooks everything goes straight to `base`.
    explicit FaultFileSystem(FileSystem& base = DefaultFileSystem());
    // Files opened through it may outlive it: their calls then go straight to the base.
    ~FaultFileSystem() override;
    FaultFileSystem(const FaultFileSystem&) = delete;
    FaultFileSystem& operator=(const FaultFileSystem&) = delete;

    // Sets the transfer hook (replacing any other; null removes it) and restarts the sequence
    // count at 0.
    void setTransferHook(FaultHook hook);
    // Sets the lock hook or the open hook (replacing any other; null removes it).
    void setLockHook(LockFaultHook hook);
    void setOpenHook(OpenFaultHook hook);

    [[nodiscard]] int open(const std::string& path, bool create, bool readOnlyAllowed,
                           std::unique_ptr<SystemFile>& file, bool& writable) override;
    [[nodiscard]] int removeFile(const std::string& path) override;
    [[nodiscard]] int renameFile(const std::string& from, const std::string& to) override;
    [[nodiscard]] int copyFile(const std::string& from, const std::string& to) override;
    PathKind probe(const std::string& path) override;
    [[nodiscard]] int createFolders(const std::string& path) override;
    [[nodiscard]] int makeTemporaryFile(const std::string& prefix, const std::string& suffix,
                                        std::string& path) override;
    bool realPath(const std::string& path, std::string& real) override;
    [[nodiscard]] int currentFolder(std::string& folder) override;

    struct Hooks;  // shared with the files opened through it

  private:
    FileSystem& base_;
    std::shared_ptr<Hooks> hooks_;
};

}  // namespace tps
