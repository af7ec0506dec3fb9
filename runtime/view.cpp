// Views over the engine entry. Without a filter every operation is the file's own; with one,
// NEXT and PREVIOUS read on past refused records and, when they find none, put the file back on
// the record last delivered, so that the sequence goes on from there.
#include "runtime/view.h"

#include <cstring>
#include <vector>

#include "runtime/error_state.h"
#include "tps/base/errors.h"
#include "tps/entry/driver_entry.h"
#include "tps/entry/file_statements.h"
#include "tps/entry/operation_table.h"
#include "tps/table/file_declaration.h"

namespace rt {
namespace {

namespace files = tps::files;

void ReportError(tps::FileDeclaration& file, int code) {
    tps::ReportError(code, files::Name(file));
}

// The error state of the calling thread, kept across operations that would change it.
struct SavedError {
    SavedError()
        : code(ErrorCode()),
          text(ErrorText()),
          file(ErrorFile()),
          system_error(SystemErrorNumber()),
          driver_code(FileErrorCode()),
          driver_text(FileErrorText()) {}

    void Restore() const {
        SetErrorState(code, text, file, system_error);
        if (code == kFileDriverErrorCode) SetFileDriverTexts(driver_code, driver_text);
    }

    int code;
    std::string text, file;
    int system_error;
    std::string driver_code, driver_text;
};

// The record buffer and the memo buffers of a file, as they were.
struct SavedBuffers {
    explicit SavedBuffers(tps::FileDeclaration& file) : file_(file) {
        record_.assign(file.recordBuffer.begin(), file.recordBuffer.end());
        for (tps::MemoDeclaration* m : file.memos) {
            memos_.emplace_back();
            if (m != nullptr && m->buffer != nullptr)
                memos_.back().assign(m->buffer, m->buffer + m->size);
        }
    }
    void Restore() const {
        std::memcpy(file_.recordBuffer.data(), record_.data(), record_.size());
        for (std::size_t i = 0; i < memos_.size() && i < file_.memos.size(); ++i) {
            tps::MemoDeclaration* m = file_.memos[i];
            if (m != nullptr && m->buffer != nullptr && m->size == memos_[i].size()) {
                std::memcpy(m->buffer, memos_[i].data(), memos_[i].size());
            }
        }
    }

  private:
    tps::FileDeclaration& file_;
    std::vector<std::uint8_t> record_;
    std::vector<std::vector<std::uint8_t>> memos_;
};

}  // namespace

View::View(tps::FileDeclaration& file) : file_(file) {}

View::~View() {
    Close();
}

void View::SetFilter(std::string_view filter) {
    filter_text_ = std::string(filter);
    filter_read_ = false;
}

bool View::ReadFilter() {
    if (filter_read_) return true;
    FilterParseResult parsed = ParseFilter(filter_text_);
    if (!parsed.ok) {
        filter_ = FilterExpression();
        SetErrorState(kViewFilterError, std::string(kViewFilterErrorText), files::Name(file_), 0);
        return false;
    }
    filter_ = std::move(parsed.filter);
    filter_read_ = true;
    return true;
}

void View::Open(std::uint32_t access_mode) {
    if (open_) {
        ReportError(file_, tps::kFileAlreadyOpen);
        return;
    }
    // The engine's identification and its answer that it has no view processing of its own:
    // the view reads through the file's operations.
    files::Send(file_, "REGISTER");
    tps::DriverEntry(tps::op::kViewSupport, file_, nullptr);
    const std::uint32_t order = files::ViewOrder(file_);
    if (ErrorCode() != 0) return;
    if (order > file_.keyCount()) {
        ReportError(file_, tps::kInvalidKeyFile);
        return;
    }
    filter_read_ = false;
    if (!ReadFilter()) return;
    order_ = order;
    key_ = order == 0 ? nullptr : file_.keys[order - 1];
    access_mode_ = access_mode;
    watch_armed_ = false;
    delivered_.reset();
    open_ = true;
}

void View::Close() {
    open_ = false;
    watch_armed_ = false;
    delivered_.reset();
}

bool View::CheckOpen() {
    if (open_) return true;
    ReportError(file_, tps::kFileNotOpen);
    return false;
}

void View::Set() {
    if (!CheckOpen()) return;
    delivered_.reset();
    if (key_ != nullptr) {
        files::Set(*key_);
    } else {
        files::Set(file_);
    }
    if (ErrorCode() != 0) return;
    ReadFilter();
}

void View::ReadRaw(Direction direction) {
    if (direction == Direction::kNext) {
        files::Next(file_);
    } else {
        files::Previous(file_);
    }
}

void View::Next() {
    Read(Direction::kNext);
}

void View::Previous() {
    Read(Direction::kPrevious);
}

void View::Read(Direction direction) {
    if (!CheckOpen()) return;
    if (!ReadFilter()) return;
    if (filter_.IsEmpty()) {
        watch_armed_ = false;
        ReadRaw(direction);
        return;
    }
    const SavedBuffers buffers(file_);
    bool passed_over = false;
    std::uint64_t refused = 0;
    bool given_up = false;
    for (;;) {
        // WATCH lasts for one read of the engine; it is meant for the record delivered.
        if (watch_armed_ && passed_over) files::Watch(file_);
        ReadRaw(direction);
        if (ErrorCode() != 0) break;
        const FilterValue value = filter_.Evaluate();
        if (value == FilterValue::kTrue) {
            watch_armed_ = false;
            delivered_ = Position();
            return;
        }
        passed_over = true;
        if (value == FilterValue::kNamesGone) {
            SetErrorState(kViewFilterError, std::string(kViewFilterErrorText), files::Name(file_),
                          0);
            break;
        }
        ++refused;
        if (watcher_ && !watcher_(refused)) {
            given_up = true;
            break;
        }
    }
    watch_armed_ = false;
    if (!passed_over) return;  // the engine's own failure: nothing moved
    if (given_up) ReportError(file_, tps::kRecordNotAvailable);
    const SavedError error;
    StandOnLastDelivered();
    buffers.Restore();
    error.Restore();
}

// After reading on past refused records to no avail: the file's cursor goes back to the record
// the view delivered last, which is no longer current, as after a read of the engine that
// found nothing. Without such a record every record passed over was refused, and reading on in
// either direction finds what it would have found from where the sequence began.
void View::StandOnLastDelivered() {
    if (!delivered_) return;
    if (key_ != nullptr) {
        files::Reset(*key_, *delivered_);
    } else {
        files::Reset(file_, *delivered_);
    }
    files::Next(file_);
    files::Get(file_, 0);
}

std::string View::Position() {
    if (!CheckOpen()) return {};
    return key_ != nullptr ? files::Position(*key_) : files::Position(file_);
}

void View::Reset(const std::string& position) {
    if (!CheckOpen()) return;
    delivered_.reset();
    if (key_ != nullptr) {
        files::Reset(*key_, position);
    } else {
        files::Reset(file_, position);
    }
}

void View::Reget(const std::string& position) {
    if (!CheckOpen()) return;
    watch_armed_ = false;
    if (key_ != nullptr) {
        files::Reget(*key_, position);
    } else {
        files::Reget(file_, position);
    }
}

void View::Watch() {
    if (!CheckOpen()) return;
    files::Watch(file_);
    if (ErrorCode() == 0) watch_armed_ = true;
}

}  // namespace rt
