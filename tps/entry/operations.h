// The operations behind the engine entry, one handler per row of the operation table, and the
// pieces of the entry they share: building the open-file state, the open and close steps, and
// the flush after every operation.
//
// Every function here runs inside an engine operation. REQUIRES for all of them: the calling
// thread holds the run token, an OperationScope is alive, and the physical file of `file` (if
// it has one) is claimed for this thread. The header lock may be held on entry (inside a
// transaction, and during a short streaming run); a handler may take it by going to writer
// mode and leave it held: AfterOperation commits and gives it up outside those two cases.
#pragma once

#include <cstdint>

#include "tps/entry/operation_call.h"

namespace tps {

class OpenFile;
struct FileDeclaration;

// Builds the open-file state of a declaration (expanding it) and puts it in the declaration's
// slot; answers 0, or 47, 75, 79 or 8 (nothing is kept then).
// REQUIRES: the run token; `declaration` has no open-file state.
[[nodiscard]] int MakeOpenFile(FileDeclaration& declaration, OpenFile*& file);

// After every operation on an open file: outside a transaction (and a short streaming run) the
// changed pages are written and the header lock given up. Answers the commit's error.
[[nodiscard]] int AfterOperation(OpenFile& file);

// Opens the declaration's table (the open step): the physical file with `accessMode`, the
// handles, the table number and the definition check; `create` makes the table anew, replacing
// one of that name. Answers 0 or the error; after an error the caller runs the close step.
[[nodiscard]] int OpenStep(OpenFile& file, uint32_t accessMode, bool create);
// Closes the physical file of an open-file state (the close step); answers the commit's error.
[[nodiscard]] int CloseStep(OpenFile& file);
// Gives up the table lock that LOCK took through this instance, if it has it.
void ReleaseTableLock(OpenFile& file);

// The handlers of the operation table, by the operation they carry out.
namespace run {

// The file as a whole (operations.cpp, open_step.cpp, lock_operation.cpp, send_operation.cpp).
[[nodiscard]] int Open(OpenFile& file, OperationCall& call);  // OPEN and SHARE
[[nodiscard]] int Create(OpenFile& file, OperationCall& call);
[[nodiscard]] int Close(OpenFile& file, OperationCall& call);
[[nodiscard]] int Send(OpenFile& file, OperationCall& call);
[[nodiscard]] int Lock(OpenFile& file, OperationCall& call);
[[nodiscard]] int LockSeconds(OpenFile& file, OperationCall& call);
[[nodiscard]] int Unlock(OpenFile& file, OperationCall& call);
[[nodiscard]] int Name(OpenFile& file, OperationCall& call);
[[nodiscard]] int RecordsFile(OpenFile& file, OperationCall& call);
[[nodiscard]] int RecordsKey(OpenFile& file, OperationCall& call);
[[nodiscard]] int Pointer(OpenFile& file, OperationCall& call);  // POINTER (file) and (key)
[[nodiscard]] int Bytes(OpenFile& file, OperationCall& call);
[[nodiscard]] int Stream(OpenFile& file, OperationCall& call);
[[nodiscard]] int Flush(OpenFile& file, OperationCall& call);
[[nodiscard]] int ViewOrder(OpenFile& file, OperationCall& call);
[[nodiscard]] int ViewSupport(OpenFile& file, OperationCall& call);

// Positioning and reading (read_operations.cpp).
[[nodiscard]] int SetFile(OpenFile& file, OperationCall& call);
[[nodiscard]] int SetFileKey(OpenFile& file, OperationCall& call);
[[nodiscard]] int SetFilePointer(OpenFile& file, OperationCall& call);
[[nodiscard]] int SetKey(OpenFile& file, OperationCall& call);
[[nodiscard]] int SetKeyKey(OpenFile& file, OperationCall& call);
[[nodiscard]] int SetKeyPointer(OpenFile& file, OperationCall& call);
[[nodiscard]] int SetKeyKeyPointer(OpenFile& file, OperationCall& call);
[[nodiscard]] int ResetFile(OpenFile& file, OperationCall& call);
[[nodiscard]] int ResetKey(OpenFile& file, OperationCall& call);
[[nodiscard]] int Next(OpenFile& file, OperationCall& call);
[[nodiscard]] int Previous(OpenFile& file, OperationCall& call);
[[nodiscard]] int Skip(OpenFile& file, OperationCall& call);
[[nodiscard]] int Eof(OpenFile& file, OperationCall& call);
[[nodiscard]] int Bof(OpenFile& file, OperationCall& call);
[[nodiscard]] int GetKey(OpenFile& file, OperationCall& call);
[[nodiscard]] int GetPointer(OpenFile& file, OperationCall& call);
[[nodiscard]] int GetKeyPointer(OpenFile& file, OperationCall& call);
[[nodiscard]] int RegetFile(OpenFile& file, OperationCall& call);
[[nodiscard]] int RegetKey(OpenFile& file, OperationCall& call);
[[nodiscard]] int PositionFile(OpenFile& file, OperationCall& call);
[[nodiscard]] int PositionKey(OpenFile& file, OperationCall& call);
[[nodiscard]] int Hold(OpenFile& file, OperationCall& call);
[[nodiscard]] int HoldSeconds(OpenFile& file, OperationCall& call);
[[nodiscard]] int Release(OpenFile& file, OperationCall& call);
[[nodiscard]] int Watch(OpenFile& file, OperationCall& call);
[[nodiscard]] int NoMemo(OpenFile& file, OperationCall& call);

// Adding, changing and deleting (change_operations.cpp).
[[nodiscard]] int Add(OpenFile& file, OperationCall& call);
[[nodiscard]] int Append(OpenFile& file, OperationCall& call);
[[nodiscard]] int Put(OpenFile& file, OperationCall& call);
[[nodiscard]] int PutPointer(OpenFile& file, OperationCall& call);
[[nodiscard]] int Delete(OpenFile& file, OperationCall& call);
[[nodiscard]] int DuplicateFile(OpenFile& file, OperationCall& call);
[[nodiscard]] int DuplicateKey(OpenFile& file, OperationCall& call);

// LOGOUT, COMMIT and ROLLBACK of this file (transaction_operations.cpp).
[[nodiscard]] int Logout(OpenFile& file, OperationCall& call);
[[nodiscard]] int Commit(OpenFile& file, OperationCall& call);
[[nodiscard]] int Rollback(OpenFile& file, OperationCall& call);

// The blobs, codes 75 to 79 (blob_operations.cpp).
[[nodiscard]] int BlobRead(OpenFile& file, OperationCall& call);
[[nodiscard]] int BlobWrite(OpenFile& file, OperationCall& call);
[[nodiscard]] int BlobSize(OpenFile& file, OperationCall& call);
[[nodiscard]] int BlobSetProperty(OpenFile& file, OperationCall& call);
[[nodiscard]] int BlobGetProperty(OpenFile& file, OperationCall& call);

// BUILD, PACK, EMPTY, COPY, RENAME, REMOVE (whole_file_operations.cpp).
[[nodiscard]] int BuildFile(OpenFile& file, OperationCall& call);
[[nodiscard]] int BuildKey(OpenFile& file, OperationCall& call);
[[nodiscard]] int BuildIndex(OpenFile& file, OperationCall& call);
[[nodiscard]] int BuildIndexFilter(OpenFile& file, OperationCall& call);
[[nodiscard]] int Pack(OpenFile& file, OperationCall& call);
[[nodiscard]] int Empty(OpenFile& file, OperationCall& call);
[[nodiscard]] int Copy(OpenFile& file, OperationCall& call);
[[nodiscard]] int Rename(OpenFile& file, OperationCall& call);
[[nodiscard]] int Remove(OpenFile& file, OperationCall& call);

}  // namespace run
}  // namespace tps
