// Keys as on Windows inside the frame: mnemonics of the focused window's controls before the
// frame's menus, menu-bar items that share a mnemonic taken in turn and chosen with Return,
// Return in a multi-line text, menu items and their standard actions, status-bar zones.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include "tests/qt/support/window_fixture.h"

namespace {

using rt::EventKind;
using testing_support::Describe;
using testing_support::Seen;
using testing_support::WindowProbe;

using WindowKeyboardTest = testing_support::WindowTest;

// Matches the whole text, ampersand included: "File" would not find "&File". The first match wins,
// and no match gives null, so callers that go straight on to ->menu() must name an item the bar
// has.
QAction* MenuBarItem(QMenuBar* bar, const QString& text) {
    for (QAction* action : bar->actions())
        if (action->text() == text) return action;
    return nullptr;
}

TEST_F(WindowKeyboardTest, ChildWindowsLiveInTheFrameAndItsMenusAct) {
    auto frame = Open("TESTFRAME$FRAME");
    // Declared before the child so that it is destroyed after it: the window's controls write
    // their values into this record.
    testing_support::ControlsRecord record;
    auto child = OpenControls(record);
    auto* main = qobject_cast<QMainWindow*>(frame->Widget());
    ASSERT_NE(main, nullptr);
    auto* mdi = qobject_cast<QMdiArea*>(main->centralWidget());
    ASSERT_NE(mdi, nullptr);
    ASSERT_EQ(mdi->subWindowList().size(), 1);
    // A child's Widget() is the QMdiSubWindow itself, not the widget inside it.
    EXPECT_EQ(mdi->subWindowList()[0], child->Widget());
    EXPECT_EQ(child->Widget()->windowTitle(), "Controls");

    QMenuBar* bar = main->menuBar();
    QMenu* file = MenuBarItem(bar, "&File")->menu();
    ASSERT_NE(file, nullptr);
    // Items are picked by position in the menu. The event reaches the program's side later, hence
    // the wait before Take().
    file->actions()[0]->trigger();  // &Open
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    EXPECT_EQ(Describe(frame->Take({EventKind::Accepted})), "Accepted(-1)");
    // The frame's menu answers to the frame alone, even while a child window is open.
    EXPECT_TRUE(child->Take({EventKind::Accepted}).empty());

    // The window list names the open child windows.
    QMenu* windows = MenuBarItem(bar, "&Window")->menu();
    // The window list is brought up to date on this signal. The test never pops the menu up, so it
    // has to send the signal by hand.
    emit windows->aboutToShow();
    EXPECT_EQ(windows->actions().last()->text(), "&1 Controls");

    // Item states from the program; Exit closes the frame.
    frame->Run([] { rt::Disable(-1); });
    // -1 is the number &Open reported above; Disable and Enable address menu items by the numbers
    // their events carry.
    EXPECT_FALSE(file->actions()[0]->isEnabled());
    frame->Run([] { rt::Enable(-1); });
    EXPECT_TRUE(file->actions()[0]->isEnabled());
    file->actions()[3]->trigger();  // E&xit
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    // Both kinds are asked for, so this also shows that Exit brings no Accepted of its own, only
    // the close event for field 0.
    EXPECT_EQ(Describe(frame->Take({EventKind::Accepted, EventKind::CloseWindow})),
              "CloseWindow(0)");
    EXPECT_TRUE(frame->ended());
}

TEST_F(WindowKeyboardTest, TheFocusedWindowsMnemonicsWinOverTheFramesMenus) {
    auto frame = Open("TESTFRAME$FRAME");
    testing_support::ControlsRecord record;
    auto child = OpenControls(record);
    QMenuBar* bar = qobject_cast<QMainWindow*>(frame->Widget())->menuBar();
    auto* entry = static_cast<QLineEdit*>(child->Control(8));
    // Starts on a control other than 6, so that the move of the focus to 6 can be seen.
    entry->setFocus();
    ASSERT_TRUE(rt::qt::WaitUntilIdle());

    // "&Artist:" leads to its entry; the frame's "&Artists" menu stays shut.
    QTest::keyClick(entry, Qt::Key_A, Qt::AltModifier);
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    EXPECT_EQ(QApplication::focusWidget(), child->Control(6));
    // A null active action means the bar took no part in the key.
    EXPECT_EQ(bar->activeAction(), nullptr);

    // A letter no control has goes to the frame's menu.
    QTest::keyClick(child->Control(6), Qt::Key_F, Qt::AltModifier);
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    EXPECT_EQ(bar->activeAction(), MenuBarItem(bar, "&File"));
    // Takes the highlight off the bar again, so that the next Alt key is not met by a menu in use.
    bar->setActiveAction(nullptr);
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    child->Take();

    // A button's mnemonic presses it; an option's leads to its radio.
    QTest::keyClick(child->Control(6), Qt::Key_I, Qt::AltModifier);
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    EXPECT_EQ(Describe(child->Take({EventKind::Accepted})), "Accepted(2, key 1097)");
    QTest::keyClick(child->Control(6), Qt::Key_M, Qt::AltModifier);
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    // Focus lands on the radio itself, control 10, not on the option that holds it, field 9.
    EXPECT_EQ(QApplication::focusWidget(), child->Control(10));
}

TEST_F(WindowKeyboardTest, ReturnInAMultiLineTextIsANewLine) {
    testing_support::ControlsRecord record;
    auto child = OpenControls(record);
    // Control 12 lies on the second sheet of field 4. Until that sheet is selected the text is not
    // visible and could not be typed into.
    child->Run([] { rt::SetProp(4, rt::Prop::kSelected, 2); });
    auto* text = static_cast<QPlainTextEdit*>(child->Control(12));
    ASSERT_TRUE(text->isVisible());
    text->setFocus();
    QTest::keyClicks(text, "one");
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClicks(text, "two");
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    EXPECT_EQ(text->toPlainText(), "one\ntwo");
    // Return has neither completed the entry nor pressed a button: no Accepted has come from any
    // field.
    EXPECT_TRUE(child->Take({EventKind::Accepted}).empty());
    // Leaving it brings the text to the variable.
    QTest::keyClick(text, Qt::Key_Tab);
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    // Key 9 is the Tab that left the text; completing the field is what reports it.
    EXPECT_EQ(Describe(child->Take({EventKind::Accepted})), "Accepted(12, key 9)");
    std::string notes;
    // Read on the program's side, which owns the variable. The 7 characters are "one", a single
    // newline byte and "two"; the length is given because the rest of the field is not wanted.
    child->Run([&] { notes.assign(record.notes, 7); });
    EXPECT_EQ(notes, "one\ntwo");
}

TEST_F(WindowKeyboardTest, MenuBarItemsSharingAMnemonicAreTakenInTurn) {
    auto pages = Open("TESTDIALOG$PAGES");
    auto* main = qobject_cast<QMainWindow*>(pages->Widget());
    QMenuBar* bar = main->menuBar();
    ASSERT_EQ(bar->actions().size(), 4);
    EXPECT_EQ(bar->actions()[1]->text(), "&Print") << "the trailing ! is not shown";
    // Keys go to the client area, not to the bar, so the window has to pass the mnemonics on.
    QWidget* client = main->centralWidget();
    // One key press and the state expected after it. The steps form a sequence: each starts from
    // the highlight the one before it left.
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* highlighted;  // null: none
        const char* events;
    };
    // Two items share P, so Alt+P only highlights: first &Print, then &Previous Page, then round
    // to &Print again. After the fourth press Return chooses &Previous Page, item -3. N and C
    // belong to one item each and choose it at once, with no highlight left; their codes are 78 +
    // 1024 = 1102 and 67 + 1024 = 1091.
    const Step steps[] = {
        {Qt::Key_P, Qt::AltModifier, "&Print", "(none)"},
        {Qt::Key_P, Qt::AltModifier, "&Previous Page", "(none)"},
        {Qt::Key_P, Qt::AltModifier, "&Print", "(none)"},
        {Qt::Key_P, Qt::AltModifier, "&Previous Page", "(none)"},
        {Qt::Key_Return, Qt::NoModifier, nullptr, "Accepted(-3, key 13)"},
        {Qt::Key_N, Qt::AltModifier, nullptr, "Accepted(-4, key 1102)"},
        {Qt::Key_C, Qt::AltModifier, nullptr, "Accepted(-1, key 1091)"},
    };
    for (const Step& step : steps) {
        QTest::keyClick(client, step.key, step.mods);
        ASSERT_TRUE(rt::qt::WaitUntilIdle());
        // May be null even where a highlight is expected. The comparison below then uses an empty
        // string, so the step fails with a message instead of crashing.
        QAction* active = bar->activeAction();
        if (step.highlighted == nullptr)
            EXPECT_EQ(active, nullptr);
        else
            EXPECT_EQ(active != nullptr ? active->text() : QString(), step.highlighted);
        EXPECT_EQ(Describe(pages->Take({EventKind::Accepted})), step.events);
    }
}

TEST_F(WindowKeyboardTest, StatusZonesAndHiddenControls) {
    auto pages = Open("TESTDIALOG$PAGES");
    std::string zone2, zone3, missing;
    bool hidden4 = false, hidden2 = true;
    pages->Run([&] {
        rt::SetStatusZoneText(2, "ZOOM");
        rt::SetStatusZoneText(3, "Page 1 of 9");
        zone2 = rt::StatusZoneText(2);
        zone3 = rt::StatusZoneText(3);
        // Nothing here gives zone 9 a text; asking for it yields an empty string rather than an
        // error.
        missing = rt::StatusZoneText(9);
        hidden4 = rt::IsHidden(4);
        // Hides a range, both ends included: fields 1, 2 and 3. Field 2 is asked about because it
        // is named by neither end.
        rt::Hide(1, 3);
        hidden2 = rt::IsHidden(2);
    });
    EXPECT_EQ(zone2, "ZOOM");
    EXPECT_EQ(zone3, "Page 1 of 9");
    EXPECT_EQ(missing, "");
    EXPECT_TRUE(hidden4);
    EXPECT_TRUE(hidden2);
    for (int field : {1, 2, 3}) EXPECT_FALSE(pages->Control(field)->isVisible()) << field;
    // Field 4 was hidden from the start, as hidden4 showed, so this is its first appearance.
    pages->Run([] { rt::Unhide(4); });
    EXPECT_TRUE(pages->Control(4)->isVisible());

    // A menu item's status text shows in the first zone while it is highlighted.
    auto* main = qobject_cast<QMainWindow*>(pages->Widget());
    // Sent by hand in place of a mouse over the bar; item 1 is "&Print".
    emit main->menuBar()->actions()[1]->hovered();
    bool found = false;
    // Looks through the labels directly under the status bar for the exact text "Print", which has
    // no ampersand and so differs from the item's own text.
    for (QObject* child : main->statusBar()->children())
        if (auto* label = qobject_cast<QLabel*>(child);
            label != nullptr && label->text() == "Print")
            found = true;
    EXPECT_TRUE(found);
}

TEST_F(WindowKeyboardTest, EditAndWindowActionsWorkOnTheFocusedControlAndTheChildren) {
    auto frame = Open("TESTFRAME$FRAME");
    testing_support::ControlsRecord record;
    auto first = OpenControls(record);
    testing_support::ControlsRecord other;
    auto second = OpenControls(other);
    auto* main = qobject_cast<QMainWindow*>(frame->Widget());
    QMenu* edit = MenuBarItem(main->menuBar(), "&Edit")->menu();
    QMenu* windows = MenuBarItem(main->menuBar(), "&Window")->menu();
    auto* mdi = qobject_cast<QMdiArea*>(main->centralWidget());
    // With two children open, the edit actions need to know which one is meant: the second is made
    // active and its entry focused.
    mdi->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(second->Widget()));
    auto* entry = static_cast<QLineEdit*>(second->Control(6));
    entry->setFocus();
    // The N that ends "Queen" is the last key pressed before the menu actions, which is why they
    // all report key 78 below.
    QTest::keyClicks(entry, "Queen");
    entry->selectAll();
    edit->actions()[0]->trigger();  // Cu&t
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    EXPECT_EQ(entry->text(), "");
    // The cut left "Queen" on the clipboard. The first paste leaves the cursor behind the text, so
    // the second one appends: 5 + 5 = 10 characters.
    edit->actions()[2]->trigger();  // &Paste
    edit->actions()[2]->trigger();
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    EXPECT_EQ(entry->text(), "QueenQueen");
    entry->selectAll();
    edit->actions()[1]->trigger();  // &Copy
    // Read without waiting: the copy is expected to be done by the time trigger() returns.
    EXPECT_EQ(QApplication::clipboard()->text(), "QueenQueen");
    // Leaving the entry brings what the actions did to the variable.
    QTest::keyClick(entry, Qt::Key_Tab);
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    std::string artist;
    // Reads the second window's record; each window works on the record it was opened with.
    second->Run([&] { artist.assign(other.artist, 10); });
    EXPECT_EQ(artist, "QueenQueen");
    EXPECT_EQ(
        Describe(frame->Take({EventKind::Accepted})),
        "Accepted(-6, key 78) Accepted(-8, key 78) Accepted(-8, key 78) Accepted(-7, key 78)");

    // Tile puts the two children side by side, cascade one over the other.
    windows->actions()[0]->trigger();
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    // Both are subwindows of one MDI area, so their rectangles share a coordinate system and can
    // be compared directly.
    const QRect a = first->Widget()->geometry(), b = second->Widget()->geometry();
    EXPECT_FALSE(a.intersects(b)) << "tiled";
    windows->actions()[1]->trigger();
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    EXPECT_TRUE(first->Widget()->geometry().intersects(second->Widget()->geometry())) << "cascaded";
}

TEST_F(WindowKeyboardTest, PrintSetupOpensWithoutANestedEventLoop) {
    auto frame = Open("TESTFRAME$FRAME");
    auto* main = qobject_cast<QMainWindow*>(frame->Widget());
    QMenu* file = MenuBarItem(main->menuBar(), "&File")->menu();
    file->actions()[1]->trigger();  // &Print Setup ...
    // Were its dialog run with exec(), the trigger would not have returned yet.
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    QDialog* dialog = nullptr;
    // Dialogs that exist but are hidden do not count; only a visible one shows that the action
    // opened it.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(top); d != nullptr && d->isVisible()) dialog = d;
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Print Setup");
    EXPECT_EQ(Describe(frame->Take({EventKind::Accepted})), "Accepted(-9)");
    // Closes the dialog before the test ends; left open, it would still be among the application's
    // top-level widgets.
    dialog->reject();
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
}

TEST_F(WindowKeyboardTest, DisablingASheetOrAnOptionDisablesWhatIsOnIt) {
    testing_support::ControlsRecord record;
    auto child = OpenControls(record);
    bool sheet_disabled = false, entry_disabled = false;
    child->Run([&] {
        rt::Disable(4);
        sheet_disabled = rt::IsDisabled(4);
        // Only field 4 was disabled, yet the entry on its sheet must answer as disabled too.
        entry_disabled = rt::IsDisabled(6);
    });
    EXPECT_TRUE(sheet_disabled);
    EXPECT_TRUE(entry_disabled);
    // These lie on both sheets, 12 on the second one, so the sheet not in front is covered as
    // well.
    for (int field : {6, 8, 9, 10, 11, 12})
        EXPECT_FALSE(child->Control(field)->isEnabled()) << field;
    EXPECT_TRUE(child->Control(1)->isEnabled()) << "the list is on no tab";
    child->Run([] {
        rt::Enable(4);
        // Field 9 is the option; its radios, 10 and 11, are never disabled by name.
        rt::Disable(9);
    });
    EXPECT_TRUE(child->Control(6)->isEnabled());
    EXPECT_FALSE(child->Control(10)->isEnabled());
    EXPECT_FALSE(child->Control(11)->isEnabled());
    // The range 2 to 19 takes in the option and its radios, so radio 11 comes back.
    child->Run([] { rt::Enable(2, 19); });
    EXPECT_TRUE(child->Control(11)->isEnabled());
}

TEST_F(WindowKeyboardTest, AMultiLineTextTakesNoMoreThanItsLimit) {
    testing_support::ControlsRecord record;
    auto child = OpenControls(record);
    child->Run([] { rt::SetProp(4, rt::Prop::kSelected, 2); });
    auto* text = static_cast<QPlainTextEdit*>(child->Control(12));
    text->setFocus();
    // The count runs on across the program, so the checks compare against this starting value.
    const int beeps = rt::BeepCount();
    QTest::keyClicks(text, QString(998, 'x'));
    EXPECT_EQ(rt::BeepCount(), beeps);
    // 998 characters are in and the limit is 1000: "a" and "b" still fit, "c" and "d" are refused
    // with a beep each, hence beeps + 2.
    QTest::keyClicks(text, "abcd");
    EXPECT_EQ(text->toPlainText().size(), 1000);
    EXPECT_TRUE(text->toPlainText().endsWith("ab"));
    EXPECT_EQ(rt::BeepCount(), beeps + 2);
}

}  // namespace
