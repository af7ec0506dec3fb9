// What else windows do: window activation as EVENT:GainFocus, the standard help action, page
// images in image controls, the wait cursor, positions of the window in dialog units.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPicture>
#include <QTest>
#include <QTextBrowser>

#include "runtime/qt/image_control.h"
#include "runtime/qt/qt_backend.h"
#include "tests/helpers/temp_dir.h"
#include "tests/qt/support/window_fixture.h"

namespace {

using rt::EventKind;
using testing_support::Describe;

using WindowExtrasTest = testing_support::WindowTest;

TEST_F(WindowExtrasTest, ActivationIsGainFocus) {
    auto first = Open("TESTDIALOG$SMALL");
    auto second = Open("TESTDIALOG$SMALL");
    // Opening the second window also affects the first, so both lists are cleared before the
    // activations that count.
    first->Take();
    second->Take();
    Activate(first->Widget());
    EXPECT_EQ(Describe(first->Take({EventKind::GainFocus})), "GainFocus(0)");
    // Only the window that becomes active gets the event; the one losing its place must not.
    EXPECT_TRUE(second->Take({EventKind::GainFocus}).empty());
    Activate(second->Widget());
    EXPECT_EQ(Describe(second->Take({EventKind::GainFocus})), "GainFocus(0)");
}

TEST_F(WindowExtrasTest, TheHelpActionOpensTheWindowsHelpPage) {
    testing_support::ControlsRecord record;
    auto probe = OpenControls(record);
    QTest::mouseClick(probe->Control(19), Qt::LeftButton);
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    QTextBrowser* help = nullptr;
    // The help window is not a control of the probe's window, so it is looked for among the
    // application's top-level widgets; hidden browsers are passed over.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* browser = qobject_cast<QTextBrowser*>(top); browser && browser->isVisible())
            help = browser;
    ASSERT_NE(help, nullptr);
    // The pages come with the desktop; until then the window says which one is missing.
    EXPECT_EQ(help->toPlainText(), "There is no help page for \"TestControls\".");
    // The standard action does not replace the button's own event: the procedure still sees
    // Accepted, with key 1 for the left mouse button.
    EXPECT_EQ(Describe(probe->Take({EventKind::Accepted})), "Accepted(19, key 1)");
    // The help window is not closed by the probe, and a later search of the top-level widgets
    // could find it if it stayed open.
    help->close();
}

TEST_F(WindowExtrasTest, AnImageControlShowsARecordedPage) {
    testing_support::TempDir dir;
    const std::string file = dir.file("page1.pic");
    {
        QPicture picture;
        QPainter painter(&picture);
        // The white background fills the whole 850 by 1100 page, so the recorded bounds are those
        // of the page and not just of the black bar.
        painter.fillRect(QRect(0, 0, 850, 1100), Qt::white);
        painter.fillRect(QRect(100, 100, 300, 50), Qt::black);
        // The recording must be finished before the picture is saved, so the painter is ended
        // explicitly and not left to its destructor.
        painter.end();
        ASSERT_TRUE(picture.save(QString::fromStdString(file)));
    }
    auto probe = Open("TESTDIALOG$PAGES");
    std::string shown;
    // The property calls act on the window of the calling thread, so they run in the procedure.
    // The path is read back in the same action.
    probe->Run([&] {
        rt::SetProp(2, rt::Prop::kImageFile, file);
        shown = rt::PropText(2, rt::Prop::kImageFile);
    });
    EXPECT_EQ(shown, file);
    auto* image = static_cast<rt::qt::ImageControl*>(probe->Control(2));
    // The image is drawn in a label inside the control, and the drawn pixmap can be read from
    // there.
    auto* label = qobject_cast<QLabel*>(image->widget());
    ASSERT_NE(label, nullptr);
    const QPixmap pixmap = label->pixmap();
    ASSERT_FALSE(pixmap.isNull());
    // The page fits the control and keeps its shape.
    const QSizeF logical = pixmap.deviceIndependentSize();
    // Logical sizes are compared with the widget's, because on a scaled display the pixmap has
    // more device pixels than the control has units.
    EXPECT_LE(logical.width(), image->width());
    EXPECT_LE(logical.height(), image->height());
    // The expected ratio is about 0.773; the tolerance allows for rounding to whole pixels on a
    // small control.
    EXPECT_NEAR(logical.width() / logical.height(), 850.0 / 1100.0, 0.05);
    // It is drawn at the screen's pixel density: on a scaled display (this test runs a second
    // time with QT_SCALE_FACTOR=2) every logical pixel of the page has its own device pixels.
    EXPECT_EQ(pixmap.devicePixelRatio(), image->devicePixelRatioF());
    // At a ratio of 2, a page 200 logical pixels wide needs a pixmap of 400; one pixel is allowed
    // for rounding.
    EXPECT_NEAR(pixmap.width(), logical.width() * image->devicePixelRatioF(), 1.0);
    // A missing file shows nothing.
    probe->Run([&] { rt::SetProp(2, rt::Prop::kImageFile, dir.file("none.pic")); });
    // The same label is read again, so the earlier page must have been removed from it and not
    // merely covered.
    EXPECT_TRUE(label->pixmap().isNull());
}

TEST_F(WindowExtrasTest, TheWaitCursorIsTheWindowsOwn) {
    auto first = Open("TESTDIALOG$SMALL");
    auto second = Open("TESTDIALOG$SMALL");
    // The backend is called directly from the GUI thread with the window's id, without going
    // through the procedure.
    rt::qt::TheQtBackend()->SetWaitCursor(first->window(), true);
    EXPECT_EQ(first->Widget()->cursor().shape(), Qt::WaitCursor);
    EXPECT_NE(second->Widget()->cursor().shape(), Qt::WaitCursor);
    // An override cursor would change every window of the application, so there must be none while
    // the wait cursor is shown.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    rt::qt::TheQtBackend()->SetWaitCursor(first->window(), false);
    EXPECT_NE(first->Widget()->cursor().shape(), Qt::WaitCursor);
}

TEST_F(WindowExtrasTest, ControlPlacesAndSizesReadAndSetInDialogUnits) {
    testing_support::ControlsRecord record;
    auto probe = OpenControls(record);
    int x = 0, y = 0, width = 0, height = 0, moved_x = 0, title_ok = 0;
    probe->Run([&] {
        // Field 13 is laid out at 160, 156 with size 45 by 14. The values pass through pixels and
        // must still come back as exactly these units.
        x = rt::PropNumber(13, rt::Prop::kX);
        y = rt::PropNumber(13, rt::Prop::kY);
        width = rt::PropNumber(13, rt::Prop::kWidth);
        height = rt::PropNumber(13, rt::Prop::kHeight);
        rt::SetProp(13, rt::Prop::kX, 100);
        moved_x = rt::PropNumber(13, rt::Prop::kX);
        // Field 0 addresses the window itself, so its text is the title.
        rt::SetProp(0, rt::Prop::kText, "Changing a Cantabox Record");
        title_ok = rt::PropText(0, rt::Prop::kText) == "Changing a Cantabox Record";
    });
    EXPECT_EQ(x, 160);
    EXPECT_EQ(y, 156);
    EXPECT_EQ(width, 45);
    EXPECT_EQ(height, 14);
    EXPECT_EQ(moved_x, 100);
    EXPECT_TRUE(title_ok);
    EXPECT_EQ(probe->Widget()->windowTitle(), "Changing a Cantabox Record");
}

TEST_F(WindowExtrasTest, TheFramesCloseBoxAndResizingGiveTheirEvents) {
    auto frame = Open("TESTFRAME$FRAME");
    frame->Widget()->resize(frame->Widget()->size() + QSize(40, 30));
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    // One resize may give more than one Sized event, so the test asks only that there is at least
    // one.
    EXPECT_FALSE(frame->Take({EventKind::Sized}).empty());
    int width = 0;
    frame->Run([&] { width = rt::PropNumber(0, rt::Prop::kWidth); });
    // How many units 40 pixels make depends on the font, so only a lower bound is checked.
    EXPECT_GT(width, 420) << "the window's width in dialog units after the user's resize";
    frame->Widget()->close();
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    // No key or button was used in this window, so the event has no key part.
    EXPECT_EQ(Describe(frame->Take({EventKind::CloseWindow})), "CloseWindow(0)");
    EXPECT_TRUE(frame->ended());
}

TEST_F(WindowExtrasTest, TheLastKeyCodeIsTheThreadsAndCanBeSet) {
    auto first = Open("TESTDIALOG$SMALL");
    auto second = Open("TESTDIALOG$SMALL");
    QTest::mouseClick(first->Control(2), Qt::RightButton);  // no click for a button
    QTest::keyClick(first->Control(1), Qt::Key_Q);
    // This click comes last, so its code must replace that of the Q typed before it.
    QTest::mouseClick(first->Control(2), Qt::LeftButton);
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    // The start values of other and character differ from the expected 0, so an action that never
    // ran would fail the test.
    int code = 0, other = -1, after = 0;
    char character = 'x';
    first->Run([&] {
        code = rt::LastKeyCode();
        // The code is set and read back within one action, so no event can come between and change
        // it.
        rt::SetLastKeyCode(rt::kMouseRight);
        after = rt::LastKeyCode();
        character = rt::LastKeyChar();
    });
    // The second window has had no input, so its thread must still report 0 even though the first
    // thread's code has changed twice.
    second->Run([&] { other = rt::LastKeyCode(); });
    EXPECT_EQ(code, rt::kMouseLeft);
    EXPECT_EQ(after, rt::kMouseRight);
    EXPECT_EQ(character, 0);
    EXPECT_EQ(other, 0) << "another thread's key code";
}

}  // namespace
