// One event queue per thread number, each a deque under its own mutex and condition variable.
#include "runtime/events.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "runtime/fatal.h"
#include "runtime/run_token.h"
#include "runtime/threads.h"

namespace rt {
namespace {

struct Queue {
    std::mutex mutex;
    std::condition_variable arrived;
    bool open = false;
    std::deque<Event> events;
};

Queue* QueueOf(int thread) {
    static Queue queues[kMaxThreads + 1];
    if (thread < 1 || thread > kMaxThreads) return nullptr;
    return &queues[thread];
}

thread_local Event tCurrent;

}  // namespace

bool Post(int thread, Event event) {
    Queue* queue = QueueOf(thread);
    if (queue == nullptr) return false;
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        if (!queue->open) return false;
        queue->events.push_back(event);
    }
    queue->arrived.notify_one();
    return true;
}

Event WaitForEvent() {
    Queue* queue = QueueOf(ThreadNumber());
    if (queue == nullptr) FatalError("event wait on a thread without an event queue");
    Event event;
    {
        RunTokenReleaser released;
        std::unique_lock<std::mutex> lock(queue->mutex);
        queue->arrived.wait(lock, [&] { return !queue->events.empty(); });
        event = queue->events.front();
        queue->events.pop_front();
    }
    tCurrent = event;
    return event;
}

Event CurrentEvent() {
    return tCurrent;
}

int CurrentEventField() {
    return tCurrent.field;
}

void OpenEventQueue(int thread) {
    Queue* queue = QueueOf(thread);
    if (queue == nullptr) return;
    std::lock_guard<std::mutex> lock(queue->mutex);
    queue->events.clear();
    queue->open = true;
}

void CloseEventQueue(int thread) {
    Queue* queue = QueueOf(thread);
    if (queue == nullptr) return;
    std::lock_guard<std::mutex> lock(queue->mutex);
    queue->events.clear();
    queue->open = false;
}

}  // namespace rt
