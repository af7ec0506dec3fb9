// The temporary file of spilled dirty pages: slots by length, reused once their page is back.
#include "tps/page/dirty_spill.h"

#include <atomic>
#include <random>
#include <string>

#include "tps/base/internal_error.h"
#include "tps/os/os_error.h"

namespace tps {
namespace {

std::atomic<std::size_t> memoryLimit{kDefaultDirtyPageMemoryBytes};

// A key of this process's own for the spill of an enciphered file: its pages never reach the
// disk in the clear.
KeyBlock RandomKey() {
    std::random_device device;
    std::string text;
    for (int i = 0; i < 32; ++i) text.push_back(static_cast<char>('A' + device() % 26));
    return MakeKeyBlock(text.c_str());
}

}  // namespace

std::size_t SetDirtyPageMemoryLimit(std::size_t bytes) {
    return memoryLimit.exchange(bytes);
}

std::size_t DirtyPageMemoryLimit() {
    return memoryLimit.load();
}

int DirtySpill::write(const std::vector<uint8_t>& bytes, bool encipher, SpillSlot& slot) {
    if (bytes.empty() || bytes.size() % kCipherUnit != 0) InternalError(2285);
    if (file_ == nullptr) {
        FileSystem& fs = CurrentFileSystem();
        std::string path;
        if (int error = fs.makeTemporaryFile("tps-dirty-", ".spill", path)) return error;
        bool writable = false;
        std::unique_ptr<SystemFile> opened;
        int error = fs.open(path, false, false, opened, writable);
        // The name goes at once: the data lives as long as the open file, and no crash leaves
        // it behind.
        static_cast<void>(fs.removeFile(path));
        if (error != 0) return error;
        file_ = std::move(opened);
        if (encipher) key_ = RandomKey();
    }
    const auto length = static_cast<uint32_t>(bytes.size());
    int64_t offset = end_;
    auto free = free_.find(length);
    const bool reused = free != free_.end() && !free->second.empty();
    if (reused) offset = free->second.back();

    int error = 0;
    if (key_) {
        std::vector<uint8_t> enciphered(bytes);
        EncipherUnits(enciphered.data(), enciphered.size(), *key_);
        error = file_->write(offset, enciphered.data(), length);
    } else {
        error = file_->write(offset, bytes.data(), length);
    }
    if (error != 0) return error;
    if (reused) {
        free->second.pop_back();
    } else {
        end_ += length;
    }
    slot.offset = offset;
    slot.length = length;
    ++used_;
    return 0;
}

int DirtySpill::read(const SpillSlot& slot, std::vector<uint8_t>& bytes) {
    if (!slot.used() || file_ == nullptr) InternalError(1482);
    bytes.resize(slot.length);
    uint32_t done = 0;
    if (int error = file_->read(slot.offset, bytes.data(), slot.length, done)) return error;
    if (done != slot.length) return kErrorGeneralFailure;
    if (key_) DecipherUnits(bytes.data(), bytes.size(), *key_);
    return 0;
}

void DirtySpill::release(SpillSlot& slot) {
    if (!slot.used()) return;
    free_[slot.length].push_back(slot.offset);
    slot = SpillSlot{};
    if (--used_ == 0) reset();
}

void DirtySpill::reset() {
    free_.clear();
    used_ = 0;
    end_ = 0;
    // Closing the file gives its space back; the next spill makes a new one.
    file_.reset();
    key_.reset();
}

}  // namespace tps
