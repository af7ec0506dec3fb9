// The operations on the file as a whole that need no group of their own: NAME, RECORDS,
// POINTER, BYTES, STREAM, FLUSH, the view codes; the call's arguments, and the flush after
// every operation.
#include "tps/entry/operations.h"

#include <string>

#include "tps/entry/state_flags.h"
#include "tps/entry/transaction_list.h"
#include "tps/page/physical_file.h"
#include "tps/table/dynamic_index.h"
#include "tps/table/file_declaration.h"
#include "tps/table/open_file.h"
#include "tps/table/statistics.h"

namespace tps {
namespace {

uint32_t RecordCount(OpenFile& file) {
    return file.keys ? Count(*file.keys, kStatisticsOfData) : 0;
}

}  // namespace

const KeyDescriptor* OperationCall::key(const OpenFile& file, int i) const {
    if (arguments == nullptr) return nullptr;
    return file.keyFor(reinterpret_cast<const void*>(arguments[i]));
}

namespace {

// The end of an update outside a transaction: the changes are committed, then the header lock is
// given up and the file goes on as a reader. REQUIRES: the run token and the file's claim.
[[nodiscard]] int CommitUpdate(PhysicalFile& physical) {
    const int written = physical.commit();
    physical.toReaderMode();
    return written;
}

}  // namespace

const std::string& OperationCall::text(size_t i) const {
    static const std::string kNone;
    return i < texts.size() ? texts[i] : kNone;
}

int AfterOperation(OpenFile& file) {
    if (file.physical == nullptr || !file.isOpen()) return 0;
    // No walk is under way: idle dirty pages may take their packed form.
    file.physical->settleDirtyPages();
    if (file.stateFlags & state::kInTransaction) return 0;
    // Another instance of the path (another thread's) is in a transaction: its changes in the
    // shared cache wait for its COMMIT.
    if (InTransactionList(*file.physical)) return 0;
    // A streaming run keeps the header lock within its page limit (PhysicalFile).
    if ((file.stateFlags & state::kStreaming) && file.physical->streamKeepsHeaderLock()) return 0;
    return CommitUpdate(*file.physical);
}

namespace run {

int Name(OpenFile& file, OperationCall& call) {
    call.answerText = file.fileName;
    return 0;
}

int RecordsFile(OpenFile& file, OperationCall& call) {
    call.answer = RecordCount(file);
    return 0;
}

int RecordsKey(OpenFile& file, OperationCall& call) {
    const KeyDescriptor* key = call.key(file, 0);
    call.answer = key != nullptr ? KeyEntryCount(file, *key) : 0;
    return 0;
}

// The key argument of POINTER (key) is not used.
int Pointer(OpenFile& file, OperationCall& call) {
    call.answer = NumberValue(file.currentRecord);
    return 0;
}

int Bytes(OpenFile& file, OperationCall& call) {
    call.answer = (file.stateFlags & state::kRecordCurrent)
                      ? file.recordLength()
                      : RecordCount(file) * file.recordLength();
    return 0;
}

// STREAM only sets Streaming, which the entry does after the operation.
int Stream(OpenFile&, OperationCall&) {
    return 0;
}

int Flush(OpenFile& file, OperationCall&) {
    // The state flags drop Streaming after the operation; write now unless a transaction holds
    // the pages.
    if (file.stateFlags & state::kInTransaction) return 0;
    if (InTransactionList(*file.physical)) return 0;
    return CommitUpdate(*file.physical);
}

int ViewOrder(OpenFile& file, OperationCall& call) {
    call.answer = file.currentKey != nullptr ? file.currentKey->number + 1u : 0;
    return 0;
}

// The engine has no view processing of its own: the runtime reads views through the other
// operations. (The entry answers this code before it gets here.)
int ViewSupport(OpenFile&, OperationCall& call) {
    call.answer = 0;
    return 0;
}

}  // namespace run
}  // namespace tps
