// The program body: reads the command line, enters the catalog's folder, checks that there is a
// display, then starts the window runtime with the frame procedure Main on a procedure thread of
// its own while this thread runs the window system.
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/main_frame.h"
#include "runtime/fatal.h"
#include "runtime/qt/qt_runtime.h"

int main(int argc, char** argv) {
    const cantabox::StartOptions options =
        cantabox::ReadCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (options.exitCode) {
        std::fputs(options.output.c_str(), stdout);
        std::fputs(options.error.c_str(), stderr);
        return std::fflush(stdout) == 0 ? *options.exitCode : 1;
    }
    if (std::string problem; !cantabox::EnterCatalogFolder(options, problem)) {
        std::fprintf(stderr, "cantabox: %s\n", problem.c_str());
        return 1;
    }
    if (!rt::qt::DisplayAvailable()) {
        std::fprintf(stderr,
                     "cantabox: no display to open windows on (DISPLAY is not set); start it "
                     "under xvfb-run (xvfb-run cantabox), or use tpstool for the catalog on the "
                     "command line\n");
        return 1;
    }
    rt::qt::SetDesktopFileName("org.cantabox.Cantabox");
    const int code = rt::qt::RunProgram(argc, argv, cantabox::Main);
    rt::ExitProgram(code);
}
