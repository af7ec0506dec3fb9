// The program body: checks that there is a display, then starts the window runtime with the
// frame procedure Main on a procedure thread of its own while this thread runs the window system.
#include <cstdio>

#include "app/main_frame.h"
#include "runtime/fatal.h"
#include "runtime/qt/qt_runtime.h"

int main(int argc, char** argv) {
    if (!rt::qt::DisplayAvailable()) {
        std::fprintf(stderr,
                     "cantabox: no display to open windows on (DISPLAY is not set); start it "
                     "under xvfb-run (xvfb-run cantabox), or use tpstool for the catalog on the "
                     "command line\n");
        return 1;
    }
    const int code = rt::qt::RunProgram(argc, argv, cantabox::Main);
    rt::ExitProgram(code);
}
