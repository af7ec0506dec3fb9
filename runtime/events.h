// The event queues of procedure threads: any thread (the window system's too, which never takes
// the run token) posts events to a procedure thread; the procedure waits for its next event
// outside the run token and makes it current.
#pragma once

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

struct Event {
    EventKind kind = EventKind::None;
    int field = 0;  // the control's field number; 0 for window events
};

inline bool operator==(const Event& a, const Event& b) {
    return a.kind == b.kind && a.field == b.field;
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

// Used by the thread machinery: a thread number's queue opens empty when a thread takes the
// number and closes, dropping what is left, when the thread ends.
void OpenEventQueue(int thread);
void CloseEventQueue(int thread);

}  // namespace rt
