// Views: read one file in the order of the key that the file's last SET chose, through the
// engine entry, delivering each record into the file's record buffer, optionally only the
// records that a filter expression accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/expression.h"

namespace tps {
struct FileDeclaration;
struct KeyDeclaration;
}  // namespace tps

namespace rt {

// The error a view reports when its filter does not parse, or names a variable whose binding
// has gone; its text is kViewFilterErrorText.
inline constexpr int kViewFilterError = 800;
inline constexpr std::string_view kViewFilterErrorText = "Invalid Filter Expression";

// Longest position text a view answers for the program's keys.
inline constexpr std::size_t kViewPositionSize = 512;

// Every operation leaves its outcome in the error state (ErrorCode()), as the engine's
// operations do: the engine's own codes for what it does, 37 (File Not Open) for an operation
// on a view that is not open, 52 (File Already Open) for opening an open view, and
// kViewFilterError for a bad filter.
class View {
  public:
    // A view over `file`, which must outlive it.
    explicit View(tps::FileDeclaration& file);
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // The record filter: an expression over bound names (runtime/expression.h), the empty text
    // for none. It takes effect with the next operation of the view, over the names bound then.
    void SetFilter(std::string_view filter);
    const std::string& Filter() const { return filter_text_; }

    // Opens the view on the open file: it learns the order from the file's last SET (a key, or
    // record order) and reads its filter. The access mode is kept; the file stays as it was
    // opened. NEXT and PREVIOUS then go on from where the file's SET placed it.
    void Open(std::uint32_t access_mode = 0);
    void Close();
    bool IsOpen() const { return open_; }

    // The view's order: the key's number counting from 1, 0 for record order.
    std::uint32_t Order() const { return order_; }
    std::uint32_t AccessMode() const { return access_mode_; }

    // Back to the start of the view's order (SET of its key, or of the file).
    void Set();

    // The next or previous record that the filter accepts, into the record buffer. Records the
    // filter refuses are passed over. When no record is found, the file stands where it stood
    // before the call and the record and memo buffers hold what they held, as after a NEXT of
    // the engine that finds nothing.
    void Next();
    void Previous();

    // The current record's position in the view's order (4 bytes of record number, then the
    // key's value); empty on failure.
    std::string Position();

    // Places the view at a position: the next NEXT or PREVIOUS starts with that record.
    void Reset(const std::string& position);

    // Reads the record at a position, whether or not the filter accepts it; the place in the
    // sequence does not change.
    void Reget(const std::string& position);

    // Told of the records a read with a filter passes over: called after each refused record
    // with the number refused so far in that read. When it answers false the read gives up: it
    // ends as a read that finds nothing (error 33, Record Not Available), the file standing
    // where such a read leaves it. Empty: reads go on to the end. Kept across Open and Close.
    using PassOverWatcher = std::function<bool(std::uint64_t refused)>;
    void SetPassOverWatcher(PassOverWatcher watcher) { watcher_ = std::move(watcher); }

    // The next record this view delivers (by NEXT, PREVIOUS or REGET) is watched, so that a PUT
    // of it fails when another station changed it meanwhile.
    void Watch();

  private:
    enum class Direction { kNext, kPrevious };

    bool CheckOpen();
    bool ReadFilter();
    void ReadRaw(Direction direction);
    void Read(Direction direction);
    void StandOnLastDelivered();

    tps::FileDeclaration& file_;
    tps::KeyDeclaration* key_ = nullptr;  // null: record order
    std::uint32_t order_ = 0;
    std::uint32_t access_mode_ = 0;
    bool open_ = false;
    std::string filter_text_;
    bool filter_read_ = false;  // filter_ is the parsed form of filter_text_
    FilterExpression filter_;
    bool watch_armed_ = false;
    PassOverWatcher watcher_;
    // With a filter: the position of the record the file's cursor stands on, when the view's
    // last read delivered it.
    std::optional<std::string> delivered_;
};

}  // namespace rt
