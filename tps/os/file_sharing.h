// Sharing modes of an open (deny none, read, write, all), emulated with shared byte-range locks
// in a region of their own above every lock the engine takes.
#pragma once

#include <cstdint>
#include <optional>

#include "tps/os/file_system.h"

namespace tps {

// Start of the sharing region: one byte each for "opening" (held exclusively for a moment while
// an open is checked), "open for reading", "open for writing", "denies reading" and "denies
// writing". The last four are held as shared locks for as long as an open lasts.
inline constexpr int64_t kSharingRegion = 0x200000000;
inline constexpr int64_t kSharingOpeningByte = kSharingRegion + 0;
inline constexpr int64_t kSharingReadingByte = kSharingRegion + 1;
inline constexpr int64_t kSharingWritingByte = kSharingRegion + 2;
inline constexpr int64_t kSharingDenyReadByte = kSharingRegion + 3;
inline constexpr int64_t kSharingDenyWriteByte = kSharingRegion + 4;

// What an access code asks for.
struct OpenMode {
    bool read = false;
    bool write = false;
    bool denyRead = false;
    bool denyWrite = false;
    bool create = false;
};

// Decodes an access code: low two bits 0 read, 1 write, 2 read and write; bits 0x70 0x10 deny
// all, 0x20 deny write, 0x30 deny read, 0x40 or 0 deny none; 0x100 create (read and write,
// deny all). Other bits are ignored. No value for low bits 3 or sharing bits 0x50 to 0x70.
std::optional<OpenMode> DecodeAccessCode(uint32_t access);

// Registers an open of `file` with `mode` among the other opens of the same file (of any
// process): 0, or 5 (Access Denied) when an existing open denies an access asked for or has an
// access that the new open denies, or another system error number. `writable` tells whether
// `file` was opened with write access (exclusive locks need it). The locks go when `file` is
// closed.
[[nodiscard]] int RegisterOpen(SystemFile& file, const OpenMode& mode, bool writable);

// For deleting a file through `file`: holds the "opening" byte and answers 5 when the file is
// open anywhere, else 0 (keep `file` open until the file is gone, so no open can slip in).
[[nodiscard]] int ClaimForRemoval(SystemFile& file, bool writable);

}  // namespace tps
