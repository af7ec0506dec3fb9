// The engine's byte-range locks on an OsFile: the update lock, reader slots and record locks,
// all at offsets from 0x80000000 upward, beyond any data.
#pragma once

#include <cstdint>

#include "tps/os/os_file.h"

namespace tps {

inline constexpr int64_t kUpdateLockOffset = 0x80000000;
inline constexpr int64_t kUpdateLockLength = 0x3FF;
inline constexpr int64_t kRecordLockBase = 0x80000400;

// Offset of the lock that Lock and Unlock use for n != 0: 0x80000400 + n.
int64_t RecordLockOffset(uint32_t n);

// Offset of the record lock of a record or table number as stored (4 bytes, big-endian):
// 0x80000400 + v + 1, v the bytes read as a little-endian number.
int64_t StoredNumberLockOffset(const uint8_t stored[4]);

// Offset of a reader slot: 0x80000000 + slot.
int64_t ReaderSlotOffset(uint32_t slot);

// Takes a lock: n != 0 the record lock at RecordLockOffset(n), 1 byte (slot must be false:
// internal error 2327); n == 0 with slot the reader slot at the file's slot number, 1 byte;
// n == 0 without slot the update lock. Answers 0 or the system error number (33 when refused).
// Every refused reader slot moves the file to its next slot number. With wait, a refused lock
// is tried again after a pause of about a millisecond, outside the run token, until granted;
// errors other than a refusal are answered at once.
[[nodiscard]] int Lock(OsFile& file, uint32_t n, bool slot, bool wait);

// Gives up the lock that Lock(file, n, slot, ...) took (n != 0 with slot: internal error 2351;
// an unlock the system refuses, such as one of a lock not held: internal error 2360).
void Unlock(OsFile& file, uint32_t n, bool slot);

}  // namespace tps
