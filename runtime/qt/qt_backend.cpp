// The backend's calls on windows by id, and what concerns every window: the key filter that lets
// the window runtime see keys before Qt's shortcuts, focus changes, help pages, print set-up.
#include "runtime/qt/qt_backend.h"

#include <QApplication>
#include <QFile>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextBrowser>

#include "runtime/qt/key_codes.h"
#include "runtime/qt/layout_reader.h"
#include "runtime/qt/printer_choice.h"
#include "runtime/qt/qt_window.h"

namespace rt::qt {
namespace {

// Routes the runtime's window calls to QtWindow objects looked up by id, and filters the
// application's events on their way to the widgets. With an unknown id the setters do nothing and
// the getters give 0, false or an empty value. Input goes the other way: the filter notes the code
// of a key or click in last_input_code_, finds the window by climbing the widget's parents, and
// offers keys to its HandleKey. The backend owns the windows, while frame_ merely points at one of
// them. The QApplication has to exist before the backend is built.
QtBackend* gBackend = nullptr;

}  // namespace

QtBackend* TheQtBackend() {
    return gBackend;
}

QtBackend::QtBackend() {
    gBackend = this;
    // A filter on the application sees an event before the widget it is meant for, which is what
    // lets HandleKey act ahead of Qt.
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Null means that no widget of the application has the focus now, so there is no control
        // to report.
        if (now == nullptr) return;
        if (QtWindow* window = WindowOfWidget(now)) window->FocusEntered(window->FieldOf(now));
    });
}

QtBackend::~QtBackend() {
    qApp->removeEventFilter(this);
    windows_.clear();
    if (help_ != nullptr) delete help_.data();
    if (gBackend == this) gBackend = nullptr;
}

bool QtBackend::LoadLayout(const std::string& structure, WindowLayout& layout, std::string& error) {
    return ReadLayout(structure, layout, error);
}

void QtBackend::Create(WindowId id, const WindowLayout& layout, int owner) {
    auto window = std::make_unique<QtWindow>(id, layout, owner, *this);
    // Set after the constructor has run, so Frame() is still null while the first frame builds
    // itself. A later frame does not take over the role.
    if (layout.frame == FrameKind::kFrame && frame_ == nullptr) frame_ = window.get();
    windows_[id] = std::move(window);
}

void QtBackend::Show(WindowId id) {
    if (QtWindow* window = Find(id)) window->Show();
}

void QtBackend::Destroy(WindowId id) {
    auto found = windows_.find(id);
    if (found == windows_.end()) return;
    // The window leaves the map and frame_ is cleared before its destructor runs at the end of
    // this scope, so a lookup made by an event during destruction no longer finds it.
    std::unique_ptr<QtWindow> window = std::move(found->second);
    windows_.erase(found);
    if (window.get() == frame_) frame_ = nullptr;
}

void QtBackend::SetInputEnabled(WindowId id, bool enabled) {
    if (QtWindow* window = Find(id)) window->SetInputEnabled(enabled);
}

void QtBackend::SetValues(WindowId id, const std::vector<ControlValue>& values) {
    if (QtWindow* window = Find(id)) window->SetValues(values);
}

std::vector<ControlEdit> QtBackend::CurrentValues(WindowId id) {
    QtWindow* window = Find(id);
    return window != nullptr ? window->CurrentValues() : std::vector<ControlEdit>{};
}

void QtBackend::ForgetEdits(WindowId id, int field) {
    // With the flag cleared, the window's next event leaves this control's text out of its edits
    // until the user changes it again.
    if (QtWindow* window = Find(id))
        if (Control* control = window->ControlOf(field)) control->dirty = false;
}

void QtBackend::Focus(WindowId id, int field) {
    if (QtWindow* window = Find(id)) window->Focus(field);
}

int QtBackend::FocusedField(WindowId id) {
    QtWindow* window = Find(id);
    return window != nullptr ? window->FocusedField() : 0;
}

void QtBackend::SetHidden(WindowId id, int field, bool hidden) {
    if (QtWindow* window = Find(id)) window->SetHidden(field, hidden);
}

bool QtBackend::Hidden(WindowId id, int field) {
    QtWindow* window = Find(id);
    return window != nullptr && window->Hidden(field);
}

void QtBackend::SetDisabled(WindowId id, int field, bool disabled) {
    if (QtWindow* window = Find(id)) window->SetDisabled(field, disabled);
}

bool QtBackend::Disabled(WindowId id, int field) {
    QtWindow* window = Find(id);
    return window != nullptr && window->Disabled(field);
}

void QtBackend::SetNumber(WindowId id, int field, Prop prop, int value) {
    if (QtWindow* window = Find(id)) window->SetNumber(field, prop, value);
}

int QtBackend::Number(WindowId id, int field, Prop prop) {
    QtWindow* window = Find(id);
    return window != nullptr ? window->Number(field, prop) : 0;
}

void QtBackend::SetText(WindowId id, int field, Prop prop, const std::string& text) {
    if (QtWindow* window = Find(id)) window->SetText(field, prop, text);
}

std::string QtBackend::Text(WindowId id, int field, Prop prop) {
    QtWindow* window = Find(id);
    return window != nullptr ? window->Text(field, prop) : std::string();
}

void QtBackend::SetStatusZone(WindowId id, int zone, const std::string& text) {
    if (QtWindow* window = Find(id)) window->SetStatusZone(zone, text);
}

std::string QtBackend::StatusZone(WindowId id, int zone) {
    QtWindow* window = Find(id);
    return window != nullptr ? window->StatusZone(zone) : std::string();
}

void QtBackend::SetAlertKeys(WindowId id, int field, const std::vector<int>& keys) {
    if (QtWindow* window = Find(id)) window->SetAlertKeys(field, keys);
}

void QtBackend::SetWaitCursor(WindowId id, bool on) {
    if (QtWindow* window = Find(id)) window->SetWaitCursor(on);
}

void QtBackend::OpenPopup(WindowId id, const std::string& items, std::function<void(int)> answer) {
    QtWindow* window = Find(id);
    if (window == nullptr) {
        // The caller still gets its answer; 0 is also what a menu closed without a choice gives.
        answer(0);
        return;
    }
    window->OpenPopup(items, std::move(answer));
}

void QtBackend::TimerTaken(WindowId id) {
    if (QtWindow* window = Find(id)) window->TimerTaken();
}

void QtBackend::Beep() {
    QApplication::beep();
}

QtWindow* QtBackend::Find(WindowId id) const {
    auto found = windows_.find(id);
    return found == windows_.end() ? nullptr : found->second.get();
}

QtWindow* QtBackend::WindowOfWidget(const QWidget* widget) const {
    // The nearest marked ancestor decides. A child window sits inside the frame's marked MDI area,
    // and the climb from the widget upwards meets the child's id first.
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        const QVariant id = w->property("cbx_window");
        if (id.isValid()) return Find(id.toInt());
    }
    return nullptr;
}

bool QtBackend::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // The window system's window sees a click before the focus moves: the code is noted there.
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        last_input_code_ = MouseCode(mouse->button(), type == QEvent::MouseButtonDblClick);
        return false;
    }
    if (type == QEvent::KeyPress) last_input_code_ = KeyCode(*static_cast<QKeyEvent*>(event));
    // A click moves the focus before the click itself is delivered: the focus leaving a control
    // by the mouse is the first sign of it.
    if (type == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason)
        last_input_code_ = QApplication::mouseButtons() & Qt::RightButton
                               ? MouseCode(Qt::RightButton, false)
                               : MouseCode(Qt::LeftButton, false);
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr) return false;
    QtWindow* window = WindowOfWidget(widget);
    // Keys of a window's own pop-up menus and dialogs are theirs.
    if (window == nullptr || widget->window() != window->Client()->window()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Qt sends ShortcutOverride before it tries its shortcuts. HandleKey is asked with claim_only
    // set and answers without acting; accepting the event makes Qt deliver a KeyPress instead, and
    // that second pass does the work once.
    if (type == QEvent::ShortcutOverride) {
        if (window->HandleKey(key, widget, true)) {
            event->accept();
            return true;
        }
        return false;
    }
    // True stops the event here, so a key the window has used does not reach the widget as typing.
    return window->HandleKey(key, widget, false);
}

void QtBackend::ShowHelp(const std::string& keyword) {
    const QString name = QString::fromStdString(keyword);
    // Closing the help window deletes it and nulls the QPointer, so a new one is made; while it is
    // open the same browser gets the next page.
    if (help_ == nullptr) {
        auto* browser = new QTextBrowser;
        browser->setAttribute(Qt::WA_DeleteOnClose);
        browser->resize(520, 420);
        help_ = browser;
    }
    auto* browser = static_cast<QTextBrowser*>(help_.data());
    // Opened just to learn whether the resource exists; the browser loads the page itself.
    QFile page(QStringLiteral(":/help/") + name + QStringLiteral(".html"));
    if (!name.isEmpty() && page.open(QIODevice::ReadOnly)) {
        browser->setSearchPaths({QStringLiteral(":/help")});
        browser->setSource(QUrl(QStringLiteral("qrc:/help/") + name + QStringLiteral(".html")));
        browser->setWindowTitle(QStringLiteral("Help"));
    } else {
        browser->setPlainText(name.isEmpty()
                                  ? QStringLiteral("This window has no help page.")
                                  : QStringLiteral("There is no help page for \"%1\".").arg(name));
        browser->setWindowTitle(QStringLiteral("Help"));
    }
    browser->show();
    browser->raise();
    browser->activateWindow();
}

void QtBackend::OpenPrintSetup(QWidget* parent) {
    // The dialog works on the printer object that ChosenPrinter refers to, so that object has to
    // outlive the dialog.
    auto* dialog = new QPrintDialog(&ChosenPrinter(), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Print Setup"));
    dialog->setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog->open();  // no nested event loop: the choice is kept in the printer itself
}

}  // namespace rt::qt
