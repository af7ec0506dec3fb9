// Message boxes: the request's normal form, the backend seam and the caller's wait.
#include "runtime/message_box.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "runtime/run_token.h"
#include "runtime/threads.h"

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

std::atomic<int> gWaiters{0};
std::atomic<bool> gThreadWaits[kMaxThreads + 1];

struct PendingAnswer {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    int button = 0;
};

// Marks the calling thread as waiting for a box while it lives.
class WaitMark {
  public:
    WaitMark() : thread_(ThreadNumber()) {
        ++gWaiters;
        if (thread_ >= 1 && thread_ <= kMaxThreads) gThreadWaits[thread_] = true;
    }
    ~WaitMark() {
        if (thread_ >= 1 && thread_ <= kMaxThreads) gThreadWaits[thread_] = false;
        --gWaiters;
    }
    WaitMark(const WaitMark&) = delete;
    WaitMark& operator=(const WaitMark&) = delete;

  private:
    int thread_;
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
    WaitMark mark;
    RunTokenReleaser released;
    backend->Show(ThreadNumber(), request, [pending](int button) {
        {
            std::lock_guard<std::mutex> g(pending->mutex);
            if (pending->done) return;
            pending->done = true;
            pending->button = button;
        }
        pending->answered.notify_all();
    });
    std::unique_lock<std::mutex> lock(pending->mutex);
    pending->answered.wait(lock, [&] { return pending->done; });
    return pending->button;
}

int MessageBoxWaiters() {
    return gWaiters.load();
}

bool WaitsForMessageBox(int thread) {
    return thread >= 1 && thread <= kMaxThreads && gThreadWaits[thread].load();
}

}  // namespace rt
