// Calls into the window system's thread: every window operation of a procedure runs there. The
// window backend installs the dispatcher when its event loop starts and removes it when the loop
// has ended, so no call waits on a window system that no longer runs.
#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace rt {

// What a window backend gives the runtime to reach its thread.
class GuiDispatcher {
  public:
    virtual ~GuiDispatcher() = default;
    // True on the thread that runs the window system's event loop.
    virtual bool OnGuiThread() const = 0;
    // Runs `call` on that thread and returns when it has run; false when the event loop ended
    // before it could run (then it never runs). Not called on the GUI thread itself.
    virtual bool CallAndWait(std::function<void()> call) = 0;
    // Queues `call` to run on that thread later; false when the event loop has ended.
    virtual bool CallLater(std::function<void()> call) = 0;
};

// Installs the dispatcher (null: none). Only the backend's start-up and shut-down call it.
void SetGuiDispatcher(GuiDispatcher* dispatcher);

// True when a window system runs.
bool GuiRunning();

// True on the window system's thread.
bool OnGuiThread();

// Runs `call` on the GUI thread and waits for it; directly when called there already. The caller
// keeps the run token: the GUI thread never waits for it. False, and `call` not run, when no
// window system runs.
bool CallOnGui(const std::function<void()>& call);

// As CallOnGui, answering what `call` answers; nothing when no window system runs.
template <typename F>
auto CallOnGuiFor(F&& call) -> std::optional<std::invoke_result_t<F>> {
    std::optional<std::invoke_result_t<F>> answer;
    CallOnGui([&] { answer.emplace(call()); });
    return answer;
}

// Queues `call` to run on the GUI thread without waiting (also from the GUI thread itself).
bool PostToGui(std::function<void()> call);

}  // namespace rt
