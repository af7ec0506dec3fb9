// The message table of the engine's errors and the reports into the runtime's error state.
#include "tps/base/errors.h"

#include <cerrno>
#include <iterator>
#include <map>
#include <mutex>

#include "runtime/error_state.h"

namespace tps {
namespace {

// Turns error codes into texts and hands both to the runtime's error state. A lookup tries the
// texts registered at run time, then this constant table, and falls back to the text of 81 with
// the number appended. ReportError sends its code through that lookup before it sets the state,
// and ReportFileDriverError builds on ReportError. The registered texts are shared by the threads
// behind one mutex, while the table is never written and needs no lock.
constexpr ErrorTableEntry kTable[] = {
    {kFileNotFound, "File Not Found"},
    {kPathNotFound, "Path Not Found"},
    {kTooManyOpenFiles, "Too Many Open Files"},
    {kAccessDenied, "Access Denied"},
    {kMemoryCorrupted, "Memory Corrupted"},
    {kInsufficientMemory, "Insufficient Memory"},
    {kEntryNotFound, "Entry Not Found"},
    {kFileIsAlreadyLocked, "File Is Already Locked"},
    {kRecordNotAvailable, "Record Not Available"},
    {kRecordNotFound, "Record Not Found"},
    {kInvalidDataFile, "Invalid Data File"},
    {kFileNotOpen, "File Not Open"},
    {kInvalidKeyFile, "Invalid Key File"},
    {kCreatesDuplicateKey, "Creates Duplicate Key"},
    {kRecordIsAlreadyHeld, "Record Is Already Held"},
    {kInvalidFilename, "Invalid Filename"},
    {kKeyFileMustBeRebuilt, "Key File Must Be Rebuilt"},
    {kInvalidRecordDeclaration, "Invalid Record Declaration"},
    {kUnableToLogTransaction, "Unable To Log Transaction"},
    {kFileAlreadyOpen, "File Already Open"},
    {kInvalidTavexFile, "Invalid Tavex File"},
    {kNoCreateAttribute, "No Create Attribute"},
    {kFileMustBeShared, "File Must Be Shared"},
    {kLogoutAlreadyActive, "LOGOUT Already Active"},
    {kInvalidMemoFile, "Invalid Memo File"},
    {kExclusiveAccessRequired, "Exclusive Access Required"},
    {kSharingViolation, "Sharing Violation"},
    {kUnableToRollbackTransaction, "Unable To ROLLBACK Transaction"},
    {kMemoFileMissing, "Memo File Missing"},
    {kInvalidFieldTypeDescriptor, "Invalid Field Type Descriptor"},
    {kInvalidIndexString, "Invalid Index String"},
    {kUnableToAccessIndex, "Unable To Access Index"},
    {kInvalidNumberOfParameters, "Invalid Number Of Parameters "},
    {kUnsupportedDataTypeInFile, "Unsupported Data Type In File"},
    {kUnsupportedFileDriverFunction, "Unsupported File Driver Function"},
    {kUnknownErrorPosted, "Unknown Error Posted"},
    {kInvalidKeyLength, "Invalid Key Length"},
    {kRecordChangedByAnotherStation, "Record Changed By Another Station"},
};

// Texts registered by the program; read and written by any thread.
struct Registered {
    std::mutex mutex;
    std::map<int, std::string> texts;
};

// The static is built on the first call, which C++ makes safe between threads, so a text can be
// registered even while other globals are still being initialized.
Registered& RegisteredTexts() {
    static Registered registered;
    return registered;
}

// The registered or table text of a code, or false when it has none.
bool FindText(int code, std::string* text) {
    {
        // The text is copied out while the lock is held, because another thread may replace or
        // erase the entry right after. The block ends the lock before the table is scanned.
        Registered& registered = RegisteredTexts();
        std::lock_guard<std::mutex> lock(registered.mutex);
        auto it = registered.texts.find(code);
        if (it != registered.texts.end()) {
            *text = it->second;
            return true;
        }
    }
    for (const ErrorTableEntry& entry : kTable) {
        if (entry.code == code) {
            *text = entry.text;
            return true;
        }
    }
    // `*text` is left untouched here.
    return false;
}

}  // namespace

const ErrorTableEntry* ErrorTable() {
    return kTable;
}

std::size_t ErrorTableSize() {
    // The table has no end marker, so a caller walking the pointer from ErrorTable needs this
    // count.
    return std::size(kTable);
}

std::string ErrorTextFor(int code) {
    std::string text;
    if (!FindText(code, &text)) {
        // This lookup cannot fail, since 81 is in the table, but a text registered for 81 takes
        // its place. With none registered, code 999 gives "Unknown Error Posted : 999".
        FindText(kUnknownErrorPosted, &text);
        text += " : " + std::to_string(code);
    }
    // Registered texts are stored at full length and cut only here, after the number has been
    // appended.
    if (text.size() > kErrorTextReadLength) text.resize(kErrorTextReadLength);
    return text;
}

void RegisterErrorText(int code, const std::string& text) {
    Registered& registered = RegisteredTexts();
    std::lock_guard<std::mutex> lock(registered.mutex);
    if (text.empty()) {
        // Erasing a code that has no registration does nothing; otherwise the table's text, if
        // there is one, shows again.
        registered.texts.erase(code);
    } else {
        registered.texts[code] = text;
    }
}

void ClearRegisteredErrorTexts() {
    Registered& registered = RegisteredTexts();
    std::lock_guard<std::mutex> lock(registered.mutex);
    registered.texts.clear();
}

void ReportError(int code, const std::string& file) {
    // errno is saved first, because the text lookup below locks and allocates and may change it.
    const int system_error = errno;
    // With errno 2, code 0 becomes 302, which has no table entry and so reads "Unknown Error
    // Posted : 302" unless a text is registered for it.
    if (code == kNoError) code = kSystemErrorBase + system_error;
    rt::SetErrorState(code, ErrorTextFor(code), file, system_error);
}

void ReportFileDriverError(const std::string& file_error_code, const std::string& file_error_text,
                           const std::string& file) {
    ReportError(kFileDriverError, file);
    rt::SetFileDriverTexts(file_error_code, file_error_text);
}

void ClearError() {
    rt::ClearErrorState();
}

}  // namespace tps
