// LOGOUT, COMMIT and ROLLBACK as the runtime carries them out over the engine's per-file
// operations 21 (LOCK with seconds), 22, 8, 40 and 50 (UNLOCK).
#include "tps/entry/transaction_statements.h"

#include <atomic>
#include <string>
#include <thread>

#include "runtime/error_state.h"
#include "tps/base/errors.h"
#include "tps/entry/driver_entry.h"
#include "tps/entry/open_files.h"
#include "tps/entry/operation_table.h"
#include "tps/entry/thread_end.h"
#include "tps/table/open_file.h"

namespace tps::files {
namespace {

std::atomic<bool> transactionActive{false};
// The thread whose LOGOUT began the transaction under way.
std::atomic<std::thread::id> transactionThread{};

std::string NameOf(const FileDeclaration& declaration) {
    return declaration.engine != nullptr ? declaration.engine->fileName
                                         : std::string(declaration.name);
}

[[nodiscard]] int Call(uint32_t code, FileDeclaration& declaration,
                       std::initializer_list<DriverArgument> args = {}) {
    DriverEntry(code, declaration, args.size() ? args.begin() : nullptr);
    return rt::ErrorCode();
}

// Ends the transaction of every marked file, last opened first: COMMIT or ROLLBACK, then UNLOCK.
// The engine clears the error state at every call, so the first error is kept and shown at the
// end: an UNLOCK that succeeds must not hide a COMMIT that failed.
void EndTransaction(uint32_t code) {
    transactionActive = false;
    int firstError = 0;
    std::string firstFile;
    auto keep = [&](int error, const FileDeclaration& declaration) {
        if (error != 0 && firstError == 0) {
            firstError = error;
            firstFile = rt::ErrorFile().empty() ? NameOf(declaration) : rt::ErrorFile();
        }
    };
    std::vector<OpenFile*> files = OpenFiles();
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        OpenFile* file = *it;
        if (!InTransactionMark(file)) continue;
        FileDeclaration& declaration = *file->declaration;
        keep(Call(code, declaration), declaration);
        // An operation may have discarded the file's state.
        if (IsRegisteredOpenFile(file)) keep(Call(op::kUnlock, declaration), declaration);
        SetInTransactionMark(file, false);
    }
    if (firstError != 0) ReportError(firstError, firstFile);
}

}  // namespace

void Logout(int seconds, std::initializer_list<FileDeclaration*> files) {
    ClearError();
    if (transactionActive) {
        ReportError(kLogoutAlreadyActive, files.size() ? NameOf(**files.begin()) : std::string());
        return;
    }
    const FileDeclaration* failed = nullptr;
    for (FileDeclaration* declaration : files) {
        OpenFile* file = declaration->engine;
        if (file == nullptr) continue;  // not open: no engine state
        if (!IsRegisteredOpenFile(file)) {
            failed = declaration;
            break;
        }
        int locked = Call(op::kLockSeconds, *declaration, {seconds});
        if (locked != 0 && locked != kUnsupportedFileDriverFunction) {
            failed = declaration;
            break;
        }
        if (Call(op::kLogout, *declaration) != 0) {
            // The failed LOGOUT is what is reported (48, below), not its unlock.
            if (IsRegisteredOpenFile(file)) static_cast<void>(Call(op::kUnlock, *declaration));
            failed = declaration;
            break;
        }
        SetInTransactionMark(file, true);
    }
    if (failed != nullptr) {
        const std::string name = NameOf(*failed);
        EndTransaction(op::kRollback);
        ReportError(kUnableToLogTransaction, name);
        return;
    }
    transactionThread = std::this_thread::get_id();
    transactionActive = true;
    NoteThreadTransaction();
}

void Commit() {
    EndTransaction(op::kCommit);
}

void Rollback() {
    EndTransaction(op::kRollback);
}

bool TransactionActive() {
    return transactionActive;
}

void RollbackTransactionOfThisThread() {
    if (transactionActive && transactionThread.load() == std::this_thread::get_id()) Rollback();
}

}  // namespace tps::files
