// Qt message boxes: shown non-modal over their procedure's window, answering through a signal;
// the procedure's own windows are kept from input by the runtime meanwhile.
#include "runtime/qt/message_boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "runtime/ansi_text.h"
#include "runtime/events.h"
#include "runtime/fatal.h"
#include "runtime/gui_thread.h"
#include "runtime/message_box.h"
#include "runtime/qt/qt_runtime.h"
#include "runtime/window_backend.h"

namespace rt::qt {
namespace {

struct ButtonKind {
    int value;
    QMessageBox::StandardButton standard;
};
// In the order the buttons are offered.
constexpr std::array<ButtonKind, 8> kButtons = {{
    {kButtonOk, QMessageBox::Ok},
    {kButtonYes, QMessageBox::Yes},
    {kButtonNo, QMessageBox::No},
    {kButtonAbort, QMessageBox::Abort},
    {kButtonRetry, QMessageBox::Retry},
    {kButtonIgnore, QMessageBox::Ignore},
    {kButtonCancel, QMessageBox::Cancel},
    {kButtonHelp, QMessageBox::Help},
}};

constexpr char kThreadProperty[] = "cantaboxThread";
constexpr char kButtonsProperty[] = "cantaboxButtons";

// The boxes open now; GUI thread only.
std::vector<QPointer<QMessageBox>>& Boxes() {
    static std::vector<QPointer<QMessageBox>> boxes;
    return boxes;
}

QString FromWindows1252(const std::string& text) {
    return QString::fromStdString(AnsiToUtf8(text));
}

QMessageBox::Icon QtIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::kQuestion:
            return QMessageBox::Question;
        case MessageIcon::kExclamation:
            return QMessageBox::Warning;
        case MessageIcon::kStop:
            return QMessageBox::Critical;
        case MessageIcon::kNone:
            break;
    }
    return QMessageBox::NoIcon;
}

// Builds the box on the GUI thread, shown by the caller.
QMessageBox* MakeBox(int thread, const MessageBoxRequest& request) {
    QWidget* parent = ParentForThread(thread);
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setWindowTitle(FromWindows1252(request.caption));
    box->setTextFormat(Qt::PlainText);
    box->setText(FromWindows1252(request.text));
    box->setIcon(QtIcon(request.icon));
    box->setProperty(kThreadProperty, thread);
    box->setProperty(kButtonsProperty, request.buttons);
    for (const ButtonKind& kind : kButtons) {
        if ((request.buttons & kind.value) == 0) continue;
        QPushButton* button = box->addButton(kind.standard);
        if (kind.value == request.defaultButton) box->setDefaultButton(button);
    }
    // Escape (and the title bar's close) answers Cancel where the box has it, or the one button
    // of a box that has only one; otherwise it does nothing.
    if (request.buttons & kButtonCancel) {
        box->setEscapeButton(QMessageBox::Cancel);
    } else if ((request.buttons & (request.buttons - 1)) == 0) {
        box->setEscapeButton(
            box->button(static_cast<QMessageBox::StandardButton>(box->standardButtons().toInt())));
    }
    return box;
}

void Forget(QMessageBox* box) {
    auto& boxes = Boxes();
    std::erase_if(boxes, [box](const QPointer<QMessageBox>& p) { return p.isNull() || p == box; });
}

void OpenBox(int thread, const MessageBoxRequest& request, MessageBoxAnswer answer) {
    QMessageBox* box = MakeBox(thread, request);
    Boxes().push_back(box);
    auto once = std::make_shared<MessageBoxAnswer>(std::move(answer));
    QObject::connect(box, &QMessageBox::buttonClicked, box, [box, once](QAbstractButton* b) {
        const int value = MessageBoxButtonValue(box, b);
        Forget(box);
        if (*once) {
            (*once)(value);
            *once = nullptr;
        }
    });
    QObject::connect(box, &QObject::destroyed, [box, once, request] {
        Forget(box);
        if (*once) {  // gone without a click: the answer a procedure gets when asked to end
            (*once)(EndingAnswer(request));
            *once = nullptr;
        }
    });
    // Once it is closed, the window it was shown over takes the keyboard again (a window system
    // without a window manager hands it to nobody).
    QObject::connect(box, &QDialog::finished, box, [box] {
        if (QWidget* parent = box->parentWidget()) parent->window()->activateWindow();
    });
    box->show();
    box->activateWindow();
}

class QtMessageBoxBackend : public MessageBoxBackend {
  public:
    void Show(int thread, const MessageBoxRequest& request, MessageBoxAnswer answer) override {
        if (OnGuiThread()) {
            // Only code on the GUI thread itself waits here (never a procedure): it has no other
            // way to wait than a loop of its own.
            QMessageBox* box = MakeBox(thread, request);
            box->setAttribute(Qt::WA_DeleteOnClose, false);
            box->exec();
            const int value = MessageBoxButtonValue(box, box->clickedButton());
            delete box;
            answer(value != 0 ? value : EndingAnswer(request));
            return;
        }
        auto shared = std::make_shared<MessageBoxAnswer>(answer);
        if (!PostToGui([thread, request, shared] { OpenBox(thread, request, *shared); })) {
            answer(EndingAnswer(request));
        }
    }
    bool Alive() const override { return GuiRunning(); }
};

// Procedure `thread` is asked to end: its boxes answer their Cancel or No button.
void AnswerBoxesOf(int thread) {
    const auto answer = [thread] {
        const std::vector<QPointer<QMessageBox>> boxes = Boxes();
        for (const QPointer<QMessageBox>& box : boxes) {
            if (box.isNull() || MessageBoxThread(box) != thread) continue;
            MessageBoxRequest shown;
            shown.buttons = box->property(kButtonsProperty).toInt();
            shown.defaultButton = MessageBoxButtonValue(box, box->defaultButton());
            if (QAbstractButton* b = MessageBoxButton(box, EndingAnswer(shown))) b->click();
        }
    };
    if (OnGuiThread()) {
        answer();
    } else {
        CallOnGui(answer);
    }
}

// The fatal report's box: on the GUI thread a box of its own; from another thread the box is
// shown there and the reporting thread waits, keeping the run token, so no program code runs
// until the program ends.
void PresentFatal(const std::string& caption, const std::string& text) {
    MessageBoxRequest request =
        MakeMessageBoxRequest(text, caption, MessageIcon::kStop, kButtonOk, kButtonOk);
    request.text = text.substr(0, kMessageTextLength);  // the report's text is shown as it is
    if (OnGuiThread()) {
        QMessageBox* box = MakeBox(0, request);
        box->setAttribute(Qt::WA_DeleteOnClose, false);
        box->exec();
        delete box;
        return;
    }
    // The reporting thread counts as idle while the box is up (a wait until idle sees the box),
    // from the moment it is on its way until it is answered.
    struct Dismissal {
        std::mutex mutex;
        std::condition_variable dismissed;
        bool done = false;
        std::unique_ptr<IdleWait> idle;
    };
    auto dismissal = std::make_shared<Dismissal>();
    const bool posted = PostToGui([request, dismissal] {
        OpenBox(0, request, [dismissal](int) {
            {
                std::lock_guard<std::mutex> lock(dismissal->mutex);
                dismissal->idle.reset();
                dismissal->done = true;
            }
            dismissal->dismissed.notify_all();
        });
    });
    if (!posted) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return;
    }
    std::unique_lock<std::mutex> lock(dismissal->mutex);
    if (!dismissal->done) dismissal->idle = std::make_unique<IdleWait>();
    while (!dismissal->dismissed.wait_for(lock, std::chrono::milliseconds(200),
                                          [&] { return dismissal->done; })) {
        if (!GuiRunning()) break;  // the window system has gone: nothing to wait for
    }
    dismissal->idle.reset();
}

bool& EndHandlerAdded() {
    static bool added = false;
    return added;
}

}  // namespace

void InstallMessageBoxes() {
    SetMessageBoxBackend(std::make_shared<QtMessageBoxBackend>());
    SetFatalPresenter(PresentFatal);
    if (!EndHandlerAdded()) {
        EndHandlerAdded() = true;
        AddEndRequestHandler([](int thread) {
            if (GuiRunning()) AnswerBoxesOf(thread);
        });
    }
}

void RemoveMessageBoxes() {
    SetMessageBoxBackend(nullptr);
    SetFatalPresenter(nullptr);
}

QList<QMessageBox*> OpenMessageBoxes() {
    QList<QMessageBox*> open;
    for (const QPointer<QMessageBox>& box : Boxes()) {
        if (!box.isNull() && box->isVisible()) open.append(box.data());
    }
    return open;
}

int MessageBoxThread(const QMessageBox* box) {
    return box == nullptr ? 0 : box->property(kThreadProperty).toInt();
}

int MessageBoxButtonValue(const QMessageBox* box, const QAbstractButton* button) {
    if (box == nullptr || button == nullptr) return 0;
    const QMessageBox::StandardButton standard =
        box->standardButton(const_cast<QAbstractButton*>(button));
    for (const ButtonKind& kind : kButtons) {
        if (kind.standard == standard) return kind.value;
    }
    return 0;
}

QAbstractButton* MessageBoxButton(const QMessageBox* box, int value) {
    if (box == nullptr) return nullptr;
    for (const ButtonKind& kind : kButtons) {
        if (kind.value == value) return box->button(kind.standard);
    }
    return nullptr;
}

}  // namespace rt::qt
