// The engine entry's operation table: one row per operation code with the texts it takes from
// the value stack, what it answers, the state flags it needs and refuses, the flags a success
// sets and clears and a failure clears, what the entry does after it (C, D), and its handler.
#pragma once

#include <cstdint>

#include "tps/entry/operation_codes.h"
#include "tps/entry/state_flags.h"

namespace tps {

class OpenFile;
struct OperationCall;

// Carries out an operation whose conditions were met; answers 0 or the error code.
// REQUIRES: the run token; the operation scope of the entry, with the file's physical file (if
// any) claimed for this thread.
using OperationHandler = int (*)(OpenFile& file, OperationCall& call);

// What the entry returns after the operation.
enum class Answer : uint8_t {
    kNumber,            // the call's number (0 for operations without one; 0 after an error)
    kText,              // a text pushed on the value stack (an empty one after an error)
    kNumberOneOnError,  // the call's number, or 1 after an error (EOF, BOF)
};

struct OperationRow {
    uint32_t code = 0;  // 0: the code has no row
    uint8_t texts = 0;  // text arguments popped from the value stack
    Answer answer = Answer::kNumber;
    uint8_t needs = 0;
    uint8_t refuses = 0;
    uint8_t successSets = 0;
    uint8_t successClears = 0;
    uint8_t failureClears = 0;
    uint8_t after = 0;                   // post::kClearError (C), post::kDiscard (D)
    OperationHandler handler = nullptr;  // none: checked, then refused with 80

    bool known() const { return code != 0; }
    bool carriedOut() const { return handler != nullptr; }
    bool clearError() const { return (after & post::kClearError) != 0; }
    bool discard() const { return (after & post::kDiscard) != 0; }
};

// The row of an operation code; a code without a row answers a row with known() false.
const OperationRow& OperationFor(uint32_t code);

// The outcome of checking an operation's conditions against the state flags.
struct ConditionResult {
    int error = 0;         // 37, 33, 63, 5, 52 or 56; 0 when the operation may run or is skipped
    bool skipped = false;  // silently skipped: no error, counts as failed
    bool run() const { return error == 0 && !skipped; }
};

[[nodiscard]] ConditionResult CheckConditions(const OperationRow& row, uint32_t stateFlags);

}  // namespace tps
