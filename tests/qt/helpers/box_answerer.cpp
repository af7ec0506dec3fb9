// Test helper with the Qt backend (offscreen): runs one procedure that shows boxes and may end
// the program, and answers every box from outside, as a user would, with its default button.
// Each box is written to stdout as "box caption|text|icon|buttons|default" before it is
// answered; the exit procedures write "exit procedures ran".
//   box_answerer warning KIND ERROR [TEXT1]   ShowWarning after the error ERROR (0: none)
//   box_answerer fatal TEXT                   the fatal report
//   box_answerer open DIR                     opens the catalog in DIR as a procedure does
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/catalog_use.h"
#include "app/warnings.h"
#include "runtime/bindings.h"
#include "runtime/fatal.h"
#include "runtime/qt/message_boxes.h"
#include "runtime/qt/qt_runtime.h"
#include "runtime/threads.h"
#include "tests/qt/support/shown_message_box.h"
#include "tps/base/errors.h"

int main(int argc, char** argv) {
    if (argc < 3) return 99;
    const std::string mode = argv[1];
    const std::string arg = argv[2];
    const std::string text1 = argc > 4 ? argv[4] : "";
    const int error = argc > 3 ? std::atoi(argv[3]) : 0;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    rt::qt::BackendScope scope;
    rt::qt::InstallMessageBoxes();
    rt::AddExitProcedure([] { std::printf("exit procedures ran\n"); });
    const int started = rt::Start([&] {
        if (mode == "warning") {
            if (error != 0) tps::ReportError(error, "CANTABOX.TPS");
            std::printf("returned %d\n", cantabox::ShowWarning(std::atoi(arg.c_str()), text1));
        } else if (mode == "fatal") {
            rt::FatalError(arg);
        } else if (mode == "open") {
            if (::chdir(arg.c_str()) != 0) return;
            rt::BindScope names;
            cantabox::OpenCatalogForProcedure();
            std::printf("open count=%d\n", cantabox::CatalogUseCount);
            cantabox::CloseCatalogForProcedure();
        }
        std::fflush(stdout);
    });
    if (started == 0) return 98;
    for (;;) {
        if (!rt::qt::WaitUntilIdle()) {
            std::printf("not idle\n");
            return 97;
        }
        const QList<QMessageBox*> boxes = rt::qt::OpenMessageBoxes();
        if (boxes.isEmpty()) break;
        for (QMessageBox* box : boxes) {
            const testing_support::ShownMessageBox shown = testing_support::ReadMessageBox(box);
            std::printf("box %s\n", testing_support::DescribeMessageBox(shown).c_str());
            std::fflush(stdout);
            QTest::mouseClick(box->defaultButton(), Qt::LeftButton);
        }
    }
    return rt::ThreadCount() == 0 ? 0 : 96;
}
