// Building the index entries of one key from its table's data records: batches of entries
// sorted in memory, moved into the index in key order with the duplicate rule, the progress
// kept in the key's statistics record; also the component text of dynamic indexes and the
// record filter that a dynamic index may be built with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/bindings.h"
#include "runtime/expression.h"
#include "tps/record/field_descriptor.h"
#include "tps/record/key_descriptor.h"

namespace tps {

class OpenFile;

// Entries of one batch take about this many bytes, each counted as its value length plus
// kBuildEntryCost.
inline constexpr std::size_t kBuildBatchBytes = 1000000;
inline constexpr std::size_t kBuildEntryCost = 38;
// Progress is recorded and the index written whenever this many changed pages wait.
inline constexpr std::size_t kBuildWritePages = 40;

// Records whose entries are sorted together: 1000000 / (value length + 38).
std::size_t BuildBatchSize(const KeyDescriptor& key) noexcept;

// A filter over the record buffer: the table's fields are bound by their stored names over the
// buffer in a scope of its own, which lasts as long as this object, and the text is parsed
// once. Only STRING fields (as texts) and single LONG fields (as numbers) are bound; a filter
// naming any other field does not parse.
class RecordFilter {
  public:
    RecordFilter(const std::vector<FieldDescriptor>& fields, std::span<std::uint8_t> record,
                 std::string_view text);
    RecordFilter(const RecordFilter&) = delete;
    RecordFilter& operator=(const RecordFilter&) = delete;

    bool ok() const { return parsed_.ok; }
    // What is wrong with the text, when it does not parse.
    const std::string& message() const { return parsed_.message; }
    // True when the filter holds for the record buffer's present contents.
    bool Matches() const { return parsed_.ok && parsed_.filter.Matches(); }

  private:
    rt::BindScope scope_;
    rt::FilterParseResult parsed_;
};

// Parses the component text of a dynamic index: labels separated by commas, each optionally
// preceded by "+" (ascending) or "-" (descending), leading spaces skipped, labels compared
// with the fields' stored names ignoring case. Answers 0 and fills `components`; 8 for an empty
// text, 76 (Invalid Index String) for an item that names no field, 75 for a field with more
// than one element. On an error `components` is unchanged.
[[nodiscard]] int ParseIndexComponents(const std::vector<FieldDescriptor>& fields,
                                       std::string_view text,
                                       std::vector<KeyComponent>& components);

// Builds one key of the open table: from its build mark on (a mark of 0: nothing to build), or
// for a dynamic index from the first record into a new temporary file. `filter`, when given,
// leaves out the records it does not hold for. The record buffer holds the last record read
// afterwards. Answers 0, 40 (Creates Duplicate Key) when entries of a key without duplicates
// were left out (the mark then stays at the first of them), or the error of writing the
// index or of making its temporary file.
[[nodiscard]] int BuildKey(OpenFile& file, const KeyDescriptor& key,
                           const RecordFilter* filter = nullptr);

// Builds every key that is neither a static nor a dynamic index, keeping the first error.
[[nodiscard]] int BuildOrdinaryKeys(OpenFile& file);

}  // namespace tps
