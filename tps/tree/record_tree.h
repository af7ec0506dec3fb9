// The file's one record tree: search, insertion with page splits, deletion with separator upkeep
// and freeing of emptied pages, and in-place changes of a record's data part.
#pragma once

#include <cstdint>
#include <span>

#include "tps/page/cached_page.h"
#include "tps/record/stored_record.h"

namespace tps {

class PhysicalFile;

// A record in a leaf page, or none.
struct TreePosition {
    CachedPage* page = nullptr;
    RecordSet::Handle handle = RecordSet::kNone;

    explicit operator bool() const { return page != nullptr && handle != RecordSet::kNone; }
    const StoredRecord& record() const { return page->records.Record(handle); }
};

using Key = std::span<const uint8_t>;

// Page split limits.
constexpr uint32_t kSplitBound = 15094;
constexpr uint32_t kSplitBoundMany = 4096;
constexpr size_t kSplitCountMany = 20;

namespace tree {

// The record whose key part equals `key`, or none.
TreePosition find(PhysicalFile& file, Key key);
// The leaf where `key` belongs and its greatest record not above it (never none: the lead record
// is below every key).
TreePosition findAt(PhysicalFile& file, Key key);
// The smallest record above `key`, or none.
TreePosition next(PhysicalFile& file, Key key);
// The greatest record below `key`, or none when that is the lead record.
TreePosition previous(PhysicalFile& file, Key key);

// Inserts a record at level 0 (an equal key part is internal error 696).
void insert(PhysicalFile& file, StoredRecord record);
// Deletes the record with this key part, which must be in the tree.
void remove(PhysicalFile& file, Key key);

// Inserts a record straight into a leaf page where it belongs (callers guarantee it lies after
// the record at `after` and before the next one) and checks the page for a split; answers where
// it stands when the page did not split.
TreePosition insertInto(PhysicalFile& file, CachedPage* page, StoredRecord record);
// Removes the record at a position straight from its page (which keeps other records).
void removeFrom(PhysicalFile& file, TreePosition at);

// The internal-error check of a record changed in place while the file is in reader mode.
inline constexpr int kReaderModeChange = 327;

// Marks a record's page changed after its data part was changed in place (statistics); in
// reader mode it is internal error `check`.
void changedInPlace(PhysicalFile& file, CachedPage* page, int check);

}  // namespace tree
}  // namespace tps
