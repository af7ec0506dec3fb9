// Dynamic indexes: while its table is open, each built dynamic index lives in a temporary TPS
// file of its own that holds its entries and its statistics record under the table's own table
// and key numbers, so that reads walk it exactly as they walk an index of the table's file.
#pragma once

#include <cstdint>

namespace tps {

class OpenFile;
class PhysicalFile;
class TableKeys;
struct KeyDescriptor;

// Makes a new, empty temporary file for the key's index (dropping the one it had), holding the
// key's statistics record with both counters 0. Answers 0 or the error of making the file.
[[nodiscard]] int MakeDynamicIndex(OpenFile& file, const KeyDescriptor& key);

// The temporary file of the key's index, or null when it has none.
PhysicalFile* DynamicIndexFile(const OpenFile& file, const KeyDescriptor& key);

// The statistics over the key's temporary file, or null when it has none.
TableKeys* DynamicIndexStatistics(const OpenFile& file, const KeyDescriptor& key);

// The file that holds the key's entries: the temporary file of a dynamic index that has one,
// otherwise the table's own (which holds no entries of a dynamic index). The file must be open.
PhysicalFile& IndexFileOf(const OpenFile& file, const KeyDescriptor& key);

// RECORDS (key): the key's entry count from its statistics record, in the temporary file for a
// dynamic index (0 while it has none).
std::uint32_t KeyEntryCount(OpenFile& file, const KeyDescriptor& key);

// Drops the key's temporary file, if any.
void DropDynamicIndex(const OpenFile& file, const KeyDescriptor& key);

// Drops every temporary file of the open file's dynamic indexes (the close step).
void DropDynamicIndexes(const OpenFile& file);

// Forgets what the temporary files hold beyond their last write (EMPTY).
void AbandonDynamicIndexChanges(const OpenFile& file);

}  // namespace tps
