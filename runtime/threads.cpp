// Procedure threads on POSIX threads: a table of 64 numbered slots, joinable threads that are
// joined once they have ended so that no ended thread keeps its stack.
#include "runtime/threads.h"

#include <pthread.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/events.h"
#include "runtime/fatal.h"
#include "runtime/run_token.h"

namespace rt {
namespace {

// Runs each procedure on a joinable thread with a number from a fixed table. Start reserves the
// number, opens its event queue and creates the thread; RunProcedure then runs the procedure and
// its end actions under the run token. EndThread closes the queue, frees the number and leaves the
// thread's id in the registry, where a later Start or WaitForAllThreads joins it. The mutex guards
// the slots, the count and the ids, and count matches the number of slots in use whenever the
// mutex is free.
struct Registry {
    std::mutex mutex;
    std::condition_variable ended;
    // Indexed by thread number; index 0 stays unused, as 0 stands for no procedure thread.
    bool in_use[kMaxThreads + 1] = {};
    int count = 0;
    std::vector<pthread_t> to_join;  // threads whose procedure has ended
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

thread_local int tThreadNumber = 0;
thread_local std::vector<std::function<void()>> tEndActions;

void RunEndActions() {
    while (!tEndActions.empty()) {
        // Taken off the list before it runs, because the action may register another. If A and B
        // are registered and B registers C while running, the order is B, C, A.
        std::function<void()> action = std::move(tEndActions.back());
        tEndActions.pop_back();
        action();
    }
}

struct StartRequest {
    int number;
    std::function<void()> procedure;
};

// Joins the ended threads that have finished exiting; the others stay for a later call.
void JoinEndedThreads(Registry& registry) {
    // A thread lists its own id before it has fully exited, so the join may find it busy. Trying
    // without blocking matters because the registry's mutex is held here.
    auto still_running = [](pthread_t id) { return pthread_tryjoin_np(id, nullptr) != 0; };
    registry.to_join.erase(std::remove_if(registry.to_join.begin(), registry.to_join.end(),
                                          [&](pthread_t id) { return !still_running(id); }),
                           registry.to_join.end());
}

void EndThread(int number) {
    // Closed while the number is still reserved; otherwise a new thread could be given the number
    // and lose its queue.
    CloseEventQueue(number);
    Registry& registry = TheRegistry();
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        registry.in_use[number] = false;
        --registry.count;
        registry.to_join.push_back(pthread_self());
    }
    registry.ended.notify_all();
}

void* RunProcedure(void* argument) {
    std::unique_ptr<StartRequest> request(static_cast<StartRequest*>(argument));
    tThreadNumber = request->number;
    AcquireRunToken();
    try {
        request->procedure();
        // What the thread leaves behind is ended while it still holds the token.
        RunEndActions();
    } catch (const std::exception& e) {
        FatalError("Unhandled exception in thread " + std::to_string(request->number) + ": " +
                   e.what());
    } catch (...) {
        FatalError("Unhandled exception in thread " + std::to_string(request->number));
    }
    // The token goes before the slot, so a thread no longer counted does not hold it.
    ReleaseRunToken();
    EndThread(request->number);
    return nullptr;
}

}  // namespace

std::size_t EffectiveStackSize(std::size_t requested) {
    return std::max(requested, kMinimumStackSize);
}

std::size_t OsStackSize(std::size_t requested) {
    const std::size_t page = 4096;
    std::size_t size = std::max({EffectiveStackSize(requested), kMinimumOsStackSize,
                                 static_cast<std::size_t>(PTHREAD_STACK_MIN)});
    // Rounding up this close to the largest value would wrap around to a tiny size, so it rounds
    // down instead.
    if (size > SIZE_MAX - page) return SIZE_MAX / page * page;
    // 8388608 is a whole number of pages and stays as it is; 8388609 becomes 8392704.
    return (size + page - 1) / page * page;
}

int Start(std::function<void()> procedure, std::size_t stack_size) {
    if (!procedure) return 0;
    Registry& registry = TheRegistry();
    int number = 0;
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        JoinEndedThreads(registry);
        for (int n = 1; n <= kMaxThreads; ++n) {
            if (!registry.in_use[n]) {
                number = n;
                break;
            }
        }
        if (number == 0) return 0;
        // Reserved under the same lock as the search, so two concurrent calls cannot pick one
        // number.
        registry.in_use[number] = true;
        ++registry.count;
    }
    OpenEventQueue(number);

    auto request = std::make_unique<StartRequest>(StartRequest{number, std::move(procedure)});
    pthread_attr_t attributes;
    bool started = false;
    if (pthread_attr_init(&attributes) == 0) {
        pthread_t id;
        if (pthread_attr_setstacksize(&attributes, OsStackSize(stack_size)) == 0 &&
            pthread_create(&id, &attributes, RunProcedure, request.get()) == 0) {
            // The new thread may already have deleted the request; release only clears the pointer
            // here and does not touch the object. If creation failed, the request is freed on
            // return.
            request.release();  // the thread owns it now
            started = true;
        }
        pthread_attr_destroy(&attributes);
    }
    if (started) return number;

    CloseEventQueue(number);
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        registry.in_use[number] = false;
        --registry.count;
    }
    // The failed start was counted for a while, so a thread in WaitForAllThreads may be waiting
    // for this drop.
    registry.ended.notify_all();
    return 0;
}

bool AtThreadEnd(std::function<void()> action) {
    if (tThreadNumber == 0 || !action) return false;
    tEndActions.push_back(std::move(action));
    return true;
}

int ThreadNumber() {
    return tThreadNumber;
}

int ThreadCount() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.count;
}

void WaitForAllThreads() {
    // Given up before waiting, since the other threads need the token to finish. Declared first,
    // it takes the token back only after the joins.
    RunTokenReleaser released;
    Registry& registry = TheRegistry();
    const int own = tThreadNumber != 0 ? 1 : 0;
    std::vector<pthread_t> to_join;
    {
        std::unique_lock<std::mutex> lock(registry.mutex);
        // A calling procedure thread counts itself: with two others running, count is 3 and the
        // wait ends at 1.
        registry.ended.wait(lock, [&] { return registry.count <= own; });
        // Moving the ids out lets the blocking joins run without the mutex and keeps another
        // caller from joining the same threads.
        to_join.swap(registry.to_join);
    }
    for (pthread_t id : to_join) pthread_join(id, nullptr);
}

}  // namespace rt
