// The engine entry's dispatch and the operations on the file as a whole: NAME, RECORDS, POINTER,
// BYTES, STREAM, FLUSH, the view codes, and the flush after every operation.
#include "tps/entry/operations.h"

#include <string>

#include "tps/table/dynamic_index.h"
#include "tps/table/file_declaration.h"
#include "tps/table/open_file.h"
#include "tps/entry/operation_table.h"
#include "tps/page/physical_file.h"
#include "tps/table/statistics.h"
#include "tps/entry/transaction_list.h"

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
int CommitUpdate(PhysicalFile& physical) {
    const int written = physical.commit();
    physical.toReaderMode();
    return written;
}

}  // namespace

int AfterOperation(OpenFile& file) {
    if (file.physical == nullptr || !file.isOpen()) return 0;
    if (file.stateFlags & state::kInTransaction) return 0;
    // Another instance of the path (another thread's) is in a transaction: its changes in the
    // shared cache wait for its COMMIT.
    if (InTransactionList(*file.physical)) return 0;
    // A streaming run keeps the header lock within its page limit (PhysicalFile).
    if ((file.stateFlags & state::kStreaming) && file.physical->streamKeepsHeaderLock()) return 0;
    return CommitUpdate(*file.physical);
}

int RunOperation(OpenFile& file, OperationCall& call) {
    switch (call.code) {
        case op::kOpen:
        case op::kShare:
            return OpenOperation(file, call);
        case op::kCreate:
            return CreateOperation(file, call);
        case op::kClose:
            return CloseOperation(file);
        case op::kSend:
            return SendOperation(file, call);
        case op::kLock:
        case op::kLockSeconds:
        case op::kUnlock:
            return LockOperation(file, call);
        case op::kName:
            call.answerText = file.fileName;
            return 0;
        case op::kRecordsFile:
            call.answer = RecordCount(file);
            return 0;
        case op::kRecordsKey: {
            const KeyDescriptor* key = call.key(file, 0);
            call.answer = key != nullptr ? KeyEntryCount(file, *key) : 0;
            return 0;
        }
        case op::kPointerFile:
        case op::kPointerKey:
            call.answer = NumberValue(file.currentRecord);
            return 0;
        case op::kBytes:
            call.answer = (file.stateFlags & state::kRecordCurrent)
                              ? file.recordLength()
                              : RecordCount(file) * file.recordLength();
            return 0;
        case op::kStream:
            return 0;
        case op::kFlush:
            // The state flags drop Streaming after the operation; write now unless a
            // transaction holds the pages.
            if (file.stateFlags & state::kInTransaction) return 0;
            if (InTransactionList(*file.physical)) return 0;
            return CommitUpdate(*file.physical);
        case op::kViewOrder:
            call.answer = file.currentKey != nullptr ? file.currentKey->number + 1u : 0;
            return 0;
        case op::kSetFile:
        case op::kSetFileKey:
        case op::kSetFilePointer:
        case op::kSetKey:
        case op::kSetKeyKey:
        case op::kSetKeyPointer:
        case op::kSetKeyKeyPointer:
        case op::kResetFile:
        case op::kResetKey:
        case op::kNext:
        case op::kPrevious:
        case op::kSkip:
        case op::kEof:
        case op::kBof:
        case op::kGetKey:
        case op::kGetPointer:
        case op::kGetKeyPointer:
        case op::kRegetFile:
        case op::kRegetKey:
        case op::kPositionFile:
        case op::kPositionKey:
        case op::kHold:
        case op::kHoldSeconds:
        case op::kRelease:
        case op::kWatch:
        case op::kNoMemo:
            return ReadOperation(file, call);
        case op::kAdd:
        case op::kAppend:
        case op::kPut:
        case op::kPutPointer:
        case op::kDelete:
        case op::kDuplicateFile:
        case op::kDuplicateKey:
            return ChangeOperation(file, call);
        case op::kLogout:
        case op::kCommit:
        case op::kRollback:
            return TransactionOperation(file, call);
        case op::kBlobRead:
        case op::kBlobWrite:
        case op::kBlobSize:
        case op::kBlobSetProperty:
        case op::kBlobGetProperty:
            return BlobOperation(file, call);
        case op::kBuildFile:
        case op::kBuildKey:
        case op::kBuildIndex:
        case op::kBuildIndexFilter:
        case op::kPack:
        case op::kEmpty:
        case op::kCopy:
        case op::kRename:
        case op::kRemove:
            return WholeFileOperation(file, call);
        default:
            return 80;
    }
}

}  // namespace tps
