// The run token: a first-come first-served ticket lock, so that a thread that gives the token up
// and asks for it again at once (a busy event loop, a retry pause) lets the waiting threads run
// first instead of taking it straight back.
#include "runtime/run_token.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "runtime/fatal.h"

namespace rt {
namespace {

struct Token {
    std::mutex mutex;
    std::condition_variable turn;
    uint64_t next_ticket = 0;
    uint64_t now_serving = 0;
    bool held = false;
};

Token& TheToken() {
    static Token token;
    return token;
}
thread_local bool tHolds = false;
std::atomic<RunTokenWatch> gWatch{nullptr};

void Tell(RunTokenMoment moment) {
    if (RunTokenWatch watch = gWatch.load(std::memory_order_acquire)) watch(moment);
}

}  // namespace

void AcquireRunToken() {
    if (tHolds) FatalError("run token taken twice by one thread");
    Tell(RunTokenMoment::kWanted);
    Token& token = TheToken();
    std::unique_lock<std::mutex> lock(token.mutex);
    const uint64_t ticket = token.next_ticket++;
    token.turn.wait(lock, [&] { return token.now_serving == ticket; });
    token.held = true;
    tHolds = true;
    lock.unlock();
    Tell(RunTokenMoment::kTaken);
}

void ReleaseRunToken() {
    if (!tHolds) FatalError("run token released by a thread that does not hold it");
    Tell(RunTokenMoment::kGiven);
    tHolds = false;
    Token& token = TheToken();
    {
        std::lock_guard<std::mutex> lock(token.mutex);
        token.held = false;
        ++token.now_serving;
    }
    token.turn.notify_all();
}

bool HoldsRunToken() {
    return tHolds;
}

int RunTokenWaiters() {
    Token& token = TheToken();
    std::lock_guard<std::mutex> lock(token.mutex);
    return static_cast<int>(token.next_ticket - token.now_serving) - (token.held ? 1 : 0);
}

void PauseOutsideRunToken(int milliseconds) {
    RunTokenReleaser released;
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetRunTokenWatch(RunTokenWatch watch) {
    gWatch.store(watch, std::memory_order_release);
}

RunTokenReleaser::RunTokenReleaser() : held_(tHolds) {
    if (held_) ReleaseRunToken();
}

RunTokenReleaser::~RunTokenReleaser() {
    if (held_) AcquireRunToken();
}

RunTokenHolder::RunTokenHolder() : taken_(!tHolds) {
    if (taken_) AcquireRunToken();
}

RunTokenHolder::~RunTokenHolder() {
    if (taken_) ReleaseRunToken();
}

}  // namespace rt
