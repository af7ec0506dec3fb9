// Key upkeep: entry replacement, the duplicate check with its undo, entry counts, build marks.
#include "tps/table/maintain_keys.h"

#include <algorithm>

#include "tps/base/errors.h"
#include "tps/page/physical_file.h"
#include "tps/record/key_value.h"
#include "tps/table/statistics.h"
#include "tps/tree/record_tree.h"

namespace tps {
namespace {

// The key part of the record's entry in `key`, built into `buffer`; empty when the record has
// no entry there (no image, or an optional key whose components are all empty).
std::span<const std::uint8_t> EntryKey(TableKeys& table, const KeyDescriptor& key,
                                       const RecordImage& image, const RecordNumber& record,
                                       std::span<std::uint8_t> buffer) {
    if (!image || IsEmptyForKey(key, *image)) return {};
    std::span<std::uint8_t> entry = buffer.first(EntryKeyLength(key));
    BuildEntryKeyPart(table.table(), key, *image, record, table.oem(), entry);
    return entry;
}

// The index entry with this key part: without duplicates the record number is its data part.
StoredRecord MakeEntry(const KeyDescriptor& key, std::span<const std::uint8_t> entryKey,
                       const RecordNumber& record) {
    if (key.AllowsDuplicates()) return StoredRecord::FromParts(entryKey, {});
    return StoredRecord::FromParts(entryKey, record);
}

// True when the entry's last 4 bytes (always its record number) are `record`.
bool BelongsTo(const StoredRecord& entry, const RecordNumber& record) {
    const std::span<const std::uint8_t> bytes = entry.Bytes();
    return bytes.size() >= kNumberLength &&
           std::equal(record.begin(), record.end(), bytes.end() - kNumberLength);
}

}  // namespace

int MaintainKeys(TableKeys& table, RecordImage newRecord, RecordImage oldRecord,
                 const RecordNumber& record, bool late, std::size_t keyCount) {
    PhysicalFile& file = table.file();
    const std::span<const KeyDescriptor> keys = table.keys();
    keyCount = std::min(keyCount, keys.size());
    const std::uint32_t r = NumberValue(record);

    for (std::size_t i = 0; i < keyCount; ++i) {
        const KeyDescriptor& key = keys[i];
        const auto which = static_cast<std::uint8_t>(i);
        if (key.IsDynamic()) continue;
        // A static index skips records from its build mark on: building will index them.
        if (key.IsIndex() && r - 1 >= BuildMark(table, which) - 1) continue;

        const std::span<const std::uint8_t> oldKey =
            EntryKey(table, key, oldRecord, record, table.oldEntryBuffer());
        const std::span<const std::uint8_t> newKey =
            EntryKey(table, key, newRecord, record, table.newEntryBuffer());
        if (!oldKey.empty() && !newKey.empty() && CompareKeyParts(oldKey, newKey) == 0) continue;

        if (key.IsIndex() || late) {
            LowerBuildMark(table, which, r);
            continue;
        }

        std::int32_t delta = 0;
        if (!newKey.empty()) {
            if (!key.AllowsDuplicates() && tree::find(file, newKey)) {
                // Put the keys already changed back; this one and the rest are untouched.
                // The undo reuses the entry buffers, which are not read here afterwards. It
                // brings back entries that were there a moment ago, so it cannot fail.
                static_cast<void>(MaintainKeys(table, oldRecord, newRecord, record, false, i));
                return kCreatesDuplicateKey;
            }
            tree::insert(file, MakeEntry(key, newKey, record));
            ++delta;
        }
        if (!oldKey.empty()) {
            TreePosition found = tree::find(file, oldKey);
            if (found && BelongsTo(found.record(), record)) {
                tree::remove(file, oldKey);
                --delta;
            }
        }
        if (delta != 0) AddToCount(table, which, delta);
    }
    return kNoError;
}

}  // namespace tps
