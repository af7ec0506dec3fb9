// One event queue per thread number, each a deque under its own mutex and condition variable.
#include "runtime/events.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "runtime/fatal.h"
#include "runtime/run_token.h"
#include "runtime/threads.h"

namespace rt {
namespace {

// The mutex guards the other members, apart from the condition variable. The flag waiting stays
// set from the start of a wait until the thread has woken and holds the mutex again.
struct Queue {
    std::mutex mutex;
    std::condition_variable arrived;
    bool open = false;
    bool waiting = false;  // its thread waits for the next event
    std::deque<Event> events;
};

// Counts the live IdleWait objects that have not ended. It belongs to no queue, so it is atomic
// rather than guarded by a mutex.
std::atomic<int> gIdleWaits{0};

// Thread numbers index the array directly and slot 0 stays unused. The queues are never moved or
// freed while the program runs, so the pointer can be kept without a lock.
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
    // Notified after the mutex is released, so the woken thread does not run straight into it. One
    // wake-up is enough, as a queue is waited on only by the thread of its number.
    queue->arrived.notify_one();
    return true;
}

Event WaitForEvent() {
    Queue* queue = QueueOf(ThreadNumber());
    if (queue == nullptr) FatalError("event wait on a thread without an event queue");
    Event event;
    {
        // Declared before the lock and therefore destroyed after it: the queue's mutex is already
        // free when this object's destructor runs.
        RunTokenReleaser released;
        std::unique_lock<std::mutex> lock(queue->mutex);
        queue->waiting = true;
        // The condition covers events posted before the wait began as well as wake-ups without
        // cause.
        queue->arrived.wait(lock, [&] { return !queue->events.empty(); });
        queue->waiting = false;
        event = std::move(queue->events.front());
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

void SetCurrentEvent(Event event) {
    tCurrent = std::move(event);
}

// Removes the first match and leaves the rest in order; the current event does not change. The
// match function runs with the queue's mutex held, so it must not post to this thread or count its
// events, which would lock the same mutex again.
bool TakeQueuedEvent(const std::function<bool(const Event&)>& match) {
    Queue* queue = QueueOf(ThreadNumber());
    if (queue == nullptr) return false;
    std::lock_guard<std::mutex> lock(queue->mutex);
    for (auto it = queue->events.begin(); it != queue->events.end(); ++it) {
        if (match(*it)) {
            queue->events.erase(it);
            return true;
        }
    }
    return false;
}

int PendingEventCount(int thread) {
    Queue* queue = QueueOf(thread);
    if (queue == nullptr) return 0;
    std::lock_guard<std::mutex> lock(queue->mutex);
    return static_cast<int>(queue->events.size());
}

// The queues are locked one after another, so the total is not a picture of a single moment.
int IdleThreadCount() {
    int idle = gIdleWaits.load();
    for (int thread = 1; thread <= kMaxThreads; ++thread) {
        Queue* queue = QueueOf(thread);
        std::lock_guard<std::mutex> lock(queue->mutex);
        // A thread that has been sent an event but has not woken yet still has waiting set; the
        // test for an empty queue keeps it from counting as idle.
        if (queue->open && queue->waiting && queue->events.empty()) ++idle;
    }
    return idle;
}

IdleWait::IdleWait() : counted_(ThreadNumber() != 0) {
    if (counted_) ++gIdleWaits;
}

IdleWait::~IdleWait() {
    End();
}

void IdleWait::End() {
    // The exchange lets just one call do the decrement, so an explicit End followed by the
    // destructor takes off one, not two.
    if (counted_.exchange(false)) --gIdleWaits;
}

void OpenEventQueue(int thread) {
    Queue* queue = QueueOf(thread);
    if (queue == nullptr) return;
    std::lock_guard<std::mutex> lock(queue->mutex);
    // A thread number can be used again, so events left from before are dropped ahead of the queue
    // accepting new ones.
    queue->events.clear();
    queue->open = true;
}

void CloseEventQueue(int thread) {
    Queue* queue = QueueOf(thread);
    if (queue == nullptr) return;
    std::lock_guard<std::mutex> lock(queue->mutex);
    queue->events.clear();
    queue->open = false;
    queue->waiting = false;
}

}  // namespace rt
