// The Qt implementation of the window backend: the windows by id, the frame, the key filter that
// gives Return, Escape, alert keys and mnemonics to the window runtime, and the help and print
// set-up windows.
#pragma once

#include <QObject>
#include <QPointer>
#include <map>
#include <memory>

#include "runtime/window_backend.h"

class QWidget;

namespace rt::qt {

class QtWindow;

class QtBackend : public WindowBackend, public QObject {
  public:
    QtBackend();  // on the GUI thread, after the QApplication
    ~QtBackend() override;

    bool LoadLayout(const std::string& structure, WindowLayout& layout,
                    std::string& error) override;
    void Create(WindowId id, const WindowLayout& layout, int owner) override;
    void Show(WindowId id) override;
    void Destroy(WindowId id) override;
    void SetInputEnabled(WindowId id, bool enabled) override;
    void SetValues(WindowId id, const std::vector<ControlValue>& values) override;
    std::vector<ControlEdit> CurrentValues(WindowId id) override;
    void ForgetEdits(WindowId id, int field) override;
    void Focus(WindowId id, int field) override;
    int FocusedField(WindowId id) override;
    void SetHidden(WindowId id, int field, bool hidden) override;
    bool Hidden(WindowId id, int field) override;
    void SetDisabled(WindowId id, int field, bool disabled) override;
    bool Disabled(WindowId id, int field) override;
    void SetNumber(WindowId id, int field, Prop prop, int value) override;
    int Number(WindowId id, int field, Prop prop) override;
    void SetText(WindowId id, int field, Prop prop, const std::string& text) override;
    std::string Text(WindowId id, int field, Prop prop) override;
    void SetStatusZone(WindowId id, int zone, const std::string& text) override;
    std::string StatusZone(WindowId id, int zone) override;
    void SetAlertKeys(WindowId id, int field, const std::vector<int>& keys) override;
    void SetWaitCursor(WindowId id, bool on) override;
    void OpenPopup(WindowId id, const std::string& items, std::function<void(int)> answer) override;
    void TimerTaken(WindowId id) override;
    void Beep() override;

    QtWindow* Find(WindowId id) const;
    QtWindow* Frame() const { return frame_; }
    // The window a widget is part of; null for none of ours.
    QtWindow* WindowOfWidget(const QWidget* widget) const;
    // The help page of a help keyword in a window of its own.
    void ShowHelp(const std::string& keyword);
    // The print set-up: printer or PDF file, and paper, kept for every report.
    void OpenPrintSetup(QWidget* parent);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::map<WindowId, std::unique_ptr<QtWindow>> windows_;
    QtWindow* frame_ = nullptr;
    QPointer<QWidget> help_;
    int program_focus_ = 0;     // the program moves the focus: no Selected event
    int last_input_code_ = -1;  // the key code of the last key press or mouse click
    friend class QtWindow;
};

// The backend that runs now; null when none.
QtBackend* TheQtBackend();

}  // namespace rt::qt
