// Start-up and shut-down of the Qt backend: the program body's event loop with Main on a
// procedure thread, the test scope, and the wait until nothing is left to do.
#include <QApplication>
#include <QMainWindow>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "runtime/events.h"
#include "runtime/fatal.h"
#include "runtime/gui_thread.h"
#include "runtime/qt/gui_dispatcher.h"
#include "runtime/qt/message_boxes.h"
#include "runtime/qt/qt_backend.h"
#include "runtime/qt/qt_report_backend.h"
#include "runtime/qt/qt_runtime.h"
#include "runtime/qt/qt_window.h"
#include "runtime/report_backend.h"
#include "runtime/threads.h"
#include "runtime/window_backend.h"

namespace rt::qt {
namespace {

// Set while an Installed object lives and null otherwise, so the pumping loops below test it
// before each use.
QtDispatcher* gDispatcher = nullptr;
struct Installed;
Installed* gInstalled = nullptr;  // the test scope's

// Seconds the other procedures get to end once Main is done.
constexpr int kEndMilliseconds = 4000;

struct Installed {
    std::unique_ptr<QtDispatcher> dispatcher;
    std::unique_ptr<QtBackend> backend;
    std::unique_ptr<QtReportBackend> reports;

    Installed()
        : dispatcher(std::make_unique<QtDispatcher>()),
          backend(std::make_unique<QtBackend>()),
          reports(std::make_unique<QtReportBackend>()) {
        gDispatcher = dispatcher.get();
        SetGuiDispatcher(dispatcher.get());
        SetWindowBackend(backend.get());
        SetReportBackend(reports.get());
        InstallMessageBoxes();
    }

    // After the event loop: calls still waiting are answered as not run, later ones refused, and
    // the windows go.
    ~Installed() {
        // The message boxes go first, while the dispatcher still works. The backend is reset by
        // hand so that its windows go while the dispatcher object, a member destroyed after this
        // body, still exists.
        RemoveMessageBoxes();
        dispatcher->Stop();
        SetGuiDispatcher(nullptr);
        SetWindowBackend(nullptr);
        SetReportBackend(nullptr);
        backend.reset();
        gDispatcher = nullptr;
    }
};

void RunGuiOnce() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (gDispatcher != nullptr) {
        gDispatcher->RunQueued();
        gDispatcher->WaitForWork(1);
    }
}

}  // namespace

// Looks only at the environment and opens no display. An empty value counts as unset: DISPLAY=""
// with QT_QPA_PLATFORM=offscreen gives true through the third name.
bool DisplayAvailable() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return true;
    }
    return false;
}

// argc is a reference because QApplication keeps referring to it for as long as it lives.
int RunProgram(int& argc, char** argv, std::function<void()> main_procedure) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    // Declared after app, so it is destroyed before it: the windows must go while the QApplication
    // still exists.
    Installed installed;
    const int thread = Start(
        [&main_procedure] {
            main_procedure();
            // Ending the others comes before the quit, so the event loop still serves their GUI
            // calls while they finish.
            EndOtherProcedures(kEndMilliseconds);
            PostToGui([] { QCoreApplication::quit(); });
        },
        std::size_t{1} << 20);
    if (thread == 0) FatalError("the main procedure could not be started");
    app.exec();
    return 0;
}

BackendScope::BackendScope() {
    gInstalled = new Installed;
}

// No event loop runs here, so RunGuiOnce is passed in to keep GUI work moving while the procedures
// end. This must precede the delete, which stops the dispatcher.
BackendScope::~BackendScope() {
    EndOtherProcedures(kEndMilliseconds, RunGuiOnce);
    delete gInstalled;
    gInstalled = nullptr;
}

// Pumps the GUI by hand until three passes in a row find every thread idle and nothing queued.
// Passes of idle, idle, busy, idle, idle, idle count 1, 2, 0, 1, 2, 3 and succeed on the sixth.
// The deadline is tested only between passes, so a slow event handler can overrun it, and a time
// of 0 returns false without a pass.
bool WaitUntilIdle(int milliseconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    int calm = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (gDispatcher != nullptr) gDispatcher->RunQueued();
        const bool idle = IdleThreadCount() >= ThreadCount() &&
                          (gDispatcher == nullptr || gDispatcher->Pending() == 0);
        if (idle) {
            if (++calm >= 3) return true;
        } else {
            calm = 0;
            if (gDispatcher != nullptr) gDispatcher->WaitForWork(1);
        }
    }
    return false;
}

QWidget* WindowWidget(int window) {
    QtBackend* backend = TheQtBackend();
    QtWindow* found = backend != nullptr ? backend->Find(window) : nullptr;
    return found != nullptr ? found->Top() : nullptr;
}

QWidget* ControlWidget(int window, int field) {
    QtBackend* backend = TheQtBackend();
    QtWindow* found = backend != nullptr ? backend->Find(window) : nullptr;
    if (found == nullptr) return nullptr;
    Control* control = found->ControlOf(field);
    return control != nullptr ? control->widget : nullptr;
}

QWidget* FrameWidget() {
    QtBackend* backend = TheQtBackend();
    return backend != nullptr && backend->Frame() != nullptr ? backend->Frame()->Top() : nullptr;
}

// Falls back to the frame when the thread has no current window; with no frame either the result
// is null, and MakeBox then builds a box without a parent.
QWidget* ParentForThread(int thread) {
    if (QWidget* window = WindowWidget(CurrentWindowOf(thread))) return window;
    return FrameWidget();
}

}  // namespace rt::qt
