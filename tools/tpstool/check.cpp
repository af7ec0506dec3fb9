// tpstool check: the verifier over pages and tree, then the logical checks of every table:
// definition, record and entry counts, every record's entries built afresh and compared with
// the stored ones, memo blocks, and an open of the table through the engine.
#include <algorithm>
#include <cstdio>
#include <map>

#include "runtime/error_state.h"
#include "runtime/fatal.h"
#include "tools/tpstool/commands.h"
#include "tools/tpstool/file_check.h"
#include "tools/tpstool/owner.h"
#include "tools/tpstool/progress.h"
#include "tools/tpstool/tool.h"
#include "tps/base/errors.h"
#include "tps/entry/file_statements.h"
#include "tps/entry/inspection.h"

namespace tpstool {

// CheckFile opens the file for reading and works in two stages: verify examines pages and tree,
// and only if they are sound does LogicalChecks go through the records, since that walk relies on
// the tree. GatherRecords sorts copies of the records by table and kind, then one TableCheck for
// each named table compares data, entries, statistics and memos with each other. The findings of
// both stages meet in one Problems object, whose lines go into the report; a report without lines
// means a sound file. CheckCommand turns the report into printed text and the exit code.
const char* const kCheckHelp =
    "usage: tpstool check FILE [--oem]\n"
    "\n"
    "Checks that a TPS file is sound: the pages and the tree (levels, key order, separators,\n"
    "sizes, sections, header), and for every table its definition, that every data record has\n"
    "exactly its entries in every key (built afresh from the record and compared), that no\n"
    "entry lacks its record, that the record and entry counts equal what is there, that the\n"
    "memo blocks of every record are numbered from 0 without gaps, and that the engine opens\n"
    "the table. Keys whose build mark is set may lack the entries of the records from the mark\n"
    "on. The file is only read.\n"
    "\n"
    "Prints one line per problem (at most 20 of one kind in one key or table, then a count of\n"
    "the rest) and answers 1, or prints that the file is sound and answers 0. A file that\n"
    "holds nothing yet (0 bytes, or a header of zeros and nothing after it) has nothing to\n"
    "check and answers 0; a header of zeros with bytes after it is no TPS file (exit 3).\n"
    "\n"
    "  --oem   the text of tables other than the catalog is stored in the OEM character set\n";

namespace {

// The problems found, at most kShown of one kind; the others are counted.
class Problems {
  public:
    static constexpr std::size_t kShown = 20;

    // The kind is what gets counted, the text is what gets shown. After 25 calls with one kind
    // there are 20 lines, and Lines adds "5 more like these" for it.
    void Add(const std::string& kind, const std::string& text) {
        auto& count = counts_[kind];
        if (count++ < kShown) lines_.push_back(text);
    }
    // The text serves as its own kind, so different texts do not use up each other's limit.
    void Add(const std::string& text) { Add(text, text); }
    // Gives the shown lines in the order they were found, then the remainders sorted by kind. It
    // works on a copy, so calling it changes nothing.
    std::vector<std::string> Lines() const {
        std::vector<std::string> out = lines_;
        for (const auto& [kind, count] : counts_)
            if (count > kShown)
                out.push_back(kind + ": " + std::to_string(count - kShown) + " more like these");
        return out;
    }
    bool empty() const { return lines_.empty(); }

  private:
    std::vector<std::string> lines_;
    // Counts the shown lines too; the number left out is the count less kShown.
    std::map<std::string, std::size_t> counts_;
};

// Every record of one table, gathered by kind in key order.
struct TableRecords {
    // The ascending order matters: CheckKey takes the lowest record number as the rightful holder
    // of a value.
    std::map<std::uint32_t, tps::StoredRecord> data;        // by record number
    // Each list keeps the order of the walk, which CheckKey needs to compare it with the expected
    // entries in one pass.
    std::map<int, std::vector<tps::StoredRecord>> entries;  // by key number
    std::map<int, tps::StoredRecord> statistics;            // by key number or 0xF3
    // In the order of the walk, so the blocks of one memo stand next to each other for CheckMemos.
    std::vector<tps::StoredRecord> memos;
    std::vector<std::size_t> malformed;  // key lengths of records that fit no layout
    // Includes definition and malformed records; it is what gets reported when no table name
    // belongs to the number.
    std::size_t count = 0;
};

struct Gathered {
    std::map<std::uint32_t, TableRecords> tables;  // by table number
    std::size_t records = 0;
};

std::string RecordText(std::uint32_t n) {
    return "record " + std::to_string(n);
}

// One walk over every record of the file, in key order.
void GatherRecords(tps::FileInspection& file, std::uint64_t expected, Gathered& out,
                   Problems& problems) {
    // The expected number serves the progress display alone; the walk does not depend on it.
    Progress progress("check", expected);
    // From the lead record's empty key.
    const bool inOrder = file.records({}, [&](const tps::StoredRecord& r) {
        progress.Step();
        ++out.records;
        const tps::RecordKind kind = tps::KindOf(r);
        // These kinds are counted for the file but put into no table, so the table number is asked
        // of the other kinds only.
        if (kind == tps::RecordKind::kLead || kind == tps::RecordKind::kTableName ||
            kind == tps::RecordKind::kTransactionMarker)
            return true;
        // Creates the table's group at its first record, whether or not a name exists for that
        // number; LogicalChecks later reports groups without a name.
        TableRecords& t = out.tables[tps::NumberValue(tps::TableNumberOf(r))];
        ++t.count;
        switch (kind) {
            case tps::RecordKind::kData:
                // The copy is kept because the records are compared after the walk is over. If a
                // number came twice, emplace would keep the first.
                t.data.emplace(tps::NumberValue(tps::DataRecordNumber(r)), tps::CopyRecord(r));
                break;
            case tps::RecordKind::kStatistics:
                t.statistics.emplace(tps::StatisticsWhich(r), tps::CopyRecord(r));
                break;
            case tps::RecordKind::kTableDefinition:
                break;  // read by the definition reader
            case tps::RecordKind::kMemo:
                t.memos.push_back(tps::CopyRecord(r));
                break;
            case tps::RecordKind::kIndexEntry:
                t.entries[tps::IndexKeyNumber(r)].push_back(tps::CopyRecord(r));
                break;
            default:
                // The length is enough here, as Run names nothing else of such a record.
                t.malformed.push_back(r.KeyLength());
                break;
        }
        return true;
    });
    // What was gathered up to this point is still checked, so further problems can follow from the
    // records that were not reached.
    if (!inOrder) problems.Add("the records do not follow in key order: the walk stops");
}

// Serves one Run for one table. It holds references to the file, path, table name, records and
// problems of its caller, so it must not outlive them. The steps pass their results on through
// definition_, keys_, marks_ and the three flags.
class TableCheck {
  public:
    TableCheck(tps::FileInspection& file, const std::string& path, const TableName& table,
               TableRecords& records, bool oem, std::uint32_t lastNumber, Problems& problems)
        : file_(file),
          path_(path),
          table_(table),
          records_(records),
          oem_(oem),
          lastNumber_(lastNumber),
          problems_(problems),
          prefix_("table " + (table.name.empty() ? std::string("(empty name)") : table.name) +
                  ": ") {}

    // The order matters: CheckDefinition fills definition_ and keys_, CheckStatistics adds the
    // build marks, and CheckKeys needs all of them.
    void Run() {
        CheckDefinition();
        CheckDataRecords();
        CheckStatistics();
        // Without a parsed definition there are no key descriptors to build entries from.
        if (definitionRead_) CheckKeys();
        CheckMemos();
        for (std::size_t length : records_.malformed)
            Add("malformed", "a record with a key of " + std::to_string(length) +
                                 " bytes that fits no record layout");
        // The engine is tried last and only on a table whose definition is sound and whose
        // statistics records are all there; otherwise the cause has been reported already.
        if (definitionRead_ && definitionSound_ && statisticsComplete_) CheckEngineOpen();
    }

  private:
    void Add(const std::string& kind, const std::string& text) {
        // The prefix goes into the kind as well, so the limit of 20 applies to each table
        // separately.
        problems_.Add(prefix_ + kind, prefix_ + text);
    }

    void CheckDefinition() {
        const tps::DefinitionBlocks blocks = file_.definitionBlocks(table_.number);
        for (const std::string& p : blocks.problems) Add("definition", p);
        definitionSound_ = blocks.problems.empty();
        std::string problem;
        // definitionRead_ stays false, so the checks that need fields, keys or memo declarations
        // are passed over.
        if (blocks.stream.empty()) return;
        if (tps::ParseDefinition(blocks.stream, definition_, problem) != 0) {
            Add("definition", problem);
            definitionSound_ = false;
            return;
        }
        definitionRead_ = true;
        // A key's number is its position in the definition, from 0; entries and statistics records
        // are looked up by the same number.
        for (std::size_t i = 0; i < definition_.keys.size(); ++i) {
            tps::KeyDescriptor k;
            k.number = static_cast<std::uint8_t>(i);
            k.externalName = definition_.keys[i].externalName;
            k.label = definition_.keys[i].label;
            k.flags = definition_.keys[i].flags;
            for (const tps::StoredKeyComponent& c : definition_.keys[i].components)
                k.components.push_back({&definition_.fields[c.field], c.descending});
            keys_.push_back(std::move(k));
        }
    }

    void CheckDataRecords() {
        for (auto& [number, r] : records_.data) {
            if (number == 0) Add("number", "a data record with record number 0");
            // With 40 as the last issued number, record 40 passes and record 41 is reported.
            if (number > lastNumber_)
                Add("number", RecordText(number) + " lies above the last issued number " +
                                  std::to_string(lastNumber_));
            // The length can be judged only when the definition has told how long a record is.
            if (definitionRead_ && r.DataLength() != definition_.recordLength)
                Add("length", RecordText(number) + " holds " + std::to_string(r.DataLength()) +
                                  " bytes where the record has " +
                                  std::to_string(definition_.recordLength));
        }
        // Table numbers are held to the same last issued number as record numbers.
        if (tps::NumberValue(table_.number) > lastNumber_)
            Add("number", "the table number lies above the last issued number");
    }

    // The counter of a statistics record, or none when there is no usable record.
    const tps::StoredRecord* StatisticsOf(int which, const std::string& what) {
        const auto found = records_.statistics.find(which);
        if (found == records_.statistics.end()) {
            Add("statistics", "no statistics record for " + what);
            // Keeps Run from opening the table through the engine.
            statisticsComplete_ = false;
            return nullptr;
        }
        // A record of another length is not decoded; the null answer makes callers go on without
        // its counters.
        if (found->second.DataLength() != tps::kStatisticsDataLength) {
            Add("statistics", "the statistics record for " + what + " holds " +
                                  std::to_string(found->second.DataLength()) +
                                  " bytes where 8 belong");
            return nullptr;
        }
        return &found->second;
    }

    void CheckStatistics() {
        if (const tps::StoredRecord* s = StatisticsOf(tps::kStatisticsOfData, "the data records")) {
            const std::uint32_t count = tps::StatisticsCounter(*s, tps::kStatisticsCount);
            if (count != records_.data.size())
                Add("count", "the record count says " + std::to_string(count) +
                                 ", the table holds " + std::to_string(records_.data.size()) +
                                 " data records");
        }
        // The number of keys is unknown without the definition, so neither missing nor surplus key
        // statistics can be told.
        if (!definitionRead_) return;
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            const tps::StoredRecord* s = StatisticsOf(static_cast<int>(i), KeyText(i));
            // One mark is added for every key, 0 where there is no usable record, so that marks_
            // and keys_ keep the same index.
            marks_.push_back(s ? tps::StatisticsCounter(*s, tps::kStatisticsBuildMark) : 0);
            // A dynamic index keeps its entries outside the file, so there is no count to compare.
            // This comes after the mark is added, which keeps the indexes aligned.
            if (s == nullptr || keys_[i].IsDynamic()) continue;
            const std::uint32_t count = tps::StatisticsCounter(*s, tps::kStatisticsCount);
            const auto found = records_.entries.find(static_cast<int>(i));
            // A key without any entry has no item in the map; that counts as 0 and is compared
            // like any other count.
            const std::size_t have = found == records_.entries.end() ? 0 : found->second.size();
            if (count != have)
                Add("count", KeyText(i) + ": the entry count says " + std::to_string(count) +
                                 ", the key holds " + std::to_string(have) + " entries");
        }
        for (const auto& [which, r] : records_.statistics) {
            if (which == tps::kStatisticsOfData) continue;
            // Numbers are stored from 0 and shown from 1: in a table with two keys, a record for
            // number 2 is reported as key number 3.
            if (static_cast<std::size_t>(which) >= keys_.size())
                Add("statistics", "a statistics record for key number " +
                                      std::to_string(which + 1) +
                                      ", which the table does not have");
        }
    }

    std::string KeyText(std::size_t i) const { return "key " + KeyName(definition_.keys[i], i); }

    // The record buffer of a data record as the program sees it.
    std::vector<std::uint8_t> Buffer(const tps::StoredRecord& r) const {
        // The buffer has the length of the definition whatever the record holds: 90 bytes of a
        // 100-byte record leave 10 zeros at the end, a longer record is cut. CheckDataRecords has
        // already reported either case.
        std::vector<std::uint8_t> buffer(definition_.recordLength, 0);
        const auto data = r.DataPart();
        std::copy_n(data.begin(), std::min(data.size(), buffer.size()), buffer.begin());
        // Converted before any key is built; BuildEntry gets oem_ as well, so that its result can
        // be compared with the stored entry.
        if (oem_) tps::RecordFromOem(definition_.fields, buffer);
        return buffer;
    }

    void CheckKeys() {
        for (const auto& [number, list] : records_.entries) {
            // Such entries have no descriptor and are reported as a group, because the loop over
            // keys_ below does not reach them.
            if (static_cast<std::size_t>(number) >= keys_.size())
                Add("entries", std::to_string(list.size()) + " index entries of key number " +
                                   std::to_string(number + 1) + ", which the table does not have");
        }
        std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> buffers;
        buffers.reserve(records_.data.size());
        // Made once and used for every key. The map hands the records over in ascending number, an
        // order the stable sort in CheckKey preserves among equal values.
        for (const auto& [number, r] : records_.data) buffers.emplace_back(number, Buffer(r));
        for (std::size_t i = 0; i < keys_.size(); ++i) CheckKey(i, buffers);
    }

    // Builds the entries the records ought to have, sorts them and merges them with the stored
    // ones. With A, B, D expected and A, C, D stored, A matches, B is missing, C is superfluous
    // and D matches.
    void CheckKey(std::size_t i,
                  const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& buffers) {
        const tps::KeyDescriptor& key = keys_[i];
        const std::string name = KeyText(i);
        // Gives the reference below something to refer to when the key has no entries; all
        // expected ones then count as missing.
        static const std::vector<tps::StoredRecord> kNone;
        const auto found = records_.entries.find(static_cast<int>(i));
        const std::vector<tps::StoredRecord>& stored =
            found == records_.entries.end() ? kNone : found->second;
        if (key.IsDynamic()) {
            if (!stored.empty())
                Add(name, name + ": " + std::to_string(stored.size()) +
                              " entries of a dynamic index, which lives outside the file");
            return;
        }
        // Must come before any entry is built, since building one reads the components out of a
        // buffer of exactly recordLength bytes.
        if (!tps::KeyFitsRecord(key, definition_.recordLength)) {
            Add(name, name + ": its components lie beyond the record");
            return;
        }
        const std::uint32_t mark = i < marks_.size() ? marks_[i] : 0;
        // A mark of 0 means that none is set. With mark 50, record 49 must have its entry, while
        // differences for record 50 and those after it are let pass.
        auto tolerated = [&](std::uint32_t n) { return mark != 0 && n >= mark; };
        const bool duplicates = key.AllowsDuplicates();

        struct Expected {
            tps::StoredRecord entry;
            std::uint32_t number;
        };
        std::vector<Expected> expected;
        expected.reserve(buffers.size());
        for (const auto& [number, buffer] : buffers) {
            // Such a record is to have no entry in this key, so if one is stored all the same it
            // turns up as superfluous in the merge.
            if (tps::IsEmptyForKey(key, buffer)) continue;
            expected.push_back(
                {tps::BuildEntry(table_.number, key, buffer, tps::NumberFromValue(number), oem_),
                 number});
        }
        // Records in number order; among equal values of a key without duplicates the lowest
        // number is the one the key holds.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const Expected& a, const Expected& b) {
                             return tps::CompareKeys(a.entry, b.entry) < 0;
                         });
        // Keeps one expected entry for each value. If records 3, 7 and 9 share one, 3 stays, and 7
        // and 9 are each reported against 3.
        if (!duplicates) {
            std::vector<Expected> unique;
            for (Expected& e : expected) {
                // Comparing with the last one kept is enough, because sorting has put equal values
                // side by side.
                if (!unique.empty() && tps::CompareKeys(unique.back().entry, e.entry) == 0) {
                    if (!tolerated(e.number))
                        Add(name + " duplicate",
                            name + ": " + RecordText(unique.back().number) + " and " +
                                RecordText(e.number) +
                                " have the same value, which the key allows once");
                    // The second record is left out even when the build mark excuses it, since the
                    // key can hold one entry for the value.
                    continue;
                }
                unique.push_back(std::move(e));
            }
            expected = std::move(unique);
        }

        // A key without duplicates carries the record number as the entry's data. With duplicates
        // the number is part of the key and the data is empty.
        const std::size_t dataLength = duplicates ? 0 : tps::kNumberLength;
        std::size_t a = 0, b = 0;
        while (a < expected.size() || b < stored.size()) {
            // A list that has run out counts as lying behind the other, so the rest of the longer
            // one is still reported. The loop condition ensures that at least one has an element,
            // and CompareKeys runs only when both do.
            const int c = a == expected.size() ? 1
                          : b == stored.size() ? -1
                                               : tps::CompareKeys(expected[a].entry, stored[b]);
            // The stored list has already gone past this value, so the expected entry cannot come
            // any more.
            if (c < 0) {
                if (!tolerated(expected[a].number))
                    Add(name + " missing",
                        name + ": " + RecordText(expected[a].number) + " has no entry");
                ++a;
                continue;
            }
            const tps::StoredRecord& entry = stored[b];
            const std::optional<tps::RecordNumber> n = tps::IndexRecordNumber(entry);
            const std::uint32_t number = n ? tps::NumberValue(*n) : 0;
            if (c > 0) {
                // The order of these tests matters: an entry must name a record before its absence
                // can be judged, and only an existing record can disagree with its entry.
                if (!n) {
                    Add(name + " short", name + ": an entry too short to name its record");
                } else if (!records_.data.count(number)) {
                    if (!tolerated(number))
                        Add(name + " orphan", name + ": an entry for " + RecordText(number) +
                                                  ", which has no data record");
                } else if (!tolerated(number)) {
                    // A record whose key value no longer agrees with its entry gives two findings:
                    // missing for the value it has now, mismatch for the value still stored.
                    Add(name + " mismatch", name + ": the entry for " + RecordText(number) +
                                                " does not match the record");
                }
                ++b;
                continue;
            }
            // Same key part: the record number (in the data part without duplicates) and the
            // layout must agree too.
            if (entry.DataLength() != dataLength) {
                Add(name + " layout", name + ": the entry for " + RecordText(number) + " has " +
                                          std::to_string(entry.DataLength()) +
                                          " data bytes where " + std::to_string(dataLength) +
                                          " belong");
            } else if (!duplicates && number != expected[a].number &&
                       !tolerated(expected[a].number)) {
                // Possible only without duplicates, where the number lies outside the compared
                // part: record 3 is expected for a value, but its entry names record 7.
                Add(name + " mismatch", name + ": the entry for the value of " +
                                            RecordText(expected[a].number) + " names " +
                                            RecordText(number));
            }
            ++a;
            ++b;
        }
    }

    void CheckMemos() {
        const std::vector<tps::StoredRecord>& memos = records_.memos;
        std::size_t i = 0;
        while (i < memos.size()) {
            // One memo of one record: its blocks follow each other in key order.
            const std::uint32_t number = tps::NumberValue(tps::MemoRecordNumber(memos[i]));
            const int memo = tps::MemoNumber(memos[i]);
            // Ends one past the group's last block. The block at i matches itself, so each group
            // has at least one block and the loop moves on.
            std::size_t end = i;
            while (end < memos.size() &&
                   tps::NumberValue(tps::MemoRecordNumber(memos[end])) == number &&
                   tps::MemoNumber(memos[end]) == memo)
                ++end;
            CheckMemo(number, memo, i, end);
            i = end;
        }
    }

    // Examines the blocks from "from" up to but not including "to", a range that is not empty and
    // belongs to one memo of one record.
    void CheckMemo(std::uint32_t number, int memo, std::size_t from, std::size_t to) {
        const std::vector<tps::StoredRecord>& blocks = records_.memos;
        std::string name = "memo " + std::to_string(memo + 1);
        bool blob = false;
        // Without a definition the memo keeps its plain number and is treated as no blob; its
        // block order and sizes are still checked.
        if (definitionRead_) {
            if (static_cast<std::size_t>(memo) >= definition_.memos.size()) {
                Add("memo number", "memo records of memo number " + std::to_string(memo + 1) +
                                       ", which the table does not have");
                return;
            }
            name = "memo " + MemoName(definition_.memos[static_cast<std::size_t>(memo)],
                                      static_cast<std::size_t>(memo));
            blob = (definition_.memos[static_cast<std::size_t>(memo)].flags &
                    tps::memo_flag::kBlob) != 0;
        }
        const std::string of = name + " of " + RecordText(number);
        // Does not end the check: the blocks of an orphaned memo are examined as well.
        if (!records_.data.count(number)) Add(name + " orphan", of + " belongs to no data record");
        std::uint64_t bytes = 0;
        for (std::size_t k = from; k < to; ++k) {
            const std::uint32_t block = tps::MemoBlockNumber(blocks[k]);
            // A block's number must equal its place in the group. Blocks 0, 1, 3 give "block 3
            // follows block 1", and the memo is left there because all later blocks would be off
            // too.
            const std::uint32_t expected = static_cast<std::uint32_t>(k - from);
            if (block != expected) {
                Add(name + " gap",
                    of + ": block " + std::to_string(block) +
                        (expected == 0 ? " comes first, block 0 is missing"
                                       : " follows block " + std::to_string(expected - 1)));
                return;
            }
            // A blob's first block may be 4 bytes longer, as it begins with the blob's size.
            const std::size_t limit = tps::kMemoBlockMax + (blob && block == 0 ? 4 : 0);
            const std::size_t length = blocks[k].DataLength();
            // Every block except the last must be exactly full, and the last must hold at least
            // one byte. Three blocks thus need the limit, the limit again and then anything from 1
            // up to it.
            if (length > limit || (k + 1 < to && length != limit) || length == 0) {
                Add(name + " block",
                    of + ": block " + std::to_string(block) + " holds " + std::to_string(length) +
                        " bytes" +
                        (k + 1 < to ? " where a full block of " + std::to_string(limit) + " belongs"
                                    : ""));
                return;
            }
            bytes += length;
        }
        if (blob) {
            const auto data = blocks[from].DataPart();
            // A first block of fewer than 4 bytes holds no size to read. From 4 on, bytes - 4
            // cannot fall below zero.
            if (data.size() >= 4) {
                const std::uint32_t size = tps::GetU32LE(data.data());
                // The stored size leaves out its own 4 bytes: blocks of 104 bytes in all require a
                // size of 100.
                if (size != bytes - 4)
                    Add(name + " size", of + ": the blob's size says " + std::to_string(size) +
                                            ", its blocks hold " + std::to_string(bytes - 4));
            }
        }
    }

    // Declares the table from its stored definition and opens it as a program would, which covers
    // what the comparisons above cannot see.
    void CheckEngineOpen() {
        std::unique_ptr<tps::DefinitionDeclaration> declaration;
        std::string problem;
        if (tps::DefinitionDeclaration::Make(definition_, EngineName(path_, table_.name),
                                             oem_ ? tps::file_attribute::kOem : 0, declaration,
                                             problem) != 0) {
            Add("declare", problem);
            return;
        }
        // Others are denied nothing, because this process itself still has the file open for the
        // inspection.
        tps::files::Open(declaration->file(), tps::files::kReadOnlyDenyNone);
        // Open reports through the runtime's error state, so this is read before any other file
        // statement.
        if (rt::ErrorCode() != 0) {
            Add("open", "the engine does not open the table: " + ErrorStateText());
            return;
        }
        tps::files::Close(declaration->file());
    }

    tps::FileInspection& file_;
    const std::string& path_;
    const TableName& table_;
    TableRecords& records_;
    bool oem_;
    std::uint32_t lastNumber_;
    Problems& problems_;
    std::string prefix_;
    tps::StoredDefinition definition_;
    // One for each key of definition_, at the same index.
    std::vector<tps::KeyDescriptor> keys_;
    // One for each key, filled by CheckStatistics; 0 means no build mark.
    std::vector<std::uint32_t> marks_;
    // Set once the definition has been parsed. It can be true while definitionSound_ is false,
    // when the blocks had problems but still gave a readable definition.
    bool definitionRead_ = false;
    bool definitionSound_ = false;
    // Starts true and is cleared by the first statistics record that is absent.
    bool statisticsComplete_ = true;
};

// Walks the file once and then checks table by table from what was gathered. The two counts go
// straight to the caller, so they keep what was reached if a fatal error ends the checks early;
// dataRecords is added to and must start at 0.
void LogicalChecks(tps::FileInspection& file, const std::string& path, bool oem,
                   std::uint64_t leafRecords, Problems& problems, std::size_t& tableCount,
                   std::size_t& dataRecords) {
    Gathered gathered;
    GatherRecords(file, leafRecords, gathered, problems);
    const std::uint32_t last = tps::NumberValue(file.header().lastNumber);
    const std::vector<TableName> tables = ListTables(file);
    std::map<std::uint32_t, const TableName*> named;
    for (const TableName& t : tables) {
        // A name without a usable number cannot be tied to any records, so it is reported and left
        // out of the table count.
        if (!t.readable) {
            problems.Add("the table name record of " + t.name + " holds no 4-byte table number");
            continue;
        }
        // emplace leaves the first name in place when the number is taken, so the table is checked
        // once, under that name.
        if (!named.emplace(tps::NumberValue(t.number), &t).second)
            problems.Add("two table names, " + named[tps::NumberValue(t.number)]->name + " and " +
                         t.name + ", name table number " +
                         std::to_string(tps::NumberValue(t.number)));
    }
    for (const auto& [number, records] : gathered.tables) {
        if (!named.count(number))
            problems.Add(std::to_string(records.count) + " records of table number " +
                         std::to_string(number) + ", which no table name names");
    }
    tableCount = named.size();
    for (const auto& [number, t] : named) {
        // A named table without any record gets an empty group here, so its missing statistics
        // records are still reported.
        TableRecords& records = gathered.tables[number];
        // The catalog's text is treated as OEM whether or not the option is given; for other
        // tables the option decides.
        const bool catalog = IsCatalogTable(file, t->number);
        TableCheck(file, path, *t, records, oem || catalog, last, problems).Run();
        dataRecords += records.data.size();
    }
}

}  // namespace

// Leaves early with openProblem, openError or unwritten set; the caller must look at these before
// it takes an empty list of lines for a sound file.
FileCheckReport CheckFile(const std::string& name, bool oem) {
    FileCheckReport out;
    if (!ResolveTarget(name, out.path, out.openProblem)) return out;
    ReadOnlyFile opened;
    if (int e = opened.Open(out.path); e != 0) {
        out.openError = e;
        return out;
    }
    tps::FileInspection& file = opened.file();
    if (opened.unwritten()) {
        out.unwritten = UnwrittenHeaderText(out.path);
        // There are no pages to be damaged, so the flag is set although verify does not run.
        out.pagesSound = true;
        return out;
    }

    Problems problems;
    const tps::VerifyReport report = file.verify();
    // Each text is its own kind, so the limit of 20 affects only identical messages.
    for (const std::string& p : report.problems) problems.Add(p, p);
    out.pages = report.pages;
    out.pagesSound = report.sound();
    // With damaged pages the walk over the records could not be relied on, so the report then
    // holds the verifier's problems alone.
    if (out.pagesSound) {
        try {
            // While it lives, a fatal error of the runtime arrives as an exception; it stands
            // inside the try so that the handler below can turn it into a problem line.
            rt::FatalAsException guard;
            LogicalChecks(file, out.path, oem, report.records, problems, out.tables,
                          out.dataRecords);
        } catch (const rt::FatalReportThrown& e) {
            // Findings made before the stop are kept, but the tables not yet reached remain
            // unchecked.
            problems.Add(std::string("the logical checks stopped on damage: ") + e.what());
        }
    }
    out.lines = problems.Lines();
    return out;
}

int CheckCommand(const CommandArguments& args) {
    Arguments a;
    std::string error;
    if (!ParseArguments(args, {}, {"oem"}, a, error)) return UsageError("check", error);
    // Comes before the count of file names, so that asking for help needs no FILE.
    if (a.help) {
        PrintCommandHelp(kCheckHelp);
        return kExitDone;
    }
    if (a.positional.size() != 1) return UsageError("check", "name one FILE");
    // A negative answer means go on; anything else is the exit code to end with.
    if (const int e = TakeOwnerText(a, "check"); e >= 0) return e;

    const FileCheckReport report = CheckFile(a.positional[0], a.flags.count("oem") != 0);
    // The three cases without a verdict come first, as their reports have no lines and would
    // otherwise be printed as sound.
    if (!report.openProblem.empty()) return FileError(report.path, report.openProblem);
    if (report.openError != 0)
        return FileError(report.path, OpenErrorText(report.openError, report.path));
    if (!report.unwritten.empty()) {
        std::printf("%s: nothing to check: %s\n", report.path.c_str(), report.unwritten.c_str());
        return kExitDone;
    }
    // Goes to the error stream, so that standard output holds just the problem lines or the
    // verdict.
    if (!report.pagesSound)
        std::fprintf(stderr,
                     "tpstool: %s: the pages are damaged; the logical checks wait until they "
                     "are sound\n",
                     report.path.c_str());
    for (const std::string& line : report.lines) std::printf("%s\n", line.c_str());
    if (report.lines.empty())
        std::printf("%s: sound (%s, %s, %s)\n", report.path.c_str(),
                    Counted(report.pages, "page").c_str(), Counted(report.tables, "table").c_str(),
                    Counted(report.dataRecords, "data record").c_str());
    else
        std::fprintf(stderr, "tpstool: %s: %s found\n", report.path.c_str(),
                     Counted(report.lines.size(), "problem").c_str());
    std::fflush(stdout);
    // Lines decide the answer, including one about logical checks that stopped early.
    return report.lines.empty() ? kExitDone : kExitProblems;
}

}  // namespace tpstool
