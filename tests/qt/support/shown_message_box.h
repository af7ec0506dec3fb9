// Test support for the Qt message boxes: what a box on the screen actually shows (caption, the
// text of its label, icon, buttons, default), read from the widgets; header-only so that helper
// programs can use it too.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QString>

#include <string>

#include "runtime/message_box.h"
#include "runtime/qt/message_boxes.h"

namespace testing_support {

struct ShownMessageBox {
    std::string caption;  // UTF-8
    std::string text;     // the label's text as shown, UTF-8
    bool plainText = false;
    rt::MessageIcon icon = rt::MessageIcon::kNone;
    int buttons = 0;        // the values of the buttons shown
    int defaultButton = 0;  // the value of the default button
};

inline rt::MessageIcon IconOf(const QMessageBox* box) {
    switch (box->icon()) {
        case QMessageBox::Question:
            return rt::MessageIcon::kQuestion;
        case QMessageBox::Warning:
            return rt::MessageIcon::kExclamation;
        case QMessageBox::Critical:
            return rt::MessageIcon::kStop;
        default:
            return rt::MessageIcon::kNone;
    }
}

inline ShownMessageBox ReadMessageBox(const QMessageBox* box) {
    ShownMessageBox shown;
    shown.caption = box->windowTitle().toStdString();
    if (const auto* label = box->findChild<QLabel*>("qt_msgbox_label")) {
        shown.text = label->text().toStdString();
        shown.plainText = label->textFormat() == Qt::PlainText;
    }
    shown.icon = IconOf(box);
    for (QAbstractButton* button : box->buttons()) {
        if (button->isVisible()) shown.buttons |= rt::qt::MessageBoxButtonValue(box, button);
    }
    shown.defaultButton = rt::qt::MessageBoxButtonValue(box, box->defaultButton());
    return shown;
}

inline const char* IconName(rt::MessageIcon icon) {
    switch (icon) {
        case rt::MessageIcon::kQuestion:
            return "question";
        case rt::MessageIcon::kExclamation:
            return "exclamation";
        case rt::MessageIcon::kStop:
            return "stop";
        case rt::MessageIcon::kNone:
            break;
    }
    return "none";
}

// One line: caption|text|icon|buttons|default (line breaks of the text written as "\n").
inline std::string DescribeMessageBox(const ShownMessageBox& shown) {
    std::string text;
    for (char c : shown.text) text += c == '\n' ? std::string("\\n") : std::string(1, c);
    return shown.caption + "|" + text + "|" + IconName(shown.icon) + "|" +
           std::to_string(shown.buttons) + "|" + std::to_string(shown.defaultButton);
}

}  // namespace testing_support
