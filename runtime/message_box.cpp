// Message boxes: the request's normal form, the backend seam and the caller's wait.
#include "runtime/message_box.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "runtime/events.h"
#include "runtime/run_token.h"
#include "runtime/threads.h"
#include "runtime/window_backend.h"

namespace rt {
namespace {

std::mutex& BackendLock() {
    static std::mutex m;
    return m;
}
std::shared_ptr<MessageBoxBackend>& Backend() {
    static std::shared_ptr<MessageBoxBackend> b;
    return b;
}

// The answer a caller waits for. The caller counts as idle (for a wait until idle) from the
// moment the box has been handed to the backend until the answer is given: the answer ends the
// idle mark before it wakes the caller, so no wait until idle sees the caller idle while the
// box or the answer is on its way.
struct PendingAnswer {
    std::mutex mutex;
    std::condition_variable answered;
    std::unique_ptr<IdleWait> idle;
    bool done = false;
    int button = 0;
};

}  // namespace

MessageBoxRequest MakeMessageBoxRequest(std::string_view text, std::string_view caption,
                                        MessageIcon icon, int buttons, int defaultButton) {
    MessageBoxRequest request;
    request.caption = std::string(caption.substr(0, kMessageCaptionLength));
    request.text = std::string(text.substr(0, kMessageTextLength));
    for (char& c : request.text) {
        if (c == '|') c = '\n';
    }
    request.icon = icon;
    request.buttons = buttons & kAllButtons;
    if (request.buttons == 0) request.buttons = kButtonOk;
    const bool defaultIsOneOfThem = defaultButton > 0 &&
                                    (defaultButton & (defaultButton - 1)) == 0 &&
                                    (request.buttons & defaultButton) != 0;
    request.defaultButton =
        defaultIsOneOfThem ? defaultButton : (request.buttons & -request.buttons);
    return request;
}

int EndingAnswer(const MessageBoxRequest& request) {
    if (request.buttons & kButtonCancel) return kButtonCancel;
    if (request.buttons & kButtonNo) return kButtonNo;
    return request.defaultButton;
}

void SetMessageBoxBackend(std::shared_ptr<MessageBoxBackend> backend) {
    std::lock_guard<std::mutex> g(BackendLock());
    Backend() = std::move(backend);
}

int Message(std::string_view text, std::string_view caption, MessageIcon icon, int buttons,
            int defaultButton) {
    const MessageBoxRequest request =
        MakeMessageBoxRequest(text, caption, icon, buttons, defaultButton);
    std::shared_ptr<MessageBoxBackend> backend;
    {
        std::lock_guard<std::mutex> g(BackendLock());
        backend = Backend();
    }
    if (!backend) {
        if (request.caption.empty()) {
            std::fprintf(stderr, "%s\n", request.text.c_str());
        } else {
            std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
        }
        return request.defaultButton;
    }
    auto pending = std::make_shared<PendingAnswer>();
    // The procedure's windows take no input until the answer is there.
    SetThreadInputBlocked(true);
    {
        RunTokenReleaser released;
        backend->Show(ThreadNumber(), request, [pending](int button) {
            {
                std::lock_guard<std::mutex> g(pending->mutex);
                if (pending->done) return;
                pending->idle.reset();
                pending->done = true;
                pending->button = button;
            }
            pending->answered.notify_all();
        });
        std::unique_lock<std::mutex> lock(pending->mutex);
        // Idle only once the box is on its way to the window system, so that a wait until idle
        // never returns before the box is there.
        if (!pending->done) pending->idle = std::make_unique<IdleWait>();
        while (!pending->answered.wait_for(lock, std::chrono::milliseconds(200),
                                           [&] { return pending->done; })) {
            if (!backend->Alive()) {
                pending->idle.reset();
                pending->done = true;
                pending->button = EndingAnswer(request);
            }
        }
        pending->idle.reset();
    }
    SetThreadInputBlocked(false);
    return pending->button;
}

}  // namespace rt
