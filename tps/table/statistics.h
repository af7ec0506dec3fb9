// The statistics records of a table: the record count, and per key the entry count and the build
// mark (0 = every record indexed), read and changed in place through the statistics cursors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tps/record/record_keys.h"
#include "tps/table/table_keys.h"

namespace tps {

class PhysicalFile;

// Counters of a statistics record's 8-byte data part (32-bit little-endian each).
inline constexpr int kStatisticsCount = 0;
inline constexpr int kStatisticsBuildMark = 1;

// Adds `delta` to the count of `which` (a key number, or kStatisticsOfData for the records) and
// answers the new count; 0 when there is no such statistics record. A changed count is written
// into the record in its page, which becomes dirty; in reader mode that is internal error 327.
std::uint32_t AddToCount(TableKeys& table, std::uint8_t which, std::int32_t delta);

// The count of `which`; 0 when there is no such statistics record.
inline std::uint32_t Count(TableKeys& table, std::uint8_t which) {
    return AddToCount(table, which, 0);
}

// Lowers the build mark of `which` to record number `record` (as a number) when the mark is 0
// or above it, written in place like the count (internal error 327 in reader mode). Answers
// the mark now stored; 0 when there is no such statistics record.
std::uint32_t LowerBuildMark(TableKeys& table, std::uint8_t which, std::uint32_t record);

// The build mark of `which`: 0 when every record is indexed (also when there is no statistics
// record), else the lowest record number whose entry may be missing.
std::uint32_t BuildMark(TableKeys& table, std::uint8_t which);

// Inserts the table's statistics records that are missing: the one of the data records and
// one for each of keys 0 to keyCount - 1, with both counters 0. Answers how many it made.
std::size_t CreateStatisticsRecords(PhysicalFile& file, const TableNumber& table,
                                    std::size_t keyCount);

}  // namespace tps
