// The operation codes of the engine entry, by name.
#pragma once

#include <cstdint>

namespace tps::op {

// Names the numbers that select a row of the operation table, which is indexed directly by code,
// so changing a value here gives callers that pass the old number another operation. Codes 35, 39,
// 51, 53, 55, 59 and 68 to 72 have no name, yet the table holds rows for them that have no
// handler. Zero must stay unused, because the table takes it as the sign of an empty row.
constexpr uint32_t kAdd = 1, kBof = 2, kBuildFile = 3, kAppend = 4, kBuildIndex = 5, kBuildKey = 6,
                   kClose = 7, kCommit = 8, kCopy = 9, kCreate = 10, kDelete = 11,
                   kDuplicateFile = 12, kEmpty = 13, kEof = 14, kGetKey = 15, kGetPointer = 16,
                   kGetKeyPointer = 17, kHold = 18, kHoldSeconds = 19, kLock = 20,
                   kLockSeconds = 21, kLogout = 22, kName = 23, kNext = 24, kOpen = 25, kPack = 26,
                   kPointerFile = 27, kPointerKey = 28, kFlush = 29, kPut = 30, kPrevious = 31,
                   kRecordsFile = 32, kRecordsKey = 33, kBuildIndexFilter = 34, kRelease = 36,
                   kRemove = 37, kRename = 38, kRollback = 40, kSetFile = 41, kSetFileKey = 42,
                   kSetFilePointer = 43, kSetKey = 44, kSetKeyKey = 45, kSetKeyPointer = 46,
                   kSetKeyKeyPointer = 47, kShare = 48, kSkip = 49, kUnlock = 50, kBytes = 52,
                   kPutPointer = 54, kStream = 56, kDuplicateKey = 57, kWatch = 58, kSend = 60,
                   kPositionFile = 61, kPositionKey = 62, kResetFile = 63, kResetKey = 64,
                   kNoMemo = 65, kRegetFile = 66, kRegetKey = 67, kViewOrder = 73,
                   kViewSupport = 74, kBlobRead = 75, kBlobWrite = 76, kBlobSize = 77,
                   kBlobSetProperty = 78, kBlobGetProperty = 79;

// The highest code the entry knows; every code above it is refused.
constexpr uint32_t kHighestCode = 80;

}  // namespace tps::op
