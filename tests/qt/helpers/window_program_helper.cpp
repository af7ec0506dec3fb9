// A program body on the Qt backend for the tests of start and end: its Main opens the test frame
// and, by the mode given, starts other procedures with windows, then closes the frame. An exit
// procedure writes a mark file, so the test sees that the exit procedures ran.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "runtime/fatal.h"
#include "runtime/qt/qt_runtime.h"
#include "runtime/run_token.h"
#include "runtime/threads.h"
#include "runtime/window.h"

namespace {

std::string gMode;

void Loop() {
    while (rt::NextWindowEvent()) {
    }
    rt::CloseWindow();
}

// A procedure with a window, and on it a second window of its own, as a form over a browse.
void Nested() {
    rt::CreateWindow("TESTDIALOG$SMALL", {});
    rt::OpenWindow();
    rt::CreateWindow("TESTDIALOG$PAGES", {});
    rt::OpenWindow();
    Loop();
    Loop();
}

void Dialog() {
    rt::CreateWindow("TESTDIALOG$SMALL", {});
    rt::OpenWindow();
    Loop();
}

// A procedure that never waits for an event: the end does not wait for it for ever.
void Stuck() {
    for (;;) rt::PauseOutsideRunToken(50);
}

void Main() {
    rt::CreateWindow("TESTFRAME$FRAME", {});
    rt::OpenWindow();
    if (gMode == "others" || gMode == "stuck") {
        rt::Start(Nested, 50000);
        rt::Start(Dialog, 50000);
    }
    if (gMode == "stuck") rt::Start(Stuck, 50000);
    // Once the others wait in their windows, the frame closes, as the user's Exit would.
    while (rt::ThreadCount() < (gMode == "plain" ? 1 : gMode == "others" ? 3 : 4))
        rt::PauseOutsideRunToken(1);
    rt::PostEvent(rt::EventKind::CloseWindow);
    Loop();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_program_helper plain|others|stuck MARKFILE\n");
        return 2;
    }
    gMode = argv[1];
    const std::string mark = argv[2];
    rt::AddExitProcedure([mark] {
        if (FILE* f = std::fopen(mark.c_str(), "w")) {
            std::fputs("exit procedures ran\n", f);
            std::fclose(f);
        }
    });
    int qt_argc = 1;
    const int code = rt::qt::RunProgram(qt_argc, argv, Main);
    rt::ExitProgram(code);
}
