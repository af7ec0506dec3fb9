// The window runtime on a procedure's side: each thread's stack of windows, its use variables,
// the event loop that applies edits and holds back other windows' events, redisplay, accept-all,
// and the calls that the backend carries out on the GUI thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/control_values.h"
#include "runtime/fatal.h"
#include "runtime/gui_thread.h"
#include "runtime/list_format.h"
#include "runtime/run_token.h"
#include "runtime/threads.h"
#include "runtime/window.h"
#include "runtime/window_backend.h"

namespace rt {
namespace {

// The pointer is atomic because procedure threads load it in Gui and Beep without a lock; null
// means no window system, and most calls then do nothing.
std::atomic<WindowBackend*> gBackend{nullptr};
std::atomic<int> gBeeps{0};
// Ids start at 1, which leaves 0 free to mean "no window" in CurrentWindow, CurrentWindowOf and in
// events that name no window.
std::atomic<int> gNextWindow{1};

std::mutex gCurrentMutex;
// A copy of each thread's top window id, kept because the stack itself is thread-local and
// EndOtherProcedures must see the windows of other threads. An entry exists only while the thread
// has a window open.
std::map<int, WindowId> gCurrentOf;  // procedure thread -> its current window

std::mutex gHandlersMutex;
std::vector<std::function<void(int)>> gEndHandlers;

// One open window as its procedure sees it. The stack holds it by unique_ptr, so a pointer to it
// stays good while later windows are pushed, until the window itself is closed.
struct WindowState {
    WindowId id = 0;
    WindowLayout layout;
    std::vector<UseVariable> uses;
    // Filled by CreateWindow in layout order. A field missing here shows no variable: its edits
    // are ignored and ShowFields passes it over unless it is a list.
    std::map<int, std::size_t> use_of;  // field -> index into uses
    std::map<int, ListSource> lists;
    std::map<int, std::vector<ListColumn>> columns;
    std::map<int, std::vector<int>> alerts;
    bool close_taken = false;  // its EVENT:CloseWindow has been handed out
    // Set by SelectAll and cleared when NextWindowEvent hands out Completed or Rejected; Redisplay
    // does nothing in between.
    bool accept_all = false;
};

// The window state of one procedure thread, with the current window last in the stack. Being
// thread-local it needs no lock, but code run on the GUI thread must be handed ids and values,
// since it would find its own tWindows there.
struct ThreadWindows {
    std::vector<std::unique_ptr<WindowState>> stack;
    std::deque<Event> held;  // events of the thread's earlier windows, kept for later
    int last_key = 0;
    char last_char = 0;
    bool input_blocked = false;
    ~ThreadWindows();
};

thread_local ThreadWindows tWindows;

// Callers capture locals by reference and read results as soon as this returns, so it depends on
// CallOnGui not coming back while the call is still to run. With no backend the call is skipped
// and the caller's default (0, false, empty text) becomes the answer.
template <typename F>
void Gui(F&& call) {
    WindowBackend* backend = gBackend.load();
    if (backend == nullptr) return;
    CallOnGui([&] { call(*backend); });
}

// Must follow each push or pop of the stack; otherwise EndOtherProcedures would send
// EVENT:CloseWindow to a window that is no longer current. A thread numbered 0 gets no entry.
void PublishCurrent() {
    const int thread = ThreadNumber();
    if (thread == 0) return;
    std::lock_guard<std::mutex> lock(gCurrentMutex);
    if (tWindows.stack.empty())
        gCurrentOf.erase(thread);
    else
        gCurrentOf[thread] = tWindows.stack.back()->id;
}

ThreadWindows::~ThreadWindows() {
    // A procedure that ended with windows still open: they go with it.
    while (!stack.empty()) {
        // The id is copied first because pop_back frees the state it is read from.
        const WindowId id = stack.back()->id;
        stack.pop_back();
        Gui([&](WindowBackend& b) { b.Destroy(id); });
    }
    // The stack is empty by now, so this removes the thread's entry and later end requests pass it
    // by.
    PublishCurrent();
}

WindowState* Current() {
    return tWindows.stack.empty() ? nullptr : tWindows.stack.back().get();
}

// Searches the calling thread's stack only; null tells NextWindowEvent that an event's window has
// been closed.
WindowState* Find(WindowId id) {
    for (auto& window : tWindows.stack)
        if (window->id == id) return window.get();
    return nullptr;
}

WindowState& RequireCurrent(const char* operation) {
    WindowState* window = Current();
    if (window == nullptr) FatalError(std::string(operation) + " without an open window");
    return *window;
}

std::string ToAnsi(const std::string& utf8) {
    std::string ansi;
    if (Utf8ToAnsiText(utf8, ansi)) return ansi;
    // A text the program's code page cannot hold whole: each character it lacks becomes "?".
    ansi.clear();
    // The lead byte gives the length of each character: for "a", a three-byte character the code
    // page lacks, and "b", i goes 0, 1, 4 and the result is "a?b". A sequence cut off by the end
    // of the text also yields one "?", and the step past the end stops the loop.
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t n = 1;
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        if (b >= 0xF0)
            n = 4;
        else if (b >= 0xE0)
            n = 3;
        else if (b >= 0xC0)
            n = 2;
        std::string one;
        if (i + n <= utf8.size() && Utf8ToAnsiText(utf8.substr(i, n), one))
            ansi += one;
        else
            ansi += '?';
        i += n;
    }
    return ansi;
}

// Formats what one control shows, on the procedure's thread, since it reads the procedure's
// variables and calls the list source. The backend receives finished text.
ControlValue ValueOf(WindowState& window, const ControlLayout& control) {
    ControlValue value;
    value.field = control.field;
    auto use = window.use_of.find(control.field);
    if (use != window.use_of.end())
        value.text = FormatUseVariable(window.uses[use->second], control.picture);
    if (control.kind == ControlKind::kList) {
        auto source = window.lists.find(control.field);
        auto columns = window.columns.find(control.field);
        // A list without a source, or whose source lacks either function, goes out with no rows.
        if (source != window.lists.end() && source->second.count && source->second.entry) {
            const int count = source->second.count();
            // Rows are numbered from 1 to count(), inclusive, when asked of the source.
            for (int row = 1; row <= count; ++row) {
                const auto* entry = static_cast<const unsigned char*>(source->second.entry(row));
                std::vector<std::string> cells;
                const std::size_t n = source->second.columns.size();
                for (std::size_t c = 0; c < n; ++c) {
                    const ListColumnField& field = source->second.columns[c];
                    // The source decides how many cells a row has, the layout's list format
                    // supplies the pictures. With three source columns and two in the format, the
                    // third is formatted with an empty picture.
                    const std::string picture =
                        columns != window.columns.end() && c < columns->second.size()
                            ? columns->second[c].picture
                            : std::string();
                    // A null entry still makes a row of empty cells, so the rows after it keep
                    // their positions.
                    cells.push_back(entry == nullptr ? std::string()
                                                     : FormatField(field.type, entry + field.offset,
                                                                   field.size, picture));
                }
                value.rows.push_back(std::move(cells));
            }
        }
    }
    return value;
}

// Sends the controls with fields first to last, both included, in one SetValues call. It does not
// look at accept_all, which lets a rejected control be refreshed while Redisplay is held off.
void ShowFields(WindowState& window, int first, int last) {
    std::vector<ControlValue> values;
    for (const ControlLayout& control : window.layout.controls)
        if (control.field >= first && control.field <= last &&
            (window.use_of.count(control.field) != 0 || control.kind == ControlKind::kList))
            values.push_back(ValueOf(window, control));
    if (values.empty()) return;
    const WindowId id = window.id;
    Gui([&](WindowBackend& b) { b.SetValues(id, values); });
}

// Applies one edit; false when the picture rejects it (the variable keeps its value).
bool ApplyEdit(WindowState& window, const ControlEdit& edit) {
    auto use = window.use_of.find(edit.field);
    // An edit to a control that shows no variable has nowhere to go and counts as accepted.
    if (use == window.use_of.end()) return true;
    const ControlLayout* control = window.layout.Control(edit.field);
    const std::string picture = control != nullptr ? control->picture : std::string();
    return ReadUseVariable(edit.text, picture, window.uses[use->second]);
}

// A rejected value: a beep, the control shows the variable again and gets the focus back.
void Rejected(WindowState& window, int field) {
    Beep();
    ShowFields(window, field, field);
    const WindowId id = window.id;
    Gui([&](WindowBackend& b) { b.Focus(id, field); });
}

// Brings the key state and the variables up to date before the program sees the event. A rejected
// edit replaces the event itself, so the program gets Rejected with the field number instead of,
// say, the Accepted that carried the edit.
void ApplyInput(WindowState& window, Event& event) {
    if (!event.input) return;
    const EventInput& input = *event.input;
    // A negative key code means the input carries no key; the last key and character then stay as
    // they were.
    if (input.key_code >= 0) {
        tWindows.last_key = input.key_code;
        tWindows.last_char = AnsiOfCharacter(input.character);
    }
    int rejected = 0;
    // The loop goes on after a rejection, so valid edits that follow still reach their variables;
    // the first rejected field is the one reported.
    for (const ControlEdit& edit : input.edits)
        if (!ApplyEdit(window, edit) && rejected == 0) rejected = edit.field;
    if (rejected != 0) {
        Rejected(window, rejected);
        // input refers into the event overwritten here, so it must not be used after this line.
        event = Event{EventKind::Rejected, rejected, window.id};
    }
}

// Puts a range given in either order the right way round: for 7 and 3, low becomes 3 and 7 is
// returned.
int FieldOrder(int first, int last, int& low) {
    low = std::min(first, last);
    return std::max(first, last);
}

template <typename F>
void ForRange(int first, int last, F&& each) {
    // A last of 0 means the single field first. This has to come before the ordering, or 5 and 0
    // would run from 0 to 5.
    if (last == 0) last = first;
    int low;
    const int high = FieldOrder(first, last, low);
    for (int field = low; field <= high; ++field) each(field);
}

}  // namespace

void SetWindowBackend(WindowBackend* backend) {
    gBackend.store(backend);
}

WindowBackend* TheWindowBackend() {
    return gBackend.load();
}

// Loads the layout, ties the variables to its controls and puts the new window on top of the
// thread's stack, still hidden until OpenWindow. A failure on the way is fatal, and the checks
// come before the push, so no half-built window reaches the stack.
WindowId CreateWindow(std::string_view structure, std::vector<UseVariable> uses) {
    WindowBackend* backend = gBackend.load();
    if (backend == nullptr)
        FatalError("window " + std::string(structure) + " opened without a window system");
    auto window = std::make_unique<WindowState>();
    const std::string name(structure);
    std::string error;
    std::optional<bool> loaded =
        CallOnGuiFor([&] { return backend->LoadLayout(name, window->layout, error); });
    // An empty optional means the call never ran on the GUI thread; a false inside it means the
    // layout could not be loaded and error says why.
    if (!loaded) FatalError("window " + name + " opened after the window system ended");
    if (!*loaded) FatalError(error);
    std::size_t next = 0;
    // Variables are matched by position among the controls that bind one. If fields 2 and 5 bind
    // and 3 does not, two variables give use_of[2] = 0 and use_of[5] = 1; the order of uses must
    // therefore follow the layout's.
    for (const ControlLayout& control : window->layout.controls) {
        if (control.binds) {
            if (next >= uses.size())
                FatalError("window layout " + name + ": more controls show variables than the " +
                           std::to_string(uses.size()) + " given");
            window->use_of[control.field] = next++;
        }
        if (control.kind == ControlKind::kList) {
            std::string formatError;
            auto columns = ParseListFormat(control.format, &formatError);
            if (!columns)
                FatalError("window layout " + name + ": list " + std::to_string(control.field) +
                           ": " + formatError);
            window->columns[control.field] = std::move(*columns);
        }
    }
    // Too few variables stopped the loop above; this catches too many, where next ends below the
    // number given.
    if (next != uses.size())
        FatalError("window layout " + name + ": " + std::to_string(next) +
                   " controls show variables, " + std::to_string(uses.size()) + " given");
    window->uses = std::move(uses);
    window->id = gNextWindow.fetch_add(1);
    const WindowId id = window->id;
    const int owner = ThreadNumber();
    // Taken before the push, after which Current() is the new window. The window below loses its
    // input until CloseWindow gives it back.
    WindowState* previous = Current();
    tWindows.stack.push_back(std::move(window));
    const WindowLayout& built = tWindows.stack.back()->layout;
    Gui([&](WindowBackend& b) {
        b.Create(id, built, owner);
        if (previous != nullptr) b.SetInputEnabled(previous->id, false);
    });
    PublishCurrent();
    return id;
}

void OpenWindow() {
    WindowState& window = RequireCurrent("OpenWindow");
    // Posted before the window is shown, so it is queued ahead of what the user does in it.
    Post(ThreadNumber(), Event{EventKind::OpenWindow, 0, window.id});
    const WindowId id = window.id;
    const bool blocked = tWindows.input_blocked;
    Gui([&](WindowBackend& b) {
        b.Show(id);
        // A window opened while the thread's input is blocked must start without input too;
        // SetThreadInputBlocked(false) turns it on later.
        if (blocked) b.SetInputEnabled(id, false);
    });
    Redisplay();
}

void CloseWindow() {
    WindowState& window = RequireCurrent("CloseWindow");
    const WindowId id = window.id;
    // This frees the state that window refers to, so only the copied id may be used from here on.
    tWindows.stack.pop_back();
    // Events held for this window can never be delivered now, as ids are not handed out twice.
    std::erase_if(tWindows.held, [&](const Event& e) { return e.window == id; });
    WindowState* previous = Current();
    const bool blocked = tWindows.input_blocked;
    Gui([&](WindowBackend& b) {
        b.Destroy(id);
        // While a message box blocks the thread, the window below stays off; unblocking then
        // enables whichever window is on top.
        if (previous != nullptr && !blocked) b.SetInputEnabled(previous->id, true);
    });
    PublishCurrent();
}

WindowId CurrentWindow() {
    WindowState* window = Current();
    return window == nullptr ? 0 : window->id;
}

// Waits for the next event of the current window, applies its edits and makes it the current
// event. After EVENT:CloseWindow has been handed out the following call returns false, so the
// program's loop handles that event once and then ends.
bool NextWindowEvent() {
    WindowState* window = Current();
    if (window == nullptr || window->close_taken) return false;
    for (;;) {
        Event event;
        auto held = std::find_if(tWindows.held.begin(), tWindows.held.end(),
                                 [&](const Event& e) { return e.window == window->id; });
        // Held events arrived earlier than what is still queued, so they go first, oldest first.
        if (held != tWindows.held.end()) {
            event = std::move(*held);
            tWindows.held.erase(held);
        } else {
            event = WaitForEvent();
        }
        // An event that names no window is taken as meant for the current one.
        if (event.window == 0) event.window = window->id;
        if (event.window != window->id) {
            // An earlier window's event waits until that window is current again; a timer's is
            // dropped (its timer is paused), and a closed window's goes.
            if (Find(event.window) != nullptr && event.kind != EventKind::Timer)
                tWindows.held.push_back(std::move(event));
            else if (event.kind == EventKind::Timer && Find(event.window) != nullptr) {
                const WindowId id = event.window;
                WindowBackend* backend = gBackend.load();
                // A dropped timer event must still be acknowledged, or the backend would queue no
                // further one for that window. The id and pointer are captured by value because
                // the posted call may run after this function has returned.
                if (backend != nullptr) PostToGui([backend, id] { backend->TimerTaken(id); });
            }
            continue;
        }
        if (event.kind == EventKind::Timer) {
            const WindowId id = window->id;
            WindowBackend* backend = gBackend.load();
            if (backend != nullptr) PostToGui([backend, id] { backend->TimerTaken(id); });
        }
        ApplyInput(*window, event);
        // Tested after ApplyInput, which may itself have turned the event into Rejected. From here
        // on Redisplay works again.
        if (event.kind == EventKind::Completed || event.kind == EventKind::Rejected)
            window->accept_all = false;
        if (event.kind == EventKind::CloseWindow) window->close_taken = true;
        SetCurrentEvent(std::move(event));
        return true;
    }
}

int AcceptedField() {
    const Event event = CurrentEvent();
    return event.kind == EventKind::Accepted ? event.field : 0;
}

// The event goes through the thread's own queue, so it is seen at a later NextWindowEvent. If
// another window is opened first, it is held until this one is current again.
void PostEvent(EventKind kind, int field) {
    WindowState& window = RequireCurrent("PostEvent");
    Post(ThreadNumber(), Event{kind, field, window.id});
}

void Redisplay() {
    WindowState* window = Current();
    if (window == nullptr || window->accept_all) return;
    // Covers all positive field numbers; a control numbered 0 or below is left out.
    ShowFields(*window, 1, INT32_MAX);
}

void Redisplay(int first, int last) {
    WindowState* window = Current();
    if (window == nullptr || window->accept_all) return;
    int low;
    const int high = FieldOrder(first, last == 0 ? first : last, low);
    ShowFields(*window, low, high);
}

void Select(int field) {
    WindowState& window = RequireCurrent("Select");
    const WindowId id = window.id;
    Gui([&](WindowBackend& b) { b.Focus(id, field); });
}

int FocusedField() {
    WindowState* window = Current();
    if (window == nullptr) return 0;
    const WindowId id = window->id;
    int field = 0;
    Gui([&](WindowBackend& b) { field = b.FocusedField(id); });
    return field;
}

// Checks the whole window at once and reports through an event: Completed, or Rejected with the
// field. The variables end up either all read or all as they were. If fields 2, 3 and 5 are shown
// and 3 is rejected, 2 has already been stored, 5 is not read, and the saved bytes undo the change
// to 2.
void SelectAll() {
    WindowState& window = RequireCurrent("SelectAll");
    const WindowId id = window.id;
    std::vector<ControlEdit> shown;
    Gui([&](WindowBackend& b) { shown = b.CurrentValues(id); });
    // Every value is read, in field order, into its variable; the first the picture rejects
    // stops the check and the variables get back what they held.
    std::vector<std::vector<unsigned char>> saved;
    for (const UseVariable& use : window.uses) {
        const auto* bytes = static_cast<const unsigned char*>(use.data);
        // A use without data saves an empty copy, so saved keeps the same indexes as uses for the
        // restore below.
        saved.emplace_back(bytes, bytes + (use.data != nullptr ? use.size : 0));
    }
    // Sorting makes the rejected field the lowest-numbered bad one, whatever order the backend
    // returned.
    std::sort(shown.begin(), shown.end(),
              [](const ControlEdit& a, const ControlEdit& b) { return a.field < b.field; });
    int rejected = 0;
    for (const ControlEdit& edit : shown)
        if (!ApplyEdit(window, edit)) {
            rejected = edit.field;
            break;
        }
    window.accept_all = true;
    if (rejected != 0) {
        for (std::size_t i = 0; i < window.uses.size(); ++i)
            if (window.uses[i].data != nullptr)
                std::memcpy(window.uses[i].data, saved[i].data(), saved[i].size());
        Beep();
        // Comes after the restore, so the control shows the old value again. Redisplay would do
        // nothing here because accept_all is already set.
        ShowFields(window, rejected, rejected);
        Gui([&](WindowBackend& b) { b.Focus(id, rejected); });
        Post(ThreadNumber(), Event{EventKind::Rejected, rejected, id});
    } else {
        Post(ThreadNumber(), Event{EventKind::Completed, 0, id});
    }
}

bool AcceptAllRunning() {
    WindowState* window = Current();
    return window != nullptr && window->accept_all;
}

void Hide(int first, int last) {
    WindowState& window = RequireCurrent("Hide");
    const WindowId id = window.id;
    // The whole range is handled inside one call to the GUI thread instead of one trip per field;
    // Unhide, Disable and Enable do the same.
    Gui([&](WindowBackend& b) { ForRange(first, last, [&](int f) { b.SetHidden(id, f, true); }); });
}

void Unhide(int first, int last) {
    WindowState& window = RequireCurrent("Unhide");
    const WindowId id = window.id;
    Gui([&](WindowBackend& b) {
        ForRange(first, last, [&](int f) { b.SetHidden(id, f, false); });
    });
}

void Disable(int first, int last) {
    WindowState& window = RequireCurrent("Disable");
    const WindowId id = window.id;
    Gui([&](WindowBackend& b) {
        ForRange(first, last, [&](int f) { b.SetDisabled(id, f, true); });
    });
}

void Enable(int first, int last) {
    WindowState& window = RequireCurrent("Enable");
    const WindowId id = window.id;
    Gui([&](WindowBackend& b) {
        ForRange(first, last, [&](int f) { b.SetDisabled(id, f, false); });
    });
}

bool IsHidden(int field) {
    WindowState& window = RequireCurrent("IsHidden");
    const WindowId id = window.id;
    bool hidden = false;
    Gui([&](WindowBackend& b) { hidden = b.Hidden(id, field); });
    return hidden;
}

bool IsDisabled(int field) {
    WindowState& window = RequireCurrent("IsDisabled");
    const WindowId id = window.id;
    bool disabled = false;
    Gui([&](WindowBackend& b) { disabled = b.Disabled(id, field); });
    return disabled;
}

void SetProp(int field, Prop prop, int value) {
    WindowState& window = RequireCurrent("SetProp");
    const WindowId id = window.id;
    Gui([&](WindowBackend& b) { b.SetNumber(id, field, prop, value); });
}

void SetProp(int field, Prop prop, std::string_view text) {
    WindowState& window = RequireCurrent("SetProp");
    const WindowId id = window.id;
    // The program's texts are in its code page and the backend's in UTF-8: they are converted here
    // on the way in and by ToAnsi on the way out, where a character the code page lacks reads back
    // as "?".
    const std::string utf8 = AnsiToUtf8Text(text);
    Gui([&](WindowBackend& b) { b.SetText(id, field, prop, utf8); });
}

int PropNumber(int field, Prop prop) {
    WindowState& window = RequireCurrent("PropNumber");
    const WindowId id = window.id;
    int value = 0;
    Gui([&](WindowBackend& b) { value = b.Number(id, field, prop); });
    return value;
}

std::string PropText(int field, Prop prop) {
    WindowState& window = RequireCurrent("PropText");
    const WindowId id = window.id;
    std::string text;
    Gui([&](WindowBackend& b) { text = b.Text(id, field, prop); });
    return ToAnsi(text);
}

void SetStatusZoneText(int zone, std::string_view text) {
    WindowState& window = RequireCurrent("SetStatusZoneText");
    const WindowId id = window.id;
    const std::string utf8 = AnsiToUtf8Text(text);
    Gui([&](WindowBackend& b) { b.SetStatusZone(id, zone, utf8); });
}

std::string StatusZoneText(int zone) {
    WindowState& window = RequireCurrent("StatusZoneText");
    const WindowId id = window.id;
    std::string text;
    Gui([&](WindowBackend& b) { text = b.StatusZone(id, zone); });
    return ToAnsi(text);
}

// Nothing is shown yet: the rows are read at the next redisplay that includes the field. The
// source's functions are called again each time, so whatever they refer to must live as long as
// the window or until the source is replaced.
void SetListSource(int field, ListSource source) {
    RequireCurrent("SetListSource").lists[field] = std::move(source);
}

void AddAlertKey(int field, int key_code) {
    WindowState& window = RequireCurrent("AddAlertKey");
    std::vector<int>& keys = window.alerts[field];
    // A key added twice is kept once. The backend is sent the field's full list, not just the new
    // key.
    if (std::find(keys.begin(), keys.end(), key_code) == keys.end()) keys.push_back(key_code);
    const WindowId id = window.id;
    Gui([&](WindowBackend& b) { b.SetAlertKeys(id, field, keys); });
}

void ClearAlertKeys(int field) {
    WindowState& window = RequireCurrent("ClearAlertKeys");
    window.alerts.erase(field);
    const WindowId id = window.id;
    Gui([&](WindowBackend& b) { b.SetAlertKeys(id, field, {}); });
}

int LastKeyCode() {
    return tWindows.last_key;
}

void SetLastKeyCode(int code) {
    tWindows.last_key = code;
    // The old character belonged to another key, so it is cleared along with the code.
    tWindows.last_char = 0;
}

char LastKeyChar() {
    return tWindows.last_char;
}

namespace {

// The answer a procedure waits for while its pop-up menu is open.
struct PopupAnswer {
    std::mutex mutex;
    std::condition_variable given;
    bool done = false;
    int item = 0;
    IdleWait* idle = nullptr;  // the waiting procedure's, while it waits

    void Give(int chosen) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The first answer wins: if an end request gave 0, a later 3 from the menu is ignored.
            if (done) return;
            done = true;
            item = chosen;
            // Done under the mutex because the IdleWait lives on the waiting procedure's stack;
            // Popup clears the pointer under the same mutex before that object goes.
            if (idle != nullptr) idle->End();
        }
        given.notify_all();
    }
};

std::mutex gPopupsMutex;
std::map<int, std::shared_ptr<PopupAnswer>> gPopups;  // procedure thread -> its open pop-up
}  // namespace

// Opens the menu without blocking the GUI thread and waits here for the answer. It returns 0 when
// nothing is chosen, when there is no window system, or when that ends during the wait.
int Popup(std::string_view items) {
    WindowState& window = RequireCurrent("Popup");
    auto answer = std::make_shared<PopupAnswer>();
    const WindowId id = window.id;
    const std::string utf8 = AnsiToUtf8Text(items);
    bool opened = false;
    {
        // Registered before the menu opens, so that an end request arriving in between can already
        // answer it.
        std::lock_guard<std::mutex> lock(gPopupsMutex);
        gPopups[ThreadNumber()] = answer;
    }
    Gui([&](WindowBackend& b) {
        opened = true;
        b.OpenPopup(id, utf8, [answer](int item) { answer->Give(item); });
    });
    int chosen = 0;
    if (opened) {
        // Other procedures can run while this one waits. The order of these three matters: they
        // are destroyed in reverse, so the mutex is unlocked before the releaser ends.
        RunTokenReleaser released;
        IdleWait idle;
        std::unique_lock<std::mutex> lock(answer->mutex);
        // The answer may have come before this point, when Give had no IdleWait to end; it is
        // ended here instead.
        if (answer->done)
            idle.End();
        else
            answer->idle = &idle;
        // The window system may end meanwhile; then the menu is gone and nothing was chosen.
        while (!answer->given.wait_for(lock, std::chrono::milliseconds(200),
                                       [&] { return answer->done; }))
            if (!GuiRunning()) break;
        answer->idle = nullptr;
        chosen = answer->done ? answer->item : 0;
    }
    std::lock_guard<std::mutex> lock(gPopupsMutex);
    gPopups.erase(ThreadNumber());
    return chosen;
}

void Beep() {
    // Counted even when no backend is there to sound it.
    ++gBeeps;
    WindowBackend* backend = gBackend.load();
    if (backend != nullptr) PostToGui([backend] { backend->Beep(); });
}

int BeepCount() {
    return gBeeps.load();
}

void AddEndRequestHandler(std::function<void(int thread)> handler) {
    std::lock_guard<std::mutex> lock(gHandlersMutex);
    gEndHandlers.push_back(std::move(handler));
}

bool EndOtherProcedures(int milliseconds, const std::function<void()>& wait) {
    const int self = ThreadNumber();
    // The caller counts among the running threads only if it is a procedure itself, so the loop
    // ends at 1 in that case and at 0 otherwise.
    const int own = self != 0 ? 1 : 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::map<int, WindowId> asked;  // thread -> the window last sent EVENT:CloseWindow
    while (ThreadCount() > own) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::map<int, WindowId> current;
        {
            std::lock_guard<std::mutex> lock(gCurrentMutex);
            // The maps and handlers are copied so that no lock is held while handlers run; one
            // that calls CurrentWindowOf would otherwise deadlock.
            current = gCurrentOf;
        }
        std::vector<std::function<void(int)>> handlers;
        {
            std::lock_guard<std::mutex> lock(gHandlersMutex);
            handlers = gEndHandlers;
        }
        for (const auto& [thread, window] : current) {
            // Each window is asked once. If thread 2 has window 7 current, it is asked in the
            // first round and skipped while 7 stays; when 7 closes and 4 becomes current, the ids
            // differ and it is asked again.
            if (thread == self || asked[thread] == window) continue;
            asked[thread] = window;
            for (const auto& handler : handlers) handler(thread);
            std::shared_ptr<PopupAnswer> popup;
            {
                std::lock_guard<std::mutex> lock(gPopupsMutex);
                auto found = gPopups.find(thread);
                if (found != gPopups.end()) popup = found->second;
            }
            // Waits are answered before the event is posted, because a thread stuck in a menu or
            // message box cannot get back to its event loop to take it.
            if (popup) popup->Give(0);  // an open pop-up menu chooses nothing
            Post(thread, Event{EventKind::CloseWindow, 0, window});
        }
        if (wait)
            wait();
        else
            PauseOutsideRunToken(10);
    }
    return true;
}

void SetThreadInputBlocked(bool blocked) {
    // Remembered as well as applied, since OpenWindow and CloseWindow consult it while the block
    // lasts. Telling the top window is enough: those below lost their input when a later one was
    // created.
    tWindows.input_blocked = blocked;
    WindowState* top = Current();
    if (top == nullptr) return;
    const WindowId id = top->id;
    Gui([&](WindowBackend& b) { b.SetInputEnabled(id, !blocked); });
}

// Reads the published map rather than tWindows, so it can be asked about other threads; the answer
// may be out of date as soon as the lock is released.
WindowId CurrentWindowOf(int thread) {
    std::lock_guard<std::mutex> lock(gCurrentMutex);
    auto found = gCurrentOf.find(thread);
    return found == gCurrentOf.end() ? 0 : found->second;
}

}  // namespace rt
