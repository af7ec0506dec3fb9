// The operations behind the engine entry, one function per group, and the pieces of the entry
// they share: the call's arguments and answers, building the open-file state, and the flush
// after every operation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tps/entry/driver_entry.h"

namespace tps {

class OpenFile;
struct FileDeclaration;
struct KeyDescriptor;

// A result that is no error but counts as a failure: the operation was skipped silently. It
// reports nothing, and an operation marked C still clears the error state (the entry's rule).
constexpr int kSilentFailure = -1;

struct OperationCall {
    uint32_t code = 0;
    const DriverArgument* arguments = nullptr;
    std::vector<std::string> texts;  // in the order the caller pushed them
    uint32_t answer = 0;
    std::string answerText;

    int64_t number(int i) const { return arguments ? static_cast<int64_t>(arguments[i]) : 0; }
    // The key descriptor of a key argument, or null.
    const KeyDescriptor* key(const OpenFile& file, int i) const;
};

// Builds the open-file state of a declaration (expanding it); 0, 47, 75, 79 or 8.
int MakeOpenFile(FileDeclaration& declaration, OpenFile*& file);

// Runs an operation whose conditions were met; answers its result.
int RunOperation(OpenFile& file, OperationCall& call);

// After every operation on an open file: outside a transaction (and a short streaming run) the
// changed pages are written and the header lock given up. Answers the commit's error.
int AfterOperation(OpenFile& file);

// Groups of operations.
int OpenOperation(OpenFile& file, OperationCall& call);    // OPEN, SHARE
int CreateOperation(OpenFile& file, OperationCall& call);  // CREATE
int CloseOperation(OpenFile& file);                        // CLOSE
int SendOperation(OpenFile& file, OperationCall& call);    // SEND
int LockOperation(OpenFile& file, OperationCall& call);    // LOCK, LOCK (seconds), UNLOCK
// Gives up the table lock that LOCK took through this instance, if it has it.
void ReleaseTableLock(OpenFile& file);
// Closes the physical file of an open-file state (the close step); answers the commit's error.
int CloseStep(OpenFile& file);
// Opens the declaration's table (the open step): the physical file with `accessMode`, the
// handles, the table number and the definition check; `create` makes the table anew, replacing
// one of that name. Answers 0 or the error; after an error the caller runs the close step.
int OpenStep(OpenFile& file, uint32_t accessMode, bool create);

// SET, RESET, NEXT, PREVIOUS, SKIP, EOF, BOF, GET, REGET, POSITION, HOLD, RELEASE, WATCH, NOMEMO.
int ReadOperation(OpenFile& file, OperationCall& call);
// ADD, APPEND, PUT, PUT (file, pointer), DELETE, DUPLICATE (file), DUPLICATE (key).
int ChangeOperation(OpenFile& file, OperationCall& call);
// LOGOUT, COMMIT and ROLLBACK of this file.
int TransactionOperation(OpenFile& file, OperationCall& call);
// The blob operations, codes 75 to 79.
int BlobOperation(OpenFile& file, OperationCall& call);
// BUILD (file, key, index), PACK, EMPTY, COPY, RENAME, REMOVE.
int WholeFileOperation(OpenFile& file, OperationCall& call);

}  // namespace tps
