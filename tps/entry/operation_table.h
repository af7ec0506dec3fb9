// The engine entry's operation table: for every operation code the state flags it needs and
// refuses, the flags a success sets and clears and a failure clears, whether the error state is
// cleared (C) and whether the open-file state is discarded afterwards (D).
#pragma once

#include <cstdint>

namespace tps {

// `StateFlags` of an open file.
namespace state {
constexpr uint32_t kFileOpen = 0x01;        // O
constexpr uint32_t kRecordCurrent = 0x02;   // R
constexpr uint32_t kInTransaction = 0x04;   // T
constexpr uint32_t kStreaming = 0x08;       // S
constexpr uint32_t kFileLocked = 0x10;      // L
constexpr uint32_t kSequenceReady = 0x20;   // Q
constexpr uint32_t kWriteAccess = 0x40;     // W
constexpr uint32_t kNoOtherWriters = 0x80;  // X
}  // namespace state

// `PostFlags`: what the entry does after the operation.
namespace post {
constexpr uint32_t kClearError = 0x01;
constexpr uint32_t kDiscard = 0x02;
}  // namespace post

// Operation codes.
namespace op {
constexpr uint32_t kAdd = 1, kBof = 2, kBuildFile = 3, kAppend = 4, kBuildIndex = 5,
                   kBuildKey = 6, kClose = 7, kCommit = 8, kCopy = 9, kCreate = 10, kDelete = 11,
                   kDuplicateFile = 12, kEmpty = 13, kEof = 14, kGetKey = 15, kGetPointer = 16,
                   kGetKeyPointer = 17, kHold = 18, kHoldSeconds = 19, kLock = 20,
                   kLockSeconds = 21, kLogout = 22, kName = 23, kNext = 24, kOpen = 25,
                   kPack = 26, kPointerFile = 27, kPointerKey = 28, kFlush = 29, kPut = 30,
                   kPrevious = 31, kRecordsFile = 32, kRecordsKey = 33,
                   kBuildIndexFilter = 34, kRelease = 36, kRemove = 37, kRename = 38,
                   kRollback = 40, kSetFile = 41, kSetFileKey = 42, kSetFilePointer = 43,
                   kSetKey = 44, kSetKeyKey = 45, kSetKeyPointer = 46, kSetKeyKeyPointer = 47,
                   kShare = 48, kSkip = 49, kUnlock = 50, kBytes = 52, kPutPointer = 54,
                   kStream = 56, kDuplicateKey = 57, kWatch = 58, kSend = 60,
                   kPositionFile = 61, kPositionKey = 62, kResetFile = 63, kResetKey = 64,
                   kNoMemo = 65, kRegetFile = 66, kRegetKey = 67, kViewOrder = 73,
                   kViewSupport = 74, kBlobRead = 75, kBlobWrite = 76, kBlobSize = 77,
                   kBlobSetProperty = 78, kBlobGetProperty = 79;
}  // namespace op

struct OperationRow {
    uint32_t code = 0;
    uint8_t needs = 0;
    uint8_t refuses = 0;
    uint8_t successSets = 0;
    uint8_t successClears = 0;
    uint8_t failureClears = 0;
    bool clearError = false;  // C
    bool discard = false;     // D
    bool known = false;       // the code has a row
    bool carriedOut = false;  // false: checked, then refused with 80
};

// The row of an operation code; a code without a row answers a row with known == false.
const OperationRow& OperationFor(uint32_t code);

// The outcome of checking an operation's conditions against the state flags.
struct ConditionResult {
    int error = 0;         // 37, 33, 63, 5, 52 or 56; 0 when the operation may run or is skipped
    bool skipped = false;  // silently skipped: no error, counts as failed
    bool run() const { return error == 0 && !skipped; }
};

ConditionResult CheckConditions(const OperationRow& row, uint32_t stateFlags);

}  // namespace tps
