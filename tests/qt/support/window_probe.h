// A procedure for window tests: on a thread of its own it creates a window from a layout, opens
// it and runs its event loop, noting every event with the key code and character that came with
// it. The test (on the GUI thread) drives the widgets and runs code on the procedure's thread.
#pragma once

#include <QWidget>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/events.h"
#include "runtime/window.h"
#include "tests/qt/support/procedure_actions.h"

namespace testing_support {

struct Seen {
    rt::EventKind kind = rt::EventKind::None;
    int field = 0;
    int key_code = 0;
    char key_char = 0;
};

bool operator==(const Seen& a, const Seen& b);
std::string Describe(const Seen& seen);
std::string Describe(const std::vector<Seen>& seen);
const char* KindName(rt::EventKind kind);

class WindowProbe {
  public:
    using Handler = std::function<void(const rt::Event&)>;

    // `setup` runs on the procedure's thread before the window opens; it answers the use
    // variables. `on_event` runs there for every event after it is noted.
    WindowProbe(std::string structure, std::function<std::vector<rt::UseVariable>()> setup = {},
                Handler on_event = {});
    ~WindowProbe();

    // Starts the procedure and waits until it waits for its next event.
    void Start();
    // Runs `action` on the procedure's thread (between two events) and waits until idle.
    void Run(std::function<void()> action);
    // Queues `action` for the procedure's thread without waiting.
    void Queue(std::function<void()> action);
    // The events noted since the last call.
    std::vector<Seen> Take();
    // Only the events of these kinds.
    std::vector<Seen> Take(std::initializer_list<rt::EventKind> kinds);

    rt::WindowId window() const { return window_; }
    int thread() const { return thread_; }
    bool ended() const;
    QWidget* Widget();
    QWidget* Control(int field);

  private:
    void Procedure();

    std::string structure_;
    std::function<std::vector<rt::UseVariable>()> setup_;
    Handler on_event_;
    int thread_ = 0;
    rt::WindowId window_ = 0;
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
    ProcedureActions actions_;
    bool ended_ = false;
};

// The field number of the event that runs queued test actions.
inline constexpr int kRunField = 100000;

}  // namespace testing_support
