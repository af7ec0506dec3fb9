// Message boxes: a caption, a text whose "|" starts a new line, one standard icon, a set of
// buttons and a default button; the calling procedure waits, without the run token, for the
// button the user presses. A window backend shows them; without one they answer at once.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace rt {

// Button values: a set of buttons is their sum, and the answer is the one pressed.
inline constexpr int kButtonOk = 1;
inline constexpr int kButtonYes = 2;
inline constexpr int kButtonNo = 4;
inline constexpr int kButtonAbort = 8;
inline constexpr int kButtonRetry = 16;
inline constexpr int kButtonIgnore = 32;
inline constexpr int kButtonCancel = 64;
inline constexpr int kButtonHelp = 128;
inline constexpr int kAllButtons = 255;

enum class MessageIcon { kNone, kQuestion, kExclamation, kStop };

// Longest caption and text a box shows; longer ones are cut.
inline constexpr std::size_t kMessageCaptionLength = 256;
inline constexpr std::size_t kMessageTextLength = 1024;

// A box as the backend gets it: texts cut to their lengths, "|" already turned into "\n", at
// least one button, and a default that is one of them. Texts are Windows-1252 bytes.
struct MessageBoxRequest {
    std::string caption;
    std::string text;
    MessageIcon icon = MessageIcon::kNone;
    int buttons = kButtonOk;
    int defaultButton = kButtonOk;
};

// The request a call stands for: the texts cut, the line breaks made, buttons outside the
// known ones dropped (none left: OK), and a default that is not among the buttons replaced by
// the first button (the lowest value).
MessageBoxRequest MakeMessageBoxRequest(std::string_view text, std::string_view caption,
                                        MessageIcon icon, int buttons, int defaultButton);

// Called exactly once with the button pressed, from any thread.
using MessageBoxAnswer = std::function<void(int button)>;

// What a window system provides: shows the box for procedure thread `thread` (0 for a thread
// that is not a procedure's) without waiting, and answers through `answer` later.
class MessageBoxBackend {
  public:
    virtual ~MessageBoxBackend() = default;
    virtual void Show(int thread, const MessageBoxRequest& request, MessageBoxAnswer answer) = 0;
    // False once the window system has ended: a box still waiting then answers as below.
    virtual bool Alive() const { return true; }
};

// The button a box answers when nobody can press one any more (its procedure is asked to end,
// or the window system has gone): Cancel where it has one, else No, else its default.
int EndingAnswer(const MessageBoxRequest& request);

// Installs the backend (null: none, the boxes then go to stderr and answer their default).
void SetMessageBoxBackend(std::shared_ptr<MessageBoxBackend> backend);

// Shows a box and answers the button pressed. The calling procedure's windows take no input
// until then; it gives the run token up while it waits (counting as idle) and takes it back
// before it returns.
int Message(std::string_view text, std::string_view caption = {},
            MessageIcon icon = MessageIcon::kNone, int buttons = kButtonOk, int defaultButton = 0);

}  // namespace rt
