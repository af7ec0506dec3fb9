// Key upkeep for one record's change: replaces the record's index entries in every ordinary key,
// refuses a second entry in a key without duplicates (undoing the keys already changed), and
// only lowers the build mark of static indexes and of late (appended) records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "tps/record/record_keys.h"
#include "tps/table/table_keys.h"

namespace tps {

// A record buffer (record length bytes, text in the program's character set), or none.
using RecordImage = std::optional<std::span<const std::uint8_t>>;

// Brings keys 0 to keyCount - 1 from the record's old values to its new ones: a new record has
// no old image (ADD), a removed one no new image (DELETE), a changed one both (PUT). `late`:
// the record is appended without entries; each key only records that it must be built from
// this record on. Answers 0, or 40 (Creates Duplicate Key) when a key without duplicates holds
// the new value already; the keys before it are then back as they were and the failing key and
// those after it were not touched.
[[nodiscard]] int MaintainKeys(TableKeys& table, RecordImage newRecord, RecordImage oldRecord,
                               const RecordNumber& record, bool late, std::size_t keyCount);

}  // namespace tps
