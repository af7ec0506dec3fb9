// Tests of the standard warnings on the screen: every kind's box as it is actually shown
// (caption, text to the byte, icon, buttons, default), each of its buttons clicked answering its
// value, the keyboard's Return and Escape; and the kinds that end the program, in a child
// process whose boxes are read and answered from outside.
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "app/warnings.h"
#include "runtime/qt/message_boxes.h"
#include "runtime/qt/qt_runtime.h"
#include "runtime/threads.h"
#include "tests/qt/support/child_process_run.h"
#include "tests/qt/support/shown_message_box.h"
#include "tests/support/warning_cases.h"

namespace {

using testing_support::kWarningCases;
using testing_support::ShownMessageBox;
using testing_support::WarningCase;

class ShowWarningBoxTest : public testing::Test {
  protected:
    void SetUp() override { rt::qt::InstallMessageBoxes(); }

    // Starts a procedure that shows the case's warning and notes the answer.
    void StartWarning(const WarningCase& c) {
        answer_ = std::make_shared<std::atomic<int>>(-1);
        ASSERT_NE(rt::Start([answer = answer_, c] {
                      testing_support::ReportCaseError(c.errorCode);
                      *answer = cantabox::ShowWarning(c.kind, c.text1, c.text2);
                  }),
                  0);
        ASSERT_TRUE(rt::qt::WaitUntilIdle());
    }

    // The one box open now.
    QMessageBox* OnlyBox() {
        const QList<QMessageBox*> boxes = rt::qt::OpenMessageBoxes();
        EXPECT_EQ(boxes.size(), 1);
        return boxes.isEmpty() ? nullptr : boxes.front();
    }

    // Waits until the procedure has its answer and has ended.
    int Answer() {
        EXPECT_TRUE(rt::qt::WaitUntilIdle());
        EXPECT_EQ(rt::ThreadCount(), 0);
        EXPECT_TRUE(rt::qt::OpenMessageBoxes().isEmpty());
        return answer_->load();
    }

    rt::qt::BackendScope scope_;
    // Shared with the procedure, which may outlive a test that failed.
    std::shared_ptr<std::atomic<int>> answer_;
};

TEST_F(ShowWarningBoxTest, EveryKindShowsItsBoxAndEachButtonClickedAnswersItsValue) {
    for (const WarningCase& c : kWarningCases) {
        if (*c.finalMessage != '\0') continue;  // ends the program: see the child process test
        for (int button = rt::kButtonOk; button <= rt::kButtonHelp; button <<= 1) {
            if ((c.buttons & button) == 0) continue;
            SCOPED_TRACE(testing::Message()
                         << "kind " << c.kind << " error " << c.errorCode << " button " << button);
            StartWarning(c);
            QMessageBox* box = OnlyBox();
            ASSERT_NE(box, nullptr);
            const ShownMessageBox shown = testing_support::ReadMessageBox(box);
            EXPECT_EQ(shown.caption, c.caption);
            EXPECT_EQ(shown.text, c.text);
            EXPECT_TRUE(shown.plainText);
            EXPECT_EQ(shown.icon, c.icon);
            EXPECT_EQ(shown.buttons, c.buttons);
            EXPECT_EQ(shown.defaultButton, c.defaultButton);
            EXPECT_TRUE(box->isVisible());
            EXPECT_FALSE(box->isModal());  // the runtime keeps only its procedure from input
            QTest::mouseClick(rt::qt::MessageBoxButton(box, button), Qt::LeftButton);
            EXPECT_EQ(Answer(), button);
        }
    }
}

TEST_F(ShowWarningBoxTest, ReturnPressesTheDefaultButtonAndEscapeCancel) {
    struct Case {
        int kind;
        Qt::Key key;
        int want;
    };
    const Case cases[] = {
        {cantabox::WarnUpdateRetry, Qt::Key_Return, rt::kButtonCancel},
        {cantabox::WarnUpdateRetry, Qt::Key_Escape, rt::kButtonCancel},
        {cantabox::WarnConfirmDelete, Qt::Key_Return, rt::kButtonCancel},
        {cantabox::WarnConfirmDelete, Qt::Key_Escape, rt::kButtonCancel},
        {cantabox::WarnDeleteError, Qt::Key_Return, rt::kButtonOk},
        {cantabox::WarnDeleteError, Qt::Key_Escape, rt::kButtonOk},  // its only button
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << k.kind << " key " << k.key);
        WarningCase c{};
        for (const WarningCase& w : kWarningCases) {
            if (w.kind == k.kind) c = w;
        }
        StartWarning(c);
        QMessageBox* box = OnlyBox();
        ASSERT_NE(box, nullptr);
        QTest::keyClick(box, k.key);
        EXPECT_EQ(Answer(), k.want);
    }
}

// Kinds 1, 4 and 5 end the program: their box, then the final message's box, then the exit
// procedures and exit code 1.
TEST(ShowWarningEndingTest, TheProgramEndingKindsEndItWithTheirMessage) {
    for (const WarningCase& c : kWarningCases) {
        if (*c.finalMessage == '\0') continue;
        SCOPED_TRACE(testing::Message() << "kind " << c.kind);
        const testing_support::ChildOutcome o = testing_support::RunBoxChild(
            {"warning", std::to_string(c.kind), std::to_string(c.errorCode), c.text1});
        EXPECT_EQ(o.exitCode, 1) << o.err;
        const std::string icon = c.icon == rt::MessageIcon::kQuestion ? "question" : "exclamation";
        EXPECT_EQ(o.out, "box " + std::string(c.caption) + "|" + c.text + "|" + icon + "|1|1\n" +
                             "box |" + c.finalMessage + "|none|1|1\n" + "exit procedures ran\n");
    }
}

}  // namespace
