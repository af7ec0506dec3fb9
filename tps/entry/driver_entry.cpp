// The engine entry: text arguments, the open-file state, the condition check, the operation,
// the after-operation flush, the state flags and the error report.
#include "tps/entry/driver_entry.h"

#include <string>

#include "runtime/fatal.h"
#include "runtime/run_token.h"
#include "runtime/value_stack.h"
#include "tps/base/errors.h"
#include "tps/base/operation_claim.h"
#include "tps/entry/operation_table.h"
#include "tps/entry/operations.h"
#include "tps/table/file_declaration.h"
#include "tps/table/open_file.h"

namespace tps {
namespace {

// A result that is no error but counts as a failure: the operation was skipped silently. It
// reports nothing, and an operation marked C still clears the error state (the entry's rule).
constexpr int kSilentFailure = -1;

// Engine code runs only on the thread that holds the run token; a caller without it would race
// with every other thread of the program. The check is one thread-local read.
// A debug check: every caller must hold the run token (one thread in the engine at a time).
void CheckRunToken() {
#ifndef NDEBUG
    if (!rt::HoldsRunToken()) rt::FatalError("the engine was entered without the run token");
#endif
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
    CheckRunToken();
    if (code == op::kViewSupport) return 0;
    // The operation keeps the files it works on to itself until it ends (see OperationScope).
    OperationScope scope;
    const OperationRow& row = OperationFor(code);

    // The texts, in the order the caller pushed them.
    OperationCall call;
    call.arguments = arguments;
    call.texts.resize(row.texts);
    for (int i = row.texts - 1; i >= 0; --i) call.texts[i] = rt::PopText();

    int result = 0;
    OpenFile* file = declaration.engine;
    if (file == nullptr) {
        int error = MakeOpenFile(declaration, file);
        if (error != 0) result = error;
    }
    if (file != nullptr && file->physical != nullptr) ClaimForOperation(*file->physical);
    if (result == 0 && file != nullptr) {
        if (!row.known()) {
            result = kUnsupportedFileDriverFunction;
        } else {
            ConditionResult check = CheckConditions(row, file->stateFlags);
            if (check.error != 0) {
                result = check.error;
            } else if (check.skipped) {
                result = kSilentFailure;
            } else if (!row.carriedOut()) {
                result = kUnsupportedFileDriverFunction;
            } else {
                result = row.handler(*file, call);
                int flushed = AfterOperation(*file);
                if (result == 0) result = flushed;
            }
        }
    }

    if (row.answer == Answer::kText) rt::PushText(result == 0 ? call.answerText : std::string());

    std::string fileName = file != nullptr ? file->fileName : std::string(declaration.name);
    bool discard = false;
    if (file != nullptr && row.known()) {
        if (result == 0) {
            file->stateFlags |= row.successSets;
            file->stateFlags &= ~uint32_t{row.successClears};
            if (row.discard()) discard = true;
        } else {
            file->stateFlags &= ~uint32_t{row.failureClears};
            if (result == kFileNotOpen) discard = true;
            // 52 and 56 leave the state alone: the file stays open (and in its transaction).
            if (row.discard() && result != kFileAlreadyOpen && result != kLogoutAlreadyActive &&
                result != kSilentFailure) {
                discard = true;
            }
        }
        if (file->postFlags & post::kDiscard) discard = true;
    }
    // Also after a silent skip: it leaves no earlier error behind.
    if (row.clearError()) ClearError();
    if (result != 0 && result != kSilentFailure) ReportError(result, fileName);
    if (discard) DiscardOpenFile(declaration);

    if (result == 0) return call.answer;
    return row.answer == Answer::kNumberOneOnError ? 1 : 0;
}

}  // namespace tps
