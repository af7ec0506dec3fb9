// Adding, changing and deleting records: ADD, APPEND, PUT, PUT (file, pointer), DELETE, and
// DUPLICATE, which asks beforehand whether the record buffer would break a key.
#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "tps/base/errors.h"
#include "tps/base/internal_error.h"
#include "tps/entry/operations.h"
#include "tps/entry/record_reader.h"
#include "tps/entry/state_flags.h"
#include "tps/entry/transaction_list.h"
#include "tps/page/physical_file.h"
#include "tps/record/key_value.h"
#include "tps/record/record_conversion.h"
#include "tps/table/dynamic_index.h"
#include "tps/table/maintain_keys.h"
#include "tps/table/memo_store.h"
#include "tps/table/open_file.h"
#include "tps/table/statistics.h"
#include "tps/tree/record_tree.h"

namespace tps {
namespace {

// A key argument that names no key of this file.
constexpr int kUnknownKey = kInvalidKeyFile;

// The program's record buffer, record length bytes (the declaration guarantees that many).
std::span<uint8_t> RecordBuffer(const OpenFile& file) {
    std::span<uint8_t> buffer = file.declaration->recordBuffer;
    return buffer.first(std::min<size_t>(buffer.size(), file.recordLength()));
}

std::size_t KeyCount(const OpenFile& file) {
    return file.descriptors.keys.size();
}

void ClearWatch(OpenFile& file) {
    file.readFlags &= ~read_flag::kWatchValid;
}

// The data part of a stored data record in the program's character set, record length bytes:
// a data part of another length (an older or damaged file) fills what it can, the rest is zero.
void CopyFromStored(const OpenFile& file, const StoredRecord& stored, std::vector<uint8_t>& out) {
    out.resize(file.recordLength());
    std::span<const uint8_t> data = stored.DataPart();
    const size_t copied = std::min(data.size(), out.size());
    if (copied != 0) std::memcpy(out.data(), data.data(), copied);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(copied), out.end(), uint8_t{0});
    if (file.oem()) RecordFromOem(file.descriptors.fields, out);
}

// Writes the record buffer into a data part of the same length, in the file's character set.
void FillDataPart(const OpenFile& file, std::span<const uint8_t> buffer, std::span<uint8_t> data) {
    if (!buffer.empty()) std::memcpy(data.data(), buffer.data(), buffer.size());
    if (buffer.size() < data.size()) std::fill(data.begin() + buffer.size(), data.end(), 0);
    if (file.oem()) RecordToOem(file.descriptors.fields, data);
}

void TakeSnapshot(OpenFile& file, std::span<const uint8_t> buffer) {
    file.snapshot.assign(buffer.begin(), buffer.end());
    file.snapshot.resize(file.recordLength(), 0);
}

// ---- ADD and APPEND ----------------------------------------------------------------------

// True when a new data record with key part `key` may go straight into the page of the insert
// set's record (the previous ADD's): the cursor stands on a page, on a record below the key,
// and the next record of that page, if any, is above it. A record last in its page is enough:
// the next page began above every data record of the table when the cursor was placed (its
// record was then the table's newest), and any record inserted since between the two would
// have gone into the cursor's page. Splits and removals in that page, and a cache drop after
// another process's commit, detach the cursor, which then no longer qualifies.
bool FollowsInsertSet(const TreeCursor& cursor, Key key) {
    if (!cursor.onPage()) return false;
    const RecordSet& records = cursor.page()->records;
    if (CompareKeyParts(records.Record(cursor.handle()).Key(), key) >= 0) return false;
    const RecordSet::Handle next = records.Next(cursor.handle());
    return next == RecordSet::kNone || CompareKeyParts(records.Record(next).Key(), key) > 0;
}

// Inserts a new data record through the insert set, which then stands on it, so that the next
// ADD goes into the same page without a search from the root.
void InsertDataRecord(OpenFile& file, StoredRecord record) {
    PhysicalFile& physical = *file.physical;
    TreeCursor& cursor = *file.insertSet;
    // The refresh may drop the cache (another process committed), detaching the cursor.
    if (!physical.refresh()) InternalError(222);
    if (!FollowsInsertSet(cursor, record.Key())) {
        TreePosition before = tree::findAt(physical, record.Key());
        cursor.set(before.page, before.handle);
    }
    cursor.insertAt(std::move(record));
}

[[nodiscard]] int AddRecord(OpenFile& file, bool late) {
    if (int error =
            AwaitOtherTransaction(*file.physical, file.stateFlags & state::kInTransaction)) {
        return error;
    }
    file.physical->toWriterMode();
    const RecordNumber number = file.physical->issueNumber();
    const std::span<const uint8_t> buffer = RecordBuffer(file);

    if (int error = MaintainKeys(*file.keys, buffer, std::nullopt, number, late, KeyCount(file))) {
        return error;
    }

    LetGoOfCurrentRecord(file);
    TakeSnapshot(file, buffer);

    StoredRecord data = MakeDataRecord(file.table, number, file.recordLength());
    FillDataPart(file, buffer, data.DataPart());
    InsertDataRecord(file, std::move(data));
    file.currentRecord = number;

    // Without the statistics record the count is lost, but the record is complete: its memos
    // are written all the same and the answer is 5.
    const int result = AddToCount(*file.keys, kStatisticsOfData, 1) == 0 ? kAccessDenied : 0;
    if (!file.descriptors.memos.empty()) WriteMemos(file, number);
    return result;
}

// ---- PUT ---------------------------------------------------------------------------------

// Replaces the data record with one of the same number holding the record buffer.
void ReplaceDataRecord(OpenFile& file, const RecordNumber& number,
                       std::span<const uint8_t> buffer) {
    PhysicalFile& physical = *file.physical;
    TreePosition at = FindDataRecord(file, number);
    if (at && at.record().DataLength() == file.recordLength()) {
        tree::changedInPlace(physical, at.page, tree::kReaderModeChange);
        FillDataPart(file, buffer, at.page->records.MutableDataPart(at.handle));
        return;
    }
    StoredRecord data = MakeDataRecord(file.table, number, file.recordLength());
    if (at) tree::remove(physical, data.Key());
    FillDataPart(file, buffer, data.DataPart());
    tree::insert(physical, std::move(data));
}

// The steps of PUT while the record is held by this file.
[[nodiscard]] int PutHeldRecord(OpenFile& file, const RecordNumber& number, bool watched) {
    TreePosition at = FindDataRecord(file, number);
    if (!at) return kRecordNotAvailable;
    CopyFromStored(file, at.record(), file.storedCopy);
    if (watched && file.storedCopy != file.snapshot) return kRecordChangedByAnotherStation;

    const std::span<const uint8_t> buffer = RecordBuffer(file);
    if (!std::equal(buffer.begin(), buffer.end(), file.storedCopy.begin(),
                    file.storedCopy.begin() + static_cast<std::ptrdiff_t>(buffer.size()))) {
        const std::span<const uint8_t> stored = file.storedCopy;
        if (int error = MaintainKeys(*file.keys, buffer, stored, number, false, KeyCount(file))) {
            return error;
        }
        TakeSnapshot(file, buffer);
        ReplaceDataRecord(file, number, buffer);
    }
    if ((file.readFlags & read_flag::kMemoSkipped) == 0 && !file.descriptors.memos.empty()) {
        RewriteMemos(file, number);
    }
    return 0;
}

[[nodiscard]] int PutRecord(OpenFile& file) {
    const bool watched = (file.readFlags & read_flag::kWatchValid) != 0;
    ClearWatch(file);
    if (int error =
            AwaitOtherTransaction(*file.physical, file.stateFlags & state::kInTransaction)) {
        return error;
    }
    file.physical->toWriterMode();
    const RecordNumber number = file.currentRecord;
    if (NumberValue(number) == 0) return kRecordNotAvailable;

    if ((file.readFlags & read_flag::kRecordHeld) == 0) {
        // A record held by another instance or process keeps its holder's lock: it is not
        // released below.
        switch (int error = HoldRecord(file, number)) {
            case 0:
                break;
            case kRecordIsAlreadyHeld:
                return kAccessDenied;
            case kRecordNotFound:
                return kRecordNotAvailable;
            default:
                return error;
        }
        file.readFlags |= read_flag::kRecordHeld;
    }
    const int result = PutHeldRecord(file, number, watched);
    ReleaseHeldRecord(file);
    return result;
}

// PUT (file, pointer): the record with that number becomes current, then PUT. Nothing was
// watched, so the stored record is not compared with a snapshot.
[[nodiscard]] int PutAtPointer(OpenFile& file, uint32_t pointer) {
    LetGoOfCurrentRecord(file);
    if (pointer != 0) {
        file.currentRecord = NumberFromValue(pointer);
        file.stateFlags |= state::kRecordCurrent;
    }
    return PutRecord(file);
}

// ---- DELETE ------------------------------------------------------------------------------

[[nodiscard]] int DeleteRecord(OpenFile& file) {
    if (int error =
            AwaitOtherTransaction(*file.physical, file.stateFlags & state::kInTransaction)) {
        return error;
    }
    file.physical->toWriterMode();
    const RecordNumber number = file.currentRecord;
    if (NumberValue(number) == 0) return kRecordNotAvailable;

    bool heldHere = false;
    if ((file.readFlags & read_flag::kRecordHeld) == 0) {
        switch (int error = HoldRecord(file, number)) {
            case 0:
                break;
            case kRecordIsAlreadyHeld:
            case kRecordNotFound:
                return kRecordNotAvailable;
            default:
                return error;
        }
        file.readFlags |= read_flag::kRecordHeld;
        heldHere = true;
    }

    PhysicalFile& physical = *file.physical;
    TreePosition at = FindDataRecord(file, number);
    if (!at) {
        if (heldHere) ReleaseHeldRecord(file);
        return kRecordNotAvailable;
    }
    CopyFromStored(file, at.record(), file.snapshot);
    const StoredRecord key = CopyKeyPart(at.record());
    tree::remove(physical, key.Key());

    const std::span<const uint8_t> old = file.snapshot;
    // Without a new value no key can be duplicated: removing entries always succeeds.
    static_cast<void>(MaintainKeys(*file.keys, std::nullopt, old, number, false, KeyCount(file)));
    AddToCount(*file.keys, kStatisticsOfData, -1);
    if (!file.descriptors.memos.empty()) DeleteMemos(file, number);

    LetGoOfCurrentRecord(file);
    return 0;
}

// ---- DUPLICATE ---------------------------------------------------------------------------

// 1 when the record buffer's value of a key without duplicates is held by another record's
// entry (or by any entry when no record is current), else 0.
uint32_t WouldDuplicate(OpenFile& file, const KeyDescriptor& key) {
    if (key.AllowsDuplicates()) return 0;
    const std::span<const uint8_t> buffer = RecordBuffer(file);
    if (IsEmptyForKey(key, buffer)) return 0;
    std::span<uint8_t> entry = file.keys->newEntryBuffer().first(EntryKeyLength(key));
    BuildEntryKeyPart(file.table, key, buffer, file.currentRecord, file.oem(), entry);
    // A dynamic index keeps its entries in a file of its own.
    TreePosition found = tree::find(IndexFileOf(file, key), entry);
    if (!found) return 0;
    const std::optional<RecordNumber> owner = IndexRecordNumber(found.record());
    const bool current = NumberValue(file.currentRecord) != 0 && owner == file.currentRecord;
    return current ? 0 : 1;
}

}  // namespace

namespace run {

int Add(OpenFile& file, OperationCall&) {
    return AddRecord(file, false);
}

int Append(OpenFile& file, OperationCall&) {
    return AddRecord(file, true);
}

int Put(OpenFile& file, OperationCall&) {
    return PutRecord(file);
}

int PutPointer(OpenFile& file, OperationCall& call) {
    return PutAtPointer(file, static_cast<uint32_t>(call.number(0)));
}

int Delete(OpenFile& file, OperationCall&) {
    return DeleteRecord(file);
}

int DuplicateKey(OpenFile& file, OperationCall& call) {
    const KeyDescriptor* key = call.key(file, 0);
    if (key == nullptr) return kUnknownKey;
    call.answer = WouldDuplicate(file, *key);
    return 0;
}

int DuplicateFile(OpenFile& file, OperationCall& call) {
    call.answer = 0;
    for (const KeyDescriptor& key : file.descriptors.keys) {
        if (WouldDuplicate(file, key) != 0) {
            call.answer = 1;
            break;
        }
    }
    return 0;
}

}  // namespace run
}  // namespace tps
