// DirtySpill: a temporary file of the engine's own where a page cache keeps packed dirty pages
// past its memory bound until the commit. Never the TPS file: a crash before the commit leaves
// that file as it was, and the temporary file has no name once open (it goes with the process).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "tps/os/cipher.h"
#include "tps/os/file_system.h"

namespace tps {

// The bytes of packed dirty pages a page cache keeps in memory before it spills the oldest to
// its temporary file: one setting for every program, like the page image cache's bound.
inline constexpr std::size_t kDefaultDirtyPageMemoryBytes = std::size_t{64} << 20;
// Changes the bound for every page cache of the process (SIZE_MAX: never spill); answers the
// one before.
std::size_t SetDirtyPageMemoryLimit(std::size_t bytes);
std::size_t DirtyPageMemoryLimit();

// Where a spilled page lies: `length` bytes (a multiple of 64) at `offset`.
struct SpillSlot {
    int64_t offset = -1;
    uint32_t length = 0;
    bool used() const { return offset >= 0; }
};

class DirtySpill {
  public:
    DirtySpill() = default;
    DirtySpill(const DirtySpill&) = delete;
    DirtySpill& operator=(const DirtySpill&) = delete;

    // Writes `bytes` (a multiple of 64 long) into a free slot, making the file at the first
    // write through the current file system; enciphered with a key of its own when `encipher`.
    // Answers 0 and the slot, or the system's error (nothing then holds the bytes but the caller).
    int write(const std::vector<uint8_t>& bytes, bool encipher, SpillSlot& slot);
    // Reads a slot back into `bytes`: 0 or the system's error.
    int read(const SpillSlot& slot, std::vector<uint8_t>& bytes);
    // The slot may be written again.
    void release(SpillSlot& slot);
    // Forgets every slot and closes the file, which goes with its space (nothing spilled is
    // needed any more).
    void reset();

  private:
    std::unique_ptr<SystemFile> file_;
    std::optional<KeyBlock> key_;
    int64_t end_ = 0;                                // the end of the slots written
    std::map<uint32_t, std::vector<int64_t>> free_;  // free slots by length
    size_t used_ = 0;                                // slots in use
};

}  // namespace tps
