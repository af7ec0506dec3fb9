// What procedures call for their windows: create a window from its stored layout with its use
// variables, run its event loop, redisplay, focus, hide, disable, properties, menus, pop-up
// menus, timers and keys. Every call works on the calling thread's current window (the last one
// it opened and has not closed); texts are in the program's code page (Windows-1252).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/events.h"

namespace rt {

using WindowId = int;  // 0: no window

// A variable a control shows and edits. It belongs to the procedure's thread: only that thread
// reads or writes it, at redisplay and when an event brings an edit.
enum class UseType : std::uint8_t { kNone, kText, kLong, kShort, kByte };
struct UseVariable {
    UseType type = UseType::kNone;
    void* data = nullptr;
    std::size_t size = 0;
};
inline UseVariable UseText(char* data, std::size_t size) {
    return {UseType::kText, data, size};
}
inline UseVariable UseLong(std::int32_t* v) {
    return {UseType::kLong, v, 4};
}
inline UseVariable UseShort(std::int16_t* v) {
    return {UseType::kShort, v, 2};
}
inline UseVariable UseByte(std::uint8_t* v) {
    return {UseType::kByte, v, 1};
}

// The rows of a list: the entries of the procedure's queue, read on the procedure's thread at
// redisplay. Column n of the list's format string shows `columns[n]`, a field at that offset of
// each entry, formatted by the column's picture.
struct ListColumnField {
    UseType type = UseType::kText;
    std::size_t offset = 0;
    std::size_t size = 0;
};
struct ListSource {
    std::function<int()> count;                 // entries in the queue
    std::function<const void*(int row)> entry;  // row 1 to count(): the entry's bytes
    std::vector<ListColumnField> columns;
};

// Creates the window from the layout of `structure` ("BROWSECANTABOX$QUICKWINDOW"), hidden; the
// controls that show a variable take `uses` in their creation order. A layout that is missing or
// does not match the uses is a fatal report. The window becomes the thread's current window.
WindowId CreateWindow(std::string_view structure, std::vector<UseVariable> uses);

// Shows the current window and queues its EVENT:OpenWindow. The thread's earlier windows take no
// input and their timers pause until this one closes.
void OpenWindow();

// Closes and disposes of the current window; the thread's previous window becomes current again.
void CloseWindow();

// The calling thread's current window; 0 when it has none.
WindowId CurrentWindow();

// The event loop: waits for the next event of the current window and makes it current; answers
// false once the window's EVENT:CloseWindow has been handled (the call after it), or when the
// thread has no window. Edits that come with the event are applied to the use variables first; a
// value the picture rejects turns the event into EVENT:Rejected for that control, with a beep,
// and the control shows the previous value again.
bool NextWindowEvent();

// The current event is CurrentEvent() (events.h); for EVENT:Accepted, the accepted field, else 0.
int AcceptedField();

// Posts an event to the current window; it arrives after the events waiting now.
void PostEvent(EventKind kind, int field = 0);

// Copies the use variables (formatted by their pictures) and the lists' rows to the window: all
// controls, or the fields first to last. Does nothing while the accept-all check runs.
void Redisplay();
void Redisplay(int first, int last);

// Moves the focus to a control (a prompt hands it to the control that follows it).
void Select(int field);
// The field that has the focus; 0 for none.
int FocusedField();

// Starts the accept-all check: every control that shows a variable is checked in turn by its
// picture; the first that fails gets EVENT:Rejected and the focus, else EVENT:Completed follows.
void SelectAll();
// True from SelectAll until its EVENT:Completed or EVENT:Rejected has been handled.
bool AcceptAllRunning();

// Hide and unhide, disable and enable controls or menu items: one, or the fields first to last.
void Hide(int first, int last = 0);
void Unhide(int first, int last = 0);
void Disable(int first, int last = 0);
void Enable(int first, int last = 0);
bool IsHidden(int field);
bool IsDisabled(int field);

// Properties of a control, menu item (negative field) or the window itself (field 0).
enum class Prop {
    kText,        // caption, entry text, menu item text; field 0: the window title
    kStatusText,  // the status-bar text of a control or menu item
    kX,
    kY,
    kWidth,
    kHeight,  // dialog units; a child window's inside the frame's client area
    kMaximized,
    kMinimized,
    kResizable,    // field 0
    kVisibleRows,  // list: rows it shows
    kSelected,     // list: highlighted row (1-based, 0 none); sheet: tab; option: radio
    kScrollBar,    // list: vertical scroll bar shown (1) or hidden (0)
    kThumb,        // list: thumb position 0 to 100
    kSpinHigh,     // spin box: upper bound
    kImageFile,    // image: the page image file shown
    kTimer,        // field 0: hundredths of a second between timer events, 0 for none
};
void SetProp(int field, Prop prop, int value);
void SetProp(int field, Prop prop, std::string_view text);
int PropNumber(int field, Prop prop);
std::string PropText(int field, Prop prop);

// Status-bar zones, 1-based.
void SetStatusZoneText(int zone, std::string_view text);
std::string StatusZoneText(int zone);

// A list's rows come from `source` from the next redisplay on.
void SetListSource(int field, ListSource source);

// Keys a control reports as EVENT:AlertKey (key codes as LastKeyCode gives them). A list also
// reports typed characters (a key code of 0x30 or more without Ctrl or Alt) as alert events, with
// the character in LastKeyChar.
void AddAlertKey(int field, int key_code);
void ClearAlertKeys(int field);

// The key code of the last key press or mouse click, and the character it gave (0 for none or
// one the program's code page lacks). Key codes: the Windows virtual-key code plus 0x100 for
// Shift, 0x200 for Ctrl, 0x400 for Alt; mouse buttons 1 left, 2 right, 3 middle, 5 to 7 their
// double-clicks.
int LastKeyCode();
void SetLastKeyCode(int code);
char LastKeyChar();

// A pop-up menu at the mouse: "|" separates items, a leading "~" greys one, "-" is a separator.
// Answers the chosen item's number (1-based, separators not counted), 0 for none.
int Popup(std::string_view items);

// Number of beeps given so far (the rejected-input beep and Beep()).
void Beep();
int BeepCount();

// Key codes the program names.
inline constexpr int kMouseLeft = 1;
inline constexpr int kMouseRight = 2;
inline constexpr int kMouseCenter = 3;
inline constexpr int kMouseLeftDouble = 5;
inline constexpr int kMouseRightDouble = 6;
inline constexpr int kMouseCenterDouble = 7;
inline constexpr int kShiftKey = 0x100;
inline constexpr int kCtrlKey = 0x200;
inline constexpr int kAltKey = 0x400;
inline constexpr int kEnterKey = 0x0D;
inline constexpr int kEscKey = 0x1B;
inline constexpr int kInsertKey = 0x2D;
inline constexpr int kDeleteKey = 0x2E;
inline constexpr int kCtrlEnter = kCtrlKey + kEnterKey;

}  // namespace rt
