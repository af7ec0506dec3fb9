// The run token: a mutex with a note of which thread holds it.
#include "runtime/run_token.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "runtime/fatal.h"

namespace rt {
namespace {

std::mutex& Token() {
    static std::mutex m;
    return m;
}
thread_local bool tHolds = false;

}  // namespace

void AcquireRunToken() {
    if (tHolds) FatalError("run token taken twice by one thread");
    Token().lock();
    tHolds = true;
}

void ReleaseRunToken() {
    if (!tHolds) FatalError("run token released by a thread that does not hold it");
    tHolds = false;
    Token().unlock();
}

bool HoldsRunToken() { return tHolds; }

void PauseOutsideRunToken(int milliseconds) {
    RunTokenReleaser released;
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

RunTokenReleaser::RunTokenReleaser() : held_(tHolds) {
    if (held_) ReleaseRunToken();
}

RunTokenReleaser::~RunTokenReleaser() {
    if (held_) AcquireRunToken();
}

}  // namespace rt
