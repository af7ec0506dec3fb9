// Start-up of the Qt window backend: the program body, and the tests that drive real windows.
// The process's main thread runs Qt's event loop; procedures run on threads of their own.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace rt::qt {

// True when a display is there to open windows on (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM
// is set). Checked before Qt starts, which would abort without one.
bool DisplayAvailable();

// The program body: makes the QApplication, installs the dispatcher and the backend, starts
// `main_procedure` on a procedure thread and runs Qt's event loop until it returns. Then every
// other procedure is asked to end (a few seconds at most), the exit procedures run and the answer
// is the exit code (0).
int RunProgram(int& argc, char** argv, std::function<void()> main_procedure);

// The name of the program's desktop entry (without ".desktop"), set before RunProgram: the
// window system links the program's windows to the entry by it (its icon and name in the
// desktop's task list, on Wayland in particular).
void SetDesktopFileName(const std::string& name);

// For tests, on the thread that made the QApplication: installs the dispatcher and the backend
// for the object's lifetime; the destructor ends the other procedures and removes both.
class BackendScope {
  public:
    BackendScope();
    ~BackendScope();
    BackendScope(const BackendScope&) = delete;
    BackendScope& operator=(const BackendScope&) = delete;
};

// On the GUI thread: runs Qt's events until every procedure thread waits for its next event with
// an empty queue and the GUI has nothing queued (a ticking timer does not count). False when that
// does not happen within `milliseconds`.
bool WaitUntilIdle(int milliseconds = 10000);

// The widget of a window (its MDI sub-window's inner widget, or the free window); null for none.
// GUI thread only.
QWidget* WindowWidget(int window);
// The widget of a control of a window; null for none. GUI thread only.
QWidget* ControlWidget(int window, int field);
// The application frame's main window; null before a frame is open.
QWidget* FrameWidget();
// Where a message box of procedure thread `thread` belongs: its current window, else the frame.
QWidget* ParentForThread(int thread);

}  // namespace rt::qt
