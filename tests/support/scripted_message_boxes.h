// Test support: a message box backend that records every box asked for and answers each with
// the next button of a script (the box's default once the script is used up), at once and on
// the caller's thread, so procedures can be tested without a window system.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/message_box.h"

namespace testing_support {

class ScriptedMessageBoxes : public rt::MessageBoxBackend {
  public:
    void Show(int, const rt::MessageBoxRequest& request, rt::MessageBoxAnswer answer) override {
        if (on_show_) on_show_(request);
        int button = request.defaultButton;
        {
            std::lock_guard<std::mutex> g(mutex_);
            shown_.push_back(request);
            if (!script_.empty()) {
                button = script_.front();
                script_.pop_front();
            }
        }
        answer(button);
    }

    // The buttons the next boxes are answered with, in order.
    void Answer(std::initializer_list<int> buttons) {
        std::lock_guard<std::mutex> g(mutex_);
        script_.insert(script_.end(), buttons);
    }

    // Called on the asking thread as each box is shown, before it is answered.
    void OnShow(std::function<void(const rt::MessageBoxRequest&)> call) {
        on_show_ = std::move(call);
    }

    std::vector<rt::MessageBoxRequest> shown() const {
        std::lock_guard<std::mutex> g(mutex_);
        return shown_;
    }
    void Forget() {
        std::lock_guard<std::mutex> g(mutex_);
        shown_.clear();
        script_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<rt::MessageBoxRequest> shown_;
    std::deque<int> script_;
    std::function<void(const rt::MessageBoxRequest&)> on_show_;
};

// Installs a ScriptedMessageBoxes for its lifetime.
class ScriptedMessageBoxScope {
  public:
    ScriptedMessageBoxScope() : boxes_(std::make_shared<ScriptedMessageBoxes>()) {
        rt::SetMessageBoxBackend(boxes_);
    }
    ~ScriptedMessageBoxScope() { rt::SetMessageBoxBackend(nullptr); }
    ScriptedMessageBoxScope(const ScriptedMessageBoxScope&) = delete;
    ScriptedMessageBoxScope& operator=(const ScriptedMessageBoxScope&) = delete;

    ScriptedMessageBoxes& boxes() { return *boxes_; }

  private:
    std::shared_ptr<ScriptedMessageBoxes> boxes_;
};

}  // namespace testing_support
