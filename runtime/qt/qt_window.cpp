// Building a window from its layout and carrying out the runtime's calls on it. Positions are
// in dialog units of the window's font; every control sits on the client widget at its place,
// and controls on a sheet's tab are shown only while that tab is chosen.
#include "runtime/qt/qt_window.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QWindow>

#include "runtime/control_values.h"
#include "runtime/list_format.h"
#include "runtime/qt/image_control.h"
#include "runtime/qt/key_codes.h"
#include "runtime/qt/list_control.h"
#include "runtime/qt/qt_backend.h"

namespace rt::qt {
namespace {

// The key sequence of a menu item's key code (a letter or digit with its Shift/Ctrl/Alt).
QKeySequence KeySequenceOf(int code) {
    // The low byte is used as a Qt::Key as it stands, which works because letters and digits have
    // their ASCII values there. The bits above it are the modifiers: 0x250 is 0x200 plus 0x50, so
    // it gives Ctrl+P.
    Qt::KeyboardModifiers mods;
    if (code & 0x100) mods |= Qt::ShiftModifier;
    if (code & 0x200) mods |= Qt::ControlModifier;
    if (code & 0x400) mods |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(mods, static_cast<Qt::Key>(code & 0xFF)));
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The letter after a single "&" of a caption; a null character for none.
QChar MnemonicOf(const QString& text) {
    // A doubled "&" stands for the character itself and is stepped over as a pair, so "Save &&
    // E&xit" gives X. The loop ends before the last character, and an "&" there counts for
    // nothing. The letter comes back in upper case, the form HandleKey compares with.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return text[i + 1].toUpper();
    }
    return QChar();
}

QString WithoutMnemonic(QString text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Drops the "&" and keeps what follows it: "&Cancel" becomes "Cancel" and "A && B" becomes
        // "A & B". An "&" at the very end stays.
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

// A prompt's caption with its mnemonic letter underlined, as rich text.
QString UnderlinedMnemonic(const QString& text) {
    // The text is escaped character by character, because the label reads it as rich text and a
    // "less than" sign in a caption could otherwise open a tag. "&Name:" comes out with its N
    // underlined, a doubled "&" as one escaped ampersand.
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
            if (text[i] == '&')
                out += QStringLiteral("&amp;");
            else
                out += QStringLiteral("<u>") + QString(text[i]).toHtmlEscaped() + "</u>";
            continue;
        }
        out += QString(text[i]).toHtmlEscaped();
    }
    return out;
}

// A window's frame: its close box asks the window to close, its resizing tells the window.
template <typename Base>
class OwnedFrame : public Base {
  public:
    explicit OwnedFrame(QtWindow* owner) : owner_(owner) {}

  protected:
    void closeEvent(QCloseEvent* event) override {
        // Ignoring the event keeps Qt from closing the widget. The wish goes to the runtime as a
        // CloseWindow event, and the widget goes away when its QtWindow is destroyed.
        event->ignore();
        owner_->CloseRequested();
    }
    void resizeEvent(QResizeEvent* event) override {
        Base::resizeEvent(event);
        owner_->Resized();
    }

    // Has to outlive the frame, as the handlers call it without a test; QtWindow's destructor
    // deletes the frame itself.
    QtWindow* owner_;
};

// A top window's frame also tells the window when it becomes the active one.
class TopWindow : public OwnedFrame<QMainWindow> {
  public:
    using OwnedFrame::OwnedFrame;

  protected:
    void changeEvent(QEvent* event) override {
        QMainWindow::changeEvent(event);
        // Qt sends ActivationChange for losing activation as well as for gaining it, hence the
        // second test. Child windows are reported by the MDI area's subWindowActivated signal
        // instead.
        if (event->type() == QEvent::ActivationChange && isActiveWindow()) owner_->Activated();
    }
};

using ChildFrame = OwnedFrame<QMdiSubWindow>;

// A clickable place with nothing of its own to show.
class Region : public QWidget {
  public:
    Region(QWidget* parent, std::function<void(int)> clicked)
        : QWidget(parent), clicked_(std::move(clicked)) {
        setAttribute(Qt::WA_NoSystemBackground);
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        clicked_(MouseCode(event->button(), false));
    }

  private:
    std::function<void(int)> clicked_;
};

}  // namespace

// The top widget comes before the controls, because they are made as children of client_, which
// BuildTop creates. units_ and font_ come from the same layout font, so dialog units scale with
// the text. User actions leave through Emit, which posts to `owner`. Two flags hold events back:
// input_enabled_ while the window takes no input, and writing_ while the program itself changes
// the widgets.
QtWindow::QtWindow(WindowId id, const WindowLayout& layout, int owner, QtBackend& backend)
    : id_(id),
      layout_(layout),
      owner_(owner),
      backend_(backend),
      units_(LayoutFont(layout.font, layout.font_points)),
      font_(LayoutFont(layout.font, layout.font_points)) {
    BuildTop();
    BuildControls();
    // Layout timers count in hundredths of a second and QTimer in milliseconds: 150 becomes 1500.
    if (layout_.timer > 0) timer_.setInterval(layout_.timer * 10);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Ticks are dropped while timer_waiting_ is set, so a busy procedure does not find a queue
        // of stale ones.
        if (!input_enabled_ || timer_waiting_) return;
        timer_waiting_ = true;
        Emit(EventKind::Timer, 0);
    });
}

// Deleting the outer widget takes its Qt children along, the client widget and the controls on it.
// BuildTop sets either sub_ or main_.
QtWindow::~QtWindow() {
    timer_.stop();
    if (sub_ != nullptr) {
        delete sub_.data();
    }
    if (main_ != nullptr) delete main_.data();
}

QWidget* QtWindow::Top() const {
    if (sub_ != nullptr) return sub_;
    return main_;
}

void QtWindow::BuildTop() {
    QtWindow* frame = backend_.Frame();
    // A child layout becomes an MDI sub-window if a frame with an MDI area is open; without one it
    // falls through to the last branch and opens as a free window.
    const bool child = layout_.frame == FrameKind::kChild && frame != nullptr && frame->Mdi();
    const QString title = Q(layout_.title);
    const int width = units_.X(layout_.rect.width.value_or(200));
    const int height = units_.Y(layout_.rect.height.value_or(100));
    client_ = new QWidget;
    // The mark that WindowOfWidget looks for when it climbs from a control; without it the key
    // filter and the focus report would not find this window.
    client_->setProperty("cbx_window", id_);
    client_->setFont(font_);
    if (layout_.frame == FrameKind::kFrame) {
        auto* top = new TopWindow(this);
        main_ = top;
        mdi_ = new QMdiArea;
        mdi_->setProperty("cbx_window", id_);
        top->setCentralWidget(mdi_);
        // Child windows moved or sized past the frame's edge stay reachable.
        mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The frame's client area is the MDI area itself, so the plain widget made above is
        // dropped and client_ serves for either kind.
        delete client_;
        client_ = mdi_;
        connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* window) {
            if (window == nullptr) return;
            if (QtWindow* owner = backend_.WindowOfWidget(window->widget())) owner->Activated();
        });
        top->resize(width, height);
        if (!layout_.default_position)
            top->move(units_.X(layout_.rect.x), units_.Y(layout_.rect.y));
    } else if (child) {
        auto* sub = new ChildFrame(this);
        sub_ = sub;
        // The sub-window belongs to this object and is deleted by its destructor, not by being
        // closed.
        sub->setAttribute(Qt::WA_DeleteOnClose, false);
        sub->setWidget(client_);
        Qt::WindowFlags flags = Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
        if (layout_.system_menu) flags |= Qt::WindowSystemMenuHint;
        if (layout_.maximize_box)
            flags |= Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint;
        else
            flags |= Qt::WindowMinimizeButtonHint;
        sub->setWindowFlags(flags);
        if (!layout_.resizable)
            client_->setFixedSize(width, height);
        else
            client_->resize(width, height);
        frame->Mdi()->addSubWindow(sub);
        // Taken after the client's size and the window flags are set, because the hint is the
        // client plus the title bar and borders that go with those flags.
        if (!layout_.resizable) sub->setFixedSize(sub->sizeHint());
        if (!layout_.default_position)
            sub->move(units_.X(layout_.rect.x), units_.Y(layout_.rect.y));
    } else {
        auto* top = new TopWindow(this);
        main_ = top;
        // Keys that reach the window itself (no control has the focus) are its own.
        top->setProperty("cbx_window", id_);
        top->setCentralWidget(client_);
        if (!layout_.resizable)
            client_->setFixedSize(width, height);
        else
            client_->resize(width, height);
        Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
        if (layout_.system_menu) flags |= Qt::WindowSystemMenuHint;
        if (layout_.maximize_box)
            flags |= Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint;
        top->setWindowFlags(flags);
        if (!layout_.default_position)
            top->move(units_.X(layout_.rect.x), units_.Y(layout_.rect.y));
    }
    // The layout's icon where the resources have it; else none rather than the toolkit's own.
    QIcon icon(QStringLiteral(":/icons/") + Q(layout_.icon).toLower());
    if (icon.isNull() || layout_.icon.empty()) {
        QPixmap blank(16, 16);
        blank.fill(Qt::transparent);
        icon = QIcon(blank);
    }
    Top()->setWindowIcon(icon);
    // Menus and status bar are built for main windows. A sub-window gets none: MenuMnemonic and
    // StatusOwner turn to the frame's instead.
    if (main_ != nullptr) {
        main_->setFont(font_);
        main_->setWindowTitle(title);
        if (!layout_.menus.empty()) {
            menubar_ = main_->menuBar();
            BuildMenus(menubar_);
        }
        if (!layout_.status_widths.empty()) BuildStatusBar(main_->statusBar());
        // A frame's size is its client area, as on the desktop the layouts come from: the menu
        // bar comes on top of it, so child windows of the layouts' sizes fit inside.
        if (layout_.frame == FrameKind::kFrame && menubar_ != nullptr)
            main_->resize(main_->width(), main_->height() + MenuBarHeight());
        if (layout_.frame != FrameKind::kFrame) {
            // The layout then holds the window at its size hint, the fixed client plus its menu
            // and status bars, so the user cannot drag it larger.
            if (!layout_.resizable) main_->layout()->setSizeConstraint(QLayout::SetFixedSize);
            if (frame != nullptr && frame->Top() != nullptr) {
                // Asking for winId creates the native window; windowHandle() can be null before
                // that. With the frame as its transient parent, the window system treats this
                // window as belonging to the frame.
                main_->winId();
                if (QWindow* handle = main_->windowHandle())
                    handle->setTransientParent(frame->Top()->windowHandle());
            }
        }
    } else {
        sub_->setWindowTitle(title);
    }
}

int QtWindow::MenuBarHeight() const {
    // Zero but for a frame with a menu, whose height is counted without the bar. With a bar 22
    // pixels high, SetNumber turns 400 pixels into 422 and Number takes the 22 off again.
    return mdi_ != nullptr && menubar_ != nullptr ? menubar_->sizeHint().height() : 0;
}

void QtWindow::BuildMenus(QMenuBar* bar) {
    // Registers one item: actions_ finds it by field for the program's calls, menu_keys_ by key
    // code for HandleKey. In the calls by field a negative number means a menu item. An item with
    // field 0 can still carry out a standard action but sends no Accepted.
    auto add_item = [this](QAction* action, const MenuItemLayout& item) {
        actions_[item.field] = action;
        action_status_[item.field] = item.status_text;
        if (item.key_code != 0) menu_keys_[item.key_code] = item.field;
        // The item's key chooses it from anywhere in the window, its children included.
        if (item.key_code != 0) {
            // The shortcut shows the key beside the item. When HandleKey claims the key during
            // ShortcutOverride, ChooseMenuKey triggers the item and Qt does not do so a second
            // time.
            action->setShortcut(QKeySequence(KeySequenceOf(item.key_code)));
            action->setShortcutContext(Qt::WindowShortcut);
        }
        const int field = item.field;
        const StandardAction standard = item.action;
        connect(action, &QAction::hovered, this,
                [this, field] { ShowStatusText(Q(action_status_[field])); });
        connect(action, &QAction::triggered, this, [this, field, standard] {
            EndMenuCycle();
            if (!input_enabled_) return;
            if (standard == StandardAction::kExit) {
                Emit(EventKind::CloseWindow, 0);
                return;
            }
            // The standard action runs before the event is sent: a cut or paste marks its field as
            // edited, and if the field is in this window, Emit carries the new text along with
            // Accepted.
            StandardActionOf(standard);
            if (field != 0) Emit(EventKind::Accepted, field);
        });
    };
    for (const MenuItemLayout& top : layout_.menus) {
        QString text = Q(top.text);
        if (top.items.empty()) {
            // A menu-bar item of its own: "&Print!" acts at once.
            if (text.endsWith('!')) text.chop(1);
            QAction* action = bar->addAction(text);
            add_item(action, top);
            continue;
        }
        QMenu* menu = bar->addMenu(text);
        // The menu's title gets an entry too, so that the program can hide, disable or rename a
        // whole menu by its field.
        if (top.field != 0) actions_[top.field] = menu->menuAction();
        const std::string menu_status = top.status_text;
        connect(menu->menuAction(), &QAction::hovered, this,
                [this, menu_status] { ShowStatusText(Q(menu_status)); });
        for (const MenuItemLayout& item : top.items) {
            if (item.separator) {
                menu->addSeparator();
                continue;
            }
            add_item(menu->addAction(Q(item.text)), item);
        }
        connect(menu, &QMenu::aboutToHide, this, [this] { ShowStatusText(QString()); });
        if (top.window_list) {
            // The open child windows, listed after the menu's own items each time it opens.
            QAction* separator = menu->addSeparator();
            // Rebuilds the list before the menu opens: entries behind the separator are removed,
            // then one is added for each sub-window. `after` is set once the test is done, so the
            // separator itself survives.
            connect(menu, &QMenu::aboutToShow, this, [this, menu, separator] {
                const QList<QAction*> all = menu->actions();
                bool after = false;
                for (QAction* action : all) {
                    if (after) {
                        menu->removeAction(action);
                        action->deleteLater();
                    }
                    if (action == separator) after = true;
                }
                if (mdi_ == nullptr) return;
                int n = 0;
                for (QMdiSubWindow* window : mdi_->subWindowList()) {
                    QAction* entry = menu->addAction(
                        QStringLiteral("&%1 %2").arg(++n).arg(window->windowTitle()));
                    entry->setCheckable(true);
                    entry->setChecked(window == mdi_->activeSubWindow());
                    // The window can be gone by the time its entry is chosen; the QPointer is then
                    // null.
                    QPointer<QMdiSubWindow> target = window;
                    connect(entry, &QAction::triggered, this, [this, target] {
                        if (target != nullptr && mdi_ != nullptr) mdi_->setActiveSubWindow(target);
                    });
                }
                separator->setVisible(n > 0);
            });
        }
    }
}

void QtWindow::BuildStatusBar(QStatusBar* bar) {
    bar->setSizeGripEnabled(layout_.resizable);
    for (int width : layout_.status_widths) {
        auto* zone = new QLabel;
        zone->setFrameShape(QFrame::Panel);
        zone->setFrameShadow(QFrame::Sunken);
        zone->setContentsMargins(2, 0, 2, 0);
        // A width above zero is fixed, in dialog units. Other values give a stretching zone, at
        // least 20 units wide, that shares the space left over. The order in zones_ gives the zone
        // numbers, counted from 1.
        if (width > 0) {
            zone->setFixedWidth(units_.X(width));
            bar->addWidget(zone, 0);
        } else {
            zone->setMinimumWidth(units_.X(20));
            bar->addWidget(zone, 1);
        }
        zones_.push_back(zone);
    }
}

void QtWindow::BuildControls() {
    if (mdi_ != nullptr) return;  // the frame's client area holds the child windows
    // `control.layout` points into layout_.controls, so that list must stay as it is while the
    // window lives. An option has to come before its radios, because MakeControl looks it up in
    // controls_ while it builds a radio.
    for (const ControlLayout& layout : layout_.controls) {
        Control& control = controls_[layout.field];
        control.layout = &layout;
        control.status_text = layout.status_text;
        control.program_hidden = layout.hidden;
        control.widget = MakeControl(control);
        // Both widgets are marked, since the focus may sit on an inner one, as in a list; FieldOf
        // reads the mark while climbing.
        control.widget->setProperty("cbx_field", layout.field);
        if (control.focus != nullptr) control.focus->setProperty("cbx_field", layout.field);
        Place(control);
        if (layout.disabled) control.widget->setEnabled(false);
    }
    // Sheets are the background of the controls on their tabs.
    for (auto& [field, control] : controls_)
        if (control.layout->kind == ControlKind::kSheet) control.widget->lower();
    // The focus moves through the controls in their creation order.
    QWidget* previous = nullptr;
    for (auto& [field, control] : controls_) {
        if (control.focus == nullptr) continue;
        if (previous != nullptr) QWidget::setTabOrder(previous, control.focus);
        previous = control.focus;
    }
    UpdateVisibility();
}

// Makes the Qt widget for one control and wires its signals to events. It fills in control.focus,
// list, image or group where the kind has one; kinds that take no keyboard focus leave
// control.focus alone. Handlers capture the field number and look the control up when they need
// it.
QWidget* QtWindow::MakeControl(Control& control) {
    const ControlLayout& c = *control.layout;
    const int field = c.field;
    const QString text = Q(c.text);
    switch (c.kind) {
        case ControlKind::kList: {
            std::vector<ListColumn> columns =
                ParseListFormat(c.format).value_or(std::vector<ListColumn>{});
            auto* list = new ListControl(
                client_, columns, units_,
                [this, field](EventKind kind, int key_code, char32_t character) {
                    if (!input_enabled_) return;
                    Control* self = ControlOf(field);
                    if (kind == EventKind::AlertKey && key_code >= 1 && key_code <= 7) {
                        // A mouse alert only when armed.
                        if (std::find(self->alerts.begin(), self->alerts.end(), key_code) ==
                            self->alerts.end())
                            return;
                    }
                    // With the right button armed, a right click on a row is reported as an alert
                    // in place of the selection, so the procedure gets one event and not two.
                    if (kind == EventKind::NewSelection && key_code == kMouseRight &&
                        std::find(self->alerts.begin(), self->alerts.end(), kMouseRight) !=
                            self->alerts.end()) {
                        Emit(EventKind::AlertKey, field, key_code);
                        return;
                    }
                    Emit(kind, field, key_code, character);
                });
            control.list = list;
            control.focus = list->FocusWidget();
            return list;
        }
        case ControlKind::kButton: {
            auto* button = new QPushButton(text, client_);
            button->setShortcut(QKeySequence());  // mnemonics are the runtime's own
            button->setAutoDefault(false);
            button->setDefault(c.default_button);
            // The clicked signal does not say which button or key caused it, so the code noted by
            // the backend's filter goes along.
            connect(button, &QPushButton::clicked, this,
                    [this, field] { Press(field, backend_.last_input_code_); });
            control.focus = button;
            return button;
        }
        case ControlKind::kSheet: {
            auto* sheet = new QTabWidget(client_);
            // The pages stay empty: the controls sit on client_, and UpdateVisibility shows those
            // of the chosen tab. The tabs are added before the signal is connected, because the
            // first one raises currentChanged while this control has no widget yet for
            // UpdateVisibility to work on.
            for (const std::string& tab : c.tabs) {
                sheet->addTab(new QWidget, Q(tab));
            }
            sheet->tabBar()->setProperty("cbx_field", field);
            connect(sheet, &QTabWidget::currentChanged, this, [this, field](int) {
                UpdateVisibility();
                // The controls shown have to follow the tab even when no event is due, hence
                // UpdateVisibility first. Pending edits arrive with TabChanging, since the first
                // Emit takes them.
                if (writing_ || !input_enabled_) return;
                Emit(EventKind::TabChanging, field, backend_.last_input_code_);
                Emit(EventKind::NewSelection, field, backend_.last_input_code_);
            });
            control.focus = sheet->tabBar();
            sheet->setFocusPolicy(Qt::NoFocus);  // its tab bar takes the focus
            // The tab bar can be reached with the Tab key but not by a click, so choosing a tab
            // with the mouse leaves the focus where it was.
            sheet->tabBar()->setFocusPolicy(Qt::TabFocus);
            return sheet;
        }
        case ControlKind::kPrompt: {
            auto* label = new QLabel(UnderlinedMnemonic(text), client_);
            // Set explicitly, as Qt's guess from the text could take a caption with an escaped
            // character but no tag for plain text and show the escape.
            label->setTextFormat(Qt::RichText);
            if (c.centered) label->setAlignment(Qt::AlignCenter);
            return label;
        }
        case ControlKind::kEntry: {
            auto* entry = new QLineEdit(client_);
            // Without a limit in the layout the width of the picture serves; if that is not above
            // zero either, the field keeps Qt's own limit.
            const int limit = c.text_limit > 0 ? c.text_limit : PictureWidth(c.picture);
            if (limit > 0) entry->setMaxLength(limit);
            connect(entry, &QLineEdit::textEdited, this, [this, field] {
                if (!writing_) ControlOf(field)->dirty = true;
            });
            connect(entry, &QLineEdit::editingFinished, this, [this, field] {
                Control* self = ControlOf(field);
                // editingFinished can come for Return and again when the focus leaves. Emit clears
                // `dirty`, so one edit gives one Accepted event however often the signal follows.
                if (self->dirty && input_enabled_) Emit(EventKind::Accepted, field);
            });
            control.focus = entry;
            return entry;
        }
        case ControlKind::kOption: {
            auto* box = new QGroupBox(WithoutMnemonic(text), client_);
            // The radios are children of the client widget, not of this box. Without a group of
            // their own, Qt would treat the radios of the whole window as one exclusive set.
            control.group = new QButtonGroup(this);
            control.group->setExclusive(true);
            return box;
        }
        case ControlKind::kRadio: {
            auto* radio = new QRadioButton(text, client_);
            radio->setShortcut(QKeySequence());
            Control* option = ControlOf(c.parent);
            option->group->addButton(radio, field);
            const int option_field = c.parent;
            // A radio reports for its option: the option's field is marked as changed, and its
            // value is the caption of the chosen radio.
            connect(radio, &QRadioButton::clicked, this,
                    [this, option_field] { UserChanged(EventKind::Accepted, option_field); });
            control.focus = radio;
            return radio;
        }
        case ControlKind::kText: {
            auto* edit = new QPlainTextEdit(client_);
            edit->setTabChangesFocus(true);
            const int limit = c.text_limit > 0 ? c.text_limit : 1000;
            connect(edit, &QPlainTextEdit::textChanged, this, [this, field, edit, limit] {
                if (writing_) return;
                ControlOf(field)->dirty = true;
                if (edit->toPlainText().size() > limit) {
                    // No more than the memo holds: the surplus is refused with a beep.
                    const QSignalBlocker blocker(edit);
                    // `left` keeps the beginning, so the end of the text is lost wherever the user
                    // typed. With a limit of 10, five characters pasted at the end of eight make
                    // 13; ten stay and the cursor goes from 13 to 10. The blocker keeps
                    // setPlainText from entering this handler again.
                    QTextCursor cursor = edit->textCursor();
                    const int position = cursor.position();
                    edit->setPlainText(edit->toPlainText().left(limit));
                    cursor.setPosition(std::min(position, limit));
                    edit->setTextCursor(cursor);
                    rt::Beep();
                }
            });
            // QPlainTextEdit has no editingFinished signal; eventFilter watches for the lost focus
            // in its place.
            edit->installEventFilter(this);
            control.focus = edit;
            return edit;
        }
        case ControlKind::kProgress: {
            auto* bar = new QProgressBar(client_);
            // The layout's range counts if its high end is above its low end; otherwise the bar
            // runs from 0 to 100.
            bar->setRange(c.spin_high > c.spin_low ? c.spin_low : 0,
                          c.spin_high > c.spin_low ? c.spin_high : 100);
            bar->setValue(bar->minimum());
            bar->setTextVisible(false);
            return bar;
        }
        case ControlKind::kSpin: {
            auto* spin = new QSpinBox(client_);
            // A high end not above the low end leaves the single value spin_low. The range is set
            // before the connect, since it may move the value, from Qt's initial 0 to 5 when the
            // range starts at 5. That must not be reported as the user's change.
            spin->setRange(c.spin_low, c.spin_high > c.spin_low ? c.spin_high : c.spin_low);
            spin->setSingleStep(std::max(1, c.spin_step));
            connect(spin, &QSpinBox::valueChanged, this,
                    [this, field] { UserChanged(EventKind::NewSelection, field); });
            control.focus = spin;
            return spin;
        }
        case ControlKind::kImage: {
            auto* image = new ImageControl(client_, !c.rect.width.has_value(), c.horizontal_scroll,
                                           c.vertical_scroll);
            control.image = image;
            return image;
        }
        case ControlKind::kRegion:
            return new Region(client_, [this, field](int code) {
                if (input_enabled_) Emit(EventKind::Accepted, field, code);
            });
        case ControlKind::kBox: {
            auto* box = new QFrame(client_);
            box->setFrameShape(QFrame::Box);
            // The frame can lie over other controls, and clicks have to pass through to what is
            // underneath.
            box->setAttribute(Qt::WA_TransparentForMouseEvents);
            return box;
        }
        case ControlKind::kCheck: {
            auto* check = new QCheckBox(text, client_);
            check->setShortcut(QKeySequence());
            // clicked answers to the user and to click(), which Mnemonic uses, but not to
            // setChecked, so values set by the program raise nothing.
            connect(check, &QCheckBox::clicked, this,
                    [this, field] { UserChanged(EventKind::Accepted, field); });
            control.focus = check;
            return check;
        }
    }
    // A kind without a case above gets an empty widget, so that control.widget can be used
    // elsewhere without a test.
    return new QWidget(client_);
}

void QtWindow::Place(Control& control) {
    const ControlLayout& c = *control.layout;
    QWidget* w = control.widget;
    const QSize hint = w->sizeHint();
    int width = c.rect.width ? units_.X(*c.rect.width) : hint.width();
    int height = c.rect.height ? units_.Y(*c.rect.height) : hint.height();
    if (c.kind == ControlKind::kImage && !c.rect.width) {
        // The zoomed page: its own size, in the whole client area from its place on.
        width = client_->width() - units_.X(c.rect.x);
        height = client_->height() - units_.Y(c.rect.y);
    }
    w->setGeometry(units_.X(c.rect.x), units_.Y(c.rect.y), width, height);
}

// A control is visible when neither it nor a parent up the chain is hidden and the sheets on the
// way show its tab. Tabs count from 1 and Qt's index from 0, so a control on tab 2 needs
// currentIndex() 1. A parent that is not among the controls hides nothing. A nonzero tab requires
// the parent to be a sheet, as the cast does not check it, and parents must not form a circle.
bool QtWindow::Visible(const ControlLayout& c) const {
    auto self = controls_.find(c.field);
    if (self != controls_.end() && self->second.program_hidden) return false;
    if (c.parent == 0) return true;
    auto parent = controls_.find(c.parent);
    if (parent == controls_.end()) return true;
    if (!Visible(*parent->second.layout)) return false;
    if (c.tab != 0) {
        auto* sheet = static_cast<QTabWidget*>(parent->second.widget);
        return sheet->currentIndex() + 1 == c.tab;
    }
    return true;
}

void QtWindow::UpdateVisibility() {
    for (auto& [field, control] : controls_) control.widget->setVisible(Visible(*control.layout));
}

Control* QtWindow::ControlOf(int field) {
    auto found = controls_.find(field);
    return found == controls_.end() ? nullptr : &found->second;
}

int QtWindow::FieldOf(const QWidget* widget) const {
    // The climb stops at the client widget, so the client itself, or a widget on it that is part
    // of no control, gives 0.
    for (const QWidget* w = widget; w != nullptr && w != client_; w = w->parentWidget()) {
        const QVariant field = w->property("cbx_field");
        if (field.isValid()) return field.toInt();
    }
    return 0;
}

void QtWindow::Show() {
    // Set first: Activated, Resized and FocusEntered send nothing before it, and the show calls
    // below can trigger them.
    shown_ = true;
    if (sub_ != nullptr) {
        sub_->show();
        sub_->widget()->show();
        if (mdi_ == nullptr && backend_.Frame() != nullptr && backend_.Frame()->Mdi())
            backend_.Frame()->Mdi()->setActiveSubWindow(sub_);
    } else if (main_ != nullptr) {
        main_->show();
        main_->raise();
        main_->activateWindow();
    }
    // Comes before the search for the focus, which relies on isVisible; that is true once both the
    // window and the control are shown.
    UpdateVisibility();
    // The first control that takes the focus has it.
    for (auto& [field, control] : controls_)
        if (control.focus != nullptr && control.widget->isVisible() &&
            control.widget->isEnabled()) {
            // While the count is above zero, FocusEntered sends no Selected event, as the user did
            // not choose the control. Being a count and not a flag, it survives calls inside one
            // another.
            ++backend_.program_focus_;
            control.focus->setFocus(Qt::OtherFocusReason);
            --backend_.program_focus_;
            break;
        }
    if (layout_.timer > 0) timer_.start();
}

void QtWindow::SetInputEnabled(bool enabled) {
    // Handlers test this flag, since disabling the client does not stop the window itself from
    // being closed, resized or activated.
    input_enabled_ = enabled;
    if (mdi_ != nullptr) {
        // The frame's child windows belong to other procedures: only its own menus go.
        if (menubar_ != nullptr) menubar_->setEnabled(enabled);
    } else {
        // A disabled client makes its controls report isEnabled() as false, so Press and the
        // searches for a button pass over them as well.
        client_->setEnabled(enabled);
        if (menubar_ != nullptr) menubar_->setEnabled(enabled);
    }
    // The second test covers a timer the program has set on a window whose layout has none.
    // Starting again begins a full interval.
    if (layout_.timer > 0 || timer_.interval() > 0) {
        if (enabled && shown_ && timer_.interval() > 0)
            timer_.start();
        else
            timer_.stop();
    }
}

void QtWindow::SetValues(const std::vector<ControlValue>& values) {
    writing_ = true;
    for (const ControlValue& value : values) {
        Control* control = ControlOf(value.field);
        if (control == nullptr) continue;
        const QString text = Q(value.text);
        QWidget* w = control->widget;
        const QSignalBlocker blocker(w);
        switch (control->layout->kind) {
            case ControlKind::kEntry:
                static_cast<QLineEdit*>(w)->setText(text);
                break;
            case ControlKind::kText:
                static_cast<QPlainTextEdit*>(w)->setPlainText(text);
                break;
            case ControlKind::kSpin:
                // Text that is no number counts as 0, and Qt brings a value outside the range to
                // its nearest end.
                static_cast<QSpinBox*>(w)->setValue(text.trimmed().toInt());
                break;
            case ControlKind::kProgress:
                static_cast<QProgressBar*>(w)->setValue(text.trimmed().toInt());
                break;
            case ControlKind::kCheck:
                // Blank text and "0" clear the box; other text, such as "1" or "Y", ticks it.
                static_cast<QCheckBox*>(w)->setChecked(!text.trimmed().isEmpty() &&
                                                       text.trimmed() != QLatin1String("0"));
                break;
            case ControlKind::kOption: {
                QButtonGroup* group = control->group;
                // The value is the radio's caption without its mnemonic: "Red" picks the radio
                // "&Red". Text that fits none clears them all, and since an exclusive group
                // refuses to uncheck its chosen button, exclusiveness is off while the states are
                // written.
                QAbstractButton* chosen = nullptr;
                for (QAbstractButton* radio : group->buttons())
                    if (WithoutMnemonic(radio->text()) == text.trimmed()) chosen = radio;
                group->setExclusive(false);
                for (QAbstractButton* radio : group->buttons()) {
                    const QSignalBlocker quiet(radio);
                    radio->setChecked(radio == chosen);
                }
                group->setExclusive(true);
                break;
            }
            case ControlKind::kList:
                control->list->SetRows(value.rows);
                break;
            default:
                break;
        }
        // The control now shows what the program gave it, so there is nothing to send back.
        control->dirty = false;
    }
    writing_ = false;
}

// The reverse of SetValues, giving the text form of a value. Kinds without one, lists and sheets
// among them, give an empty string, and so does an option with no radio chosen.
QString QtWindow::CurrentText(const Control& control) const {
    QWidget* w = control.widget;
    switch (control.layout->kind) {
        case ControlKind::kEntry:
            return static_cast<QLineEdit*>(w)->text();
        case ControlKind::kText:
            return static_cast<QPlainTextEdit*>(w)->toPlainText();
        case ControlKind::kSpin:
            return QString::number(static_cast<QSpinBox*>(w)->value());
        case ControlKind::kProgress:
            return QString::number(static_cast<QProgressBar*>(w)->value());
        case ControlKind::kCheck:
            return static_cast<QCheckBox*>(w)->isChecked() ? QStringLiteral("1")
                                                           : QStringLiteral("0");
        case ControlKind::kOption: {
            QAbstractButton* chosen = control.group->checkedButton();
            return chosen == nullptr ? QString() : WithoutMnemonic(chosen->text());
        }
        default:
            return QString();
    }
}

std::vector<ControlEdit> QtWindow::CurrentValues() {
    std::vector<ControlEdit> values;
    for (auto& [field, control] : controls_) {
        if (!control.layout->binds) continue;
        values.push_back({field, CurrentText(control).toStdString()});
        // The caller has the value now, so the next event need not carry it again.
        control.dirty = false;
    }
    return values;
}

void QtWindow::UserChanged(EventKind kind, int field) {
    if (writing_ || !input_enabled_) return;
    // Marked first, so that the Emit below picks up the new value and sends it with this event.
    ControlOf(field)->dirty = true;
    Emit(kind, field);
}

// Sends one event to the owner with what the user has changed since the last one. The texts of the
// dirty controls, whatever field the event is for, travel as edits and are unmarked, so a change
// is sent once. Callers check input_enabled_ beforehand, as this method does not.
void QtWindow::Emit(EventKind kind, int field, int key_code, char32_t character) {
    auto input = std::make_shared<EventInput>();
    for (auto& [f, control] : controls_) {
        if (!control.dirty) continue;
        input->edits.push_back({f, CurrentText(control).toStdString()});
        control.dirty = false;
    }
    // An event the user caused carries the last key or click, a timer's nothing.
    if (key_code < 0 && kind != EventKind::Timer) key_code = backend_.last_input_code_;
    input->key_code = key_code;
    input->character = character;
    // With no edits and no key code, as for a plain timer tick, the event carries a null input,
    // which the receiver has to expect.
    const bool empty = input->edits.empty() && key_code < 0;
    Post(owner_, Event{kind, field, id_, empty ? nullptr : std::move(input)});
}

void QtWindow::Focus(int field) {
    Control* control = ControlOf(field);
    if (control == nullptr) return;
    QWidget* target = control->focus;
    // A prompt cannot hold the focus and stands for the control behind it in field order.
    if (control->layout->kind == ControlKind::kPrompt) target = NextFocusable(field);
    if (control->layout->kind == ControlKind::kOption && control->group != nullptr) {
        // An option stands for its chosen radio, or for the first while none is chosen.
        target = control->group->checkedButton();
        if (target == nullptr && !control->group->buttons().isEmpty())
            target = control->group->buttons().first();
    }
    if (target == nullptr) return;
    ++backend_.program_focus_;
    target->setFocus(Qt::OtherFocusReason);
    --backend_.program_focus_;
}

int QtWindow::FocusedField() const {
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || backend_.WindowOfWidget(focus) != this) return 0;
    return FieldOf(focus);
}

QWidget* QtWindow::NextFocusable(int after) const {
    // upper_bound starts strictly after the given field, and the search does not wrap round to the
    // beginning; null means that it found nothing to take the focus.
    for (auto it = controls_.upper_bound(after); it != controls_.end(); ++it) {
        const Control& control = it->second;
        if (control.layout->kind == ControlKind::kOption && control.group != nullptr) {
            QAbstractButton* chosen = control.group->checkedButton();
            if (chosen == nullptr && !control.group->buttons().isEmpty())
                chosen = control.group->buttons().first();
            if (chosen != nullptr) return chosen;
        }
        if (control.focus != nullptr && control.widget->isVisible() && control.widget->isEnabled())
            return control.focus;
    }
    return nullptr;
}

void QtWindow::SetHidden(int field, bool hidden) {
    if (field < 0) {
        auto found = actions_.find(field);
        if (found != actions_.end()) found->second->setVisible(!hidden);
        return;
    }
    Control* control = ControlOf(field);
    if (control == nullptr) return;
    // Kept as a flag and not put on the widget directly, because UpdateVisibility sets the widgets
    // again with each change of tab and would undo it.
    control->program_hidden = hidden;
    UpdateVisibility();
}

bool QtWindow::Hidden(int field) {
    if (field < 0) {
        auto found = actions_.find(field);
        return found != actions_.end() && !found->second->isVisible();
    }
    Control* control = ControlOf(field);
    // Reports what the program asked for: a control that is out of sight because its tab is not
    // chosen does not count as hidden.
    return control != nullptr && control->program_hidden;
}

void QtWindow::SetDisabled(int field, bool disabled) {
    if (field < 0) {
        auto found = actions_.find(field);
        if (found != actions_.end()) found->second->setEnabled(!disabled);
        return;
    }
    Control* control = ControlOf(field);
    if (control == nullptr) return;
    // The members are siblings on the client widget, so Qt does not pass the state on to them.
    // With radio 12 in option 10 on sheet 5, disabling 5 follows 12 to 10 to 5 and disables the
    // radio too. The lookup with at() needs a named parent to be a control of this window.
    control->widget->setEnabled(!disabled);
    // What belongs to it (a sheet's controls, an option's radios) goes with it.
    for (auto& [f, member] : controls_)
        for (int parent = member.layout->parent; parent != 0;
             parent = controls_.at(parent).layout->parent)
            if (parent == field) {
                member.widget->setEnabled(!disabled);
                break;
            }
}

bool QtWindow::Disabled(int field) {
    if (field < 0) {
        auto found = actions_.find(field);
        return found != actions_.end() && !found->second->isEnabled();
    }
    Control* control = ControlOf(field);
    return control != nullptr && !control->widget->isEnabled();
}

void QtWindow::SetNumber(int field, Prop prop, int value) {
    // Keeps a size set here from coming back as a Sized event; each way out of the method has to
    // clear the flag. Field 0 means the window itself, and positions and sizes come in dialog
    // units.
    writing_ = true;
    if (field == 0) {
        QWidget* top = Top();
        switch (prop) {
            case Prop::kX:
            case Prop::kY: {
                QPoint at = top->pos();
                if (prop == Prop::kX)
                    at.setX(units_.X(value));
                else
                    at.setY(units_.Y(value));
                top->move(at);
                break;
            }
            case Prop::kWidth:
            case Prop::kHeight: {
                // A frame is sized on the outside, menu bar included; other windows by their
                // client area, the same measure that Number reads.
                QWidget* inner = mdi_ != nullptr ? top : client_;
                QSize size = mdi_ != nullptr ? top->size() : client_->size();
                if (prop == Prop::kWidth)
                    size.setWidth(units_.X(value));
                else
                    size.setHeight(units_.Y(value) + MenuBarHeight());
                // A window of fixed size has equal minimum and maximum sizes, and resize would be
                // held to them; setFixedSize moves both.
                if (layout_.resizable || mdi_ != nullptr)
                    inner->resize(size);
                else
                    inner->setFixedSize(size);
                if (sub_ != nullptr) sub_->adjustSize();
                break;
            }
            case Prop::kMaximized:
                // Zero restores a window that is maximized and leaves a minimized one alone;
                // kMinimized below does the converse.
                if (value != 0)
                    top->showMaximized();
                else if (top->isMaximized())
                    top->showNormal();
                break;
            case Prop::kMinimized:
                if (value != 0)
                    top->showMinimized();
                else if (top->isMinimized())
                    top->showNormal();
                break;
            case Prop::kTimer:
                // In hundredths of a second: 50 gives 500 milliseconds. A value above zero starts
                // the timer if the window is shown and takes input; for a shown window without
                // input, SetInputEnabled starts it later.
                timer_.setInterval(value * 10);
                if (value > 0 && shown_ && input_enabled_)
                    timer_.start();
                else if (value <= 0)
                    timer_.stop();
                break;
            default:
                break;
        }
        writing_ = false;
        return;
    }
    Control* control = ControlOf(field);
    if (control == nullptr) {
        writing_ = false;
        return;
    }
    QWidget* w = control->widget;
    switch (prop) {
        case Prop::kX:
            w->move(units_.X(value), w->y());
            break;
        case Prop::kY:
            w->move(w->x(), units_.Y(value));
            break;
        case Prop::kWidth:
            w->resize(units_.X(value), w->height());
            break;
        case Prop::kHeight:
            w->resize(w->width(), units_.Y(value));
            break;
        case Prop::kSelected:
            if (control->list != nullptr)
                control->list->SetSelected(value);
            else if (control->layout->kind == ControlKind::kSheet) {
                auto* sheet = static_cast<QTabWidget*>(w);
                // With the signal blocked its handler does not switch the controls, so
                // UpdateVisibility is called by hand. A number outside 1 to count leaves the tab
                // as it is.
                const QSignalBlocker blocker(sheet);
                if (value >= 1 && value <= sheet->count()) sheet->setCurrentIndex(value - 1);
                UpdateVisibility();
            } else if (control->group != nullptr) {
                // Radios count from 1 in the order the group lists them. A number that fits none,
                // such as 0, leaves the option without a choice, which needs the exclusiveness off
                // for the moment.
                const QList<QAbstractButton*> radios = control->group->buttons();
                control->group->setExclusive(false);
                for (qsizetype i = 0; i < radios.size(); ++i) {
                    const QSignalBlocker quiet(radios[i]);
                    radios[i]->setChecked(i + 1 == value);
                }
                control->group->setExclusive(true);
            }
            break;
        case Prop::kScrollBar:
            if (control->list != nullptr) control->list->SetScrollBarShown(value != 0);
            break;
        case Prop::kThumb:
            if (control->list != nullptr) control->list->SetThumb(value);
            break;
        case Prop::kSpinHigh:
            if (control->layout->kind == ControlKind::kSpin) {
                // A lower maximum can pull the current value down with it; the blocker keeps that
                // from looking like the user's change.
                const QSignalBlocker blocker(w);
                static_cast<QSpinBox*>(w)->setMaximum(value);
            }
            break;
        default:
            break;
    }
    writing_ = false;
}

// The reading side of SetNumber, with the same measures: a frame from outside less its menu bar,
// other windows by the client area, pixels turned back into dialog units. An unknown field or a
// property without a case gives 0.
int QtWindow::Number(int field, Prop prop) {
    if (field == 0) {
        QWidget* top = Top();
        switch (prop) {
            case Prop::kX:
                return units_.FromX(top->pos().x());
            case Prop::kY:
                return units_.FromY(top->pos().y());
            case Prop::kWidth:
                return units_.FromX(mdi_ != nullptr ? top->width() : client_->width());
            case Prop::kHeight:
                return units_.FromY(mdi_ != nullptr ? top->height() - MenuBarHeight()
                                                    : client_->height());
            case Prop::kMaximized:
                return top->isMaximized() ? 1 : 0;
            case Prop::kMinimized:
                return top->isMinimized() ? 1 : 0;
            case Prop::kResizable:
                return layout_.resizable ? 1 : 0;
            case Prop::kTimer:
                return timer_.interval() / 10;
            default:
                return 0;
        }
    }
    Control* control = ControlOf(field);
    if (control == nullptr) return 0;
    const QWidget* w = control->widget;
    switch (prop) {
        case Prop::kX:
            return units_.FromX(w->x());
        case Prop::kY:
            return units_.FromY(w->y());
        case Prop::kWidth:
            return units_.FromX(w->width());
        case Prop::kHeight:
            return units_.FromY(w->height());
        case Prop::kVisibleRows:
            return control->list != nullptr ? control->list->VisibleRows() : 0;
        case Prop::kSelected:
            if (control->list != nullptr) return control->list->Selected();
            if (control->layout->kind == ControlKind::kSheet)
                return static_cast<const QTabWidget*>(w)->currentIndex() + 1;
            if (control->group != nullptr) {
                const QList<QAbstractButton*> radios = control->group->buttons();
                for (qsizetype i = 0; i < radios.size(); ++i)
                    if (radios[i]->isChecked()) return static_cast<int>(i + 1);
            }
            return 0;
        case Prop::kScrollBar:
            return control->list != nullptr && control->list->ScrollBarShown() ? 1 : 0;
        case Prop::kThumb:
            return control->list != nullptr ? control->list->Thumb() : 0;
        case Prop::kSpinHigh:
            return control->layout->kind == ControlKind::kSpin
                       ? static_cast<const QSpinBox*>(w)->maximum()
                       : 0;
        default:
            return 0;
    }
}

void QtWindow::SetText(int field, Prop prop, const std::string& utf8) {
    const QString text = Q(utf8);
    writing_ = true;
    if (field == 0 && prop == Prop::kText) {
        Top()->setWindowTitle(text);
    } else if (field < 0) {
        auto found = actions_.find(field);
        if (found != actions_.end()) {
            if (prop == Prop::kText) {
                QString shown = text;
                // As in BuildMenus, a closing "!" is a mark and not part of the caption shown.
                if (shown.endsWith('!')) shown.chop(1);
                found->second->setText(shown);
            } else if (prop == Prop::kStatusText) {
                action_status_[field] = utf8;
            }
        }
    } else if (Control* control = ControlOf(field)) {
        QWidget* w = control->widget;
        const QSignalBlocker blocker(w);
        if (prop == Prop::kStatusText) {
            control->status_text = utf8;
        } else if (prop == Prop::kImageFile && control->image != nullptr) {
            control->image->SetFile(text);
        } else if (prop == Prop::kText) {
            switch (control->layout->kind) {
                case ControlKind::kButton:
                    static_cast<QPushButton*>(w)->setText(text);
                    // setText takes a new shortcut from the "&" in the caption, so it has to be
                    // cleared after each change; otherwise Qt would act on the letter besides
                    // Mnemonic.
                    static_cast<QPushButton*>(w)->setShortcut(QKeySequence());
                    break;
                case ControlKind::kRadio:
                case ControlKind::kCheck:
                    static_cast<QAbstractButton*>(w)->setText(text);
                    static_cast<QAbstractButton*>(w)->setShortcut(QKeySequence());
                    break;
                case ControlKind::kPrompt:
                    static_cast<QLabel*>(w)->setText(UnderlinedMnemonic(text));
                    break;
                case ControlKind::kOption:
                    static_cast<QGroupBox*>(w)->setTitle(WithoutMnemonic(text));
                    break;
                case ControlKind::kEntry:
                    static_cast<QLineEdit*>(w)->setText(text);
                    break;
                case ControlKind::kText:
                    static_cast<QPlainTextEdit*>(w)->setPlainText(text);
                    break;
                default:
                    break;
            }
            control->dirty = false;
        }
    }
    writing_ = false;
}

std::string QtWindow::Text(int field, Prop prop) {
    if (field == 0 && prop == Prop::kText) return Top()->windowTitle().toStdString();
    if (field < 0) {
        auto found = actions_.find(field);
        if (found == actions_.end()) return "";
        if (prop == Prop::kStatusText) return action_status_[field];
        return found->second->text().toStdString();
    }
    Control* control = ControlOf(field);
    if (control == nullptr) return "";
    if (prop == Prop::kStatusText) return control->status_text;
    if (prop == Prop::kImageFile)
        return control->image != nullptr ? control->image->File().toStdString() : "";
    QWidget* w = control->widget;
    switch (control->layout->kind) {
        case ControlKind::kButton:
        case ControlKind::kRadio:
        case ControlKind::kCheck:
            return static_cast<QAbstractButton*>(w)->text().toStdString();
        case ControlKind::kPrompt:
        case ControlKind::kOption:
            return control->layout->text;
        case ControlKind::kEntry:
        case ControlKind::kText:
            return CurrentText(*control).toStdString();
        default:
            return control->layout->text;
    }
}

// A window without a status bar of its own (a child of the frame) uses the frame's zones.
QtWindow* QtWindow::StatusOwner() {
    if (zones_.empty() && backend_.Frame() != nullptr) return backend_.Frame();
    return this;
}

void QtWindow::SetStatusZone(int zone, const std::string& text) {
    // Zones count from 1; a number outside the range is ignored, and so is a call where neither
    // window nor frame has zones.
    std::vector<QLabel*>& zones = StatusOwner()->zones_;
    if (zone >= 1 && zone <= static_cast<int>(zones.size()))
        zones[static_cast<std::size_t>(zone - 1)]->setText(Q(text));
}

std::string QtWindow::StatusZone(int zone) {
    const std::vector<QLabel*>& zones = StatusOwner()->zones_;
    if (zone < 1 || zone > static_cast<int>(zones.size())) return "";
    return zones[static_cast<std::size_t>(zone - 1)]->text().toStdString();
}

void QtWindow::ShowStatusText(const QString& text) {
    // Zone 1 shows what the highlighted menu item or the focused control is for.
    QtWindow* target = this;
    if (zones_.empty() && backend_.Frame() != nullptr) target = backend_.Frame();
    if (!target->zones_.empty()) target->zones_[0]->setText(text);
}

void QtWindow::SetAlertKeys(int field, const std::vector<int>& keys) {
    if (Control* control = ControlOf(field)) control->alerts = keys;
}

void QtWindow::SetWaitCursor(bool on) {
    QWidget* top = Top();
    if (top == nullptr) return;
    if (on)
        top->setCursor(Qt::WaitCursor);
    else
        top->unsetCursor();
}

void QtWindow::OpenPopup(const std::string& items, std::function<void(int)> answer) {
    auto* menu = new QMenu(client_);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Separators are not counted and grey items are: in "Open|~Save|-|Quit" Quit is 3, and Save
    // takes 2 though it cannot be chosen.
    int number = 0;
    for (const QString& part : Q(items).split('|')) {
        if (part == QLatin1String("-")) {
            menu->addSeparator();
            continue;
        }
        ++number;
        QString text = part;
        const bool grey = text.startsWith('~');
        if (grey) text.remove(0, 1);
        QAction* action = menu->addAction(text);
        action->setEnabled(!grey);
        action->setData(number);
    }
    // A chosen item answers at once; a menu closed without a choice answers 0 once its hiding
    // is over (an item's signal comes after the menu has begun to hide).
    connect(menu, &QMenu::triggered, this, [answer, menu](QAction* action) {
        // After a choice `answer` can run twice, with the number and then with 0 from the delayed
        // call, so whoever supplies it has to heed the first call and ignore the next.
        answer(action->data().toInt());
        menu->close();
    });
    connect(menu, &QMenu::aboutToHide, this,
            [answer] { QTimer::singleShot(0, [answer] { answer(0); }); });
    menu->popup(QCursor::pos());
}

// The common way for clicks, mnemonics, Return and Escape to press a button. The state is checked
// here because keys reach a button without going through its widget. The standard action runs
// before the event, and a closing button sends CloseWindow in place of Accepted.
void QtWindow::Press(int field, int key_code) {
    Control* control = ControlOf(field);
    if (control == nullptr || !input_enabled_) return;
    if (!control->widget->isVisible() || !control->widget->isEnabled()) return;
    StandardActionOf(control->layout->action);
    if (control->layout->action == StandardAction::kClose) {
        Emit(EventKind::CloseWindow, 0, key_code);
        return;
    }
    Emit(EventKind::Accepted, field, key_code);
}

// Carries out the built-in action of a menu item or button. Clipboard actions work on the line
// edit or multi-line text that has the focus, which may be in another window: a frame's menu edits
// a field of a child. With the focus elsewhere they do nothing.
void QtWindow::StandardActionOf(StandardAction action) {
    QtWindow* frame = backend_.Frame();
    QMdiArea* mdi = frame != nullptr ? frame->Mdi() : nullptr;
    QWidget* focus = QApplication::focusWidget();
    auto* line = qobject_cast<QLineEdit*>(focus);
    auto* text = qobject_cast<QPlainTextEdit*>(focus);
    auto edited = [&] {
        // The edit mark goes to the window that holds the text, not to this one, so that window's
        // next event carries it.
        if (QtWindow* owner = backend_.WindowOfWidget(focus))
            if (Control* control = owner->ControlOf(owner->FieldOf(focus))) control->dirty = true;
    };
    switch (action) {
        case StandardAction::kCut:
            if (line != nullptr)
                line->cut(), edited();
            else if (text != nullptr)
                text->cut(), edited();
            break;
        case StandardAction::kCopy:
            if (line != nullptr)
                line->copy();
            else if (text != nullptr)
                text->copy();
            break;
        case StandardAction::kPaste:
            if (line != nullptr)
                line->paste(), edited();
            else if (text != nullptr)
                text->paste(), edited();
            break;
        case StandardAction::kTile:
            if (mdi != nullptr) mdi->tileSubWindows();
            break;
        case StandardAction::kCascade:
            if (mdi != nullptr) mdi->cascadeSubWindows();
            break;
        case StandardAction::kArrangeIcons:
            if (mdi != nullptr) {
                // Minimized children in a row along the bottom of the frame's client area.
                int x = 0;
                for (QMdiSubWindow* window : mdi->subWindowList()) {
                    if (!window->isMinimized()) continue;
                    const QSize size = window->size();
                    // Two minimized windows 160 pixels wide land at x 0 and 160, their lower edges
                    // on the viewport's.
                    window->move(x, mdi->viewport()->height() - size.height());
                    x += size.width();
                }
            }
            break;
        case StandardAction::kHelp:
            backend_.ShowHelp(layout_.help_keyword);
            break;
        case StandardAction::kPrintSetup:
            backend_.OpenPrintSetup(Top());
            break;
        default:
            break;
    }
}

int QtWindow::DefaultButton() const {
    // Gives the first in field order that can be pressed now, so a layout may mark one default
    // button for each tab of a sheet. 0 means none.
    for (const auto& [field, control] : controls_)
        if (control.layout->kind == ControlKind::kButton && control.layout->default_button &&
            control.widget->isVisible() && control.widget->isEnabled())
            return field;
    return 0;
}

int QtWindow::CancelButton() const {
    // A button counts by its layout flag or by the caption "Cancel", compared with its mnemonic
    // taken out: "&Cancel" fits, "cancel" does not.
    for (const auto& [field, control] : controls_)
        if (control.layout->kind == ControlKind::kButton &&
            (control.layout->cancel_button ||
             WithoutMnemonic(Q(control.layout->text)) == QLatin1String("Cancel")) &&
            control.widget->isVisible() && control.widget->isEnabled())
            return field;
    return 0;
}

// Looks for the letter in the captions in field order and acts on the first match. Hidden and
// disabled controls are passed over, so the same letter can serve on two tabs. With claim_only it
// just answers whether there is a match, which is what the ShortcutOverride pass needs.
bool QtWindow::Mnemonic(QChar letter, int key_code, bool claim_only) {
    for (auto& [field, control] : controls_) {
        const ControlLayout& c = *control.layout;
        if (!control.widget->isVisible() || !control.widget->isEnabled()) continue;
        if (c.kind == ControlKind::kSheet) {
            auto* sheet = static_cast<QTabWidget*>(control.widget);
            for (int tab = 0; tab < sheet->count(); ++tab)
                if (MnemonicOf(sheet->tabText(tab)) == letter) {
                    if (!claim_only) sheet->setCurrentIndex(tab);
                    return true;
                }
            continue;
        }
        if (MnemonicOf(Q(c.text)) != letter) continue;
        if (claim_only) return true;
        switch (c.kind) {
            case ControlKind::kButton:
                Press(field, key_code);
                break;
            case ControlKind::kRadio:
            case ControlKind::kCheck:
                // click() toggles the control and raises clicked, so the change is reported as if
                // made by the mouse.
                static_cast<QAbstractButton*>(control.widget)->click();
                break;
            default:
                Focus(field);
                break;
        }
        return true;
    }
    return false;
}

void QtWindow::EndMenuCycle() {
    if (!cycle_.empty() && cycle_.front() != nullptr) {
        if (auto* bar = qobject_cast<QMenuBar*>(cycle_.front()->parent()))
            bar->setActiveAction(nullptr);
    }
    // HandleKey gives Return and Escape to the menu while cycle_ holds something. Emptying it
    // hands them back to the default and cancel buttons.
    cycle_.clear();
    cycle_index_ = 0;
}

bool QtWindow::MenuMnemonic(QChar letter, bool claim_only) {
    QMenuBar* bar = menubar_;
    if (bar == nullptr && sub_ != nullptr && backend_.Frame() != nullptr)
        bar = backend_.Frame()->MenuBar();
    if (bar == nullptr || !bar->isEnabled()) return false;
    std::vector<QAction*> candidates;
    for (QAction* action : bar->actions())
        if (action->isVisible() && action->isEnabled() && MnemonicOf(action->text()) == letter)
            candidates.push_back(action);
    if (candidates.empty()) return false;
    if (claim_only) return true;
    if (candidates.size() == 1) {
        // A letter with one match ends a cycle begun earlier. An item with a menu becomes the
        // bar's active item; one without acts at once.
        EndMenuCycle();
        if (candidates[0]->menu() != nullptr)
            bar->setActiveAction(candidates[0]);
        else
            candidates[0]->trigger();
        return true;
    }
    // Several items share the letter: each press highlights the next; Return chooses.
    if (cycle_ == candidates)
        cycle_index_ = (cycle_index_ + 1) % cycle_.size();
    else {
        // Another letter, or the same one after items were hidden or disabled, gives other
        // candidates and starts at the first. With three unchanged candidates the index above runs
        // 0, 1, 2 and back to 0.
        cycle_ = candidates;
        cycle_index_ = 0;
    }
    bar->setActiveAction(cycle_[cycle_index_]);
    return true;
}

bool QtWindow::ChooseMenuKey(int code, bool claim_only) {
    auto keyed = menu_keys_.find(code);
    if (keyed == menu_keys_.end()) return false;
    // A menu item's own key chooses it while it is enabled.
    QAction* action = actions_[keyed->second];
    // A disabled item does not claim its key, and HandleKey goes on to the later uses of it.
    if (action == nullptr || !action->isEnabled()) return false;
    if (!claim_only) action->trigger();
    return true;
}

// Decides who gets a key, in a fixed order: an open menu cycle, the control's alert keys, the
// window's menu keys, Alt with a mnemonic, Return, Escape, and last the frame's menu keys. True
// means taken. A key can come twice: first with claim_only, when the method must change nothing
// and just say whether it would act, then on the KeyPress, when it does. A new branch needs both
// passes to give the same answer, or Qt may use the key as a shortcut.
bool QtWindow::HandleKey(QKeyEvent* event, QWidget* receiver, bool claim_only) {
    if (!input_enabled_) return false;
    const int key = event->key();
    // Keys on the number pad carry a modifier of their own; with it, Enter there would fail the
    // test for Return below.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (!cycle_.empty()) {
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (claim_only) return true;
            QAction* chosen = cycle_[cycle_index_];
            EndMenuCycle();
            chosen->trigger();
            return true;
        }
        if (key == Qt::Key_Escape) {
            if (!claim_only) EndMenuCycle();
            return true;
        }
        // A key without Alt abandons the cycle and is then treated as usual; with Alt held, the
        // next letter may continue it.
        if (!(mods & Qt::AltModifier) && !claim_only) EndMenuCycle();
    }
    const int field = FieldOf(receiver);
    const int code = KeyCode(*event);
    if (Control* control = ControlOf(field)) {
        // Alert keys come before the menu, Return and Escape, so a control can take even those for
        // itself.
        if (code != 0 && std::find(control->alerts.begin(), control->alerts.end(), code) !=
                             control->alerts.end()) {
            if (!claim_only) Emit(EventKind::AlertKey, field, code, KeyCharacter(*event));
            return true;
        }
    }
    if (ChooseMenuKey(code, claim_only)) return true;
    // Ctrl with Alt is what AltGr gives on some platforms, where it types characters, so it is not
    // read as a mnemonic.
    if ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier)) {
        const int vk = VirtualKey(key, event->modifiers(), event->text());
        // The virtual-key codes of A to Z are 0x41 to 0x5A and of 0 to 9 are 0x30 to 0x39, the
        // same as their characters, so the code serves as the upper-case letter MnemonicOf
        // returns. Other Alt keys go on to Qt.
        if ((vk >= 0x41 && vk <= 0x5A) || (vk >= 0x30 && vk <= 0x39)) {
            const QChar letter(vk);
            if (Mnemonic(letter, code, claim_only)) return true;
            return MenuMnemonic(letter, claim_only);
        }
        return false;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(mods & ~Qt::ShiftModifier)) {
        Control* control = ControlOf(field);
        // In a multi-line text Return starts a new line.
        if (control != nullptr && control->layout->kind == ControlKind::kText) return false;
        // A button with the focus stands in for the default button.
        const int button = control != nullptr && control->layout->kind == ControlKind::kButton
                               ? field
                               : DefaultButton();
        if (button == 0) return false;
        if (claim_only) return true;
        // A changed field is accepted before the button is pressed, so its event is posted first.
        // Emit clears the mark, and a later editingFinished sends no second one.
        if (control != nullptr && control->dirty) Emit(EventKind::Accepted, field, code);
        Press(button, code);
        return true;
    }
    if (key == Qt::Key_Escape && mods == Qt::NoModifier) {
        const int button = CancelButton();
        if (button == 0) return false;
        if (!claim_only) Press(button, code);
        return true;
    }
    // The frame's menu keys (F1 for the help) work in its child windows too, as its menus do.
    if (sub_ != nullptr && code != 0) {
        QtWindow* frame = backend_.Frame();
        if (frame != nullptr && frame != this && frame->ChooseMenuKey(code, claim_only))
            return true;
    }
    return false;
}

void QtWindow::Activated() {
    // Called for a free window or the frame by its changeEvent, for a child by the MDI area.
    // Activations before Show are not reported.
    if (shown_ && input_enabled_) Emit(EventKind::GainFocus, 0);
}

bool QtWindow::eventFilter(QObject* watched, QEvent* event) {
    // A multi-line text is accepted when the focus leaves it after an edit.
    if (event->type() == QEvent::FocusOut) {
        const int field = FieldOf(qobject_cast<QWidget*>(watched));
        Control* control = ControlOf(field);
        // The mark keeps a text that was visited but not changed from being reported.
        if (control != nullptr && control->dirty && input_enabled_)
            Emit(EventKind::Accepted, field);
    }
    return false;
}

void QtWindow::Resized() {
    // Sizes set through SetNumber, and those from before the window is on the screen, are not the
    // user's and stay silent.
    if (shown_ && !writing_ && input_enabled_ && Top() != nullptr && Top()->isVisible())
        Emit(EventKind::Sized, 0);
}

void QtWindow::CloseRequested() {
    // The window stays open until the runtime calls Destroy.
    if (input_enabled_) Emit(EventKind::CloseWindow, 0);
}

void QtWindow::FocusEntered(int field) {
    Control* control = ControlOf(field);
    if (control == nullptr) return;
    // The status text follows the focus however it moved; Selected is held back while the program
    // moves it, hence the test of program_focus_.
    ShowStatusText(Q(control->status_text));
    if (backend_.program_focus_ == 0 && input_enabled_ && shown_) Emit(EventKind::Selected, field);
}

}  // namespace rt::qt
