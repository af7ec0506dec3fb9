// TableKeys: the per-table context of key and statistics upkeep.
#include "tps/table/table_keys.h"

#include <algorithm>

#include "tps/record/key_value.h"

namespace tps {

TableKeys::TableKeys(PhysicalFile& file, const TableNumber& table,
                     std::span<const KeyDescriptor> keys, bool oem)
    : file_(&file), table_(table), keys_(keys), oem_(oem), dataStatistics_(&file) {
    // Both buffers get the longest entry's length: keys needing 9 and 21 bytes give two buffers of
    // 21, no keys give empty ones.
    std::size_t longest = 0;
    for (const KeyDescriptor& key : keys_) {
        keyStatistics_.emplace_back(&file);
        longest = std::max(longest, EntryKeyLength(key));
    }
    oldEntry_.resize(longest);
    newEntry_.resize(longest);
}

TreeCursor* TableKeys::statisticsCursor(std::uint8_t which) noexcept {
    // Tested before the range, so the data records' value is never taken for a key number.
    if (which == kStatisticsOfData) return &dataStatistics_;
    if (which < keyStatistics_.size()) return &keyStatistics_[which];
    return nullptr;
}

}  // namespace tps
