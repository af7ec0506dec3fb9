// The current file system of the process and its scoped installer.
#include "tps/os/file_system.h"

#include <atomic>

namespace tps {
namespace {

std::atomic<FileSystem*>& Current() {
    static std::atomic<FileSystem*> current{&DefaultFileSystem()};
    return current;
}

}  // namespace

FileSystem& CurrentFileSystem() {
    return *Current().load(std::memory_order_acquire);
}

ScopedFileSystem::ScopedFileSystem(FileSystem& fileSystem)
    : previous_(Current().exchange(&fileSystem, std::memory_order_acq_rel)) {}

ScopedFileSystem::~ScopedFileSystem() {
    Current().store(previous_, std::memory_order_release);
}

}  // namespace tps
