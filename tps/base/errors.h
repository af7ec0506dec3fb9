// The engine's error codes and their texts, and the reports that put them into the runtime's
// error state.
#pragma once

#include <cstddef>
#include <string>

namespace tps {

inline constexpr int kNoError = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kMemoryCorrupted = 7;
inline constexpr int kInsufficientMemory = 8;
inline constexpr int kEntryNotFound = 30;
inline constexpr int kFileIsAlreadyLocked = 32;
inline constexpr int kRecordNotAvailable = 33;
inline constexpr int kRecordNotFound = 35;
inline constexpr int kInvalidDataFile = 36;
inline constexpr int kFileNotOpen = 37;
inline constexpr int kInvalidKeyFile = 38;
inline constexpr int kCreatesDuplicateKey = 40;
inline constexpr int kRecordIsAlreadyHeld = 43;
inline constexpr int kInvalidFilename = 45;
inline constexpr int kKeyFileMustBeRebuilt = 46;
inline constexpr int kInvalidRecordDeclaration = 47;
inline constexpr int kUnableToLogTransaction = 48;
inline constexpr int kFileAlreadyOpen = 52;
inline constexpr int kInvalidTavexFile = 53;
inline constexpr int kNoCreateAttribute = 54;
inline constexpr int kFileMustBeShared = 55;
inline constexpr int kLogoutAlreadyActive = 56;
inline constexpr int kInvalidMemoFile = 57;
inline constexpr int kExclusiveAccessRequired = 63;
inline constexpr int kSharingViolation = 64;
inline constexpr int kUnableToRollbackTransaction = 65;
inline constexpr int kMemoFileMissing = 73;
inline constexpr int kInvalidFieldTypeDescriptor = 75;
inline constexpr int kInvalidIndexString = 76;
inline constexpr int kUnableToAccessIndex = 77;
inline constexpr int kInvalidNumberOfParameters = 78;
inline constexpr int kUnsupportedDataTypeInFile = 79;
inline constexpr int kUnsupportedFileDriverFunction = 80;
inline constexpr int kUnknownErrorPosted = 81;
inline constexpr int kInvalidKeyLength = 88;
inline constexpr int kRecordChangedByAnotherStation = 89;
// An error of a file driver, described by the driver's own texts.
inline constexpr int kFileDriverError = 90;

// A report of code 0 stands for the system's error: this plus the system's last error number.
inline constexpr int kSystemErrorBase = 300;

// Longest text that a lookup answers.
inline constexpr std::size_t kErrorTextReadLength = 255;

// One entry of the message table.
struct ErrorTableEntry {
    int code;
    const char* text;
};

// The message table, in ascending code order.
const ErrorTableEntry* ErrorTable();
std::size_t ErrorTableSize();

// The text of a code: a registered text first, then the message table's; a code without a
// text answers the text of 81, " : " and the code in decimal. At most 255 characters.
std::string ErrorTextFor(int code);

// Registers a text for a code, looked up before the message table. An empty text removes the
// registration.
void RegisterErrorText(int code, const std::string& text);

// Removes every registered text.
void ClearRegisteredErrorTexts();

// Sets the calling thread's error state: the code, the erring file, the system's last error
// number read now, and the code's text. Code 0 reports the system's error as 300 plus that number.
void ReportError(int code, const std::string& file);

// Reports error 90 with the driver's own error code text and error text.
void ReportFileDriverError(const std::string& file_error_code, const std::string& file_error_text,
                           const std::string& file);

// Sets the error code to 0, forgets the erring file and blanks the error texts.
void ClearError();

}  // namespace tps
