// Windows built from the test layouts on the real Qt backend: controls at their dialog-unit
// places, the focus in creation order, and the events that clicks, keys, tab changes and the
// close box give, with their field numbers.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <cstring>
#include <memory>

#include "runtime/qt/dialog_units.h"
#include "runtime/qt/qt_runtime.h"
#include "runtime/window.h"
#include "tests/qt/support/window_fixture.h"

namespace {

using rt::EventKind;
using testing_support::Describe;
using testing_support::Seen;
using testing_support::WindowProbe;

using Record = testing_support::ControlsRecord;
using WindowEventsTest = testing_support::WindowTest;

TEST_F(WindowEventsTest, ControlsStandAtTheirDialogUnitPlaces) {
    Record record;
    auto probe = OpenControls(record);
    // The pixel size of a dialog unit depends on the font, so the expected places are computed
    // from the layout font instead of being written as pixels.
    const rt::qt::DialogUnits units(rt::qt::LayoutFont("MS Sans Serif", 8));
    // With a degenerate font, different places could round to the same pixels and the comparisons
    // would prove little.
    ASSERT_GT(units.average_width(), 2);
    struct Place {
        int field, x, y, width, height;
    };
    // The values are dialog units: field 2 stands at 8, 104 and is 45 wide and 14 high.
    const Place places[] = {
        {1, 8, 20, 200, 80},  {2, 8, 104, 45, 14},   {3, 56, 104, 45, 14},   {4, 4, 4, 302, 148},
        {6, 250, 20, 50, 10}, {8, 250, 34, 50, 10},  {9, 214, 48, 86, 40},   {13, 160, 156, 45, 14},
        {15, 8, 124, 40, 10}, {16, 56, 124, 60, 10}, {17, 130, 124, 30, 10},
    };
    for (const Place& p : places) {
        QWidget* control = probe->Control(p.field);
        ASSERT_NE(control, nullptr) << "field " << p.field;
        // Position and size are converted separately. Converting the right edge and subtracting
        // the left could differ by a pixel from rounding.
        EXPECT_EQ(control->geometry(),
                  QRect(units.X(p.x), units.Y(p.y), units.X(p.width), units.Y(p.height)))
            << "field " << p.field;
    }
    // The window's client area is its layout size; a prompt without a size takes its own.
    EXPECT_EQ(probe->Control(1)->parentWidget()->size(), QSize(units.X(310), units.Y(186)));
    // Only the position is compared, since the size of this control comes from its own text.
    EXPECT_EQ(probe->Control(5)->pos(), QPoint(units.X(214), units.Y(22)));
    // Controls on the second tab wait for it.
    EXPECT_TRUE(probe->Control(6)->isVisible());
    // Field 12 has a widget already, but isVisible is false as long as its tab page is hidden.
    EXPECT_FALSE(probe->Control(12)->isVisible());
}

TEST_F(WindowEventsTest, TabMovesTheFocusInCreationOrder) {
    Record record;
    auto probe = OpenControls(record);
    std::vector<int> order;
    // Twelve rounds cover the eleven stops and the return to field 1, which shows that the order
    // wraps around.
    for (int i = 0; i < 12; ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        int field = 0;
        // The focus may be on an inner widget that carries no field number. A missing property
        // reads as 0, so the walk goes up through the parents to the first one with a number.
        for (QWidget* w = focus; w != nullptr && field == 0; w = w->parentWidget())
            field = w->property("cbx_field").toInt();
        // The field is noted before Tab is pressed, so the first entry is the control that had the
        // focus when the window opened.
        order.push_back(field);
        QTest::keyClick(focus, Qt::Key_Tab);
        ASSERT_TRUE(rt::qt::WaitUntilIdle());
    }
    // Radio 10 stands for its option; the controls of the hidden tab are skipped.
    const std::vector<int> expected = {1, 2, 3, 4, 6, 8, 10, 13, 14, 15, 19, 1};
    EXPECT_EQ(order, expected);
}

TEST_F(WindowEventsTest, ClicksKeysTabsAndTheCloseBoxGiveTheirEvents) {
    Record record;
    auto probe = OpenControls(record);
    // The sheet stays the same object through all the cases, so the pointer is fetched once.
    auto* sheet = static_cast<QTabWidget*>(probe->Control(4));
    struct Case {
        const char* name;
        std::function<void()> act;
        std::vector<Seen> expected;  // accepted, tab, alert and window events
    };
    // The cases share one window and run in order. The change of tab comes last because it hides
    // field 6, which earlier cases send keys to. Each list is complete and ordered for the kinds
    // taken below: the tab click must give TabChanging before NewSelection, and Alt+C gives the
    // Alt value plus the capital letter's code, with no character.
    const std::vector<Case> cases = {
        {"click Insert",
         [&] { QTest::mouseClick(probe->Control(2), Qt::LeftButton); },
         {{EventKind::Accepted, 2, rt::kMouseLeft, 0}}},
        {"click the region",
         [&] { QTest::mouseClick(probe->Control(17), Qt::LeftButton); },
         {{EventKind::Accepted, 17, rt::kMouseLeft, 0}}},
        {"Return in an entry presses the default button",
         [&] { QTest::keyClick(probe->Control(6), Qt::Key_Return); },
         {{EventKind::Accepted, 13, rt::kEnterKey, 0}}},
        {"Return on a button presses that button",
         [&] {
             // The button gets the focus first, as it would have for a user pressing Return on it;
             // the event then names field 3 and not the default button 13.
             probe->Control(3)->setFocus();
             QTest::keyClick(probe->Control(3), Qt::Key_Return);
         },
         {{EventKind::Accepted, 3, rt::kEnterKey, 0}}},
        {"Return in the list presses the default button",
         [&] {
             probe->Control(1)->setFocus();
             // The key goes to whichever widget really holds the focus, which may be a part inside
             // the list control.
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
         },
         {{EventKind::Accepted, 13, rt::kEnterKey, 0}}},
        {"Escape presses Cancel",
         [&] { QTest::keyClick(probe->Control(6), Qt::Key_Escape); },
         {{EventKind::Accepted, 14, rt::kEscKey, 0}}},
        {"Alt+C presses Change",
         [&] { QTest::keyClick(probe->Control(6), Qt::Key_C, Qt::AltModifier); },
         {{EventKind::Accepted, 3, rt::kAltKey + 'C', 0}}},
        {"a click on the second tab",
         [&] {
             QTabBar* bar = sheet->tabBar();
             // Tab indexes start at 0, so 1 is the second tab.
             QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
         },
         {{EventKind::TabChanging, 4, rt::kMouseLeft, 0},
          {EventKind::NewSelection, 4, rt::kMouseLeft, 0}}},
    };
    for (const Case& c : cases) {
        c.act();
        // The event is handled on another thread, so the list is complete only once everything is
        // idle.
        ASSERT_TRUE(rt::qt::WaitUntilIdle()) << c.name;
        // Taking also clears the list, so each case sees just its own events; focus changes and
        // other side effects are filtered out.
        const std::vector<Seen> seen =
            probe->Take({EventKind::Accepted, EventKind::TabChanging, EventKind::NewSelection,
                         EventKind::AlertKey, EventKind::CloseWindow});
        EXPECT_EQ(seen, c.expected) << c.name << ": " << Describe(seen);
    }
    EXPECT_FALSE(probe->Control(6)->isVisible()) << "the first tab's entry after the change";
    EXPECT_TRUE(probe->Control(12)->isVisible());

    // Closing brings no key of its own: the event below still carries the left button from the tab
    // click, and field 0 stands for the window.
    probe->Widget()->close();
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    EXPECT_EQ(probe->Take({EventKind::CloseWindow}),
              (std::vector<Seen>{{EventKind::CloseWindow, 0, rt::kMouseLeft, 0}}));
    // The accepted close ends the event loop, so the destructor has no window left to close.
    EXPECT_TRUE(probe->ended());
}

}  // namespace
