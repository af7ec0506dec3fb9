// Test support for window tests, on the GUI thread: waiting until every procedure is idle, the
// message boxes open now, their texts and buttons, keys to the focused widget, and the widgets
// of a procedure's current window.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QString>
#include <QTest>
#include <QWidget>
#include <string>
#include <vector>

#include "runtime/qt/message_boxes.h"
#include "runtime/qt/qt_runtime.h"
#include "runtime/window_backend.h"

namespace testing_support {

// Runs the GUI until nothing is left to do; a test that never gets there fails.
inline void Settle() {
    ASSERT_TRUE(rt::qt::WaitUntilIdle(20000)) << "the procedures did not come to rest";
}

// What one open message box shows.
struct ShownBox {
    std::string caption;
    std::string text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

inline std::vector<QMessageBox*> Boxes() {
    const QList<QMessageBox*> open = rt::qt::OpenMessageBoxes();
    return {open.begin(), open.end()};
}

// The one box open now (a failure when there is none or more than one).
inline QMessageBox* TheBox() {
    const std::vector<QMessageBox*> boxes = Boxes();
    EXPECT_EQ(boxes.size(), 1u) << "message boxes open";
    return boxes.size() == 1 ? boxes.front() : nullptr;
}

inline ShownBox Shown(QMessageBox* box) {
    if (box == nullptr) return {};
    return {box->windowTitle().toStdString(), box->text().toStdString(), box->icon()};
}

// Presses the box's button of that value (rt::kButtonOk ...) with the mouse, then settles.
inline void Press(QMessageBox* box, int button) {
    ASSERT_NE(box, nullptr);
    QAbstractButton* b = rt::qt::MessageBoxButton(box, button);
    ASSERT_NE(b, nullptr) << "the box has no button " << button;
    QTest::mouseClick(b, Qt::LeftButton);
    Settle();
}

// The widget that has the keyboard focus now.
inline QWidget* Focused() {
    return QApplication::focusWidget();
}

// Where a key goes: an open pop-up menu, else the focused widget, else the active window.
inline QWidget* KeyTarget() {
    if (QWidget* popup = QApplication::activePopupWidget()) return popup;
    return Focused() != nullptr ? Focused() : QApplication::activeWindow();
}

// A key as the keyboard gives it, then settles.
inline void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = KeyTarget();
    ASSERT_NE(target, nullptr) << "nothing takes keys";
    QTest::keyClick(target, key, modifiers);
    Settle();
}
// Text typed into the focused widget; a letter beyond ASCII comes as a key press carrying its
// text, as a keyboard layout that has it gives it.
inline void Type(const QString& text) {
    QWidget* target = Focused();
    ASSERT_NE(target, nullptr) << "nothing has the focus";
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(target, c.toLatin1());
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
    }
    Settle();
}

// A control of the current window of procedure thread `thread`.
inline QWidget* ControlOf(int thread, int field) {
    return rt::qt::ControlWidget(rt::CurrentWindowOf(thread), field);
}
inline QWidget* WindowOf(int thread) {
    return rt::qt::WindowWidget(rt::CurrentWindowOf(thread));
}

}  // namespace testing_support
