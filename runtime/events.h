// The event queues of procedure threads: any thread (the window system's too, which never takes
// the run token) posts events to a procedure thread; the procedure waits for its next event
// outside the run token and makes it current.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rt {

enum class EventKind {
    None,  // no event yet
    Accepted,
    NewSelection,
    ScrollUp,
    ScrollDown,
    PageUp,
    PageDown,
    ScrollTop,
    ScrollBottom,
    ScrollDrag,
    AlertKey,
    TabChanging,
    Selected,
    Rejected,
    Completed,
    OpenWindow,
    CloseWindow,
    GainFocus,
    Sized,
    Timer,
};

// A value the user changed in a control, as the window system shows it (UTF-8 text, or the
// number of a choice), travelling with the event to the procedure's thread.
struct ControlEdit {
    int field = 0;
    std::string text;
};

// What the window system learnt with an event: the edits made since the values were last shown,
// and the key or mouse button that caused it.
struct EventInput {
    std::vector<ControlEdit> edits;
    int key_code = -1;       // -1: no key; else the key code with its Shift/Ctrl/Alt additions
    char32_t character = 0;  // the character the key gave, 0 for none
};

struct Event {
    EventKind kind = EventKind::None;
    int field = 0;   // the control's field number; 0 for window events
    int window = 0;  // the window it belongs to; 0 for an event of the thread itself
    std::shared_ptr<const EventInput> input = {};  // null when the event brings nothing
};

inline bool operator==(const Event& a, const Event& b) {
    return a.kind == b.kind && a.field == b.field && a.window == b.window;
}

// Appends the event to the queue of procedure thread `thread`; answers false (and drops the
// event) when no procedure thread of that number exists.
bool Post(int thread, Event event);

// Waits for the calling procedure thread's next event, giving the run token up while it waits
// and taking it back before it returns; the event becomes the current one. Called on a thread
// not started by Start, it is a fatal error.
Event WaitForEvent();

// The calling thread's current event, and its field number.
Event CurrentEvent();
int CurrentEventField();

// Makes `event` the calling thread's current event: for the window layer, which hands events on
// after it has applied what they bring (or turns them into others).
void SetCurrentEvent(Event event);

// Takes the first event waiting in the calling procedure thread's queue that `match` accepts
// out of the queue, for a procedure busy with long work that looks for the user's stop key;
// false when none waits. `match` runs under the queue's lock and must not post.
bool TakeQueuedEvent(const std::function<bool(const Event&)>& match);

// Number of events waiting in the queue of procedure thread `thread`.
int PendingEventCount(int thread);

// Number of procedure threads waiting now for their next event (or in an idle wait) with an
// empty queue: when it equals ThreadCount(), no procedure has work.
int IdleThreadCount();

// Marks the calling procedure thread as idle while it waits for something other than its next
// event (a message box's answer, a pop-up menu's choice); it must not hold the run token. The
// side that gives the answer calls End() before it wakes the waiter, so that the thread does not
// count as idle while it is about to run again; the destructor ends it otherwise.
class IdleWait {
  public:
    IdleWait();
    ~IdleWait();
    void End();
    IdleWait(const IdleWait&) = delete;
    IdleWait& operator=(const IdleWait&) = delete;

  private:
    std::atomic<bool> counted_;
};

// Used by the thread machinery: a thread number's queue opens empty when a thread takes the
// number and closes, dropping what is left, when the thread ends.
void OpenEventQueue(int thread);
void CloseEventQueue(int thread);

}  // namespace rt
