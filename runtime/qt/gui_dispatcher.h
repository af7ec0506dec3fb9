// The dispatcher of the Qt backend: calls from procedure threads queue up under a mutex and run
// on the GUI thread from one posted event; when the event loop stops, every call still waiting
// is answered as not run, so no procedure waits on a GUI that is gone.
#pragma once

#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "runtime/gui_thread.h"

namespace rt::qt {

class QtDispatcher : public GuiDispatcher, public QObject {
  public:
    QtDispatcher();  // on the GUI thread
    ~QtDispatcher() override;

    bool OnGuiThread() const override;
    bool CallAndWait(std::function<void()> call) override;
    bool CallLater(std::function<void()> call) override;

    // Runs what is queued now (GUI thread).
    void RunQueued();
    // Ends the dispatcher: queued calls are answered as not run, later ones refused.
    void Stop();
    // Calls queued and not yet run.
    std::size_t Pending();
    // Waits (on the GUI thread) until a call is queued or about `milliseconds` have passed.
    void WaitForWork(int milliseconds);

  protected:
    bool event(QEvent* event) override;

  private:
    struct Done {
        bool finished = false;
        bool ran = false;
    };
    struct Task {
        std::function<void()> call;
        std::shared_ptr<Done> done;  // null for a call nobody waits for
    };
    bool Queue(Task task);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Task> tasks_;
    bool running_ = true;
    bool posted_ = false;  // a wake-up event is on its way
};

}  // namespace rt::qt
