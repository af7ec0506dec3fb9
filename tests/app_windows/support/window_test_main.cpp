// The main of the window tests: the QApplication on the offscreen platform (unless the caller
// chose another) with the runtime's message boxes, then the tests on this, the GUI thread.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

#include "runtime/qt/message_boxes.h"

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    rt::qt::InstallMessageBoxes();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    rt::qt::RemoveMessageBoxes();
    return result;
}
