// Reading one record into the record buffer, and holding records for HOLD.
#include "tps/entry/record_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "tps/base/errors.h"
#include "tps/entry/operation_table.h"
#include "tps/entry/operations.h"
#include "tps/entry/transaction_list.h"
#include "tps/os/file_locks.h"
#include "tps/os/os_error.h"
#include "tps/page/physical_file.h"
#include "tps/record/record_conversion.h"
#include "tps/table/memo_store.h"
#include "tps/table/open_file.h"

namespace tps {

uint32_t RecordLockNumber(const RecordNumber& number) noexcept {
    return GetU32LE(number.data()) + 1;
}

int HoldRecord(OpenFile& file, const RecordNumber& number) {
    const uint32_t n = RecordLockNumber(number);
    // A number of all bits set (never issued; only a damaged file has one) would wrap to the
    // update lock: such a record cannot be held and counts as not found.
    if (n == 0) return kRecordNotFound;
    int error = Lock(file.physical->os(), n, false, false);
    if (error == kErrorLockViolation) return kRecordIsAlreadyHeld;
    return error;
}

void ReleaseHeldRecord(OpenFile& file) {
    if ((file.readFlags & read_flag::kRecordHeld) == 0) return;
    file.readFlags &= ~read_flag::kRecordHeld;
    Unlock(file.physical->os(), RecordLockNumber(file.currentRecord), false);
}

void LetGoOfCurrentRecord(OpenFile& file) {
    ReleaseHeldRecord(file);
    file.readFlags &= ~(read_flag::kWatchValid | read_flag::kMemoSkipped);
    file.currentRecord = RecordNumber{};
    file.stateFlags &= ~state::kRecordCurrent;
}

TreePosition FindDataRecord(OpenFile& file, const RecordNumber& number) {
    std::array<uint8_t, kDataKeyLength> key;
    PutNumber(key.data(), file.table);
    key[kRecordTypeOffset] = kTypeData;
    PutNumber(key.data() + kDataRecordNumberOffset, number);
    return tree::find(*file.physical, key);
}

int ReadRecord(OpenFile& file, const std::optional<RecordNumber>& number, TreePosition at) {
    LetGoOfCurrentRecord(file);
    if (!number) return kRecordNotFound;
    if (!at) at = FindDataRecord(file, *number);
    if (!at) return kRecordNotFound;

    if (file.readFlags & read_flag::kHoldArmed) {
        if (int error = HoldRecord(file, *number)) {
            if (error == kRecordIsAlreadyHeld) {
                // Write what is pending and give up the header lock, so that the holder can
                // work while this read waits. A streaming reader, with nothing to write, gives
                // up its slot too: the holder's change needs it.
                // The read's answer is 43 either way; a failed write is reported by the next
                // operation that commits.
                static_cast<void>(AfterOperation(file));
                if ((file.stateFlags & state::kStreaming) &&
                    !(file.stateFlags & state::kInTransaction) &&
                    !file.physical->updateInProgress() && !InTransactionList(*file.physical)) {
                    file.physical->giveUpHeaderLock();
                }
            }
            return error;
        }
        file.readFlags |= read_flag::kRecordHeld;
    }

    // A data part of another length than the record (an older or damaged file) fills what it
    // can; the rest of the buffer is zero.
    std::span<uint8_t> buffer = file.declaration->recordBuffer;
    buffer = buffer.first(std::min<size_t>(buffer.size(), file.recordLength()));
    std::span<const uint8_t> data = at.record().DataPart();
    const size_t copied = std::min(data.size(), buffer.size());
    if (copied != 0) std::memcpy(buffer.data(), data.data(), copied);
    if (copied < buffer.size()) std::memset(buffer.data() + copied, 0, buffer.size() - copied);
    if (file.oem()) RecordFromOem(file.descriptors.fields, buffer);

    file.snapshot.assign(buffer.begin(), buffer.end());
    file.snapshot.resize(file.recordLength(), 0);
    file.currentRecord = *number;
    if (file.readFlags & read_flag::kWatchArmed) file.readFlags |= read_flag::kWatchValid;

    if (file.readFlags & read_flag::kNoMemoArmed) {
        file.readFlags |= read_flag::kMemoSkipped;
    } else if (!file.descriptors.memos.empty()) {
        ReadMemos(file, *number);
    }
    file.readFlags &= ~read_flag::kArmed;
    return 0;
}

}  // namespace tps
