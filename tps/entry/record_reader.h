// Reading one record of a table into the program's record buffer, the step that every GET, NEXT,
// PREVIOUS and REGET ends with, and the record hold behind HOLD and RELEASE.
#pragma once

#include <cstdint>
#include <optional>

#include "tps/record/record_keys.h"
#include "tps/tree/record_tree.h"

namespace tps {

class OpenFile;

// The number that Lock and Unlock take for the record lock of a record number as stored: its
// four bytes read little-endian, plus one.
uint32_t RecordLockNumber(const RecordNumber& number) noexcept;

// Tries once to hold a record: 0, 43 (Record Is Already Held) when another holder has it, 35
// for a number that has no record lock (all bits set), or the system's error of the lock.
[[nodiscard]] int HoldRecord(OpenFile& file, const RecordNumber& number);

// Gives up the hold on the current record when this file holds it.
void ReleaseHeldRecord(OpenFile& file);

// Lets go of the current record: its hold goes, RecordHeld, WatchValid and MemoSkipped are
// cleared and no record is current.
void LetGoOfCurrentRecord(OpenFile& file);

// The table's data record with this number, or none.
TreePosition FindDataRecord(OpenFile& file, const RecordNumber& number);

// Reads a record: lets go of the current one, fetches the data record (`at`, when the caller
// has found it already), holds it when HOLD is armed, copies it into the record buffer and the
// snapshot, and reads its memos unless NOMEMO is armed. Answers 0 (the record is current and
// the modifiers are cleared), 35 (Record Not Found) for no number or no data record, 43 (Record
// Is Already Held; the changed pages have been written), or the system's error of the lock.
// Only a success clears the modifiers: a caller that gives up clears them itself.
[[nodiscard]] int ReadRecord(OpenFile& file, const std::optional<RecordNumber>& number,
                             TreePosition at = {});

}  // namespace tps
