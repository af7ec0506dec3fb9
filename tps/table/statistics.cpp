// Statistics counters and build marks, changed in place in their page.
#include "tps/table/statistics.h"

#include <array>

#include "tps/page/physical_file.h"
#include "tps/tree/record_tree.h"

namespace tps {
namespace {

using StatisticsKey = std::array<std::uint8_t, kStatisticsKeyLength>;

StatisticsKey KeyOf(const TableNumber& table, std::uint8_t which) {
    StatisticsKey key{};
    PutNumber(key.data() + kTableNumberOffset, table);
    key[kRecordTypeOffset] = kTypeStatistics;
    key[kStatisticsWhichOffset] = which;
    return key;
}

// The statistics record of `which`, through its cursor (searched for and set there when the
// cursor has lost it); none when the record is missing or has no room for its counters.
TreePosition Locate(TableKeys& table, std::uint8_t which) {
    TreeCursor* cursor = table.statisticsCursor(which);
    if (cursor == nullptr) return {};
    if (cursor->current() == nullptr) {
        const StatisticsKey key = KeyOf(table.table(), which);
        TreePosition found = tree::find(table.file(), key);
        if (!found) return {};
        cursor->set(found.page, found.handle);
    }
    TreePosition at{cursor->page(), cursor->handle()};
    if (at.record().DataLength() < kStatisticsDataLength) return {};
    return at;
}

std::uint8_t* CounterAt(TreePosition at, int counter) {
    return at.page->records.MutableDataPart(at.handle).data() + 4 * counter;
}

// Stores `value` in a counter of the record at `at` when it differs from the stored one.
void Store(TableKeys& table, TreePosition at, int counter, std::uint32_t value) {
    std::uint8_t* p = CounterAt(at, counter);
    if (GetU32LE(p) == value) return;
    tree::changedInPlace(table.file(), at.page, tree::kReaderModeChange);
    PutU32LE(p, value);
}

}  // namespace

std::uint32_t AddToCount(TableKeys& table, std::uint8_t which, std::int32_t delta) {
    TreePosition at = Locate(table, which);
    if (!at) return 0;
    const std::uint32_t count =
        GetU32LE(CounterAt(at, kStatisticsCount)) + static_cast<std::uint32_t>(delta);
    Store(table, at, kStatisticsCount, count);
    return count;
}

std::uint32_t LowerBuildMark(TableKeys& table, std::uint8_t which, std::uint32_t record) {
    TreePosition at = Locate(table, which);
    if (!at) return 0;
    const std::uint32_t mark = GetU32LE(CounterAt(at, kStatisticsBuildMark));
    // Unsigned: a mark of 0 counts as above every record number.
    if (record - 1 > mark - 1) return mark;
    Store(table, at, kStatisticsBuildMark, record);
    return record;
}

std::uint32_t BuildMark(TableKeys& table, std::uint8_t which) {
    TreePosition at = Locate(table, which);
    return at ? GetU32LE(CounterAt(at, kStatisticsBuildMark)) : 0;
}

std::size_t CreateStatisticsRecords(PhysicalFile& file, const TableNumber& table,
                                    std::size_t keyCount) {
    std::size_t made = 0;
    auto make = [&](std::uint8_t which) {
        if (tree::find(file, KeyOf(table, which))) return;
        tree::insert(file, MakeStatisticsRecord(table, which));
        ++made;
    };
    make(kStatisticsOfData);
    // Key numbers are single bytes below the data records' marker.
    for (std::size_t k = 0; k < keyCount && k < kStatisticsOfData; ++k)
        make(static_cast<std::uint8_t>(k));
    return made;
}

}  // namespace tps
