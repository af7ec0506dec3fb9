// The installed GUI dispatcher and the calls through it.
#include "runtime/gui_thread.h"

#include <atomic>

namespace rt {
namespace {

// Atomic because the backend sets it while other threads read it. Each function loads it once into
// a local, so the null test and the call use the same pointer.
std::atomic<GuiDispatcher*> gDispatcher{nullptr};

}  // namespace

void SetGuiDispatcher(GuiDispatcher* dispatcher) {
    gDispatcher.store(dispatcher);
}

bool GuiRunning() {
    return gDispatcher.load() != nullptr;
}

bool OnGuiThread() {
    GuiDispatcher* dispatcher = gDispatcher.load();
    return dispatcher != nullptr && dispatcher->OnGuiThread();
}

bool CallOnGui(const std::function<void()>& call) {
    GuiDispatcher* dispatcher = gDispatcher.load();
    if (dispatcher == nullptr) return false;
    // Waiting here would block the very event loop that has to run the call, so it runs directly.
    if (dispatcher->OnGuiThread()) {
        call();
        return true;
    }
    return dispatcher->CallAndWait(call);
}

bool PostToGui(std::function<void()> call) {
    GuiDispatcher* dispatcher = gDispatcher.load();
    if (dispatcher == nullptr) return false;
    return dispatcher->CallLater(std::move(call));
}

}  // namespace rt
