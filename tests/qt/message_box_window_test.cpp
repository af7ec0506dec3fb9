// Message boxes among windows on the real Qt backend: a box stands over its procedure's window,
// which takes no input until the answer, while other procedures go on working; a procedure
// without a window has its box over the frame; boxes of two procedures do not nest; a box
// whose procedure is asked to end answers Cancel or No; the text is shown as given; and the
// wait cursor belongs to one window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <atomic>
#include <memory>

#include "runtime/message_box.h"
#include "runtime/qt/message_boxes.h"
#include "runtime/qt/qt_runtime.h"
#include "runtime/threads.h"
#include "runtime/wait_cursor.h"
#include "runtime/window.h"
#include "tests/qt/support/shown_message_box.h"
#include "tests/qt/support/window_probe.h"

namespace {

using rt::EventKind;
using testing_support::Describe;
using testing_support::WindowProbe;

constexpr int kNoteButton = 2;  // a plain button of the child layout

class MessageBoxWindowTest : public testing::Test {
  protected:
    void SetUp() override { backend_ = std::make_unique<rt::qt::BackendScope>(); }
    void TearDown() override { backend_.reset(); }

    static std::unique_ptr<WindowProbe> Open(const char* structure) {
        auto probe = std::make_unique<WindowProbe>(structure);
        probe->Start();
        probe->Take();
        return probe;
    }

    static QMessageBox* OnlyBox() {
        const QList<QMessageBox*> boxes = rt::qt::OpenMessageBoxes();
        EXPECT_EQ(boxes.size(), 1);
        return boxes.isEmpty() ? nullptr : boxes.front();
    }

    static void Click(QWidget* widget) {
        QTest::mouseClick(widget, Qt::LeftButton);
        ASSERT_TRUE(rt::qt::WaitUntilIdle());
    }

    // Ends every procedure; a test calls it while its window probes are still there.
    void EndProcedures() { backend_.reset(); }

    std::unique_ptr<rt::qt::BackendScope> backend_;
};

TEST_F(MessageBoxWindowTest, TheAskingProceduresWindowTakesNoInputWhileOthersGoOn) {
    auto frame = Open("TESTFRAME$FRAME");
    auto asking = Open("TESTPOSITION$CHILD");
    auto other = Open("TESTPOSITION$CHILD");
    std::atomic<int> answer{-1};
    asking->Run([&answer] {
        answer = rt::Message("Go on?", "Question", rt::MessageIcon::kQuestion,
                             rt::kButtonYes + rt::kButtonNo, rt::kButtonNo);
    });
    QMessageBox* box = OnlyBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parentWidget(), asking->Widget());
    EXPECT_EQ(rt::qt::MessageBoxThread(box), asking->thread());

    // The asking window ignores a click; the other procedure's window answers one.
    EXPECT_FALSE(asking->Control(kNoteButton)->isEnabled());
    Click(asking->Control(kNoteButton));
    EXPECT_EQ(Describe(asking->Take()), "(none)");
    Click(other->Control(kNoteButton));
    EXPECT_EQ(Describe(other->Take({EventKind::Accepted})), "Accepted(2, key 1)");
    EXPECT_EQ(answer.load(), -1);

    Click(rt::qt::MessageBoxButton(box, rt::kButtonYes));
    EXPECT_EQ(answer.load(), rt::kButtonYes);
    EXPECT_TRUE(rt::qt::OpenMessageBoxes().isEmpty());
    EXPECT_TRUE(asking->Control(kNoteButton)->isEnabled());
    Click(asking->Control(kNoteButton));
    EXPECT_EQ(Describe(asking->Take({EventKind::Accepted})), "Accepted(2, key 1)");
    EndProcedures();
}

// A procedure without a window of its own: its box stands over the frame, or on its own when
// no frame is open.
TEST_F(MessageBoxWindowTest, ABoxOfAProcedureWithoutAWindowBelongsToTheFrame) {
    for (bool withFrame : {true, false}) {
        SCOPED_TRACE(withFrame ? "frame open" : "no frame");
        std::unique_ptr<WindowProbe> frame;
        if (withFrame) frame = Open("TESTFRAME$FRAME");
        std::atomic<int> answer{-1};
        ASSERT_NE(rt::Start([&answer] { answer = rt::Message("Alone", "Note"); }), 0);
        ASSERT_TRUE(rt::qt::WaitUntilIdle());
        QMessageBox* box = OnlyBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->parentWidget(), withFrame ? rt::qt::FrameWidget() : nullptr);
        Click(rt::qt::MessageBoxButton(box, rt::kButtonOk));
        EXPECT_EQ(answer.load(), rt::kButtonOk);
        EndProcedures();
        frame.reset();
        SetUp();
    }
}

// Two procedures' boxes open at once; the later one answered first does not hold up the
// earlier one, and each procedure gets its own answer.
TEST_F(MessageBoxWindowTest, BoxesOfTwoProceduresDoNotNest) {
    std::atomic<int> first{-1}, second{-1};
    ASSERT_NE(rt::Start([&first] {
                  first = rt::Message("First", "One", rt::MessageIcon::kExclamation,
                                      rt::kButtonOk + rt::kButtonCancel, rt::kButtonOk);
              }),
              0);
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    ASSERT_NE(rt::Start([&second] {
                  second = rt::Message("Second", "Two", rt::MessageIcon::kExclamation,
                                       rt::kButtonRetry + rt::kButtonCancel, rt::kButtonRetry);
              }),
              0);
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    const QList<QMessageBox*> boxes = rt::qt::OpenMessageBoxes();
    ASSERT_EQ(boxes.size(), 2);
    Click(rt::qt::MessageBoxButton(boxes[1], rt::kButtonRetry));
    EXPECT_EQ(second.load(), rt::kButtonRetry);
    EXPECT_EQ(first.load(), -1);
    Click(rt::qt::MessageBoxButton(boxes[0], rt::kButtonCancel));
    EXPECT_EQ(first.load(), rt::kButtonCancel);
    EXPECT_EQ(rt::ThreadCount(), 0);
}

// At the end of the program every procedure is asked to end: an open box answers its Cancel,
// else its No, else its default button.
TEST_F(MessageBoxWindowTest, ABoxOfAProcedureAskedToEndAnswersCancelOrNo) {
    struct Case {
        int buttons, defaultButton, want;
    };
    const Case cases[] = {
        {rt::kButtonYes + rt::kButtonNo + rt::kButtonCancel, rt::kButtonYes, rt::kButtonCancel},
        {rt::kButtonYes + rt::kButtonNo, rt::kButtonYes, rt::kButtonNo},
        {rt::kButtonOk + rt::kButtonCancel, rt::kButtonOk, rt::kButtonCancel},
        {rt::kButtonAbort + rt::kButtonRetry + rt::kButtonIgnore, rt::kButtonRetry,
         rt::kButtonRetry},
        {rt::kButtonOk, rt::kButtonOk, rt::kButtonOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "buttons " << c.buttons);
        auto window = Open("TESTPOSITION$CHILD");
        std::atomic<int> answer{-1};
        window->Run([&answer, c] {
            answer = rt::Message("Still there?", "Ending", rt::MessageIcon::kQuestion, c.buttons,
                                 c.defaultButton);
        });
        ASSERT_EQ(rt::qt::OpenMessageBoxes().size(), 1);
        EndProcedures();
        EXPECT_EQ(answer.load(), c.want);
        EXPECT_EQ(rt::ThreadCount(), 0);
        SetUp();
    }
}

// Plain text: the bars break lines, the double spaces stay, Windows-1252 letters are shown as
// themselves, and caption and text are cut at 256 and 1024 characters.
TEST_F(MessageBoxWindowTest, TheBoxShowsItsTextAsGiven) {
    struct Case {
        std::string caption, text;
        std::string shownCaption, shownText;
    };
    const Case cases[] = {
        {"Caf\xE9", "One.  Two.|Three  |  four", "Caf\xC3\xA9", "One.  Two.\nThree  \n  four"},
        {"<b>bold</b>", "<i>not</i> &amp; rich", "<b>bold</b>", "<i>not</i> &amp; rich"},
        {std::string(300, 'c'), std::string(1100, 't'), std::string(256, 'c'),
         std::string(1024, 't')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shownCaption.substr(0, 20));
        ASSERT_NE(rt::Start([&c] { rt::Message(c.text, c.caption); }), 0);
        ASSERT_TRUE(rt::qt::WaitUntilIdle());
        QMessageBox* box = OnlyBox();
        ASSERT_NE(box, nullptr);
        const testing_support::ShownMessageBox shown = testing_support::ReadMessageBox(box);
        EXPECT_EQ(shown.caption, c.shownCaption);
        EXPECT_EQ(shown.text, c.shownText);
        EXPECT_TRUE(shown.plainText);
        EXPECT_EQ(shown.icon, rt::MessageIcon::kNone);
        EXPECT_EQ(shown.buttons, rt::kButtonOk);
        Click(box->defaultButton());
        EXPECT_EQ(rt::ThreadCount(), 0);
    }
}

TEST_F(MessageBoxWindowTest, TheWaitCursorIsThatOfOneWindow) {
    auto frame = Open("TESTFRAME$FRAME");
    auto busy = Open("TESTPOSITION$CHILD");
    auto other = Open("TESTPOSITION$CHILD");
    busy->Run([] { rt::SetWaitCursor(true); });
    EXPECT_TRUE(busy->Widget()->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(busy->Widget()->cursor().shape(), Qt::WaitCursor);
    EXPECT_FALSE(other->Widget()->testAttribute(Qt::WA_SetCursor));
    EXPECT_FALSE(frame->Widget()->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    busy->Run([] { rt::SetWaitCursor(false); });
    EXPECT_FALSE(busy->Widget()->testAttribute(Qt::WA_SetCursor));
    EndProcedures();
}

}  // namespace
