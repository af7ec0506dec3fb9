// One window of a procedure on Qt: the frame (a QMainWindow around a QMdiArea), a child inside
// the frame (a QMdiSubWindow) or a free window, with its menus, status bar, timer and controls
// built from the layout. It turns what the user does into events for its procedure's thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <map>
#include <string>
#include <vector>

#include "runtime/layout.h"
#include "runtime/qt/dialog_units.h"
#include "runtime/window_backend.h"

class QAction;
class QButtonGroup;
class QKeyEvent;
class QLabel;
class QMainWindow;
class QMdiArea;
class QMdiSubWindow;
class QMenuBar;
class QStatusBar;
class QWidget;

namespace rt::qt {

class QtBackend;
class ListControl;
class ImageControl;

struct Control {
    const ControlLayout* layout = nullptr;
    QWidget* widget = nullptr;  // placed, shown and hidden
    QWidget* focus = nullptr;   // takes the focus; null for a control that takes none
    ListControl* list = nullptr;
    ImageControl* image = nullptr;
    QButtonGroup* group = nullptr;  // an option's radios
    std::string status_text;
    std::vector<int> alerts;
    bool program_hidden = false;
    bool dirty = false;  // edited by the user since the program last wrote it
};

class QtWindow : public QObject {
  public:
    QtWindow(WindowId id, const WindowLayout& layout, int owner, QtBackend& backend);
    ~QtWindow() override;

    WindowId id() const { return id_; }
    int owner() const { return owner_; }
    const WindowLayout& layout() const { return layout_; }
    QWidget* Top() const;  // the window as the desktop (or the frame) holds it
    QWidget* Client() const { return client_; }  // the controls' parent
    QMdiArea* Mdi() const { return mdi_; }
    QMenuBar* MenuBar() const { return menubar_; }
    bool InputEnabled() const { return input_enabled_; }
    Control* ControlOf(int field);
    int FieldOf(const QWidget* widget) const;  // the control a widget belongs to; 0 for none

    void Show();
    void SetInputEnabled(bool enabled);
    void SetValues(const std::vector<ControlValue>& values);
    std::vector<ControlEdit> CurrentValues();
    void Focus(int field);
    int FocusedField() const;
    void SetHidden(int field, bool hidden);
    bool Hidden(int field);
    void SetDisabled(int field, bool disabled);
    bool Disabled(int field);
    void SetNumber(int field, Prop prop, int value);
    int Number(int field, Prop prop);
    void SetText(int field, Prop prop, const std::string& text);
    std::string Text(int field, Prop prop);
    // Status-bar zones; a window without a status bar (a child of the frame) uses the frame's.
    void SetStatusZone(int zone, const std::string& text);
    std::string StatusZone(int zone);
    void SetAlertKeys(int field, const std::vector<int>& keys);
    void SetWaitCursor(bool on);
    void OpenPopup(const std::string& items, std::function<void(int)> answer);
    void TimerTaken() { timer_waiting_ = false; }

    // Posts an event to the owner with the edits made since they were last sent.
    void Emit(EventKind kind, int field, int key_code = -1, char32_t character = 0);
    // The user changed `field`'s value: marks it changed and posts `kind` for it, unless the
    // program is writing or input is off.
    void UserChanged(EventKind kind, int field);

    // From the backend's key filter: true when the window acts on the key itself (Return,
    // Escape, alert keys, mnemonics); `claim_only` asks without acting (shortcut override).
    bool HandleKey(QKeyEvent* event, QWidget* receiver, bool claim_only);
    // Chooses the enabled menu item that the key code belongs to; false when there is none.
    bool ChooseMenuKey(int code, bool claim_only);

    // From the desktop: the window became the active one, the user resized it, asked to close.
    void Activated();
    void Resized();
    void CloseRequested();
    void FocusEntered(int field);
    void ShowStatusText(const QString& text);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildTop();
    void BuildMenus(QMenuBar* bar);
    // The frame's menu bar stands above the client area that its height measures.
    int MenuBarHeight() const;
    void BuildStatusBar(QStatusBar* bar);
    void BuildControls();
    QWidget* MakeControl(Control& control);
    void Place(Control& control);
    void UpdateVisibility();
    bool Visible(const ControlLayout& layout) const;
    QString CurrentText(const Control& control) const;
    void Press(int field, int key_code);  // a button used by the user
    void StandardActionOf(StandardAction action);
    bool Mnemonic(QChar letter, int key_code, bool claim_only);
    bool MenuMnemonic(QChar letter, bool claim_only);
    void EndMenuCycle();
    int DefaultButton() const;
    int CancelButton() const;
    QWidget* NextFocusable(int after) const;

    WindowId id_;
    WindowLayout layout_;
    int owner_;
    QtBackend& backend_;
    DialogUnits units_;
    QFont font_;
    QPointer<QMainWindow> main_;   // frame and free windows
    QPointer<QMdiSubWindow> sub_;  // child windows
    QMdiArea* mdi_ = nullptr;      // the frame's
    QWidget* client_ = nullptr;
    QMenuBar* menubar_ = nullptr;
    std::vector<QLabel*> zones_;
    QtWindow* StatusOwner();
    std::map<int, QAction*> actions_;  // menu items by field
    std::map<int, std::string> action_status_;
    std::map<int, int> menu_keys_;  // key code -> the menu item it chooses
    std::map<int, Control> controls_;
    QTimer timer_;
    bool timer_waiting_ = false;
    bool input_enabled_ = true;
    bool shown_ = false;
    bool writing_ = false;  // the program writes: no signal becomes an event
    // Menu items that share a mnemonic: the one highlighted by the last press.
    std::vector<QAction*> cycle_;
    std::size_t cycle_index_ = 0;
};

}  // namespace rt::qt
