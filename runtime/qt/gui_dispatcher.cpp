// A queued call is a task in the dispatcher's own queue; one QEvent per batch wakes the GUI
// thread, which runs every task queued by then.
#include "runtime/qt/gui_dispatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <chrono>

namespace rt::qt {
namespace {

// Hands calls from other threads to the GUI thread through one deque guarded by mutex_. Queue adds
// a task and wakes the event loop, event answers the wake-up through RunQueued, and CallAndWait
// sleeps until its task's Done is marked finished. One condition variable serves both waiting
// callers and WaitForWork, so changes go out with notify_all.
const QEvent::Type kWakeUp = static_cast<QEvent::Type>(QEvent::User + 71);

}  // namespace

QtDispatcher::QtDispatcher() = default;

QtDispatcher::~QtDispatcher() {
    Stop();
}

bool QtDispatcher::OnGuiThread() const {
    return QThread::currentThread() == thread();
}

bool QtDispatcher::Queue(Task task) {
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) return false;
        tasks_.push_back(std::move(task));
        // posted_ falls back to false only when RunQueued finds the deque empty, under this same
        // mutex, so a task added during a run is taken by that loop without a second event.
        if (!posted_) post = posted_ = true;
    }
    changed_.notify_all();
    if (post) QCoreApplication::postEvent(this, new QEvent(kWakeUp));
    return true;
}

bool QtDispatcher::CallAndWait(std::function<void()> call) {
    auto done = std::make_shared<Done>();
    if (!Queue(Task{std::move(call), done})) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return done->finished; });
    // finished without ran means that Stop dropped the call, and the caller gets false.
    return done->ran;
}

bool QtDispatcher::CallLater(std::function<void()> call) {
    return Queue(Task{std::move(call), nullptr});
}

void QtDispatcher::RunQueued() {
    for (;;) {
        Task task;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (tasks_.empty()) {
                posted_ = false;
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs with the mutex released, so the call may queue further calls itself.
        task.call();
        if (task.done) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                task.done->finished = true;
                task.done->ran = true;
            }
            changed_.notify_all();
        }
    }
}

void QtDispatcher::Stop() {
    std::deque<Task> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
        // Swapped into a local declared outside the lock, so the dropped calls and what they hold
        // are destroyed after the mutex is free.
        dropped.swap(tasks_);
        for (Task& task : dropped)
            if (task.done) task.done->finished = true;
    }
    changed_.notify_all();
}

std::size_t QtDispatcher::Pending() {
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_.size();
}

void QtDispatcher::WaitForWork(int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                      [&] { return !tasks_.empty(); });
}

bool QtDispatcher::event(QEvent* event) {
    if (event->type() != kWakeUp) return QObject::event(event);
    RunQueued();
    return true;
}

}  // namespace rt::qt
