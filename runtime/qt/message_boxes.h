// The Qt message boxes: each box a QMessageBox shown without a nested event loop over the
// window of the procedure that asked (or the frame), answering through its signal; and the fatal
// report's box with the stop icon.
#pragma once

#include <QList>

class QAbstractButton;
class QMessageBox;

namespace rt::qt {

// Installs the Qt message boxes, the fatal report's box and the answer a box gives when its
// procedure is asked to end. On the GUI thread, once the QApplication exists; calling it again
// does no harm.
void InstallMessageBoxes();

// Removes them again: boxes then go to stderr, the fatal report too.
void RemoveMessageBoxes();

// GUI thread: the message boxes open now, oldest first.
QList<QMessageBox*> OpenMessageBoxes();

// GUI thread: the procedure thread a box was asked by (0 for none), and the button value of one
// of its buttons (0 for a button that is not one of the box's).
int MessageBoxThread(const QMessageBox* box);
int MessageBoxButtonValue(const QMessageBox* box, const QAbstractButton* button);
QAbstractButton* MessageBoxButton(const QMessageBox* box, int value);

}  // namespace rt::qt
