// Operation claims between the threads of the program: one thread's engine operation on a
// PhysicalFile is never interleaved with another thread's operation on the same file. An
// operation claims each file it works on until it ends; another thread's operation on a claimed
// file waits (with the run token given up) until the claim comes back. A wait for another
// process (the header lock, the update lock of a commit) keeps the claim; a retry loop that may
// wait for another thread of the program (a held record, a table lock, a transaction) gives the
// claim up for each pause and decides again after it.
#pragma once

namespace tps {

class PhysicalFile;

// The span of one engine operation on the calling thread. Scopes nest: the outermost gives the
// thread's claims back when it ends.
class OperationScope {
  public:
    OperationScope();
    ~OperationScope();
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;
};

// Claims `file` for the calling thread's operation, waiting (outside the run token) while
// another thread's operation has it. Nothing happens outside an operation scope or when the
// thread has the file claimed already.
void ClaimForOperation(const PhysicalFile& file);

// True while the calling thread's operation has `file` claimed.
bool ClaimedByThisThread(const PhysicalFile& file);

// The pause between two attempts of a retry loop: about a millisecond with the claim of `file`
// and the run token given up, so that another thread of the program can let go of what is
// waited for; both are taken back before it returns.
void PauseBetweenAttempts(const PhysicalFile& file);

}  // namespace tps
