// The fault-injecting file system: its files ask the hooks before every transfer and lock.
#include "tps/os/fault_file_system.h"

#include <mutex>
#include <utility>

#include "tps/os/os_error.h"

namespace tps {

// Lets test hooks refuse or alter opens, transfers and lock requests before they reach the wrapped
// base file system. One Hooks object holds the three hooks, the transfer count and the mutex that
// guards them, and open() shares it with the FaultFile it makes. A FaultFile asks for a verdict
// first, then calls the base file it owns with the full length, a reduced one or not at all. Hooks
// run with the mutex held, so calls from several threads are judged one after another, while the
// base calls run outside it.
struct FaultFileSystem::Hooks {
    std::mutex mutex;
    FaultHook transfer;
    LockFaultHook lock;
    OpenFaultHook open;
    uint64_t sequence = 0;

    FaultVerdict judge(TransferKind kind, std::string_view path, int64_t offset, uint32_t length,
                       const uint8_t* bytes) {
        std::lock_guard<std::mutex> g(mutex);
        if (!transfer) return FaultVerdict::Proceed();
        // The number is taken under the lock that also runs the hook, so sequence order is the
        // order of the hook calls. A transfer made while no hook is set uses up no number.
        Transfer t{kind, path, offset, length, bytes, sequence++};
        FaultVerdict v = transfer(t);
        // Keeps a short or torn write inside the caller's buffer: Short(100) on a 64-byte write
        // becomes 64, so the whole block is passed on, yet write() still answers an error.
        if (v.bytes > length) v.bytes = length;
        return v;
    }

    int judgeLock(std::string_view path, int64_t offset, int64_t length) {
        std::lock_guard<std::mutex> g(mutex);
        return lock ? lock(path, offset, length) : 0;
    }

    int judgeOpen(std::string_view path, bool create) {
        std::lock_guard<std::mutex> g(mutex);
        return open ? open(path, create) : 0;
    }
};

namespace {

// A failing verdict with error 0 would look like success to the caller, so the general failure
// code takes its place.
[[nodiscard]] int FailureOf(const FaultVerdict& v) {
    return v.error != 0 ? v.error : kErrorGeneralFailure;
}

// A file of the fault file system: the base's file, judged by the hooks before each call.
class FaultFile final : public SystemFile {
  public:
    FaultFile(std::unique_ptr<SystemFile> base, std::string path,
              std::shared_ptr<FaultFileSystem::Hooks> hooks)
        : base_(std::move(base)), path_(std::move(path)), hooks_(std::move(hooks)) {}

    int read(int64_t offset, void* buffer, uint32_t length, uint32_t& done) override {
        FaultVerdict v = hooks_->judge(TransferKind::kRead, path_, offset, length, nullptr);
        if (v.action == FaultAction::kFail) return FailureOf(v);
        // Only kShort lowers the limit; a kDrop or kTear verdict on a read still asks the base for
        // the full length.
        const uint32_t limit = v.action == FaultAction::kShort ? v.bytes : length;
        return base_->read(offset, buffer, limit, done);
    }

    int write(int64_t offset, const void* bytes, uint32_t length) override {
        FaultVerdict v = hooks_->judge(TransferKind::kWrite, path_, offset, length,
                                       static_cast<const uint8_t*>(bytes));
        switch (v.action) {
            case FaultAction::kFail:
                return FailureOf(v);
            case FaultAction::kDrop:
                return 0;
            // Short and torn writes hand the base the same bytes and differ in the answer: with
            // 4096 bytes cut to 512, kShort answers access denied even when the base succeeds,
            // kTear answers what the base answers.
            case FaultAction::kShort: {
                const int error = base_->write(offset, bytes, v.bytes);
                return error != 0 ? error : kErrorAccessDenied;
            }
            case FaultAction::kTear:
                return base_->write(offset, bytes, v.bytes);
            case FaultAction::kProceed:
                break;
        }
        return base_->write(offset, bytes, length);
    }

    int flush() override {
        FaultVerdict v = hooks_->judge(TransferKind::kFlush, path_, 0, 0, nullptr);
        if (v.action == FaultAction::kFail) return FailureOf(v);
        if (v.action == FaultAction::kDrop) return 0;
        return base_->flush();
    }

    int setEnd(int64_t offset) override {
        FaultVerdict v = hooks_->judge(TransferKind::kSetEnd, path_, offset, 0, nullptr);
        if (v.action == FaultAction::kFail) return FailureOf(v);
        if (v.action == FaultAction::kDrop) return 0;
        return base_->setEnd(offset);
    }

    int lock(int64_t offset, int64_t length, LockMode mode, bool wait) override {
        // A refusal by the hook is answered at once, even when wait is true, and the base is not
        // asked for the lock.
        if (int error = hooks_->judgeLock(path_, offset, length)) return error;
        return base_->lock(offset, length, mode, wait);
    }

    int unlock(int64_t offset, int64_t length) override { return base_->unlock(offset, length); }

    int heldElsewhere(int64_t offset, int64_t length, bool& held) override {
        return base_->heldElsewhere(offset, length, held);
    }

  private:
    std::unique_ptr<SystemFile> base_;
    std::string path_;
    std::shared_ptr<FaultFileSystem::Hooks> hooks_;
};

}  // namespace

FaultFileSystem::FaultFileSystem(FileSystem& base)
    : base_(base), hooks_(std::make_shared<Hooks>()) {}

FaultFileSystem::~FaultFileSystem() {
    // The hooks may refer to the test's objects, which go now; files still open proceed.
    std::lock_guard<std::mutex> g(hooks_->mutex);
    // Holding the mutex here means that no hook is still running when they are cleared. The Hooks
    // object itself lives on in the files that share it.
    hooks_->transfer = nullptr;
    hooks_->lock = nullptr;
    hooks_->open = nullptr;
}

void FaultFileSystem::setTransferHook(FaultHook hook) {
    std::lock_guard<std::mutex> g(hooks_->mutex);
    hooks_->transfer = std::move(hook);
    hooks_->sequence = 0;
}

void FaultFileSystem::setLockHook(LockFaultHook hook) {
    std::lock_guard<std::mutex> g(hooks_->mutex);
    hooks_->lock = std::move(hook);
}

void FaultFileSystem::setOpenHook(OpenFaultHook hook) {
    std::lock_guard<std::mutex> g(hooks_->mutex);
    hooks_->open = std::move(hook);
}

int FaultFileSystem::open(const std::string& path, bool create, bool readOnlyAllowed,
                          std::unique_ptr<SystemFile>& file, bool& writable) {
    if (int error = hooks_->judgeOpen(path, create)) return error;
    // The base opens into a local, so `file` is replaced only when both the hook and the base
    // agree.
    std::unique_ptr<SystemFile> opened;
    if (int error = base_.open(path, create, readOnlyAllowed, opened, writable)) return error;
    file = std::make_unique<FaultFile>(std::move(opened), path, hooks_);
    return 0;
}

// Goes to the base without asking a hook, as do the rename, copy, probe, folder, temporary-file
// and path calls below.
int FaultFileSystem::removeFile(const std::string& path) {
    return base_.removeFile(path);
}

int FaultFileSystem::renameFile(const std::string& from, const std::string& to) {
    return base_.renameFile(from, to);
}

int FaultFileSystem::copyFile(const std::string& from, const std::string& to) {
    return base_.copyFile(from, to);
}

PathKind FaultFileSystem::probe(const std::string& path) {
    return base_.probe(path);
}

int FaultFileSystem::createFolders(const std::string& path) {
    return base_.createFolders(path);
}

int FaultFileSystem::makeTemporaryFile(const std::string& prefix, const std::string& suffix,
                                       std::string& path) {
    return base_.makeTemporaryFile(prefix, suffix, path);
}

bool FaultFileSystem::realPath(const std::string& path, std::string& real) {
    return base_.realPath(path, real);
}

int FaultFileSystem::currentFolder(std::string& folder) {
    return base_.currentFolder(folder);
}

}  // namespace tps
