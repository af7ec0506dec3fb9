// A window backend for tests that hands every call on to the real one and notes what tests of
// procedures look at afterwards: the layouts of the windows made, and the texts written.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "runtime/window_backend.h"

namespace testing_support {

// Stands between the program and the window backend it wraps: calls pass through to the wrapped
// backend with their arguments and answers unchanged, and two of them leave a note on the way.
// Create notes the layout's name and SetText notes the text with its window, field and property.
// Tests read the notes back through Made, MadeWindow and Texts, and Forget starts them afresh. One
// mutex guards both lists, as procedures run on threads of their own while a test reads.
struct WrittenText {
    rt::WindowId window = 0;
    int field = 0;
    rt::Prop prop = rt::Prop::kText;
    std::string text;
};

class SpyWindowBackend : public rt::WindowBackend {
  public:
    // Keeps only a reference, so the wrapped backend must stay alive for as long as calls can
    // arrive here.
    explicit SpyWindowBackend(rt::WindowBackend& inner) : inner_(inner) {}

    // The structure names of the windows made so far, in order.
    std::vector<std::string> Made() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return made_;
    }
    // Takes no lock itself: Made locks and hands back a copy, and locking the non-recursive mutex
    // here as well would deadlock. A layout that was loaded but never given to Create does not
    // count.
    bool MadeWindow(const std::string& structure) const {
        for (const std::string& s : Made())
            if (s == structure) return true;
        return false;
    }
    // The texts written to `field` with `prop`, in order.
    std::vector<std::string> Texts(int field, rt::Prop prop = rt::Prop::kText) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> texts;
        // The window id is not compared, so equal field numbers of different windows mix: "a"
        // written to field 5 of window 1, then "b" to field 5 of window 2, gives a, b.
        for (const WrittenText& w : written_)
            if (w.field == field && w.prop == prop) texts.push_back(w.text);
        return texts;
    }
    void Forget() {
        std::lock_guard<std::mutex> lock(mutex_);
        made_.clear();
        written_.clear();
    }

    bool LoadLayout(const std::string& structure, rt::WindowLayout& layout,
                    std::string& error) override {
        return inner_.LoadLayout(structure, layout, error);
    }
    void Create(rt::WindowId id, const rt::WindowLayout& layout, int owner) override {
        {
            // The lock ends with this block, before the call is handed on, so the wrapped backend
            // never runs under it and may call back or wait without blocking a reader.
            std::lock_guard<std::mutex> lock(mutex_);
            made_.push_back(layout.name);
        }
        inner_.Create(id, layout, owner);
    }
    void Show(rt::WindowId id) override { inner_.Show(id); }
    void Destroy(rt::WindowId id) override { inner_.Destroy(id); }
    void SetInputEnabled(rt::WindowId id, bool enabled) override {
        inner_.SetInputEnabled(id, enabled);
    }
    // Values given in bulk this way are not noted, so Texts does not show them.
    void SetValues(rt::WindowId id, const std::vector<rt::ControlValue>& values) override {
        inner_.SetValues(id, values);
    }
    std::vector<rt::ControlEdit> CurrentValues(rt::WindowId id) override {
        return inner_.CurrentValues(id);
    }
    void ForgetEdits(rt::WindowId id, int field) override { inner_.ForgetEdits(id, field); }
    void Focus(rt::WindowId id, int field) override { inner_.Focus(id, field); }
    int FocusedField(rt::WindowId id) override { return inner_.FocusedField(id); }
    void SetHidden(rt::WindowId id, int field, bool hidden) override {
        inner_.SetHidden(id, field, hidden);
    }
    bool Hidden(rt::WindowId id, int field) override { return inner_.Hidden(id, field); }
    void SetDisabled(rt::WindowId id, int field, bool disabled) override {
        inner_.SetDisabled(id, field, disabled);
    }
    bool Disabled(rt::WindowId id, int field) override { return inner_.Disabled(id, field); }
    void SetNumber(rt::WindowId id, int field, rt::Prop prop, int value) override {
        inner_.SetNumber(id, field, prop, value);
    }
    int Number(rt::WindowId id, int field, rt::Prop prop) override {
        return inner_.Number(id, field, prop);
    }
    void SetText(rt::WindowId id, int field, rt::Prop prop, const std::string& text) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Noted before the wrapped backend acts. The braces fill WrittenText by position, so
            // its members must keep this order.
            written_.push_back({id, field, prop, text});
        }
        inner_.SetText(id, field, prop, text);
    }
    std::string Text(rt::WindowId id, int field, rt::Prop prop) override {
        return inner_.Text(id, field, prop);
    }
    void SetStatusZone(rt::WindowId id, int zone, const std::string& text) override {
        inner_.SetStatusZone(id, zone, text);
    }
    std::string StatusZone(rt::WindowId id, int zone) override {
        return inner_.StatusZone(id, zone);
    }
    void SetAlertKeys(rt::WindowId id, int field, const std::vector<int>& keys) override {
        inner_.SetAlertKeys(id, field, keys);
    }
    void SetWaitCursor(rt::WindowId id, bool on) override { inner_.SetWaitCursor(id, on); }
    void OpenPopup(rt::WindowId id, const std::string& items,
                   std::function<void(int)> answer) override {
        inner_.OpenPopup(id, items, std::move(answer));
    }
    void TimerTaken(rt::WindowId id) override { inner_.TimerTaken(id); }
    void Beep() override { inner_.Beep(); }

  private:
    rt::WindowBackend& inner_;
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> made_;
    std::vector<WrittenText> written_;
};

}  // namespace testing_support
