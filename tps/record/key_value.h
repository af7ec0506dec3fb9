// Key values and index entries: the byte encoding of a key's fields from a record buffer, so
// that plain byte order of entries is the key's order, and the entry record that carries it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "tps/record/key_descriptor.h"
#include "tps/record/record_keys.h"
#include "tps/record/stored_record.h"

namespace tps {

// Length of the key's value: the sum of its component field lengths.
std::size_t KeyValueLength(const KeyDescriptor& key) noexcept;

// True when every component field lies inside a record buffer of `recordLength` bytes. Keys
// that fail it read the missing bytes as zero.
bool KeyFitsRecord(const KeyDescriptor& key, std::size_t recordLength) noexcept;

// Writes the key value of `record` into the first KeyValueLength(key) bytes of `destination`;
// answers false, writing nothing, when the destination is shorter. `oem`: the file stores text
// in the OEM character set, so text components are converted and collated as OEM. Allocates
// nothing.
bool BuildKeyValue(const KeyDescriptor& key, std::span<const std::uint8_t> record, bool oem,
                   std::span<std::uint8_t> destination) noexcept;

// True when the key leaves the record out: it is optional and every component is empty in the
// record buffer (STRING and GROUP all spaces, CSTRING and PSTRING first byte 0, others all 0).
bool IsEmptyForKey(const KeyDescriptor& key, std::span<const std::uint8_t> record) noexcept;

// Key length of the key's index entries: table number, key number, value, and with
// duplicates the record number.
std::size_t EntryKeyLength(const KeyDescriptor& key) noexcept;

// Writes the key part of the record's index entry into the first EntryKeyLength(key) bytes of
// `destination`, for searches that need no record of their own; false, writing nothing, when
// the destination is shorter.
bool BuildEntryKeyPart(const TableNumber& table, const KeyDescriptor& key,
                       std::span<const std::uint8_t> record, const RecordNumber& recordNumber,
                       bool oem, std::span<std::uint8_t> destination) noexcept;

// The index entry of the record: key part table number, key number, key value and, for a key
// with duplicates, the record number; otherwise the record number is the data part. An entry
// of 15094 bytes or more is internal error 814.
StoredRecord BuildEntry(const TableNumber& table, const KeyDescriptor& key,
                        std::span<const std::uint8_t> record, const RecordNumber& recordNumber,
                        bool oem);

}  // namespace tps
