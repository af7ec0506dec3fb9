// Operation claims: a table of claimed files and their threads under one mutex, and each
// thread's own list of what its operation has claimed.
#include "tps/base/operation_claim.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/run_token.h"

namespace tps {
namespace {

struct Claims {
    std::mutex mutex;
    std::condition_variable returned;
    std::map<const PhysicalFile*, std::thread::id> owners;
};

Claims& TheClaims() {
    static Claims claims;
    return claims;
}

thread_local int tScopeDepth = 0;
thread_local std::vector<const PhysicalFile*> tClaimed;

bool HeldHere(const PhysicalFile* file) {
    return std::find(tClaimed.begin(), tClaimed.end(), file) != tClaimed.end();
}

// Gives back the calling thread's claim of `file`.
void GiveBack(const PhysicalFile* file) {
    Claims& claims = TheClaims();
    {
        std::lock_guard<std::mutex> lock(claims.mutex);
        claims.owners.erase(file);
    }
    tClaimed.erase(std::remove(tClaimed.begin(), tClaimed.end(), file), tClaimed.end());
    claims.returned.notify_all();
}

}  // namespace

OperationScope::OperationScope() {
    ++tScopeDepth;
}

OperationScope::~OperationScope() {
    if (--tScopeDepth > 0) return;
    Claims& claims = TheClaims();
    {
        std::lock_guard<std::mutex> lock(claims.mutex);
        for (const PhysicalFile* file : tClaimed) claims.owners.erase(file);
    }
    tClaimed.clear();
    claims.returned.notify_all();
}

void ClaimForOperation(const PhysicalFile& file) {
    if (tScopeDepth == 0 || HeldHere(&file)) return;
    Claims& claims = TheClaims();
    std::unique_lock<std::mutex> lock(claims.mutex);
    if (claims.owners.count(&file) != 0) {
        // The other thread's operation may be paused outside the run token and need it back
        // to end: the token goes while this one waits.
        lock.unlock();
        rt::RunTokenReleaser released;
        lock.lock();
        claims.returned.wait(lock, [&] { return claims.owners.count(&file) == 0; });
        claims.owners[&file] = std::this_thread::get_id();
        lock.unlock();
    } else {
        claims.owners[&file] = std::this_thread::get_id();
        lock.unlock();
    }
    tClaimed.push_back(&file);
}

bool ClaimedByThisThread(const PhysicalFile& file) {
    return HeldHere(&file);
}

void PauseBetweenAttempts(const PhysicalFile& file) {
    const bool claimed = HeldHere(&file);
    if (claimed) GiveBack(&file);
    rt::PauseOutsideRunToken(1);
    if (claimed) ClaimForOperation(file);
}

}  // namespace tps
