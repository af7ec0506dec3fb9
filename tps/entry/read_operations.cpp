// Positioning and reading records: the SET and RESET forms, NEXT and PREVIOUS along the cursor,
// SKIP, EOF and BOF, the direct reads GET and REGET, POSITION, and HOLD, RELEASE, WATCH, NOMEMO.
#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "runtime/clock.h"
#include "tps/base/errors.h"
#include "tps/base/operation_claim.h"
#include "tps/entry/operations.h"
#include "tps/entry/record_reader.h"
#include "tps/page/physical_file.h"
#include "tps/record/key_value.h"
#include "tps/record/record_conversion.h"
#include "tps/table/dynamic_index.h"
#include "tps/table/open_file.h"
#include "tps/tree/record_tree.h"

namespace tps {
namespace {

// A key argument that names no key of this file.
constexpr int kUnknownKey = kInvalidKeyFile;

enum class Direction { kForward, kBackward };

using Bytes = std::vector<uint8_t>;
using ByteSpan = std::span<const uint8_t>;

// ---- The entries a sequence walks ---------------------------------------------------------

// The table's data records, or the entries of one of its keys. The tree holds every record of
// every table, so a walk ends at the first record outside its range.
//
// A cursor names an entry of the range by its key part and, for a key without duplicates
// (whose entries carry the record number as their data part), the record number after it: so
// every cursor orders by key value, then record number.
struct Range {
    PhysicalFile* tree = nullptr;  // the file that holds the range: a dynamic index has its own
    TableNumber table{};
    const KeyDescriptor* key = nullptr;  // none: the data records
    uint8_t type = kTypeData;            // the record type, or the key number
    size_t keyLength = kDataKeyLength;   // the key part of a well-formed entry
    bool numberInData = false;           // a key without duplicates

    size_t cursorLength() const { return keyLength + (numberInData ? kNumberLength : 0); }
};

Range DataRange(const OpenFile& file) {
    Range r;
    r.tree = file.physical;
    r.table = file.table;
    return r;
}

Range KeyRange(const OpenFile& file, const KeyDescriptor& key) {
    Range r;
    r.tree = &IndexFileOf(file, key);
    r.table = file.table;
    r.key = &key;
    r.type = key.number;
    r.keyLength = EntryKeyLength(key);
    r.numberInData = !key.AllowsDuplicates();
    return r;
}

bool InRange(const Range& r, const StoredRecord& record) {
    return record.KeyLength() > kRecordTypeOffset &&
           std::memcmp(record.Data(), r.table.data(), kNumberLength) == 0 &&
           record.Data()[kRecordTypeOffset] == r.type;
}

bool WellFormed(const Range& r, const StoredRecord& record) {
    return record.KeyLength() == r.keyLength &&
           (!r.numberInData || record.DataLength() == kNumberLength);
}

// The record number of a well-formed entry.
RecordNumber EntryNumber(const Range& r, const StoredRecord& record) {
    if (r.key == nullptr) return DataRecordNumber(record);
    return IndexRecordNumber(record).value_or(RecordNumber{});
}

// The cursor that names an entry.
void CursorOf(const Range& r, const StoredRecord& record, Bytes& out) {
    ByteSpan key = record.Key();
    out.assign(key.begin(), key.end());
    if (r.numberInData) {
        RecordNumber n = IndexRecordNumber(record).value_or(RecordNumber{});
        out.insert(out.end(), n.begin(), n.end());
    }
}

// The cursor without its record number, and the record number (cursors of keys without
// duplicates, at least 4 bytes long).
ByteSpan CursorValue(ByteSpan c) {
    return c.first(c.size() - kNumberLength);
}

int CompareNumbers(const StoredRecord& entry, ByteSpan c) {
    RecordNumber n = IndexRecordNumber(entry).value_or(RecordNumber{});
    return std::memcmp(n.data(), c.data() + c.size() - kNumberLength, kNumberLength);
}

bool HasCursorValue(const TreePosition& at, ByteSpan c) {
    return at && CompareKeyParts(at.record().Key(), CursorValue(c)) == 0;
}

bool Names(const Range& r, const StoredRecord& record, ByteSpan c) {
    if (!r.numberInData) return CompareKeyParts(record.Key(), c) == 0;
    return CompareKeyParts(record.Key(), CursorValue(c)) == 0 && CompareNumbers(record, c) == 0;
}

std::span<uint8_t> RecordBuffer(const OpenFile& file) {
    std::span<uint8_t> buffer = file.declaration->recordBuffer;
    return buffer.first(std::min<size_t>(buffer.size(), file.recordLength()));
}

// A key's cursor from a record (in the program's character set) and a record number.
void BuildKeyCursor(const OpenFile& file, const KeyDescriptor& key, ByteSpan record,
                    const RecordNumber& number, Bytes& out) {
    const size_t valueLength = KeyValueLength(key);
    out.resize(kIndexValueOffset + valueLength + kNumberLength);
    PutNumber(out.data(), file.table);
    out[kRecordTypeOffset] = key.number;
    BuildKeyValue(key, record, file.oem(),
                  std::span<uint8_t>(out).subspan(kIndexValueOffset, valueLength));
    PutNumber(out.data() + kIndexValueOffset + valueLength, number);
}

void BuildDataCursor(const OpenFile& file, const RecordNumber& number, Bytes& out) {
    out.resize(kDataKeyLength);
    PutNumber(out.data(), file.table);
    out[kRecordTypeOffset] = kTypeData;
    PutNumber(out.data() + kDataRecordNumberOffset, number);
}

// ---- Finding entries ----------------------------------------------------------------------

enum class Seek { kFirst, kLast, kExact, kAfter, kBefore, kAtOrAfter, kAtOrBefore };

struct Search {
    Range range;
    Seek seek = Seek::kFirst;
    Bytes from;  // the cursor searched from
    bool lastWhenNone = false;
};

// The neighbour of the cursor inside its page, when the data set handle stands on the
// cursor's entry: the cheap step of a sequence read. A handle that stands elsewhere (other
// operations use it too, and page changes detach it) only costs a search from the root.
TreePosition StepInPage(OpenFile& file, const Range& r, ByteSpan c, Direction d) {
    if (r.tree != file.physical) return {};
    TreeCursor& handle = *file.dataSet;
    const StoredRecord* at = handle.current();
    if (at == nullptr || !handle.onPage() || !Names(r, *at, c)) return {};
    const RecordSet& records = handle.page()->records;
    RecordSet::Handle h = d == Direction::kForward ? records.Next(handle.handle())
                                                   : records.Previous(handle.handle());
    if (h == RecordSet::kNone) return {};
    return {handle.page(), h};
}

TreePosition First(PhysicalFile& p, const Range& r) {
    uint8_t prefix[kIndexValueOffset];
    PutNumber(prefix, r.table);
    prefix[kRecordTypeOffset] = r.type;
    return tree::next(p, prefix);
}

TreePosition Last(PhysicalFile& p, const Range& r) {
    uint8_t prefix[kIndexValueOffset];
    PutNumber(prefix, r.table);
    prefix[kRecordTypeOffset] = static_cast<uint8_t>(r.type + 1);
    return tree::previous(p, prefix);
}

TreePosition Exact(PhysicalFile& p, const Range& r, ByteSpan c) {
    if (!r.numberInData) return tree::find(p, c);
    TreePosition at = tree::find(p, CursorValue(c));
    return at && CompareNumbers(at.record(), c) == 0 ? at : TreePosition{};
}

TreePosition After(OpenFile& file, const Range& r, ByteSpan c) {
    if (TreePosition at = StepInPage(file, r, c, Direction::kForward)) return at;
    PhysicalFile& p = *r.tree;
    if (r.numberInData) {
        TreePosition at = tree::find(p, CursorValue(c));
        if (at && CompareNumbers(at.record(), c) > 0) return at;
    }
    return tree::next(p, c);
}

TreePosition Before(OpenFile& file, const Range& r, ByteSpan c) {
    if (TreePosition at = StepInPage(file, r, c, Direction::kBackward)) return at;
    PhysicalFile& p = *r.tree;
    TreePosition at = tree::previous(p, c);
    if (r.numberInData && HasCursorValue(at, c) && CompareNumbers(at.record(), c) >= 0) {
        StoredRecord key = CopyKeyPart(at.record());
        at = tree::previous(p, key.Key());
    }
    return at;
}

TreePosition AtOrAfter(PhysicalFile& p, const Range& r, ByteSpan c) {
    if (r.numberInData) {
        TreePosition at = tree::find(p, CursorValue(c));
        if (at && CompareNumbers(at.record(), c) >= 0) return at;
    } else if (TreePosition at = tree::find(p, c)) {
        return at;
    }
    return tree::next(p, c);
}

TreePosition AtOrBefore(PhysicalFile& p, const Range& r, ByteSpan c) {
    if (!r.numberInData) {
        if (TreePosition at = tree::find(p, c)) return at;
        return tree::previous(p, c);
    }
    TreePosition at = tree::previous(p, c);
    if (HasCursorValue(at, c) && CompareNumbers(at.record(), c) > 0) {
        StoredRecord key = CopyKeyPart(at.record());
        at = tree::previous(p, key.Key());
    }
    return at;
}

// The entry a search names, or none when there is none in its range.
TreePosition FindEntry(OpenFile& file, const Search& s) {
    const Range& r = s.range;
    PhysicalFile& p = *r.tree;
    TreePosition at;
    switch (s.seek) {
        case Seek::kFirst:
            at = First(p, r);
            break;
        case Seek::kLast:
            at = Last(p, r);
            break;
        case Seek::kExact:
            at = Exact(p, r, s.from);
            break;
        case Seek::kAfter:
            at = After(file, r, s.from);
            break;
        case Seek::kBefore:
            at = Before(file, r, s.from);
            break;
        case Seek::kAtOrAfter:
            at = AtOrAfter(p, r, s.from);
            break;
        case Seek::kAtOrBefore:
            at = AtOrBefore(p, r, s.from);
            break;
    }
    if (at && !InRange(r, at.record())) at = {};
    if (!at && s.lastWhenNone) {
        at = Last(p, r);
        if (at && !InRange(r, at.record())) at = {};
    }
    return at;
}

// The search that the set mode names for the first entry in this direction; false when the
// cursor cannot name one.
bool FirstSearch(OpenFile& file, Direction d, Search& s) {
    const bool forward = d == Direction::kForward;
    const SetMode mode = file.setMode;
    switch (mode) {
        case SetMode::kRecordOrderAt:
        case SetMode::kFileStart:
        case SetMode::kFilePointer:
            s.range = DataRange(file);
            break;
        default:
            if (file.cursorKey == nullptr) return false;
            s.range = KeyRange(file, *file.cursorKey);
            break;
    }
    s.from = file.cursor;
    s.lastWhenNone = false;
    if (mode != SetMode::kFileStart && mode != SetMode::kKeyStart &&
        s.from.size() != s.range.cursorLength()) {
        return false;
    }
    switch (mode) {
        case SetMode::kRecordOrderAt:
        case SetMode::kKeyOrderAt:
            s.seek = forward ? Seek::kAfter : Seek::kBefore;
            break;
        case SetMode::kFileStart:
        case SetMode::kKeyStart:
            s.seek = forward ? Seek::kFirst : Seek::kLast;
            break;
        case SetMode::kFilePointer:
            s.seek = forward ? Seek::kAtOrAfter : Seek::kAtOrBefore;
            s.lastWhenNone = true;
            break;
        case SetMode::kKeyValuePointer:
            s.seek = forward ? Seek::kAtOrAfter : Seek::kAtOrBefore;
            break;
        case SetMode::kFileFromKey:
        case SetMode::kKeyValue:
            // Among entries of the cursor's value, NEXT starts with the first, PREVIOUS with
            // the last; a key without duplicates finds its entry of exactly that value so too.
            std::fill(s.from.end() - kNumberLength, s.from.end(), forward ? 0x00 : 0xFF);
            s.seek = forward ? Seek::kAfter : Seek::kBefore;
            break;
        case SetMode::kKeyPointer: {
            // The record's own entry in the key; without the record, the key's last entry.
            const RecordNumber number = GetNumber(s.from.data() + s.from.size() - kNumberLength);
            s.seek = Seek::kLast;
            s.lastWhenNone = true;
            if (TreePosition data = FindDataRecord(file, number)) {
                ByteSpan stored = data.record().DataPart();
                Bytes record(file.recordLength(), 0);
                std::copy_n(stored.begin(), std::min(stored.size(), record.size()), record.begin());
                if (file.oem()) RecordFromOem(file.descriptors.fields, record);
                BuildKeyCursor(file, *file.cursorKey, record, number, s.from);
                s.seek = Seek::kExact;
            }
            break;
        }
    }
    return true;
}

// Goes on strictly after (or before) an entry that the walk passes over.
void PassLocally(Search& s, Direction d, const Bytes& entry) {
    s.from = entry;
    s.seek = d == Direction::kForward ? Seek::kAfter : Seek::kBefore;
    s.lastWhenNone = false;
}

// An index entry whose data record is gone: the cursor moves onto it and the read goes on
// strictly past it. (Searching from the set value again, with its record number reset, would
// find the same entry again and never end.)
void PassOver(OpenFile& file, Search& s, Direction d, const Bytes& entry) {
    file.cursor = entry;
    file.cursorKey = s.range.key;
    if (s.range.key == nullptr) {
        file.setMode = SetMode::kRecordOrderAt;
    } else if (file.setMode != SetMode::kFileFromKey) {
        file.setMode = SetMode::kKeyOrderAt;
    }
    PassLocally(s, d, entry);
}

// The cursor after the entry found by a sequence step under `mode`.
void MoveCursor(OpenFile& file, SetMode mode, const Range& r, const Bytes& entry,
                const RecordNumber& number, bool recordRead) {
    if (mode == SetMode::kFileFromKey) {
        file.cursorKey = nullptr;
        BuildDataCursor(file, number, file.cursor);
        file.setMode = SetMode::kRecordOrderAt;
        return;
    }
    if (mode == SetMode::kKeyPointer && recordRead) {
        BuildKeyCursor(file, *r.key, RecordBuffer(file), number, file.cursor);
    } else {
        file.cursor = entry;
    }
    file.cursorKey = r.key;
    file.setMode = r.key != nullptr ? SetMode::kKeyOrderAt : SetMode::kRecordOrderAt;
}

// ---- Reading --------------------------------------------------------------------------------

// Runs a read attempt again while it answers 43: without seconds until the hold is granted,
// with seconds until more than that many seconds have passed. The pause between attempts gives
// up the run token and the operation's claim of the file, so that the holder (possibly another
// thread of this program) can go on; every attempt searches afresh.
template <typename Attempt>
int RepeatWhileHeld(OpenFile& file, Attempt attempt) {
    const bool timed = (file.readFlags & read_flag::kHoldArmed) && file.holdTimeout >= 0;
    const uint64_t limit = timed ? static_cast<uint64_t>(file.holdTimeout) * 100 : 0;
    if (timed) file.holdStart = rt::Clock();
    for (;;) {
        const int result = attempt();
        if (result != kRecordIsAlreadyHeld) {
            if (result != 0) file.readFlags &= ~read_flag::kArmed;
            return result;
        }
        if (timed && uint32_t(rt::Clock() - file.holdStart) > limit) {
            file.readFlags &= ~read_flag::kArmed;
            return kRecordIsAlreadyHeld;
        }
        PauseBetweenAttempts(*file.physical);
    }
}

int ReadInSequence(OpenFile& file, Direction d) {
    const SetMode mode = file.setMode;
    Search s;
    if (!FirstSearch(file, d, s)) {
        file.readFlags &= ~read_flag::kArmed;
        return kRecordNotAvailable;
    }
    Bytes entry;
    return RepeatWhileHeld(file, [&]() -> int {
        for (;;) {
            TreePosition at = FindEntry(file, s);
            if (!at) return kRecordNotAvailable;
            if (s.range.tree == file.physical) file.dataSet->set(at.page, at.handle);
            CursorOf(s.range, at.record(), entry);
            if (!WellFormed(s.range, at.record())) {
                PassLocally(s, d, entry);
                continue;
            }
            const RecordNumber number = EntryNumber(s.range, at.record());
            const int result =
                ReadRecord(file, number, s.range.key == nullptr ? at : TreePosition{});
            if (result == kRecordNotFound) {
                PassOver(file, s, d, entry);
                continue;
            }
            if (result != 0) return result;
            MoveCursor(file, mode, s.range, entry, number, true);
            return 0;
        }
    });
}

// SKIP: steps as NEXT and PREVIOUS would, without reading, stopping at the first step that
// finds nothing.
void SkipSteps(OpenFile& file, int64_t count) {
    const Direction d = count > 0 ? Direction::kForward : Direction::kBackward;
    Bytes entry;
    for (int64_t step = 0; step < (count > 0 ? count : -count); ++step) {
        const SetMode mode = file.setMode;
        Search s;
        if (!FirstSearch(file, d, s)) return;
        for (;;) {
            TreePosition at = FindEntry(file, s);
            if (!at) return;
            if (s.range.tree == file.physical) file.dataSet->set(at.page, at.handle);
            CursorOf(s.range, at.record(), entry);
            if (!WellFormed(s.range, at.record())) {
                PassLocally(s, d, entry);
                continue;
            }
            const RecordNumber number = EntryNumber(s.range, at.record());
            if (s.range.key != nullptr && !FindDataRecord(file, number)) {
                PassOver(file, s, d, entry);
                continue;
            }
            MoveCursor(file, mode, s.range, entry, number, false);
            break;
        }
    }
}

// EOF and BOF: whether NEXT or PREVIOUS would find a record now. Nothing moves.
bool WouldFind(OpenFile& file, Direction d) {
    Search s;
    if (!FirstSearch(file, d, s)) return false;
    Bytes entry;
    for (;;) {
        TreePosition at = FindEntry(file, s);
        if (!at) return false;
        CursorOf(s.range, at.record(), entry);
        if (WellFormed(s.range, at.record()) &&
            (s.range.key == nullptr || FindDataRecord(file, EntryNumber(s.range, at.record())))) {
            return true;
        }
        PassLocally(s, d, entry);
    }
}

// GET (key): the entry of the buffer's value (for a key with duplicates the first of them).
int GetByKey(OpenFile& file, const KeyDescriptor& key) {
    const Range r = KeyRange(file, key);
    const size_t valueEnd = kIndexValueOffset + KeyValueLength(key);
    Bytes c;
    BuildKeyCursor(file, key, RecordBuffer(file), RecordNumber{}, c);
    return RepeatWhileHeld(file, [&]() -> int {
        TreePosition at = key.AllowsDuplicates() ? tree::next(*r.tree, c)
                                                 : tree::find(*r.tree, CursorValue(c));
        if (at && !(InRange(r, at.record()) && WellFormed(r, at.record()) &&
                    CompareKeyParts(at.record().Key().first(valueEnd),
                                    ByteSpan(c).first(valueEnd)) == 0)) {
            at = {};
        }
        if (!at) return ReadRecord(file, std::nullopt);
        return ReadRecord(file, EntryNumber(r, at.record()));
    });
}

// REGET (key, position): the entry of exactly the position's value and record number.
int RegetByKey(OpenFile& file, const KeyDescriptor& key, const std::string& position) {
    const Range r = KeyRange(file, key);
    const size_t valueLength = KeyValueLength(key);
    std::optional<Bytes> c;
    if (position.size() >= kNumberLength + valueLength) {
        const auto* p = reinterpret_cast<const uint8_t*>(position.data());
        c.emplace(kIndexValueOffset + valueLength + kNumberLength);
        PutNumber(c->data(), file.table);
        (*c)[kRecordTypeOffset] = key.number;
        std::copy_n(p + kNumberLength, valueLength, c->begin() + kIndexValueOffset);
        std::copy_n(p, kNumberLength, c->end() - kNumberLength);
    }
    return RepeatWhileHeld(file, [&]() -> int {
        if (!c) return ReadRecord(file, std::nullopt);
        TreePosition at = Exact(*r.tree, r, *c);
        if (!at || !WellFormed(r, at.record())) return ReadRecord(file, std::nullopt);
        return ReadRecord(file, EntryNumber(r, at.record()));
    });
}

int ReadNumber(OpenFile& file, std::optional<RecordNumber> number) {
    return RepeatWhileHeld(file, [&]() -> int { return ReadRecord(file, number); });
}

// A 32-bit pointer argument.
uint32_t PointerArgument(const OperationCall& call, int i) {
    return static_cast<uint32_t>(call.number(i));
}
bool AbovePointerZero(uint32_t pointer) {
    return static_cast<int32_t>(pointer) > 0;
}

std::optional<RecordNumber> PositionNumber(const std::string& position) {
    if (position.size() < kNumberLength) return std::nullopt;
    return GetNumber(reinterpret_cast<const uint8_t*>(position.data()));
}

// ---- Positioning ----------------------------------------------------------------------------

void SetFileCursor(OpenFile& file, const RecordNumber& number, SetMode mode) {
    file.currentKey = nullptr;
    file.cursorKey = nullptr;
    BuildDataCursor(file, number, file.cursor);
    file.setMode = mode;
}

void SetKeyCursor(OpenFile& file, const KeyDescriptor& key, const RecordNumber& number,
                  SetMode mode, bool keyIsCurrent) {
    file.currentKey = keyIsCurrent ? &key : nullptr;
    file.cursorKey = &key;
    BuildKeyCursor(file, key, RecordBuffer(file), number, file.cursor);
    file.setMode = mode;
}

// RESET (key, position): the cursor of the position's key value and record number.
int ResetKeyCursor(OpenFile& file, const KeyDescriptor& key, const std::string& position) {
    const size_t valueLength = KeyValueLength(key);
    if (position.size() < kNumberLength + valueLength) return kRecordNotFound;
    const auto* p = reinterpret_cast<const uint8_t*>(position.data());
    file.currentKey = &key;
    file.cursorKey = &key;
    file.cursor.resize(kIndexValueOffset + valueLength + kNumberLength);
    PutNumber(file.cursor.data(), file.table);
    file.cursor[kRecordTypeOffset] = key.number;
    std::copy_n(p + kNumberLength, valueLength, file.cursor.begin() + kIndexValueOffset);
    std::copy_n(p, kNumberLength, file.cursor.end() - kNumberLength);
    file.setMode = SetMode::kKeyValuePointer;
    return 0;
}

// POSITION: the current record's number, for a key followed by its value in the snapshot.
int Position(OpenFile& file, OperationCall& call, const KeyDescriptor* key) {
    std::string text(file.currentRecord.begin(), file.currentRecord.end());
    if (key != nullptr) {
        const size_t valueLength = KeyValueLength(*key);
        text.resize(kNumberLength + valueLength);
        BuildKeyValue(*key, file.snapshot, file.oem(),
                      std::span<uint8_t>(reinterpret_cast<uint8_t*>(text.data()), text.size())
                          .subspan(kNumberLength));
    }
    file.positionText = text;
    call.answerText = std::move(text);
    return 0;
}

int ReadPointer(OpenFile& file, uint32_t pointer) {
    return ReadNumber(file, pointer != 0 ? std::optional(NumberFromValue(pointer)) : std::nullopt);
}

// SET by the key of the first argument, from no record number.
int SetByKeyArgument(OpenFile& file, OperationCall& call, SetMode mode, bool keyOrder) {
    const KeyDescriptor* key = call.key(file, 0);
    if (key == nullptr) return kUnknownKey;
    SetKeyCursor(file, *key, RecordNumber{}, mode, keyOrder);
    return 0;
}

}  // namespace

namespace run {

int SetFile(OpenFile& file, OperationCall&) {
    SetFileCursor(file, RecordNumber{}, SetMode::kFileStart);
    return 0;
}

int SetFilePointer(OpenFile& file, OperationCall& call) {
    const uint32_t pointer = PointerArgument(call, 0);
    if (AbovePointerZero(pointer)) {
        SetFileCursor(file, NumberFromValue(pointer), SetMode::kFilePointer);
    } else {
        SetFileCursor(file, RecordNumber{}, SetMode::kFileStart);
    }
    return 0;
}

int SetFileKey(OpenFile& file, OperationCall& call) {
    return SetByKeyArgument(file, call, SetMode::kFileFromKey, false);
}

int SetKey(OpenFile& file, OperationCall& call) {
    return SetByKeyArgument(file, call, SetMode::kKeyStart, true);
}

int SetKeyKey(OpenFile& file, OperationCall& call) {
    return SetByKeyArgument(file, call, SetMode::kKeyValue, true);
}

int SetKeyPointer(OpenFile& file, OperationCall& call) {
    const KeyDescriptor* key = call.key(file, 0);
    if (key == nullptr) return kUnknownKey;
    const uint32_t pointer = PointerArgument(call, 1);
    if (AbovePointerZero(pointer)) {
        SetKeyCursor(file, *key, NumberFromValue(pointer), SetMode::kKeyPointer, true);
    } else {
        SetKeyCursor(file, *key, RecordNumber{}, SetMode::kKeyStart, true);
    }
    return 0;
}

int SetKeyKeyPointer(OpenFile& file, OperationCall& call) {
    const KeyDescriptor* key = call.key(file, 0);
    if (key == nullptr) return kUnknownKey;
    SetKeyCursor(file, *key, NumberFromValue(PointerArgument(call, 1)), SetMode::kKeyValuePointer, true);
    return 0;
}

int ResetFile(OpenFile& file, OperationCall& call) {
    std::optional<RecordNumber> number = PositionNumber(call.text(0));
    if (!number) return kRecordNotFound;
    SetFileCursor(file, *number, SetMode::kFilePointer);
    return 0;
}

int ResetKey(OpenFile& file, OperationCall& call) {
    const KeyDescriptor* key = call.key(file, 0);
    if (key == nullptr) return kUnknownKey;
    return ResetKeyCursor(file, *key, call.text(0));
}

int Next(OpenFile& file, OperationCall&) {
    return ReadInSequence(file, Direction::kForward);
}

int Previous(OpenFile& file, OperationCall&) {
    return ReadInSequence(file, Direction::kBackward);
}

int Skip(OpenFile& file, OperationCall& call) {
    SkipSteps(file, static_cast<int32_t>(call.number(0)));
    return 0;
}

int Eof(OpenFile& file, OperationCall& call) {
    call.answer = WouldFind(file, Direction::kForward) ? 0 : 1;
    return 0;
}

int Bof(OpenFile& file, OperationCall& call) {
    call.answer = WouldFind(file, Direction::kBackward) ? 0 : 1;
    return 0;
}

int GetKey(OpenFile& file, OperationCall& call) {
    const KeyDescriptor* key = call.key(file, 0);
    if (key == nullptr) return kUnknownKey;
    return GetByKey(file, *key);
}

int GetPointer(OpenFile& file, OperationCall& call) {
    return ReadPointer(file, PointerArgument(call, 0));
}

// The key argument is not used: the pointer alone names the record.
int GetKeyPointer(OpenFile& file, OperationCall& call) {
    return ReadPointer(file, PointerArgument(call, 1));
}

int RegetFile(OpenFile& file, OperationCall& call) {
    return ReadNumber(file, PositionNumber(call.text(0)));
}

int RegetKey(OpenFile& file, OperationCall& call) {
    const KeyDescriptor* key = call.key(file, 0);
    if (key == nullptr) return kUnknownKey;
    return RegetByKey(file, *key, call.text(0));
}

int PositionFile(OpenFile& file, OperationCall& call) {
    return Position(file, call, nullptr);
}

int PositionKey(OpenFile& file, OperationCall& call) {
    const KeyDescriptor* key = call.key(file, 0);
    if (key == nullptr) return kUnknownKey;
    return Position(file, call, key);
}

int Hold(OpenFile& file, OperationCall&) {
    file.readFlags |= read_flag::kHoldArmed;
    file.holdTimeout = -1;
    return 0;
}

int HoldSeconds(OpenFile& file, OperationCall& call) {
    file.readFlags |= read_flag::kHoldArmed;
    file.holdTimeout = static_cast<int32_t>(call.number(0));
    return 0;
}

int Release(OpenFile& file, OperationCall&) {
    ReleaseHeldRecord(file);
    return 0;
}

int Watch(OpenFile& file, OperationCall&) {
    file.readFlags |= read_flag::kWatchArmed;
    return 0;
}

int NoMemo(OpenFile& file, OperationCall&) {
    file.readFlags |= read_flag::kNoMemoArmed;
    return 0;
}

}  // namespace run
}  // namespace tps
