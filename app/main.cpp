// The program body: checks that there is a display, then starts the window runtime with the
// frame procedure on a procedure thread of its own while this thread runs the window system.
#include <cstdio>

#include "runtime/fatal.h"
#include "runtime/qt/qt_runtime.h"
#include "runtime/window.h"

namespace {

// The frame until the application's own Main takes its place: the frame window of its layout,
// open until it is closed.
void Main() {
    rt::CreateWindow("MAIN$APPFRAME", {});
    rt::OpenWindow();
    while (rt::NextWindowEvent()) {
    }
    rt::CloseWindow();
}

}  // namespace

int main(int argc, char** argv) {
    if (!rt::qt::DisplayAvailable()) {
        std::fprintf(stderr,
                     "cantabox: no display to open windows on (DISPLAY is not set); start it "
                     "under xvfb-run (xvfb-run cantabox), or use tpstool for the catalog on the "
                     "command line\n");
        return 1;
    }
    const int code = rt::qt::RunProgram(argc, argv, Main);
    rt::ExitProgram(code);
}
