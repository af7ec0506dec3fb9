// The key-part layouts that the record types of a TPS file share. Only the byte
// layouts live here; what each record means belongs to the code that owns it (table
// definitions, keys, memos, records, transactions).
//
//   data record            table(4) F3 record(4)                       key 9,  data: record buffer
//   statistics             table(4) F6 n(1)                            key 6,  data: 2 x u32 LE
//   table definition block table(4) FA block(u16 LE)                   key 7,  data: <= 512 bytes
//   memo block             table(4) FC record(4) memo(1) block(u16 BE) key 12, data: <= 256(+4)
//   index entry            table(4) key(1) value [record(4) if dups]   data: record(4) | empty
//   table name             FE NAME                                     data: table(4)
//   transaction marker     FF                                          data: u32 LE, name, 0
//   lead record            (empty)                                     total length 0
//
// Table and record numbers are the 4 bytes issued by the header counter, kept in
// its big-endian byte order so that byte order is order of issue.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "tps/record/stored_record.h"

namespace tps {

// ---- Table and record numbers ------------------------------------------------------------

// A table or record number: 4 bytes in stored (big-endian) order, as issueNumber answers them.
using IssuedNumber = std::array<std::uint8_t, 4>;
using TableNumber = IssuedNumber;
using RecordNumber = IssuedNumber;

inline constexpr IssuedNumber NumberFromValue(std::uint32_t v) noexcept {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}
inline constexpr std::uint32_t NumberValue(const IssuedNumber& n) noexcept {
    return (std::uint32_t{n[0]} << 24) | (std::uint32_t{n[1]} << 16) | (std::uint32_t{n[2]} << 8) |
           std::uint32_t{n[3]};
}
// The number stored at `p` (4 bytes).
inline IssuedNumber GetNumber(const std::uint8_t* p) noexcept {
    return {p[0], p[1], p[2], p[3]};
}
inline void PutNumber(std::uint8_t* p, const IssuedNumber& n) noexcept {
    p[0] = n[0];
    p[1] = n[1];
    p[2] = n[2];
    p[3] = n[3];
}

// Little- and big-endian 16/32-bit fields inside records.
inline std::uint16_t GetU16LE(const std::uint8_t* p) noexcept {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline void PutU16LE(std::uint8_t* p, std::uint16_t v) noexcept {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline std::uint16_t GetU16BE(const std::uint8_t* p) noexcept {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline void PutU16BE(std::uint8_t* p, std::uint16_t v) noexcept {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
inline std::uint32_t GetU32LE(const std::uint8_t* p) noexcept {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}
inline void PutU32LE(std::uint8_t* p, std::uint32_t v) noexcept {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// ---- Layout constants --------------------------------------------------------------------

// The record type in the fifth byte of a key part that begins with a table number.
inline constexpr std::uint8_t kTypeData = 0xF3;
inline constexpr std::uint8_t kTypeStatistics = 0xF6;
inline constexpr std::uint8_t kTypeTableDefinition = 0xFA;
inline constexpr std::uint8_t kTypeMemo = 0xFC;
// First bytes of the records that carry no table number.
inline constexpr std::uint8_t kTableNamePrefix = 0xFE;
inline constexpr std::uint8_t kTransactionMarkerPrefix = 0xFF;
// The statistics record of the data records uses this in place of a key number.
inline constexpr std::uint8_t kStatisticsOfData = 0xF3;

inline constexpr std::size_t kNumberLength = 4;
inline constexpr std::size_t kTableNumberOffset = 0;
inline constexpr std::size_t kRecordTypeOffset = 4;  // also the key number of an index entry

inline constexpr std::size_t kDataKeyLength = 9;  // table, F3, record
inline constexpr std::size_t kDataRecordNumberOffset = 5;

inline constexpr std::size_t kStatisticsKeyLength = 6;  // table, F6, n
inline constexpr std::size_t kStatisticsWhichOffset = 5;
inline constexpr std::size_t kStatisticsDataLength = 8;  // two u32 LE counters

inline constexpr std::size_t kTableDefinitionKeyLength = 7;  // table, FA, block (u16 LE)
inline constexpr std::size_t kTableDefinitionBlockOffset = 5;
inline constexpr std::size_t kTableDefinitionBlockMax = 512;

inline constexpr std::size_t kMemoKeyLength = 12;  // table, FC, record, memo, block (u16 BE)
inline constexpr std::size_t kMemoRecordNumberOffset = 5;
inline constexpr std::size_t kMemoNumberOffset = 9;
inline constexpr std::size_t kMemoBlockOffset = 10;
inline constexpr std::size_t kMemoBlockMax = 256;  // block 0: + its 4-byte total length

inline constexpr std::size_t kIndexValueOffset = 5;  // table, key number, value...

inline constexpr std::size_t kTransactionMarkerKeyLength = 1;

// ---- Record kinds ------------------------------------------------------------------------

enum class RecordKind {
    kLead,               // empty key part
    kTableName,          // FE ...
    kTransactionMarker,  // FF ...
    kData,               // table F3 record
    kStatistics,         // table F6 n
    kTableDefinition,    // table FA block
    kMemo,               // table FC record memo block
    kIndexEntry,         // table keynumber value...
    kMalformed,          // begins with a table number but too short for its type
};

// The kind of a key part (by its leading bytes and its length).
RecordKind KindOfKey(std::span<const std::uint8_t> key) noexcept;
inline RecordKind KindOf(const StoredRecord& r) noexcept {
    return KindOfKey(r.Key());
}

// The table number at the start of a key part that has one (at least 4 bytes, not FE/FF).
inline TableNumber TableNumberOf(const StoredRecord& r) noexcept {
    return GetNumber(r.Data());
}

// ---- Builders ----------------------------------------------------------------------------
// Each answers a record with the key part filled and room (zeroed) for `dataLength` bytes
// of data part; with dataLength 0 the record serves as a search key. Too long: error 814.

// All records of a table begin with these 4 bytes; a table's records of one type with these 5.
StoredRecord TablePrefix(const TableNumber& table);
StoredRecord TypePrefix(const TableNumber& table, std::uint8_t typeOrKeyNumber);

StoredRecord MakeDataRecord(const TableNumber& table, const RecordNumber& record,
                            std::size_t dataLength = 0);
StoredRecord MakeStatisticsRecord(const TableNumber& table, std::uint8_t which);
StoredRecord MakeTableDefinitionBlock(const TableNumber& table, std::uint16_t block,
                                      std::size_t dataLength = 0);
StoredRecord MakeMemoBlock(const TableNumber& table, const RecordNumber& record, std::uint8_t memo,
                           std::uint16_t block, std::size_t dataLength = 0);
// The memo blocks of one record's memo `memo` begin with these 10 bytes.
StoredRecord MemoPrefix(const TableNumber& table, const RecordNumber& record, std::uint8_t memo);
// An index entry: with duplicates the record number ends the key part (data part empty);
// without, it is the data part.
StoredRecord MakeIndexEntry(const TableNumber& table, std::uint8_t keyNumber,
                            std::span<const std::uint8_t> value, const RecordNumber& record,
                            bool duplicates);
// The index entries of one key with this value begin with these bytes (table, key, value).
StoredRecord IndexPrefix(const TableNumber& table, std::uint8_t keyNumber,
                         std::span<const std::uint8_t> value);
// FE + the name as given (callers pass it in upper case, no terminator); data: the table.
StoredRecord MakeTableNameRecord(std::string_view upperCaseName, const TableNumber& table);
// The search key FE + name, without the data part.
StoredRecord TableNameKey(std::string_view upperCaseName);
// FF; data: the transaction number (u32 LE), then the control file's name and a zero byte.
StoredRecord MakeTransactionMarker(std::uint32_t transaction, std::string_view controlFileName);
// The empty lead record.
inline StoredRecord MakeLeadRecord() noexcept {
    return StoredRecord();
}

// ---- Parsers -----------------------------------------------------------------------------
// Each expects a record of the kind its name says (check KindOf first).

inline RecordNumber DataRecordNumber(const StoredRecord& r) noexcept {
    return GetNumber(r.Data() + kDataRecordNumberOffset);
}
inline std::uint8_t StatisticsWhich(const StoredRecord& r) noexcept {
    return r.Data()[kStatisticsWhichOffset];
}
// Counter 0 or 1 of a statistics record with its 8-byte data part (0 when it is shorter).
std::uint32_t StatisticsCounter(const StoredRecord& r, int index) noexcept;
void SetStatisticsCounter(StoredRecord& r, int index, std::uint32_t value) noexcept;

inline std::uint16_t TableDefinitionBlockNumber(const StoredRecord& r) noexcept {
    return GetU16LE(r.Data() + kTableDefinitionBlockOffset);
}

inline RecordNumber MemoRecordNumber(const StoredRecord& r) noexcept {
    return GetNumber(r.Data() + kMemoRecordNumberOffset);
}
inline std::uint8_t MemoNumber(const StoredRecord& r) noexcept {
    return r.Data()[kMemoNumberOffset];
}
inline std::uint16_t MemoBlockNumber(const StoredRecord& r) noexcept {
    return GetU16BE(r.Data() + kMemoBlockOffset);
}

inline std::uint8_t IndexKeyNumber(const StoredRecord& r) noexcept {
    return r.Data()[kRecordTypeOffset];
}
// The record number of an index entry: always its last 4 bytes. Empty when too short.
std::optional<RecordNumber> IndexRecordNumber(const StoredRecord& r) noexcept;
// The key value of an index entry (between the key number and, with duplicates, the record
// number). Empty span when the key part is too short.
std::span<const std::uint8_t> IndexValue(const StoredRecord& r, bool duplicates) noexcept;

// The name of a table name record (the key part after FE).
std::string_view TableNameOf(const StoredRecord& r) noexcept;
// The table number in the data part of a table name record; empty when it is not 4 bytes.
std::optional<TableNumber> TableNameTable(const StoredRecord& r) noexcept;

struct TransactionMarker {
    std::uint32_t transaction = 0;
    std::string_view controlFileName;  // into the record's bytes, without the zero byte
};
// The contents of a transaction marker; empty when its data part is not a number followed by
// a zero-terminated name.
std::optional<TransactionMarker> ParseTransactionMarker(const StoredRecord& r) noexcept;

}  // namespace tps
