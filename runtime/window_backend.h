// The seam between the window runtime and the window system that draws the windows. Only the
// program's main (and the tests) install a backend; every method runs on the GUI thread, called
// through CallOnGui, and never touches a procedure's variables: values arrive formatted.
#pragma once

#include <string>
#include <vector>

#include "runtime/layout.h"
#include "runtime/window.h"

namespace rt {

// What a redisplay hands a control: its text (UTF-8), a list's rows of column texts, a choice.
struct ControlValue {
    int field = 0;
    std::string text;
    std::vector<std::vector<std::string>> rows;  // lists only
    int number = 0;                              // option: chosen radio (field), spin, progress
};

class WindowBackend {
  public:
    virtual ~WindowBackend() = default;

    // The layout of `structure`; false, with `error` naming it, for a missing or malformed one.
    virtual bool LoadLayout(const std::string& structure, WindowLayout& layout,
                            std::string& error) = 0;

    // Builds the window's widgets, hidden, for procedure thread `owner`. Its events go to that
    // thread's queue with the window's id.
    virtual void Create(WindowId id, const WindowLayout& layout, int owner) = 0;
    virtual void Show(WindowId id) = 0;
    virtual void Destroy(WindowId id) = 0;

    // Input on: the window takes keys and mouse and its timer runs; off while a later window of
    // its thread (or a message box of it) is open.
    virtual void SetInputEnabled(WindowId id, bool enabled) = 0;

    // The program's writes: no widget signal becomes an event.
    virtual void SetValues(WindowId id, const std::vector<ControlValue>& values) = 0;
    // The texts now shown by the controls that show a variable, in field order (accept-all).
    virtual std::vector<ControlEdit> CurrentValues(WindowId id) = 0;
    // The edits since the last SetValues are applied (or rejected): they are no longer pending.
    virtual void ForgetEdits(WindowId id, int field) = 0;

    virtual void Focus(WindowId id, int field) = 0;
    virtual int FocusedField(WindowId id) = 0;
    virtual void SetHidden(WindowId id, int field, bool hidden) = 0;
    virtual bool Hidden(WindowId id, int field) = 0;
    virtual void SetDisabled(WindowId id, int field, bool disabled) = 0;
    virtual bool Disabled(WindowId id, int field) = 0;
    virtual void SetNumber(WindowId id, int field, Prop prop, int value) = 0;
    virtual int Number(WindowId id, int field, Prop prop) = 0;
    virtual void SetText(WindowId id, int field, Prop prop, const std::string& text) = 0;
    virtual std::string Text(WindowId id, int field, Prop prop) = 0;
    virtual void SetStatusZone(WindowId id, int zone, const std::string& text) = 0;
    virtual std::string StatusZone(WindowId id, int zone) = 0;
    virtual void SetAlertKeys(WindowId id, int field, const std::vector<int>& keys) = 0;
    virtual void SetWaitCursor(WindowId id, bool on) = 0;

    // Opens a pop-up menu at the mouse over the window without waiting; the choice (0 for none)
    // comes back through `answer`, called on the GUI thread.
    virtual void OpenPopup(WindowId id, const std::string& items,
                           std::function<void(int)> answer) = 0;

    // The timer event of the window has been taken by its procedure: the next may be queued.
    virtual void TimerTaken(WindowId id) = 0;

    virtual void Beep() = 0;
};

// Installs the backend (null: none). Only the program's main and test start-up call it.
void SetWindowBackend(WindowBackend* backend);
WindowBackend* TheWindowBackend();

// Called, on the GUI thread's side of the end, for each procedure thread that is asked to end
// (its current window gets EVENT:CloseWindow): message boxes and other waits of that thread
// answer Cancel. Register once per kind of wait.
void AddEndRequestHandler(std::function<void(int thread)> handler);

// Asks every procedure thread but the caller's to end: handlers first, then EVENT:CloseWindow to
// its current window (again whenever another of its windows becomes current), until only the
// caller is left or `milliseconds` have passed. Between rounds it calls `wait` (the GUI thread
// runs its events there), else it pauses outside the run token. True when every other thread
// has ended.
bool EndOtherProcedures(int milliseconds, const std::function<void()>& wait = {});

// Disables (or enables again) input to every window of the calling thread: for a message box.
void SetThreadInputBlocked(bool blocked);

// The current window of procedure thread `thread`; 0 for none.
WindowId CurrentWindowOf(int thread);

}  // namespace rt
