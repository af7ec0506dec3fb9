// The operation table and the condition check of the engine entry.
#include "tps/entry/operation_table.h"

#include <array>

namespace tps {
namespace {

using namespace state;
constexpr uint8_t O = kFileOpen, R = kRecordCurrent, T = kInTransaction, S = kStreaming,
                  L = kFileLocked, Q = kSequenceReady, W = kWriteAccess, X = kNoOtherWriters;

struct Init {
    uint32_t code;
    uint8_t needs, refuses, sets, clears, failureClears;
    bool c, d;
    bool carried = true;
};

// code, needs, refuses, success +, success -, failure -, C, D
constexpr Init kRows[] = {
    {op::kAdd, O | W, 0, R, 0, 0, true, false},
    {op::kBof, O | Q, 0, 0, 0, 0, false, false},
    {op::kBuildFile, W | X, T, 0, 0, 0, true, false},
    {op::kAppend, O | W, 0, 0, 0, 0, true, false},
    {op::kBuildIndex, O, T, 0, 0, 0, true, false},
    {op::kBuildKey, W | X, T, 0, 0, 0, true, false},
    {op::kClose, O, T, 0, O, 0, true, true},
    {op::kCommit, O | T, 0, 0, T, 0, true, false},
    {op::kCopy, 0, O, 0, 0, 0, true, true},
    {op::kCreate, 0, O, 0, 0, 0, true, true},
    {op::kDelete, O | R | W, 0, 0, R, 0, true, false},
    {op::kDuplicateFile, O | W, 0, 0, 0, 0, true, false},
    {op::kEmpty, O | W | X, T, 0, 0, 0, true, false},
    {op::kEof, O | Q, 0, 0, 0, 0, false, false},
    {op::kGetKey, O, 0, R, 0, R, true, false},
    {op::kGetPointer, O, 0, R, 0, R, true, false},
    {op::kGetKeyPointer, O, 0, R, 0, R, true, false},
    {op::kHold, O, 0, 0, 0, 0, true, false},
    {op::kHoldSeconds, O, 0, 0, 0, 0, true, false},
    {op::kLock, O, L, L | X, 0, 0, true, false},
    {op::kLockSeconds, O, L, L | X, 0, 0, true, false},
    {op::kLogout, O, T, T, 0, 0, true, false},
    {op::kName, 0, 0, 0, 0, 0, false, false},
    {op::kNext, O | Q, 0, R, 0, R, true, false},
    {op::kOpen, 0, O, O, 0, 0, true, false},
    {op::kPack, W | X, T, 0, R | Q, R | Q, true, false},
    {op::kPointerFile, O | R, 0, 0, 0, 0, false, false},
    {op::kPointerKey, O | R, 0, 0, 0, 0, false, false},
    {op::kFlush, O | S, 0, 0, S, 0, true, false},
    {op::kPut, O | R | W, 0, 0, 0, 0, true, false},
    {op::kPrevious, O | Q, 0, R, 0, R, true, false},
    {op::kRecordsFile, O, 0, 0, 0, 0, false, false},
    {op::kRecordsKey, O, 0, 0, 0, 0, false, false},
    {op::kBuildIndexFilter, O, T, 0, 0, 0, true, false},
    {op::kRelease, O, 0, 0, 0, 0, true, false},
    {op::kRemove, 0, O, 0, 0, 0, true, true},
    {op::kRename, 0, O, 0, 0, 0, true, true},
    {op::kRollback, O | T, 0, 0, T, 0, true, false},
    {op::kSetFile, O, 0, Q, 0, Q, true, false},
    {op::kSetFileKey, O, 0, Q, 0, Q, true, false},
    {op::kSetFilePointer, O, 0, Q, 0, Q, true, false},
    {op::kSetKey, O, 0, Q, 0, Q, true, false},
    {op::kSetKeyKey, O, 0, Q, 0, Q, true, false},
    {op::kSetKeyPointer, O, 0, Q, 0, Q, true, false},
    {op::kSetKeyKeyPointer, O, 0, Q, 0, Q, true, false},
    {op::kShare, 0, O, O, 0, 0, true, false},
    {op::kSkip, O | Q, 0, 0, R, R, true, false},
    {op::kUnlock, O | L, T, 0, L, 0, true, false},
    {op::kBytes, O, 0, 0, 0, 0, true, false},
    {op::kPutPointer, O | W, 0, 0, 0, R, true, false},
    {op::kStream, O, S, S, 0, 0, true, false},
    {op::kDuplicateKey, O, 0, 0, 0, 0, true, false},
    {op::kWatch, O, 0, 0, 0, 0, true, false},
    {op::kSend, 0, 0, 0, 0, 0, true, false},
    {op::kPositionFile, O | R, 0, 0, 0, 0, true, false},
    {op::kPositionKey, O | R, 0, 0, 0, 0, true, false},
    {op::kResetFile, O, 0, Q, 0, Q, true, false},
    {op::kResetKey, O, 0, Q, 0, Q, true, false},
    {op::kNoMemo, O, 0, 0, 0, 0, false, false},
    {op::kRegetFile, O, 0, R, 0, 0, true, false},
    {op::kRegetKey, O, 0, R, 0, 0, true, false},
    {op::kViewOrder, O, 0, 0, 0, 0, false, false},
    {op::kViewSupport, 0, 0, 0, 0, 0, false, false},
    {op::kBlobRead, O, 0, 0, 0, 0, true, false},
    {op::kBlobWrite, O, 0, 0, 0, 0, true, false},
    {op::kBlobSize, O, 0, 0, 0, 0, false, false},
    {op::kBlobSetProperty, O, 0, 0, 0, 0, true, false},
    {op::kBlobGetProperty, O, 0, 0, 0, 0, true, false},
    // Checked, then refused with 80.
    {35, 0, 0, 0, 0, 0, false, false, false},
    {39, 0, 0, 0, 0, 0, false, false, false},
    {51, 0, 0, 0, 0, 0, false, false, false},
    {53, O, 0, 0, 0, 0, false, false, false},
    {55, O | W, 0, 0, 0, 0, false, false, false},
    {59, O | W, 0, 0, 0, 0, false, false, false},
    {68, 0, 0, 0, 0, 0, false, false, false},
    {69, 0, 0, 0, 0, 0, false, false, false},
    {70, 0, 0, 0, 0, 0, false, false, false},
    {71, 0, 0, 0, 0, 0, false, false, false},
    {72, 0, 0, 0, 0, 0, false, false, false},
};

constexpr uint32_t kHighestCode = 80;

std::array<OperationRow, kHighestCode + 1> BuildTable() {
    std::array<OperationRow, kHighestCode + 1> table{};
    for (const Init& i : kRows) {
        OperationRow& row = table[i.code];
        row.code = i.code;
        row.needs = i.needs;
        row.refuses = i.refuses;
        row.successSets = i.sets;
        row.successClears = i.clears;
        row.failureClears = i.failureClears;
        row.clearError = i.c;
        row.discard = i.d;
        row.known = true;
        row.carriedOut = i.carried;
    }
    return table;
}

}  // namespace

const OperationRow& OperationFor(uint32_t code) {
    static const std::array<OperationRow, kHighestCode + 1> table = BuildTable();
    static const OperationRow unknown{};
    return code <= kHighestCode ? table[code] : unknown;
}

ConditionResult CheckConditions(const OperationRow& row, uint32_t flags) {
    ConditionResult result;
    const uint32_t missing = row.needs & ~flags;
    const bool open = (flags & kFileOpen) != 0;
    if (missing & kFileOpen) {
        result.error = 37;
        return result;
    }
    if (missing != 0 && open) {
        if (missing & (kRecordCurrent | kSequenceReady)) {
            result.error = 33;
        } else if (missing & kNoOtherWriters) {
            result.error = 63;
        } else if (missing & kWriteAccess) {
            result.error = 5;
        } else {
            result.skipped = true;
        }
        return result;
    }
    if (missing != 0) return result;  // closed file: BUILD and PACK open it themselves
    const uint32_t refused = row.refuses & flags;
    if (refused & kFileOpen) {
        result.error = 52;
    } else if (refused & kInTransaction) {
        result.error = 56;
    } else if (refused != 0) {
        result.skipped = true;
    }
    return result;
}

}  // namespace tps
