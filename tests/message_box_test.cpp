// Tests of the message box core: the request a call stands for (texts cut, line breaks, buttons
// and the default put right), and the caller's wait, which gives the run token up.
#include "runtime/message_box.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "runtime/events.h"
#include "runtime/run_token.h"
#include "runtime/threads.h"

namespace {

using rt::MessageIcon;

TEST(MessageBoxTest, RequestPutsButtonsAndTheDefaultRight) {
    struct Case {
        int buttons, defaultButton;
        int wantButtons, wantDefault;
    };
    const Case cases[] = {
        {rt::kButtonOk, rt::kButtonOk, rt::kButtonOk, rt::kButtonOk},
        {0, 0, rt::kButtonOk, rt::kButtonOk},  // no button at all: OK
        {rt::kButtonYes + rt::kButtonNo + rt::kButtonCancel, rt::kButtonCancel,
         rt::kButtonYes + rt::kButtonNo + rt::kButtonCancel, rt::kButtonCancel},
        {rt::kButtonOk + rt::kButtonCancel, rt::kButtonYes, rt::kButtonOk + rt::kButtonCancel,
         rt::kButtonOk},  // a default that is not offered: the first button
        {rt::kButtonOk + rt::kButtonCancel, rt::kButtonOk + rt::kButtonCancel,
         rt::kButtonOk + rt::kButtonCancel, rt::kButtonOk},  // two defaults: the first button
        {rt::kButtonAbort + rt::kButtonRetry + rt::kButtonIgnore, 0,
         rt::kButtonAbort + rt::kButtonRetry + rt::kButtonIgnore, rt::kButtonAbort},
        {rt::kButtonHelp + 0x300, -1, rt::kButtonHelp, rt::kButtonHelp},  // unknown bits go
        {0x100, rt::kButtonNo, rt::kButtonOk, rt::kButtonOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "buttons " << c.buttons << " default " << c.defaultButton);
        const rt::MessageBoxRequest r =
            rt::MakeMessageBoxRequest("t", "c", MessageIcon::kQuestion, c.buttons, c.defaultButton);
        EXPECT_EQ(r.buttons, c.wantButtons);
        EXPECT_EQ(r.defaultButton, c.wantDefault);
        EXPECT_EQ(r.icon, MessageIcon::kQuestion);
    }
}

TEST(MessageBoxTest, RequestCutsTheTextsAndBreaksLinesAtBars) {
    const std::string caption(300, 'c');
    std::string text(1100, 'x');
    text[0] = '|';
    text[1023] = '|';
    text[1024] = '|';  // beyond the cut: gone
    const rt::MessageBoxRequest r =
        rt::MakeMessageBoxRequest(text, caption, MessageIcon::kNone, rt::kButtonOk, 0);
    EXPECT_EQ(r.caption, std::string(256, 'c'));
    ASSERT_EQ(r.text.size(), 1024u);
    EXPECT_EQ(r.text.front(), '\n');
    EXPECT_EQ(r.text.back(), '\n');
    EXPECT_EQ(r.text.substr(1, 1022), std::string(1022, 'x'));

    // Double spaces stay as they are; only the bar breaks a line.
    EXPECT_EQ(rt::MakeMessageBoxRequest("One.  Two.|Three", "", MessageIcon::kNone, 1, 1).text,
              "One.  Two.\nThree");
}

// Answers each box from a thread of its own, after checking that the caller gave the run token
// up and is counted as waiting.
class AnsweringBackend : public rt::MessageBoxBackend {
  public:
    explicit AnsweringBackend(int button) : button_(button) {}
    void Show(int thread, const rt::MessageBoxRequest& request,
              rt::MessageBoxAnswer answer) override {
        shownFor = thread;
        shown = request;
        callerHeldToken = rt::HoldsRunToken();
        answerer = std::thread([this, answer] {
            // The token is free for others while the caller waits.
            rt::AcquireRunToken();
            tokenTakenMeanwhile = true;
            // The caller counts as idle once its box is on its way (right after this Show).
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (rt::IdleThreadCount() != 1 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            waitingSeen = rt::IdleThreadCount() == 1;
            rt::ReleaseRunToken();
            answer(button_);
            idleAfterAnswer = rt::IdleThreadCount();
            answer(rt::kButtonHelp);  // a second answer is ignored
        });
    }
    int button_;
    std::thread answerer;
    int shownFor = -1;
    rt::MessageBoxRequest shown;
    std::atomic<int> idleAfterAnswer{-1};
    std::atomic<bool> callerHeldToken{true}, tokenTakenMeanwhile{false}, waitingSeen{false};
};

TEST(MessageBoxTest, ProcedureWaitsWithoutTheRunTokenForTheButtonPressed) {
    auto backend = std::make_shared<AnsweringBackend>(rt::kButtonNo);
    rt::SetMessageBoxBackend(backend);
    std::promise<int> answered;
    std::promise<bool> heldAfter;
    std::promise<int> threadOf;
    ASSERT_NE(rt::Start([&] {
                  threadOf.set_value(rt::ThreadNumber());
                  answered.set_value(rt::Message("Save?|Really", "Question", MessageIcon::kQuestion,
                                                 rt::kButtonYes + rt::kButtonNo, rt::kButtonYes));
                  heldAfter.set_value(rt::HoldsRunToken());
              }),
              0);
    const int thread = threadOf.get_future().get();
    EXPECT_EQ(answered.get_future().get(), rt::kButtonNo);
    EXPECT_TRUE(heldAfter.get_future().get());
    rt::WaitForAllThreads();
    backend->answerer.join();
    rt::SetMessageBoxBackend(nullptr);
    EXPECT_EQ(backend->shownFor, thread);
    EXPECT_EQ(backend->shown.text, "Save?\nReally");
    EXPECT_EQ(backend->shown.caption, "Question");
    EXPECT_EQ(backend->shown.defaultButton, rt::kButtonYes);
    EXPECT_FALSE(backend->callerHeldToken);
    EXPECT_TRUE(backend->tokenTakenMeanwhile);
    EXPECT_TRUE(backend->waitingSeen);
    EXPECT_EQ(backend->idleAfterAnswer, 0);  // busy as soon as the answer is given
    EXPECT_EQ(rt::IdleThreadCount(), 0);
}

TEST(MessageBoxTest, WithoutABackendTheBoxGoesToStandardErrorAndAnswersItsDefault) {
    rt::SetMessageBoxBackend(nullptr);
    testing::internal::CaptureStderr();
    const int button = rt::Message("Sure?", "Confirm", MessageIcon::kQuestion,
                                   rt::kButtonOk + rt::kButtonCancel, rt::kButtonCancel);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(button, rt::kButtonCancel);
    EXPECT_EQ(err, "Confirm: Sure?\n");
}

}  // namespace
