// The error state of the calling thread: the last file error's code (ERRORCODE), its text, the
// erring file, the system error number read when it was reported, and a file driver's own texts.
#pragma once

#include <cstddef>
#include <string>

namespace rt {

// Longest error text kept; longer texts are cut.
inline constexpr std::size_t kErrorTextLength = 79;

// The code a file driver reports for an error of its own, described by its own texts.
inline constexpr int kFileDriverErrorCode = 90;

// The last error's code; 0 after success.
int ErrorCode();

// The last error's text (at most 79 characters); empty after success.
const std::string& ErrorText();

// The name of the file that caused the last error; empty after success.
const std::string& ErrorFile();

// The system error number read when the last error was reported.
int SystemErrorNumber();

// For error 90: the driver's own error text and its error code text; otherwise empty.
const std::string& FileErrorText();
const std::string& FileErrorCode();

// Sets the error state; `text` is cut to 79 characters. Both driver texts are blanked.
void SetErrorState(int code, const std::string& text, const std::string& file, int system_error);

// Sets the driver's own error code text and error text (kept whole), after SetErrorState of
// error 90.
void SetFileDriverTexts(const std::string& file_error_code, const std::string& file_error_text);

// Sets the code to 0 and blanks the texts, the file and the system error number.
void ClearErrorState();

// The whole error state, kept across a step that sets its own (a roll back done before the
// failure that caused it is shown) and put back afterwards.
struct SavedErrorState {
    int code = 0;
    std::string text;
    std::string file;
    int system_error = 0;
    std::string file_error_text;
    std::string file_error_code;
};
SavedErrorState SaveErrorState();
void RestoreErrorState(const SavedErrorState& saved);

}  // namespace rt
