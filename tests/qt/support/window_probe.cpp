// The test procedure's loop; actions of the test arrive as an accepted event of a field that no
// layout has.
#include "tests/qt/support/window_probe.h"

#include <gtest/gtest.h>

#include <atomic>

#include "runtime/qt/qt_runtime.h"
#include "runtime/threads.h"
#include "runtime/window_backend.h"

namespace testing_support {

// The key code and character count too, so an expected list of events also fixes which key or
// button caused each one.
bool operator==(const Seen& a, const Seen& b) {
    return a.kind == b.kind && a.field == b.field && a.key_code == b.key_code &&
           a.key_char == b.key_char;
}

const char* KindName(rt::EventKind kind) {
    // The switch has no default, so a compiler can warn when an event kind is added without a
    // name; a value outside the enum falls through to "?".
    switch (kind) {
        case rt::EventKind::None:
            return "None";
        case rt::EventKind::Accepted:
            return "Accepted";
        case rt::EventKind::NewSelection:
            return "NewSelection";
        case rt::EventKind::ScrollUp:
            return "ScrollUp";
        case rt::EventKind::ScrollDown:
            return "ScrollDown";
        case rt::EventKind::PageUp:
            return "PageUp";
        case rt::EventKind::PageDown:
            return "PageDown";
        case rt::EventKind::ScrollTop:
            return "ScrollTop";
        case rt::EventKind::ScrollBottom:
            return "ScrollBottom";
        case rt::EventKind::ScrollDrag:
            return "ScrollDrag";
        case rt::EventKind::AlertKey:
            return "AlertKey";
        case rt::EventKind::TabChanging:
            return "TabChanging";
        case rt::EventKind::Selected:
            return "Selected";
        case rt::EventKind::Rejected:
            return "Rejected";
        case rt::EventKind::Completed:
            return "Completed";
        case rt::EventKind::OpenWindow:
            return "OpenWindow";
        case rt::EventKind::CloseWindow:
            return "CloseWindow";
        case rt::EventKind::GainFocus:
            return "GainFocus";
        case rt::EventKind::Sized:
            return "Sized";
        case rt::EventKind::Timer:
            return "Timer";
    }
    return "?";
}

std::string Describe(const Seen& seen) {
    std::string text = std::string(KindName(seen.kind)) + "(" + std::to_string(seen.field);
    // Zero parts are left out: field 19 with key code 1 gives "Accepted(19, key 1)", while a
    // window event without a key gives "GainFocus(0)".
    if (seen.key_code != 0) text += ", key " + std::to_string(seen.key_code);
    if (seen.key_char != 0) text += ", char '" + std::string(1, seen.key_char) + "'";
    return text + ")";
}

std::string Describe(const std::vector<Seen>& seen) {
    std::string text;
    for (const Seen& one : seen) text += (text.empty() ? "" : " ") + Describe(one);
    // An empty list gets a visible word, so a comparison or failure message never shows a blank.
    return text.empty() ? "(none)" : text;
}

WindowProbe::WindowProbe(std::string structure, std::function<std::vector<rt::UseVariable>()> setup,
                         Handler on_event)
    : structure_(std::move(structure)), setup_(std::move(setup)), on_event_(std::move(on_event)) {}

// A procedure still running is asked to close its windows; the probe goes only once its thread
// has left (a thread on its way out does not count as idle).
WindowProbe::~WindowProbe() {
    // Zero means that no procedure was started, so there is nothing to end.
    if (thread_ == 0) return;
    // The current window is asked for anew in each round, because a handler may have opened
    // further windows that must close first. When there is none, the round only waits. The limit
    // keeps a procedure that refuses to end from hanging the test run.
    for (int round = 0; round < 100 && !ended(); ++round) {
        const rt::WindowId window = rt::CurrentWindowOf(thread_);
        if (window != 0) rt::Post(thread_, rt::Event{rt::EventKind::CloseWindow, 0, window});
        rt::qt::WaitUntilIdle(2000);
    }
    EXPECT_TRUE(ended()) << "the procedure of " << structure_ << " did not end";
    // The procedure sets ended_ while its thread still uses this object, so the probe waits once
    // more before its members go.
    EXPECT_TRUE(rt::qt::WaitUntilIdle());
}

void WindowProbe::Start() {
    // This local is written by the new thread through a reference, so Start must not return before
    // the idle wait below has seen the procedure reach its event loop.
    std::atomic<rt::WindowId> opened{0};
    thread_ = rt::Start([this, &opened] {
        std::vector<rt::UseVariable> uses;
        // An empty std::function would throw when called, so a window without use variables skips
        // the setup.
        if (setup_) uses = setup_();
        // The id is kept before the window opens, so it is in place once the test's thread stops
        // waiting.
        window_ = rt::CreateWindow(structure_, std::move(uses));
        opened = window_;
        rt::OpenWindow();
        Procedure();
    });
    ASSERT_NE(thread_, 0);
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    // A procedure can also become idle by ending early; a zero id here shows that no window was
    // created.
    ASSERT_NE(opened.load(), 0);
}

void WindowProbe::Procedure() {
    while (rt::NextWindowEvent()) {
        const rt::Event event = rt::CurrentEvent();
        // Events that carry test actions are neither noted nor passed to the handler. One such
        // event empties the whole queue, so after two quick Queue calls the second event may find
        // nothing left to do.
        if (event.kind == rt::EventKind::Accepted && event.field == kRunField) {
            actions_.RunAll();
            continue;
        }
        {
            // The lock covers only the noting and is released before the handler runs, so a
            // handler can call Take or ended without locking the same mutex twice.
            std::lock_guard<std::mutex> lock(mutex_);
            // The last key belongs to the procedure's thread, so it is read here and not later by
            // the test.
            seen_.push_back({event.kind, event.field, rt::LastKeyCode(), rt::LastKeyChar()});
        }
        if (on_event_) on_event_(event);
    }
    rt::CloseWindow();
    // The flag is set after CloseWindow, so a test that sees ended() knows the window has been
    // closed.
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
}

void WindowProbe::Queue(std::function<void()> action) {
    // The action goes in before its event is posted; the other way round, the procedure could find
    // an empty queue and leave the action until some later event.
    actions_.Push(std::move(action));
    rt::Post(thread_, rt::Event{rt::EventKind::Accepted, kRunField, window_});
}

void WindowProbe::Run(std::function<void()> action) {
    // The wait is what lets an action capture the test's locals by reference. With Queue alone,
    // whatever is captured must live until the action has run.
    Queue(std::move(action));
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
}

std::vector<Seen> WindowProbe::Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Seen> seen;
    // Swapping under the lock empties the list in the same step, so no event is lost or returned
    // twice.
    seen.swap(seen_);
    return seen;
}

std::vector<Seen> WindowProbe::Take(std::initializer_list<rt::EventKind> kinds) {
    std::vector<Seen> kept;
    // Everything noted so far is taken, so events of the other kinds are discarded and a later
    // Take will not return them.
    for (const Seen& seen : Take())
        for (rt::EventKind kind : kinds)
            if (seen.kind == kind) kept.push_back(seen);
    return kept;
}

bool WindowProbe::ended() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
}

QWidget* WindowProbe::Widget() {
    return rt::qt::WindowWidget(window_);
}

QWidget* WindowProbe::Control(int field) {
    return rt::qt::ControlWidget(window_, field);
}

}  // namespace testing_support
