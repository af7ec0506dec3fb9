// The blob operations of the engine entry (codes 75 to 79): a blob's size, reading and writing
// slices of its bytes, and its two properties, the size and the handle of its memory.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "tps/base/errors.h"
#include "tps/entry/open_files.h"
#include "tps/entry/operations.h"
#include "tps/table/open_file.h"

namespace tps {
namespace {

// A blob number outside 1 to the memo count, a memo that is not a blob, a negative position,
// or a memory handle that names no blob of the engine.
constexpr int kRefused = kUnsupportedFileDriverFunction;

constexpr uint64_t kPropertySize = 31929;
constexpr uint64_t kPropertyMemory = 31894;

// The most a blob's memo records can hold: 65536 blocks of 256 bytes.
constexpr uint64_t kMaxBlobSize = uint64_t{0x10000} * 256;

MemoDescriptor* BlobOf(OpenFile& file, int64_t number) {
    std::vector<MemoDescriptor>& memos = file.descriptors.memos;
    if (number < 1 || static_cast<uint64_t>(number) > memos.size()) return nullptr;
    MemoDescriptor& memo = memos[static_cast<size_t>(number - 1)];
    return memo.IsBlob() ? &memo : nullptr;
}

// Makes the blob n bytes long, new bytes spaces; 0 frees its memory. Answers 0, or 8 when the
// size is beyond what a blob can hold or memory is short (the blob is then unchanged).
[[nodiscard]] int MakeBlobSize(MemoDescriptor& blob, uint64_t n) {
    if (n == 0) {
        std::vector<uint8_t>().swap(blob.blobData);
        blob.blobSize = 0;
        return 0;
    }
    if (n > kMaxBlobSize) return kInsufficientMemory;
    try {
        blob.blobData.resize(static_cast<size_t>(n), ' ');
    } catch (const std::bad_alloc&) {
        return kInsufficientMemory;
    }
    blob.blobSize = static_cast<uint32_t>(n);
    return 0;
}

// The decimal value of a text: leading blanks, then digits up to the first other character.
uint64_t DecimalValue(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value > (UINT64_MAX - 9) / 10) return UINT64_MAX;
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    return value;
}

// The number that a text's decimal digits make, all other characters skipped (at most
// UINT64_MAX).
uint64_t DigitsValue(const std::string& text) {
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') continue;
        if (value > (UINT64_MAX - 9) / 10) return UINT64_MAX;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

// The handle of a blob's memory: the address of its bytes, 0 when it has none.
uint64_t MemoryHandle(const MemoDescriptor& blob) {
    return blob.blobSize == 0 ? 0 : reinterpret_cast<uintptr_t>(blob.blobData.data());
}

// The blob whose memory the handle names, among the blobs of this file and of every open file,
// or null. Only memory the engine holds itself is taken: an arbitrary number would be read as
// an address.
const MemoDescriptor* BlobWithHandle(OpenFile& file, uint64_t handle) {
    auto find = [handle](const OpenFile& in) -> const MemoDescriptor* {
        for (const MemoDescriptor& memo : in.descriptors.memos) {
            if (memo.IsBlob() && MemoryHandle(memo) == handle) return &memo;
        }
        return nullptr;
    };
    if (const MemoDescriptor* found = find(file)) return found;
    for (const OpenFile* other : OpenFiles()) {
        if (const MemoDescriptor* found = find(*other)) return found;
    }
    return nullptr;
}

// 75: the bytes from first to last, cut at the blob's end; none when last is below first or
// first lies beyond the end.
[[nodiscard]] int ReadSlice(MemoDescriptor& blob, OperationCall& call) {
    int64_t first = call.number(1), last = call.number(2);
    if (first < 0) return kRefused;
    if (last < first || static_cast<uint64_t>(first) >= blob.blobSize) return 0;
    uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(last) + 1, blob.blobSize);
    const char* bytes = reinterpret_cast<const char*>(blob.blobData.data());
    call.answerText.assign(bytes + first, bytes + end);
    return 0;
}

// 76: the value into the bytes from first to last, padded with spaces or cut to that length;
// the blob grows to last + 1 bytes first when last lies beyond its end.
[[nodiscard]] int WriteSlice(MemoDescriptor& blob, OperationCall& call) {
    int64_t first = call.number(1), last = call.number(2);
    if (first < 0) return kRefused;
    if (last < first) return 0;
    uint64_t length = static_cast<uint64_t>(last - first) + 1;
    uint64_t end = static_cast<uint64_t>(first) + length;
    if (end > blob.blobSize) {
        if (int error = MakeBlobSize(blob, end)) return error;
    }
    const std::string& value = call.text(0);
    uint8_t* target = blob.blobData.data() + first;
    size_t copied = static_cast<size_t>(std::min<uint64_t>(value.size(), length));
    std::memcpy(target, value.data(), copied);
    std::memset(target + copied, ' ', static_cast<size_t>(length) - copied);
    return 0;
}

// 78: 31929 makes the blob that size; 31894 with 0 frees it, with the handle of a blob's memory
// copies that blob; other properties do nothing.
[[nodiscard]] int SetProperty(OpenFile& file, MemoDescriptor& blob, OperationCall& call) {
    uint64_t property = DecimalValue(call.text(0));
    uint64_t value = DigitsValue(call.text(1));
    if (property == kPropertySize) return MakeBlobSize(blob, value);
    if (property != kPropertyMemory) return 0;
    if (value == 0) return MakeBlobSize(blob, 0);
    const MemoDescriptor* source = BlobWithHandle(file, value);
    if (source == nullptr) return kRefused;
    if (source == &blob) return 0;
    if (int error = MakeBlobSize(blob, source->blobSize)) return error;
    std::memcpy(blob.blobData.data(), source->blobData.data(), source->blobSize);
    return 0;
}

// 79: the size, the memory's handle, or "0", as decimal text.
void GetProperty(const MemoDescriptor& blob, OperationCall& call) {
    uint64_t property = DecimalValue(call.text(0));
    uint64_t answer = 0;
    if (property == kPropertySize) answer = blob.blobSize;
    if (property == kPropertyMemory) answer = MemoryHandle(blob);
    call.answerText = std::to_string(answer);
}

}  // namespace

namespace run {

int BlobRead(OpenFile& file, OperationCall& call) {
    MemoDescriptor* blob = BlobOf(file, call.number(0));
    return blob != nullptr ? ReadSlice(*blob, call) : kRefused;
}

int BlobWrite(OpenFile& file, OperationCall& call) {
    MemoDescriptor* blob = BlobOf(file, call.number(0));
    return blob != nullptr ? WriteSlice(*blob, call) : kRefused;
}

int BlobSize(OpenFile& file, OperationCall& call) {
    MemoDescriptor* blob = BlobOf(file, call.number(0));
    if (blob == nullptr) return kRefused;
    call.answer = blob->blobSize;
    return 0;
}

int BlobSetProperty(OpenFile& file, OperationCall& call) {
    MemoDescriptor* blob = BlobOf(file, call.number(0));
    return blob != nullptr ? SetProperty(file, *blob, call) : kRefused;
}

int BlobGetProperty(OpenFile& file, OperationCall& call) {
    MemoDescriptor* blob = BlobOf(file, call.number(0));
    if (blob == nullptr) return kRefused;
    GetProperty(*blob, call);
    return 0;
}

}  // namespace run
}  // namespace tps
