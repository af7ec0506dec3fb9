// Table definitions inside a TPS file: the definition stream and its records, the comparison of
// a stored definition with a declaration, table-name records, and a table's record range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tps/record/record_keys.h"
#include "tps/table/declaration.h"

namespace tps {

class PhysicalFile;

// Results of comparing a stored definition with a declaration.
inline constexpr int kDefinitionEqual = 0;
inline constexpr int kDefinitionDescriptive = 1;  // only names, pictures, memo items and the like
inline constexpr int kDefinitionStructural = 2;   // or the stored definition is missing or damaged

// The longest definition stream that block numbers can address.
inline constexpr std::size_t kMaxDefinitionLength = 65536 * kTableDefinitionBlockMax - 1;

// 2 when any memo is a blob, otherwise 1.
std::uint16_t DefinitionVersion(const TableDescriptors& table) noexcept;

// The definition stream of the descriptors: version, record length, counts, then the fields,
// memos and keys. 32-bit values are written as their low 16 bits.
std::vector<std::uint8_t> DefinitionStream(const TableDescriptors& table);

// Writes the definition as records of 512 data bytes with block numbers 0, 1, ...; the last
// block holds the rest and is written even when that is nothing. Definition records the table
// had before are replaced. Answers 0, or 47 when the stream is longer than block numbers reach
// (then nothing is written).
[[nodiscard]] int WriteDefinitionBlocks(PhysicalFile& file, const TableNumber& table,
                                        const TableDescriptors& descriptors);

// Writes the definition records and the statistics records that are missing (counts 0).
[[nodiscard]] int WriteDefinition(PhysicalFile& file, const TableNumber& table,
                                  const TableDescriptors& descriptors);

// Reads the stored definition back (a missing block reads as 512 zero bytes) and compares it
// with the descriptors: kDefinitionEqual, kDefinitionDescriptive or kDefinitionStructural. A
// stream that ends inside an item, or an unreadable text, is a structural difference. Key flag
// 0x10 is left out when the declared key has it.
[[nodiscard]] int CompareDefinition(PhysicalFile& file, const TableNumber& table,
                                    const TableDescriptors& descriptors);

// The runtime's text comparison of names: equal ignoring case; an absent and a present text
// differ.
bool SameName(const std::optional<std::string>& a, const std::optional<std::string>& b);

// ---- Table names and numbers ---------------------------------------------------------------
// Table names are looked up and stored upper-cased.

// The number of the table of that name, or none (also for a damaged name record, and for a name
// too long for a record).
std::optional<TableNumber> LookUpTable(PhysicalFile& file, std::string_view tableName);

// Writes the name record of a table, replacing one of the same name. Answers 0, or 45 (Invalid
// Filename) for a name too long for a record.
[[nodiscard]] int WriteTableName(PhysicalFile& file, std::string_view tableName,
                                 const TableNumber& table);

// Deletes the name record; false when there is none.
bool DeleteTableName(PhysicalFile& file, std::string_view tableName);

// Deletes every record whose key begins with the table number (data, memo, index entries,
// definition and statistics), so that CREATE can replace the table.
void DeleteTableRecords(PhysicalFile& file, const TableNumber& table);

// A new table number from the file's counter, shared with record numbers.
TableNumber IssueTableNumber(PhysicalFile& file);

}  // namespace tps
