// End-to-end tests of the browse window on the Qt backend (offscreen), driven with QTest keys
// and mouse: each starts BrowseCantabox on a procedure thread, as a child of a frame, over a
// catalog in a new folder, waits until the program is idle after every input, and checks the
// file through the engine.
#include <gtest/gtest.h>
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/browse_cantabox.h"
#include "runtime/message_box.h"
#include "runtime/profile_file.h"
#include "runtime/qt/list_control.h"
#include "runtime/qt/qt_runtime.h"
#include "runtime/threads.h"
#include "runtime/window_backend.h"
#include "tests/app_windows/support/app_fixture.h"
#include "tests/support/catalog_songs.h"
#include "tps/entry/file_statements.h"
#include "tps/entry/transaction_statements.h"

namespace {

using testing_support::AddSongsInOneTransaction;
using testing_support::MakeSong;
using testing_support::Song;
using testing_support::SpreadArtists;
using testing_support::StationCatalog;

// Field numbers of the browse's controls, the second argument of rt::qt::ControlWidget. The
// helpers cast what they get back without a check, so a wrong number here would treat one kind of
// widget as another.
constexpr int kList = 1, kInsert = 2, kChange = 3, kDelete = 4, kSheet = 5, kClose = 6;

// Strips trailing spaces only. "Lola  " has its last other character at 3, so the erase starts at
// 4. For an empty or all-blank string the search gives npos, npos + 1 wraps to 0, and everything
// is erased.
std::string Trim(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// Gives each test a frame and helpers that act on a browse by its window number. Rows and tabs
// count from 1 here, as the list's own Selected() does, while columns count from 0 as in Qt. The
// input helpers settle the program before they return, so a test can check the result on its next
// line.
class BrowseWindowTest : public testing_support::AppWindowTest {
  protected:
    void SetUp() override {
        AppWindowTest::SetUp();
        OpenPlainFrame();
    }

    std::string Path() const { return catalogPath(); }

    // Starts a browse on a thread of its own; answers its window once it waits for input.
    int StartBrowse() {
        const int thread = rt::Start(cantabox::BrowseCantabox, 50000);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // answering an int cannot do.
        EXPECT_NE(thread, 0);
        // The window is opened by the new thread, so its number can be asked for only after the
        // program has settled.
        Idle();
        const int window = rt::CurrentWindowOf(thread);
        EXPECT_NE(window, 0);
        threads_.push_back(thread);
        return window;
    }
    static void Idle() { testing_support::Settle(); }

    // Closes the browse with its Close button and waits until its thread has ended.
    void CloseBrowse(int window) {
        // Counted before the click, because the thread may end at any moment after it. The loop
        // settles up to 100 times and stops when the count drops: with the frame and one browse it
        // goes from 2 to 1. It watches the total and not one thread, so nothing else may be ending
        // meanwhile.
        const int before = rt::ThreadCount();
        Button(window, kClose)->click();
        for (int i = 0; i < 100 && rt::ThreadCount() >= before; ++i) Idle();
        ASSERT_LT(rt::ThreadCount(), before);
    }

    static rt::qt::ListControl* List(int window) {
        return static_cast<rt::qt::ListControl*>(rt::qt::ControlWidget(window, kList));
    }
    static QTableWidget* Table(int window) { return List(window)->Table(); }
    static QPushButton* Button(int window, int field) {
        return static_cast<QPushButton*>(rt::qt::ControlWidget(window, field));
    }
    static QTabWidget* Sheet(int window) {
        return static_cast<QTabWidget*>(rt::qt::ControlWidget(window, kSheet));
    }
    static int Rows(int window) { return Table(window)->rowCount(); }
    // Takes a row from 1 and a column from 0, so Cell(w, 1, 0) reads the table's item(0, 0). A
    // missing item reads as an empty string, the same as a blank cell; a test that must tell them
    // apart checks Rows() too.
    static std::string Cell(int window, int row, int column) {
        QTableWidgetItem* item = Table(window)->item(row - 1, column);
        return item != nullptr ? Trim(item->text().toStdString()) : std::string();
    }
    static int Selected(int window) { return List(window)->Selected(); }
    // Reads whichever row is selected at this moment, so it names the highlighted song even after
    // a change of order has moved it to another row.
    static std::string Highlighted(int window, int column) {
        return Cell(window, Selected(window), column);
    }

    // Sends the key straight to the list, whatever has the focus. Inside the tests a plain Key or
    // Type means these members; input for a form goes through the functions of the same name in
    // testing_support.
    static void Key(int window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(Table(window), key, modifiers);
        Idle();
    }
    static void Type(int window, char c) {
        QTest::keyClicks(Table(window), QString(QChar(c)));
        Idle();
    }
    // Tab 1 is Qt's index 0. The rectangle is in the tab bar's own coordinates, so the click goes
    // to the bar and not to the tab widget around it.
    static void ClickTab(int window, int tab) {
        QTabBar* bar = Sheet(window)->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(tab - 1).center());
        Idle();
    }
    // visualRect answers in viewport coordinates, so the click must go to the viewport: sent to
    // the table itself it would be off by the header and the frame.
    static void RightClickRow(int window, int row) {
        QTableWidget* table = Table(window);
        const QRect cell = table->visualRect(table->model()->index(row - 1, 0));
        QTest::mouseClick(table->viewport(), Qt::RightButton, Qt::NoModifier, cell.center());
        Idle();
    }
    // Looks through the top-level widgets, since a popup is a window of its own. Hidden menus are
    // passed over, and nullptr means that no popup is open.
    static QMenu* OpenPopup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* menu = qobject_cast<QMenu*>(w); menu != nullptr && menu->isVisible())
                return menu;
        return nullptr;
    }
    static QMessageBox* OpenBox() {
        const std::vector<QMessageBox*> boxes = testing_support::Boxes();
        return boxes.empty() ? nullptr : boxes.front();
    }

    // Drags the list's thumb with the mouse to `value` and lets it go there.
    static void DragThumb(int window, int value) {
        // QScrollBar does not tell where its thumb is drawn, so the style is asked, with an option
        // that describes the bar as it stands now.
        QScrollBar* bar = List(window)->ScrollBar();
        QStyleOptionSlider option;
        // initFrom copies only what all widgets share, such as the rectangle and the state. The
        // range, position and steps must be set by hand, or the style would work out the thumb for
        // a different bar.
        option.initFrom(bar);
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                          QStyle::SC_ScrollBarSlider, bar);
        QPoint at = handle.center();
        // sendEvent delivers the event before it returns, so the loop below can read the slider's
        // new position straight after each move. The buttons argument is what is held down after
        // the event: the left one for press and moves, none for the release.
        auto send = [bar](QEvent::Type type, QPoint point, Qt::MouseButtons buttons) {
            QMouseEvent event(type, QPointF(point), bar->mapToGlobal(QPointF(point)),
                              Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(bar, &event);
        };
        send(QEvent::MouseButtonPress, at, Qt::LeftButton);
        // Moves the pointer down from the top one pixel at a time, with the button held, until the
        // slider reads `value`. No sum of pixels per step is needed, but the value must be one
        // that some pixel gives: on a bar with fewer pixels of travel than values, some are jumped
        // over, and the assertion below reports it.
        for (int y = 0; y < bar->height() && bar->sliderPosition() != value; ++y) {
            at.setY(y);
            send(QEvent::MouseMove, at, Qt::LeftButton);
        }
        ASSERT_EQ(bar->sliderPosition(), value);
        send(QEvent::MouseButtonRelease, at, Qt::NoButton);
        Idle();
    }

    // The threads in the order they were started; back() is the latest browse's. Entries stay
    // after a browse has closed.
    std::vector<int> threads_;
};

TEST_F(BrowseWindowTest, FirstStartInAnEmptyFolderShowsAnEmptyListWithChangeAndDeleteOff) {
    ASSERT_FALSE(std::filesystem::exists(Path()));
    const int window = StartBrowse();
    EXPECT_TRUE(std::filesystem::exists(Path()));
    EXPECT_EQ(Rows(window), 0);
    EXPECT_TRUE(Button(window, kInsert)->isEnabled());
    EXPECT_FALSE(Button(window, kChange)->isEnabled());
    EXPECT_FALSE(Button(window, kDelete)->isEnabled());
    EXPECT_FALSE(List(window)->ScrollBarShown());
    EXPECT_EQ(Table(window), QApplication::focusWidget());

    // The popup greys Change and Delete; Insert stays.
    QTableWidget* table = Table(window);
    // With no rows there is no cell to aim at, so the click goes to a fixed point in the empty
    // viewport.
    QTest::mouseClick(table->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    Idle();
    QMenu* menu = OpenPopup();
    ASSERT_NE(menu, nullptr);
    std::vector<std::pair<std::string, bool>> items;
    // Collects the text and the enabled state in menu order, so one comparison covers the wording,
    // the order and the greying. The & in a text marks its mnemonic.
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) items.emplace_back(a->text().toStdString(), a->isEnabled());
    const std::vector<std::pair<std::string, bool>> expected = {
        {"&Insert", true}, {"&Change", false}, {"&Delete", false}};
    EXPECT_EQ(items, expected);
    menu->close();
    Idle();

    // Keys that need a row do nothing; the window keeps going.
    Key(window, Qt::Key_PageDown);
    Key(window, Qt::Key_Delete);
    Type(window, 'm');
    EXPECT_EQ(Rows(window), 0);
    EXPECT_EQ(OpenBox(), nullptr);

    CloseBrowse(window);
    // Starts at -1 so that the 0 checked below must have come from the read. An empty result alone
    // would not tell an empty file from one that could not be read.
    int error = -1;
    EXPECT_TRUE(testing_support::SongsInFile(Path(), &error).empty());
    EXPECT_EQ(error, 0);
}

// Given out of order on purpose of the sorts: by artist they run Abba, Blur, Cream, Genesis,
// Kinks, Madness, Queen, Yes. The tests count on those places (Blur on row 2, Cream on row 3), so
// a song added here can shift the rows they use.
std::vector<Song> EightSongs() {
    return {MakeSong("Kinks", "Lola", "Lola", "LP", "1", 0),
            MakeSong("Abba", "Waterloo", "Arrival", "CD", "2", 0),
            MakeSong("Queen", "Innuendo", "Innuendo", "CD", "3", 0),
            MakeSong("Madness", "Baggy", "One Step", "Minidisc", "4", 0),
            MakeSong("Blur", "Parklife", "Parklife", "Cassette (DBX)", "5", 0),
            MakeSong("Genesis", "Mama", "Genesis", "mp3", "6", 0),
            MakeSong("Yes", "Owner", "90125", "Other", "7", 0),
            MakeSong("Cream", "Crossroads", "Wheels", "Other", "8", 0)};
}

TEST_F(BrowseWindowTest, ChangingTheTabKeepsTheHighlightedSongHighlighted) {
    AddSongsInOneTransaction(Path(), EightSongs());
    const int window = StartBrowse();
    // All eight must fit on one page, as the row numbers below are those of the whole order.
    ASSERT_GE(Rows(window), 8);
    EXPECT_EQ(Highlighted(window, 0), "Abba");
    Key(window, Qt::Key_Down);
    Key(window, Qt::Key_Down);  // Abba, Blur, Cream
    ASSERT_EQ(Highlighted(window, 0), "Cream");
    // Starts from tab 2 and ends on 1, so every click really changes the tab, and the last one
    // checks the way back to the opening order.
    for (int tab : {2, 3, 4, 1}) {
        SCOPED_TRACE(tab);
        ClickTab(window, tab);
        EXPECT_EQ(Sheet(window)->currentIndex(), tab - 1);
        EXPECT_EQ(Highlighted(window, 0), "Cream");
        EXPECT_EQ(Highlighted(window, 1), "Crossroads");
    }
    ClickTab(window, 2);  // title order: Baggy, Crossroads, Innuendo, Lola, Mama, ...
    EXPECT_EQ(Cell(window, 1, 1), "Baggy");
    // The same song has moved from row 3 by artist to row 2 by title: it is the song that is kept,
    // not the row number.
    EXPECT_EQ(Selected(window), 2);
    CloseBrowse(window);
}

TEST_F(BrowseWindowTest, TypingMInTheMediaOrderGoesToTheFirstMediaFromM) {
    AddSongsInOneTransaction(Path(), EightSongs());
    const int window = StartBrowse();
    ClickTab(window, 4);  // Abba's CD stays highlighted
    EXPECT_EQ(Highlighted(window, 3), "CD");
    Type(window, 'm');
    EXPECT_EQ(Highlighted(window, 3), "Minidisc");
    Type(window, 'n');  // nothing starts with N: the next is Other
    EXPECT_EQ(Highlighted(window, 3), "Other");
    // The highlight stands on Other, past Minidisc, so this checks that the search can go back and
    // that a capital finds the same place as the small letter.
    Type(window, 'M');
    EXPECT_EQ(Highlighted(window, 3), "Minidisc");
    CloseBrowse(window);
}

// Songs "Artist 001" to "Artist NNN".
std::vector<Song> Numbered(int count) {
    std::vector<Song> songs;
    for (int i = 1; i <= count; ++i) {
        char artist[24];
        // Three digits with leading zeros make the order of the texts the order of the numbers;
        // unpadded, "Artist 10" would sort before "Artist 2". This holds up to 999.
        std::snprintf(artist, sizeof artist, "Artist %03d", i);
        songs.push_back(MakeSong(artist, "Song", "", "CD", "", 0));
    }
    return songs;
}

TEST_F(BrowseWindowTest, ScrollDownOnTheLastRowOfAFullPageDropsTheFirstRow) {
    AddSongsInOneTransaction(Path(), Numbered(60));
    const int window = StartBrowse();
    const int rows = List(window)->VisibleRows();
    ASSERT_GE(rows, 3);
    // A full page shows that the list has as many rows as it can display and that more songs
    // follow, which the scrolling below needs.
    ASSERT_EQ(Rows(window), rows);
    EXPECT_TRUE(List(window)->ScrollBarShown());
    // From row 1 it takes rows - 1 presses to reach the last row: 11 presses for a page of 12. The
    // page itself must not have moved yet.
    for (int i = 1; i < rows; ++i) Key(window, Qt::Key_Down);
    ASSERT_EQ(Selected(window), rows);
    EXPECT_EQ(Cell(window, 1, 0), "Artist 001");
    Key(window, Qt::Key_Down);
    EXPECT_EQ(Cell(window, 1, 0), "Artist 002");
    EXPECT_EQ(Selected(window), rows);
    // The song after the first page, padded as Numbered writes it: 8 rows give "Artist 009", 12
    // rows give "Artist 013".
    EXPECT_EQ(Highlighted(window, 0),
              "Artist " + std::string(rows + 1 < 10 ? "00" : "0") + std::to_string(rows + 1));
    EXPECT_EQ(Rows(window), rows);
    // At the end of the file nothing moves.
    Key(window, Qt::Key_End);
    EXPECT_EQ(Highlighted(window, 0), "Artist 060");
    Key(window, Qt::Key_Down);
    EXPECT_EQ(Highlighted(window, 0), "Artist 060");
    EXPECT_EQ(Selected(window), rows);
    CloseBrowse(window);
}

TEST_F(BrowseWindowTest, PageDownWithFewerSongsThanRowsGoesToTheLastRow) {
    AddSongsInOneTransaction(Path(), Numbered(3));
    const int window = StartBrowse();
    ASSERT_EQ(Rows(window), 3);
    EXPECT_FALSE(List(window)->ScrollBarShown());
    EXPECT_EQ(Selected(window), 1);
    // There is no further page to read, so the highlight moves within this one, from row 1 to row
    // 3.
    Key(window, Qt::Key_PageDown);
    EXPECT_EQ(Selected(window), 3);
    EXPECT_EQ(Highlighted(window, 0), "Artist 003");
    Key(window, Qt::Key_PageUp);
    EXPECT_EQ(Selected(window), 1);
    CloseBrowse(window);
}

TEST_F(BrowseWindowTest, DraggingTheThumbToFiftyGoesNearMAndTheThumbFollowsTheHighlight) {
    AddSongsInOneTransaction(Path(), SpreadArtists());
    const int window = StartBrowse();
    ASSERT_TRUE(List(window)->ScrollBarShown());
    EXPECT_LE(List(window)->Thumb(), 2);
    DragThumb(window, 50);
    const std::string top = Cell(window, 1, 0);
    ASSERT_FALSE(top.empty());
    // M is the 13th of 26 letters, so the middle of artists spread over the alphabet falls around
    // M and N.
    EXPECT_TRUE(top[0] == 'M' || top[0] == 'N') << top;
    EXPECT_EQ(Selected(window), 1);
    // Kept as the upper bound for the paging check below. A small range is accepted, as the thumb
    // is set again from the song reached and need not stay on exactly 50.
    const int middle = List(window)->Thumb();
    EXPECT_GE(middle, 49);
    EXPECT_LE(middle, 52);
    // The thumb follows the highlighted song.
    Key(window, Qt::Key_End);
    EXPECT_GE(List(window)->Thumb(), 97);
    Key(window, Qt::Key_Home);
    EXPECT_LE(List(window)->Thumb(), 2);
    // Ten pages must bring the thumb off the top yet leave it short of the middle, so the catalog
    // has to be well over twenty pages long.
    for (int i = 0; i < 10; ++i) Key(window, Qt::Key_PageDown);
    EXPECT_GT(List(window)->Thumb(), 2);
    EXPECT_LT(List(window)->Thumb(), middle);
    // The list's own figure and the position of Qt's scroll bar must agree.
    EXPECT_EQ(List(window)->ScrollBar()->value(), List(window)->Thumb());
    CloseBrowse(window);
}

TEST_F(BrowseWindowTest, TwoBrowsesOnTwoThreadsHaveTheirOwnPageAndOrder) {
    AddSongsInOneTransaction(Path(), Numbered(60));
    const int first = StartBrowse();
    const int second = StartBrowse();
    ASSERT_NE(first, second);
    ClickTab(first, 2);
    Key(first, Qt::Key_PageDown);
    Key(first, Qt::Key_PageDown);
    // Remembered so that the key sent to the second browse can be shown to leave the first one's
    // page alone.
    const std::string firstTop = Cell(first, 1, 0);
    EXPECT_NE(firstTop, "Artist 001");
    EXPECT_EQ(Sheet(second)->currentIndex(), 0);
    EXPECT_EQ(Cell(second, 1, 0), "Artist 001");
    Key(second, Qt::Key_Down);
    EXPECT_EQ(Cell(first, 1, 0), firstTop);

    // Closing one leaves the other reading.
    CloseBrowse(first);
    // If the two shared an open file or a position in it, closing the first would make this read
    // fail or go astray.
    Key(second, Qt::Key_PageDown);
    EXPECT_NE(Cell(second, 1, 0), "Artist 001");
    Key(second, Qt::Key_End);
    EXPECT_EQ(Highlighted(second, 0), "Artist 060");
    EXPECT_EQ(OpenBox(), nullptr);
    CloseBrowse(second);
}

TEST_F(BrowseWindowTest, TheFormCalledForDeleteNeverClosesTheBrowsesFile) {
    AddSongsInOneTransaction(Path(), Numbered(30));
    const int window = StartBrowse();
    Key(window, Qt::Key_Down);
    ASSERT_EQ(Highlighted(window, 0), "Artist 002");

    // The Delete key asks through the form; Cancel leaves the file, and the browse reads on
    // with its own instance of the file.
    Key(window, Qt::Key_Delete);
    QMessageBox* box = OpenBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle().toStdString(), "Confirm Delete");
    box->button(QMessageBox::Cancel)->click();
    Idle();
    EXPECT_EQ(OpenBox(), nullptr);
    EXPECT_EQ(Highlighted(window, 0), "Artist 002");
    Key(window, Qt::Key_PageDown);
    EXPECT_NE(Cell(window, 1, 0), "Artist 001");
    EXPECT_EQ(OpenBox(), nullptr);
    // Page Down has moved the highlight, so Home and Down bring it back to Artist 002 for the
    // delete that follows.
    Key(window, Qt::Key_Home);
    Key(window, Qt::Key_Down);
    EXPECT_EQ(testing_support::SongsInFile(Path()).size(), 30u);

    // OK deletes: the highlight falls on the song that followed.
    QTest::mouseClick(Button(window, kDelete), Qt::LeftButton);
    Idle();
    box = OpenBox();
    ASSERT_NE(box, nullptr);
    box->button(QMessageBox::Ok)->click();
    Idle();
    EXPECT_EQ(Highlighted(window, 0), "Artist 003");
    Key(window, Qt::Key_End);
    // Reading on to the last song after the form has ended shows that the browse's file is still
    // open.
    EXPECT_EQ(Highlighted(window, 0), "Artist 030");
    EXPECT_EQ(OpenBox(), nullptr);
    CloseBrowse(window);

    const std::vector<Song> songs = testing_support::SongsInFile(Path());
    ASSERT_EQ(songs.size(), 29u);
    // One song fewer and no Artist 002 left: the count alone would also fit the deletion of a
    // wrong song.
    for (const Song& s : songs) EXPECT_NE(s.texts[0], "Artist 002");
}

// The browse's thread runs the form: the form's window is that thread's current window.
std::string WindowTitle(int thread) {
    // With no window open the title is empty, so a test that expects a form fails on the
    // comparison and not on a null pointer.
    QWidget* w = testing_support::WindowOf(thread);
    return w != nullptr ? w->windowTitle().toStdString() : std::string();
}

TEST_F(BrowseWindowTest, InsertOnFirstStartAddsTheSongAndHighlightsIt) {
    const int window = StartBrowse();
    // The form runs on the browse's thread, so this number finds the form while it is open and the
    // browse again after it.
    const int thread = threads_.back();
    ASSERT_EQ(Rows(window), 0);
    QTest::mouseClick(Button(window, kInsert), Qt::LeftButton);
    Idle();
    ASSERT_EQ(WindowTitle(thread), "Adding a Cantabox Record");
    testing_support::Type("Velvet Quarry");
    testing_support::Key(Qt::Key_Tab);
    testing_support::Type("Paper Lanterns");
    testing_support::Key(Qt::Key_Return);  // OK
    // The browse is the thread's current window again, which shows that the form has closed and
    // not stopped at a field.
    ASSERT_EQ(rt::CurrentWindowOf(thread), window);
    ASSERT_EQ(Rows(window), 1);
    EXPECT_EQ(Highlighted(window, 0), "Velvet Quarry");
    EXPECT_EQ(Highlighted(window, 1), "Paper Lanterns");
    EXPECT_TRUE(Button(window, kChange)->isEnabled());
    EXPECT_TRUE(Button(window, kDelete)->isEnabled());
    EXPECT_EQ(Table(window), QApplication::focusWidget());

    // A second song that sorts before it is the one highlighted after its insert.
    Key(window, Qt::Key_Insert);
    ASSERT_EQ(WindowTitle(thread), "Adding a Cantabox Record");
    testing_support::Type("Amber Lanes");
    testing_support::Key(Qt::Key_Return);
    ASSERT_EQ(Rows(window), 2);
    EXPECT_EQ(Selected(window), 1);
    EXPECT_EQ(Highlighted(window, 0), "Amber Lanes");
    CloseBrowse(window);

    const std::vector<Song> songs = testing_support::SongsInFile(Path());
    ASSERT_EQ(songs.size(), 2u);
    // The songs come back by artist, not in the order they were added: Amber Lanes was inserted
    // second. Its title and date were never filled in and must be stored as empty and 0.
    EXPECT_EQ(songs[0].texts[0], "Amber Lanes");
    EXPECT_EQ(songs[0].texts[1], "");
    EXPECT_EQ(songs[0].date, 0);
    EXPECT_EQ(songs[1].texts[0], "Velvet Quarry");
    EXPECT_EQ(songs[1].texts[1], "Paper Lanterns");
}

TEST_F(BrowseWindowTest, EnterDoubleClickAndCtrlEnterOnTheListOpenChangeAndEscapeLeavesTheFile) {
    AddSongsInOneTransaction(Path(), EightSongs());
    const int window = StartBrowse();
    const int thread = threads_.back();
    Key(window, Qt::Key_Down);  // Blur
    // Each way of opening the form is a name for the trace and an action. The actions capture by
    // reference, which holds because they run only inside this test.
    struct Way {
        const char* name;
        std::function<void()> open;
    } ways[] = {{"Enter", [&] { Key(window, Qt::Key_Return); }},
                {"Ctrl+Enter", [&] { Key(window, Qt::Key_Return, Qt::ControlModifier); }},
                {"double-click",
                 [&] {
                     QTableWidget* table = Table(window);
                     // The model counts rows from 0, so index 1 is the second row, Blur.
                     const QRect cell = table->visualRect(table->model()->index(1, 0));
                     QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                                        cell.center());
                     Idle();
                 }},
                {"Change button", [&] {
                     QTest::mouseClick(Button(window, kChange), Qt::LeftButton);
                     Idle();
                 }}};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        way.open();
        ASSERT_EQ(WindowTitle(thread), "Changing a Cantabox Record");
        auto* artist = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(artist, nullptr);
        EXPECT_EQ(artist->text().toStdString(), "Blur");
        // Changes the field first, so that Escape has something to throw away; the check on the
        // file at the end would otherwise prove nothing.
        testing_support::Type("X");
        testing_support::Key(Qt::Key_Escape);  // Cancel
        ASSERT_EQ(rt::CurrentWindowOf(thread), window);
        EXPECT_EQ(Highlighted(window, 0), "Blur");
        EXPECT_EQ(Table(window), QApplication::focusWidget());
    }
    CloseBrowse(window);
    const std::vector<Song> songs = testing_support::SongsInFile(Path());
    ASSERT_EQ(songs.size(), 8u);
    EXPECT_EQ(songs[1].texts[0], "Blur");
}

TEST_F(BrowseWindowTest, AChangedSongIsHighlightedInItsNewPlace) {
    AddSongsInOneTransaction(Path(), EightSongs());
    const int window = StartBrowse();
    const int thread = threads_.back();
    Key(window, Qt::Key_Down);  // Blur
    Key(window, Qt::Key_Return);
    ASSERT_EQ(WindowTitle(thread), "Changing a Cantabox Record");
    auto* artist = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(artist, nullptr);
    // Selected whole, so that the typing replaces "Blur".
    artist->selectAll();
    testing_support::Type("Zola Blue");
    testing_support::Key(Qt::Key_Return);
    ASSERT_EQ(rt::CurrentWindowOf(thread), window);
    EXPECT_EQ(Highlighted(window, 0), "Zola Blue");
    // The unchanged title shows that this is the edited song, moved from row 2 to behind Yes, and
    // not another one at the same place.
    EXPECT_EQ(Highlighted(window, 1), "Parklife");
    Key(window, Qt::Key_End);
    EXPECT_EQ(Highlighted(window, 0), "Zola Blue");
    CloseBrowse(window);
    const std::vector<Song> songs = testing_support::SongsInFile(Path());
    ASSERT_EQ(songs.size(), 8u);
    EXPECT_EQ(songs.back().texts[0], "Zola Blue");
    EXPECT_EQ(songs.back().texts[1], "Parklife");
}

TEST_F(BrowseWindowTest, ThePopupOnARowOffersAllThreeAndItsChoiceActs) {
    AddSongsInOneTransaction(Path(), EightSongs());
    const int window = StartBrowse();
    RightClickRow(window, 3);  // Cream
    QMenu* menu = OpenPopup();
    ASSERT_NE(menu, nullptr);
    std::vector<std::pair<std::string, bool>> items;
    QAction* remove = nullptr;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        items.emplace_back(a->text().toStdString(), a->isEnabled());
        if (a->text() == "&Delete") remove = a;
    }
    const std::vector<std::pair<std::string, bool>> expected = {
        {"&Insert", true}, {"&Change", true}, {"&Delete", true}};
    EXPECT_EQ(items, expected);
    ASSERT_NE(remove, nullptr);
    // Fires the menu's action directly, with no mouse click on the item.
    remove->trigger();
    Idle();
    QMessageBox* box = OpenBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle().toStdString(), "Confirm Delete");
    testing_support::Press(box, rt::kButtonOk);
    EXPECT_EQ(Highlighted(window, 0), "Genesis");  // the song that followed Cream
    CloseBrowse(window);
    const std::vector<Song> songs = testing_support::SongsInFile(Path());
    ASSERT_EQ(songs.size(), 7u);
    for (const Song& s : songs) EXPECT_NE(s.texts[0], "Cream");
}

TEST_F(BrowseWindowTest, TheBrowseReopensWhereItWasClosed) {
    AddSongsInOneTransaction(Path(), EightSongs());
    int window = StartBrowse();
    QWidget* top = rt::qt::WindowWidget(window);
    ASSERT_NE(top, nullptr);
    top->move(60, 40);
    // The move must be taken in before the browse closes, as its position is read back from the
    // profile afterwards.
    Idle();
    CloseBrowse(window);
    // The default is empty, so "" means that the entry was never written.
    auto stored = [](const char* entry) {
        return rt::ReadProfileEntry("BrowseCantabox", entry, "", "CANTAB95.INI");
    };
    const std::string x = stored("XPosit"), y = stored("YPosit");
    EXPECT_NE(x, "");
    EXPECT_NE(x, "0");
    EXPECT_NE(y, "0");
    // Reopened at the stored place (to the pixel a dialog unit rounds to); closed again without
    // a move, the stored place stays.
    window = StartBrowse();
    const QPoint place = rt::qt::WindowWidget(window)->pos();
    EXPECT_LE(std::abs(place.x() - 60), 2);
    EXPECT_LE(std::abs(place.y() - 40), 2);
    CloseBrowse(window);
    // Compared as the exact stored text: the pixel or two lost in rounding must not add up each
    // time the window is opened and closed.
    EXPECT_EQ(stored("XPosit"), x);
    EXPECT_EQ(stored("YPosit"), y);
}

}  // namespace
