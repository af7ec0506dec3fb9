// The engine entry: text arguments, the open-file state, the condition check, the operation,
// the after-operation flush, the state flags and the error report.
#include "tps/entry/driver_entry.h"

#include <string>
#include <vector>

#include "runtime/value_stack.h"
#include "tps/base/errors.h"
#include "tps/table/file_declaration.h"
#include "tps/table/open_file.h"
#include "tps/base/operation_claim.h"
#include "tps/entry/operation_table.h"
#include "tps/entry/operations.h"

namespace tps {
namespace {

// How many texts each operation takes from the value stack.
int TextArgumentCount(uint32_t code) {
    switch (code) {
        case op::kCopy:
        case op::kRename:
        case op::kSend:
        case op::kResetFile:
        case op::kResetKey:
        case op::kRegetFile:
        case op::kRegetKey:
        case op::kBuildIndex:
        case op::kBlobWrite:
        case op::kBlobGetProperty:
            return 1;
        case op::kBuildIndexFilter:
        case op::kBlobSetProperty:
            return 2;
        default:
            return 0;
    }
}

// Operations that answer a text: on failure they answer an empty one.
bool AnswersText(uint32_t code) {
    switch (code) {
        case op::kName:
        case op::kSend:
        case op::kPositionFile:
        case op::kPositionKey:
        case op::kBlobRead:
        case op::kBlobGetProperty:
            return true;
        default:
            return false;
    }
}

}  // namespace

void DiscardOpenFile(FileDeclaration& declaration) {
    if (declaration.engine == nullptr) return;
    // Closing the file is an operation on it like any other.
    OperationScope scope;
    OpenFile* file = declaration.engine;
    if (file->physical != nullptr) ClaimForOperation(*file->physical);
    declaration.engine = nullptr;
    delete file;
}

uint32_t DriverEntry(uint32_t code, FileDeclaration& declaration, const DriverArgument* arguments) {
    if (code == op::kViewSupport) return 0;
    // The operation keeps the files it works on to itself until it ends (see OperationScope).
    OperationScope scope;

    // The texts, in the order the caller pushed them.
    OperationCall call;
    call.code = code;
    call.arguments = arguments;
    int texts = TextArgumentCount(code);
    call.texts.resize(texts);
    for (int i = texts - 1; i >= 0; --i) call.texts[i] = rt::PopText();

    const OperationRow& row = OperationFor(code);
    int result = 0;
    OpenFile* file = declaration.engine;
    if (file == nullptr) {
        int error = MakeOpenFile(declaration, file);
        if (error != 0) result = error;
    }
    if (file != nullptr && file->physical != nullptr) ClaimForOperation(*file->physical);
    if (result == 0 && file != nullptr) {
        if (!row.known) {
            result = 80;
        } else {
            ConditionResult check = CheckConditions(row, file->stateFlags);
            if (check.error != 0) {
                result = check.error;
            } else if (check.skipped) {
                result = kSilentFailure;
            } else if (!row.carriedOut) {
                result = 80;
            } else {
                result = RunOperation(*file, call);
                int flushed = AfterOperation(*file);
                if (result == 0) result = flushed;
            }
        }
    }

    if (AnswersText(code)) rt::PushText(result == 0 ? call.answerText : std::string());

    std::string fileName = file != nullptr ? file->fileName : std::string(declaration.name);
    bool discard = false;
    if (file != nullptr && row.known) {
        if (result == 0) {
            file->stateFlags |= row.successSets;
            file->stateFlags &= ~uint32_t{row.successClears};
            if (row.discard) discard = true;
        } else {
            file->stateFlags &= ~uint32_t{row.failureClears};
            if (result == kFileNotOpen) discard = true;
            // 52 and 56 leave the state alone: the file stays open (and in its transaction).
            if (row.discard && result != kFileAlreadyOpen && result != kLogoutAlreadyActive &&
                result != kSilentFailure) {
                discard = true;
            }
        }
        if (file->postFlags & post::kDiscard) discard = true;
    }
    // Also after a silent skip: it leaves no earlier error behind.
    if (row.clearError) ClearError();
    if (result != 0 && result != kSilentFailure) ReportError(result, fileName);
    if (discard) DiscardOpenFile(declaration);

    if ((code == op::kEof || code == op::kBof) && result != 0) return 1;
    return result == 0 ? call.answer : 0;
}

}  // namespace tps
