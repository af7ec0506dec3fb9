// The per-thread error state.
#include "runtime/error_state.h"

namespace rt {
namespace {

using ErrorState = SavedErrorState;

// Each thread gets its own state, blank at its first use, so no lock is needed. ErrorText and the
// other text functions return references into it, which a later set, clear or restore on the same
// thread changes; copy a text that must outlive that.
ErrorState& State() {
    thread_local ErrorState state;
    return state;
}

}  // namespace

int ErrorCode() {
    return State().code;
}
const std::string& ErrorText() {
    return State().text;
}
const std::string& ErrorFile() {
    return State().file;
}
int SystemErrorNumber() {
    return State().system_error;
}
const std::string& FileErrorText() {
    return State().file_error_text;
}
const std::string& FileErrorCode() {
    return State().file_error_code;
}

void SetErrorState(int code, const std::string& text, const std::string& file, int system_error) {
    ErrorState& state = State();
    state.code = code;
    state.text = text.substr(0, kErrorTextLength);
    state.file = file;
    state.system_error = system_error;
    // Blanked so that an earlier driver's texts do not linger beside a new error.
    // SetFileDriverTexts therefore has to be called after this function, not before.
    state.file_error_text.clear();
    state.file_error_code.clear();
}

void SetFileDriverTexts(const std::string& file_error_code, const std::string& file_error_text) {
    ErrorState& state = State();
    state.file_error_text = file_error_text;
    state.file_error_code = file_error_code;
}

void ClearErrorState() {
    State() = ErrorState();
}

SavedErrorState SaveErrorState() {
    return State();
}

void RestoreErrorState(const SavedErrorState& saved) {
    State() = saved;
}

}  // namespace rt
