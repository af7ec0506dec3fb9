// The state flags of an open file that the entry checks and sets around every operation, and
// what the entry does after one.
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

}  // namespace tps
