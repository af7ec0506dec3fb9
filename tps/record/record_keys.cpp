// Key-part layouts of the record types.
#include "tps/record/record_keys.h"

#include <cstring>

namespace tps {

// Lays out and reads back the records kept in the tree: the Make functions build whole records,
// the Prefix functions build just the leading key bytes that related records share, and the
// readers take fields out again by the same offsets. Apart from table names and transaction
// markers, a key starts with the table number, followed by a byte that holds either a record type
// or a key number. KindOfKey sorts keys by these leading bytes. A change to a layout must be made
// in its builder, prefix and reader together.
RecordKind KindOfKey(std::span<const std::uint8_t> key) noexcept {
    if (key.empty()) return RecordKind::kLead;
    // The two prefixes are tested before the type byte, because in a table name key the byte at
    // kRecordTypeOffset is part of the name. Their lengths are not checked.
    if (key[0] == kTableNamePrefix) return RecordKind::kTableName;
    if (key[0] == kTransactionMarkerPrefix) return RecordKind::kTransactionMarker;
    // Guards the read of the type byte below.
    if (key.size() <= kRecordTypeOffset) return RecordKind::kMalformed;
    auto fixed = [&](std::size_t length, RecordKind kind) {
        return key.size() == length ? kind : RecordKind::kMalformed;
    };
    switch (key[kRecordTypeOffset]) {
        case kTypeData:
            return fixed(kDataKeyLength, RecordKind::kData);
        case kTypeStatistics:
            return fixed(kStatisticsKeyLength, RecordKind::kStatistics);
        case kTypeTableDefinition:
            return fixed(kTableDefinitionKeyLength, RecordKind::kTableDefinition);
        case kTypeMemo:
            return fixed(kMemoKeyLength, RecordKind::kMemo);
        default:
            // Any other value is taken as a key number, with no length check. A key number equal
            // to one of the four type codes would therefore not be recognised as an index entry.
            return RecordKind::kIndexEntry;
    }
}

// These bytes begin the key of the table's data, statistics, definition, memo and index records,
// but not of its name record, which carries the table number as data.
StoredRecord TablePrefix(const TableNumber& table) {
    StoredRecord r = StoredRecord::ForOverwrite(kNumberLength, 0);
    PutNumber(r.Data(), table);
    return r;
}

StoredRecord TypePrefix(const TableNumber& table, std::uint8_t typeOrKeyNumber) {
    StoredRecord r = StoredRecord::ForOverwrite(kNumberLength + 1, 0);
    PutNumber(r.Data(), table);
    r.Data()[kRecordTypeOffset] = typeOrKeyNumber;
    return r;
}

// Fills in the key part only; the dataLength bytes after it are for the caller to write.
StoredRecord MakeDataRecord(const TableNumber& table, const RecordNumber& record,
                            std::size_t dataLength) {
    StoredRecord r = MakeRecord(kDataKeyLength, dataLength);
    std::uint8_t* p = r.Data();
    PutNumber(p, table);
    p[kRecordTypeOffset] = kTypeData;
    PutNumber(p + kDataRecordNumberOffset, record);
    return r;
}

StoredRecord MakeStatisticsRecord(const TableNumber& table, std::uint8_t which) {
    StoredRecord r = MakeRecord(kStatisticsKeyLength, kStatisticsDataLength);
    std::uint8_t* p = r.Data();
    PutNumber(p, table);
    p[kRecordTypeOffset] = kTypeStatistics;
    p[kStatisticsWhichOffset] = which;
    return r;
}

// Counter 0 occupies data bytes 0 to 3 and counter 1 bytes 4 to 7. A bad index or a short data
// part answers 0, which looks the same as a stored zero.
std::uint32_t StatisticsCounter(const StoredRecord& r, int index) noexcept {
    if (r.DataLength() < kStatisticsDataLength || index < 0 || index > 1) return 0;
    return GetU32LE(r.DataPart().data() + 4 * index);
}

// Does nothing, and reports nothing, in the cases where StatisticsCounter answers 0 for want of a
// counter.
void SetStatisticsCounter(StoredRecord& r, int index, std::uint32_t value) noexcept {
    if (r.DataLength() < kStatisticsDataLength || index < 0 || index > 1) return;
    PutU32LE(r.DataPart().data() + 4 * index, value);
}

StoredRecord MakeTableDefinitionBlock(const TableNumber& table, std::uint16_t block,
                                      std::size_t dataLength) {
    StoredRecord r = MakeRecord(kTableDefinitionKeyLength, dataLength);
    std::uint8_t* p = r.Data();
    PutNumber(p, table);
    p[kRecordTypeOffset] = kTypeTableDefinition;
    // Low byte first, unlike the memo block number: block 256 is stored as 00 01 and in byte order
    // comes before block 1, stored as 01 00.
    PutU16LE(p + kTableDefinitionBlockOffset, block);
    return r;
}

StoredRecord MakeMemoBlock(const TableNumber& table, const RecordNumber& record, std::uint8_t memo,
                           std::uint16_t block, std::size_t dataLength) {
    StoredRecord r = MakeRecord(kMemoKeyLength, dataLength);
    std::uint8_t* p = r.Data();
    PutNumber(p, table);
    p[kRecordTypeOffset] = kTypeMemo;
    PutNumber(p + kMemoRecordNumberOffset, record);
    p[kMemoNumberOffset] = memo;
    // High byte first, so byte order is block order: 255 is 00 FF and 256 is 01 00.
    PutU16BE(p + kMemoBlockOffset, block);
    return r;
}

// Ends just before the block number and so matches the start of each key MakeMemoBlock builds for
// the same table, record and memo.
StoredRecord MemoPrefix(const TableNumber& table, const RecordNumber& record, std::uint8_t memo) {
    StoredRecord r = StoredRecord::ForOverwrite(kMemoBlockOffset, 0);
    std::uint8_t* p = r.Data();
    PutNumber(p, table);
    p[kRecordTypeOffset] = kTypeMemo;
    PutNumber(p + kMemoRecordNumberOffset, record);
    p[kMemoNumberOffset] = memo;
    return r;
}

StoredRecord MakeIndexEntry(const TableNumber& table, std::uint8_t keyNumber,
                            std::span<const std::uint8_t> value, const RecordNumber& record,
                            bool duplicates) {
    // The flag only moves the border between key part and data part. For a 10-byte value the
    // record number follows at kIndexValueOffset + 10 in both forms, and the total length is the
    // same.
    const std::size_t keyLength = kIndexValueOffset + value.size() + (duplicates ? 4 : 0);
    StoredRecord r = StoredRecord::ForOverwrite(keyLength, duplicates ? 0 : kNumberLength);
    std::uint8_t* p = r.Data();
    PutNumber(p, table);
    p[kRecordTypeOffset] = keyNumber;
    // An empty span may have a null pointer, which memcpy does not accept even for length 0.
    if (!value.empty()) std::memcpy(p + kIndexValueOffset, value.data(), value.size());
    PutNumber(p + kIndexValueOffset + value.size(), record);  // last 4 bytes either way
    return r;
}

// The value is copied as given, so it must already be in the encoded form that BuildKeyValue
// writes.
StoredRecord IndexPrefix(const TableNumber& table, std::uint8_t keyNumber,
                         std::span<const std::uint8_t> value) {
    StoredRecord r = StoredRecord::ForOverwrite(kIndexValueOffset + value.size(), 0);
    std::uint8_t* p = r.Data();
    PutNumber(p, table);
    p[kRecordTypeOffset] = keyNumber;
    if (!value.empty()) std::memcpy(p + kIndexValueOffset, value.data(), value.size());
    return r;
}

// Needs no duplicates flag, because the number ends the whole record in either form. Only the
// length is checked, so the caller must know that r is an index entry.
std::optional<RecordNumber> IndexRecordNumber(const StoredRecord& r) noexcept {
    if (r.TotalLength() < kIndexValueOffset + kNumberLength) return std::nullopt;
    return GetNumber(r.Data() + r.TotalLength() - kNumberLength);
}

// The flag must match the key: false for a key with duplicates would return the record number as
// part of the value. The span points into r and is valid only as long as its bytes are.
std::span<const std::uint8_t> IndexValue(const StoredRecord& r, bool duplicates) noexcept {
    const std::size_t tail = duplicates ? kNumberLength : 0;
    if (r.KeyLength() < kIndexValueOffset + tail) return {};
    return r.Key().subspan(kIndexValueOffset, r.KeyLength() - kIndexValueOffset - tail);
}

// The name is stored as passed; upper-casing it is up to the caller.
StoredRecord TableNameKey(std::string_view upperCaseName) {
    StoredRecord r = StoredRecord::ForOverwrite(1 + upperCaseName.size(), 0);
    r.Data()[0] = kTableNamePrefix;
    if (!upperCaseName.empty())
        std::memcpy(r.Data() + 1, upperCaseName.data(), upperCaseName.size());
    return r;
}

StoredRecord MakeTableNameRecord(std::string_view upperCaseName, const TableNumber& table) {
    StoredRecord r = StoredRecord::ForOverwrite(1 + upperCaseName.size(), kNumberLength);
    std::uint8_t* p = r.Data();
    p[0] = kTableNamePrefix;
    if (!upperCaseName.empty()) std::memcpy(p + 1, upperCaseName.data(), upperCaseName.size());
    // The number is the data part, directly behind the name: for a 6-letter name the key takes 7
    // bytes and the number starts at offset 7.
    PutNumber(p + 1 + upperCaseName.size(), table);
    return r;
}

// The view points into r and does not own the text. The length test keeps the subtraction from
// wrapping for an empty key.
std::string_view TableNameOf(const StoredRecord& r) noexcept {
    if (r.KeyLength() < 1) return {};
    return {reinterpret_cast<const char*>(r.Data()) + 1, r.KeyLength() - 1u};
}

std::optional<TableNumber> TableNameTable(const StoredRecord& r) noexcept {
    if (r.DataLength() != kNumberLength) return std::nullopt;
    return GetNumber(r.DataPart().data());
}

// The data part is the transaction number, the name and a zero byte: a 3-character name takes 4 +
// 3 + 1 = 8 bytes.
StoredRecord MakeTransactionMarker(std::uint32_t transaction, std::string_view controlFileName) {
    StoredRecord r =
        StoredRecord::ForOverwrite(kTransactionMarkerKeyLength, 4 + controlFileName.size() + 1);
    std::uint8_t* p = r.Data();
    p[0] = kTransactionMarkerPrefix;
    PutU32LE(p + 1, transaction);
    if (!controlFileName.empty())
        std::memcpy(p + 5, controlFileName.data(), controlFileName.size());
    p[5 + controlFileName.size()] = 0;
    return r;
}

std::optional<TransactionMarker> ParseTransactionMarker(const StoredRecord& r) noexcept {
    const std::span<const std::uint8_t> data = r.DataPart();
    // Five bytes are the number and the final zero of an empty name. Requiring that zero is what
    // keeps strlen inside the record.
    if (data.size() < 5 || data.back() != 0) return std::nullopt;
    const char* name = reinterpret_cast<const char*>(data.data()) + 4;
    const std::size_t length = std::strlen(name);  // stops at the final zero at the latest
    // The name still points into r, so r must outlive the marker. A zero inside the stored name
    // ends it early.
    return TransactionMarker{GetU32LE(data.data()), std::string_view(name, length)};
}

}  // namespace tps
