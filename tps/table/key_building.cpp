// Key building: batches of entries read in record-number order, sorted in memory and moved into
// the index in key order; the duplicate rule; progress records; component texts and filters.
#include "tps/table/key_building.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "runtime/char_tables.h"
#include "tps/base/errors.h"
#include "tps/page/physical_file.h"
#include "tps/record/key_value.h"
#include "tps/record/record_conversion.h"
#include "tps/record/record_keys.h"
#include "tps/table/dynamic_index.h"
#include "tps/table/open_file.h"
#include "tps/table/statistics.h"
#include "tps/table/table_keys.h"
#include "tps/tree/record_tree.h"

namespace tps {
namespace {

// The lower of two marks, where 0 stands for none (above every record number).
std::uint32_t LowerMark(std::uint32_t a, std::uint32_t b) {
    return a - 1 < b - 1 ? a : b;
}

// Stores the counters of a key's statistics record: the entry count and the build mark.
void StoreProgress(TableKeys& statistics, std::uint8_t which, std::uint32_t count,
                   std::uint32_t mark) {
    const std::uint32_t now = Count(statistics, which);
    if (now != count) AddToCount(statistics, which, static_cast<std::int32_t>(count - now));
    const StoredRecord key = MakeStatisticsRecord(statistics.table(), which);
    const TreePosition at = tree::find(statistics.file(), key.Key());
    if (!at || at.record().DataLength() < kStatisticsDataLength) return;
    std::uint8_t* p = at.page->records.MutableDataPart(at.handle).data() + 4 * kStatisticsBuildMark;
    if (GetU32LE(p) == mark) return;
    tree::changedInPlace(statistics.file(), at.page, tree::kReaderModeChange);
    PutU32LE(p, mark);
}

// Deletes a static index's entries of records from `start` on and counts the others. The
// changed pages are written whenever enough of them wait; the statistics stay as they are until
// the build records its progress, and a build broken off meanwhile walks the entries again.
[[nodiscard]] int DropEntriesFrom(PhysicalFile& file, const TableNumber& table,
                                  const KeyDescriptor& key, std::uint32_t start,
                                  std::uint32_t& kept) {
    const StoredRecord prefix = TypePrefix(table, key.number);
    const std::span<const std::uint8_t> head = prefix.Key();
    std::vector<std::uint8_t> at(head.begin(), head.end());
    kept = 0;
    for (;;) {
        const TreePosition p = tree::next(file, at);
        if (!p) return 0;
        const std::span<const std::uint8_t> found = p.record().Key();
        if (found.size() < head.size() || !std::equal(head.begin(), head.end(), found.begin())) {
            return 0;
        }
        at.assign(found.begin(), found.end());
        const std::optional<RecordNumber> number = IndexRecordNumber(p.record());
        if (number && NumberValue(*number) >= start) {
            tree::remove(file, at);
            if (file.dirtyCount() >= kBuildWritePages) {
                if (int error = file.commit()) return error;
            }
        } else {
            ++kept;
        }
    }
}

// One build of one key: the batches, the move into the index and the progress records.
class Builder {
  public:
    Builder(OpenFile& file, const KeyDescriptor& key, PhysicalFile& index, TableKeys& statistics,
            const RecordFilter* filter)
        : file_(file),
          key_(key),
          data_(*file.physical),
          index_(index),
          statistics_(statistics),
          filter_(filter),
          keyLength_(EntryKeyLength(key)),
          stride_(keyLength_ + kNumberLength),
          batchSize_(BuildBatchSize(key)),
          buffer_(file.declaration->recordBuffer.first(
              std::min<std::size_t>(file.declaration->recordBuffer.size(), file.recordLength()))) {}

    [[nodiscard]] int Run(std::uint32_t start, std::uint32_t kept) {
        counted_ = kept;
        next_ = start;
        entries_.reserve(batchSize_ * stride_);
        order_.reserve(batchSize_);
        while (!exhausted_) {
            ReadBatch();
            if (int error = MoveBatch()) return error;
        }
        StoreProgress(statistics_, key_.number, counted_, LowerMark(0, lowestLeftOut_));
        if (int error = index_.commit()) return error;
        return lowestLeftOut_ != 0 ? kCreatesDuplicateKey : kNoError;
    }

  private:
    const std::uint8_t* Entry(std::uint32_t i) const { return entries_.data() + i * stride_; }

    // Reads up to one batch of data records from next_ on and keeps their entries.
    void ReadBatch() {
        entries_.clear();
        order_.clear();
        batchFirst_ = 0;
        std::array<std::uint8_t, kDataKeyLength> from{};
        PutNumber(from.data(), file_.table);
        from[kRecordTypeOffset] = kTypeData;
        PutNumber(from.data() + kDataRecordNumberOffset, NumberFromValue(next_));
        std::vector<std::uint8_t> last(from.begin(), from.end());

        TreePosition at = tree::find(data_, from);
        if (!at) at = tree::next(data_, from);
        std::size_t read = 0;
        while (read < batchSize_) {
            if (!at || !IsDataRecord(at.record())) {
                exhausted_ = true;
                return;
            }
            const StoredRecord& record = at.record();
            const std::span<const std::uint8_t> key = record.Key();
            last.assign(key.begin(), key.end());
            if (record.KeyLength() == kDataKeyLength) {
                const RecordNumber number = DataRecordNumber(record);
                if (batchFirst_ == 0) batchFirst_ = NumberValue(number);
                next_ = NumberValue(number) + 1;
                ++read;
                Take(record, number);
                if (next_ == 0) {  // the highest number there is: nothing can follow
                    exhausted_ = true;
                    return;
                }
            }
            // Nothing above fetches a page, so the page still holds the record.
            const RecordSet::Handle h = at.page->records.Next(at.handle);
            at = h != RecordSet::kNone ? TreePosition{at.page, h} : tree::next(data_, last);
        }
    }

    bool IsDataRecord(const StoredRecord& record) const {
        return record.KeyLength() > kRecordTypeOffset &&
               std::memcmp(record.Data(), file_.table.data(), kNumberLength) == 0 &&
               record.Data()[kRecordTypeOffset] == kTypeData;
    }

    // The entry of one data record, unless the key or the filter leaves the record out.
    void Take(const StoredRecord& record, const RecordNumber& number) {
        const std::span<const std::uint8_t> stored = record.DataPart();
        if (IsEmptyForKey(key_, stored)) return;
        const std::size_t copied = std::min(stored.size(), buffer_.size());
        if (copied != 0) std::memcpy(buffer_.data(), stored.data(), copied);
        if (copied < buffer_.size())
            std::memset(buffer_.data() + copied, 0, buffer_.size() - copied);
        if (file_.oem()) RecordFromOem(file_.descriptors.fields, buffer_);
        if (filter_ != nullptr && !filter_->Matches()) return;

        const std::size_t at = entries_.size();
        entries_.resize(at + stride_);
        std::span<std::uint8_t> slot(entries_.data() + at, stride_);
        BuildEntryKeyPart(file_.table, key_, buffer_, number, file_.oem(), slot.first(keyLength_));
        PutNumber(slot.data() + keyLength_, number);
        order_.push_back(static_cast<std::uint32_t>(at / stride_));
    }

    void LeaveOut(const std::uint8_t* number) {
        lowestLeftOut_ = LowerMark(lowestLeftOut_, NumberValue(GetNumber(number)));
    }

    // Moves the batch's entries into the index in key order. Of the entries of one value in a
    // key without duplicates the first one read (the lowest record number) stays; so does an
    // entry that the index holds already.
    [[nodiscard]] int MoveBatch() {
        const std::size_t length = keyLength_;
        std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
            return std::memcmp(Entry(a), Entry(b), length) < 0;
        });
        const bool duplicates = key_.AllowsDuplicates();
        const std::uint8_t* previous = nullptr;
        for (std::uint32_t i : order_) {
            const std::uint8_t* entry = Entry(i);
            const std::uint8_t* number = entry + keyLength_;
            const std::span<const std::uint8_t> key(entry, keyLength_);
            if (!duplicates) {
                if (previous != nullptr && std::memcmp(previous, entry, keyLength_) == 0) {
                    LeaveOut(number);
                    continue;
                }
                previous = entry;
            }
            const TreePosition at = tree::findAt(index_, key);
            if (CompareKeyParts(at.record().Key(), key) == 0) {
                if (!duplicates) {
                    const std::optional<RecordNumber> owner = IndexRecordNumber(at.record());
                    if (!owner || std::memcmp(owner->data(), number, kNumberLength) != 0) {
                        LeaveOut(number);
                    }
                }
                continue;
            }
            StoredRecord made =
                duplicates ? StoredRecord::FromParts(key, {})
                           : StoredRecord::FromParts(key, std::span<const std::uint8_t>(number, 4));
            tree::insertInto(index_, at.page, std::move(made));
            ++counted_;
            if (index_.dirtyCount() >= kBuildWritePages) {
                // The batch's records are not all in yet: the mark stays at its first one.
                StoreProgress(statistics_, key_.number, counted_,
                              LowerMark(batchFirst_, lowestLeftOut_));
                if (int error = index_.commit()) return error;
            }
        }
        return 0;
    }

    OpenFile& file_;
    const KeyDescriptor& key_;
    PhysicalFile& data_;
    PhysicalFile& index_;
    TableKeys& statistics_;
    const RecordFilter* filter_;
    const std::size_t keyLength_;
    const std::size_t stride_;  // an entry's key part, then its record number
    const std::size_t batchSize_;
    const std::span<std::uint8_t> buffer_;
    std::vector<std::uint8_t> entries_;  // the batch, stride_ bytes each
    std::vector<std::uint32_t> order_;   // the entries in key order, once sorted
    std::uint32_t next_ = 0;             // the next record to read
    std::uint32_t batchFirst_ = 0;       // the batch's first record (0: none)
    std::uint32_t counted_ = 0;
    std::uint32_t lowestLeftOut_ = 0;  // lowest record left out as a duplicate (0: none)
    bool exhausted_ = false;
};

bool SameLabel(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return rt::ToUpper(static_cast<std::uint8_t>(x)) ==
                      rt::ToUpper(static_cast<std::uint8_t>(y));
           });
}

}  // namespace

std::size_t BuildBatchSize(const KeyDescriptor& key) noexcept {
    return kBuildBatchBytes / (KeyValueLength(key) + kBuildEntryCost);
}

RecordFilter::RecordFilter(const std::vector<FieldDescriptor>& fields,
                           std::span<std::uint8_t> record, std::string_view text) {
    std::vector<rt::BindingEntry> entries;
    for (const FieldDescriptor& f : fields) {
        if (f.offset > record.size() || f.totalSize > record.size() - f.offset) continue;
        if (!rt::IsBindableName(f.name)) continue;
        if (f.type == field_type::kString) {
            entries.push_back(
                {f.name, rt::BoundType::kText, record.data() + f.offset, f.totalSize});
        } else if (f.type == field_type::kLong && f.elementCount == 1) {
            entries.push_back({f.name, rt::BoundType::kLong, record.data() + f.offset, 4});
        }
    }
    std::string error;
    if (!rt::BindList(entries, &error)) {
        parsed_.ok = false;
        parsed_.message = error;
        return;
    }
    parsed_ = rt::ParseFilter(text);
}

int ParseIndexComponents(const std::vector<FieldDescriptor>& fields, std::string_view text,
                         std::vector<KeyComponent>& components) {
    if (text.empty()) return kInsufficientMemory;
    std::vector<KeyComponent> parsed;
    for (;;) {
        const std::size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        bool descending = false;
        if (!item.empty() && (item.front() == '-' || item.front() == '+')) {
            descending = item.front() == '-';
            item.remove_prefix(1);
        }
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        auto field = std::find_if(fields.begin(), fields.end(), [&](const FieldDescriptor& f) {
            return SameLabel(f.name, item);
        });
        if (field == fields.end()) return kInvalidIndexString;
        if (field->elementCount > 1) return kInvalidFieldTypeDescriptor;
        parsed.push_back({&*field, descending});
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    components = std::move(parsed);
    return 0;
}

int BuildKey(OpenFile& file, const KeyDescriptor& key, const RecordFilter* filter) {
    if (!file.isOpen() || file.physical == nullptr || !file.keys) return kFileNotOpen;
    if (key.components.empty()) return 0;
    PhysicalFile* index = file.physical;
    TableKeys* statistics = file.keys.get();
    std::uint32_t start = 1;
    std::uint32_t kept = 0;
    if (key.IsDynamic()) {
        if (int error = MakeDynamicIndex(file, key)) return error;
        index = DynamicIndexFile(file, key);
        statistics = DynamicIndexStatistics(file, key);
    } else {
        file.physical->toWriterMode();
        start = BuildMark(*statistics, key.number);
        if (start == 0) return 0;
        if (key.IsIndex()) {
            if (int error = DropEntriesFrom(*index, file.table, key, start, kept)) return error;
        } else {
            kept = Count(*statistics, key.number);
        }
    }
    Builder builder(file, key, *index, *statistics, filter);
    return builder.Run(start, kept);
}

int BuildOrdinaryKeys(OpenFile& file) {
    int first = 0;
    for (const KeyDescriptor& key : file.descriptors.keys) {
        if (key.IsIndex()) continue;  // static and dynamic indexes are built one by one
        const int result = BuildKey(file, key);
        if (first == 0) first = result;
    }
    return first;
}

}  // namespace tps
