// Test helper with the Qt backend (offscreen): opens the test frame, takes its place back from
// section "Main" of the INI file, writes the place it has in dialog units and in the screen's
// device pixels, and finishes as the application's procedures do (storing the place).
#include <QApplication>
#include <QWidget>

#include <cstdio>

#include "app/finish_procedure.h"
#include "app/window_position.h"
#include "runtime/qt/qt_runtime.h"
#include "runtime/threads.h"
#include "runtime/window.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    rt::qt::BackendScope scope;
    rt::WindowId window = 0;
    const int started = rt::Start([&window] {
        window = rt::CreateWindow("TESTPOSITION$FRAME", {});
        rt::OpenWindow();
        cantabox::RestoreWindowPosition(cantabox::kMainSection, cantabox::kPositionFile);
        std::printf("place %d %d %d %d\n", rt::PropNumber(0, rt::Prop::kX),
                    rt::PropNumber(0, rt::Prop::kY), rt::PropNumber(0, rt::Prop::kWidth),
                    rt::PropNumber(0, rt::Prop::kHeight));
        std::fflush(stdout);
        while (rt::NextWindowEvent()) {
        }
        cantabox::FinishProcedure({false, cantabox::kMainSection, true, 0});
    });
    if (started == 0 || !rt::qt::WaitUntilIdle()) return 98;
    QWidget* top = rt::qt::WindowWidget(window);
    if (top == nullptr) return 97;
    const qreal ratio = top->devicePixelRatioF();
    std::printf("device pixels %d %d\n", qRound(top->width() * ratio),
                qRound(top->height() * ratio));
    std::fflush(stdout);
    top->close();
    if (!rt::qt::WaitUntilIdle()) return 96;
    return rt::ThreadCount() == 0 ? 0 : 95;
}
