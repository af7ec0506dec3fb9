// TableKeys: what keeping one table's index entries and statistics up to date needs: the file,
// the table number, the keys, the OEM flag, a cursor on each statistics record and work buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "tps/record/key_descriptor.h"
#include "tps/record/record_keys.h"
#include "tps/tree/tree_cursor.h"

namespace tps {

class PhysicalFile;

class TableKeys {
  public:
    // `keys` are the table's keys in key-number order (key i has number i); they and their field
    // descriptors must outlive this object. Each statistics cursor starts without a record and
    // finds its statistics record on first use.
    TableKeys(PhysicalFile& file, const TableNumber& table, std::span<const KeyDescriptor> keys,
              bool oem);
    TableKeys(const TableKeys&) = delete;
    TableKeys& operator=(const TableKeys&) = delete;

    PhysicalFile& file() const noexcept { return *file_; }
    const TableNumber& table() const noexcept { return table_; }
    std::span<const KeyDescriptor> keys() const noexcept { return keys_; }
    // The file stores text in the OEM character set (key values are built from that form).
    bool oem() const noexcept { return oem_; }

    // The cursor on the statistics record of key `which`, or of the data records for
    // kStatisticsOfData; null for any other value.
    TreeCursor* statisticsCursor(std::uint8_t which) noexcept;

    // Two buffers, each long enough for the key part of any of the table's index entries, so
    // that entries can be built and looked up without allocating.
    std::span<std::uint8_t> oldEntryBuffer() noexcept { return oldEntry_; }
    std::span<std::uint8_t> newEntryBuffer() noexcept { return newEntry_; }

  private:
    PhysicalFile* file_;
    TableNumber table_;
    std::span<const KeyDescriptor> keys_;
    bool oem_;
    std::deque<TreeCursor> keyStatistics_;  // one per key, by key number (cursors do not move)
    TreeCursor dataStatistics_;
    std::vector<std::uint8_t> oldEntry_;
    std::vector<std::uint8_t> newEntry_;
};

}  // namespace tps
