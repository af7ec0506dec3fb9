// The list control: a page of rows from the procedure's queue, formatted column by column; the
// scroll events it reports at its edges instead of scrolling; alert keys and typed characters;
// the pop-up menu that answers the chosen item.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QWheelEvent>
#include <cstring>

#include "runtime/list_source.h"
#include "runtime/qt/list_control.h"
#include "tests/qt/support/window_fixture.h"

namespace {

using rt::EventKind;
using testing_support::Describe;
using testing_support::Seen;
using testing_support::WindowProbe;

// A record as the program lays it out: the text has a fixed 20 bytes, filled up with blanks and
// without a terminating zero. The list reads it through offsets and lengths, so the columns given
// to ListSource must follow any change here.
struct Entry {
    char artist[20];
    std::int32_t release;
};

// Blanks first, then the name over them, which leaves the padding in place. The name may have at
// most 20 bytes; its length is not checked.
Entry MakeEntry(const char* name, std::int32_t release) {
    Entry entry;
    std::memset(entry.artist, ' ', sizeof entry.artist);
    std::memcpy(entry.artist, name, std::strlen(name));
    entry.release = release;
    return entry;
}

// Each test calls OpenWithRows() first; until then there is no window, and Selected() and Wheel()
// have nothing to work on.
class WindowListTest : public testing_support::WindowTest {
  protected:
    // The controls window with three rows in its list, row 1 highlighted.
    void OpenWithRows() {
        probe_ = OpenControls(record_);
        // Runs on the procedure's side, since the rows and the list's properties belong to its
        // thread.
        probe_->Run([this] {
            const char* names[] = {"Adda", "Bjölm", "Cordvale"};
            // Day counts in which 4 is January 1, 1801: 72686 is 12/31/1999 and 81512 is
            // 2/29/2024. The 0 stands for no date and shows as an empty cell.
            const std::int32_t dates[] = {81512, 0, 72686};
            for (int i = 0; i < 3; ++i) {
                Entry entry;
                std::memset(entry.artist, ' ', sizeof entry.artist);
                // The record buffer holds Windows-1252: "ö" is one byte.
                std::string name = names[i];
                // The literal above has "ö" in the source file's encoding, so the name is replaced
                // by one with the single byte F6.
                if (i == 1) name = "Bj\xF6lm";
                std::memcpy(entry.artist, name.data(), name.size());
                entry.release = dates[i];
                entries_.push_back(entry);
            }
            rt::ListSource source;
            // Both functions look at entries_ when the list calls them, not now; they hold this,
            // so the fixture has to outlive the window.
            source.count = [this] { return static_cast<int>(entries_.size()); };
            // The list counts rows from 1, the vector from 0: row 1 is entries_[0]. The address
            // stays good because no row is added once the source is set.
            source.entry = [this](int row) -> const void* { return &entries_[row - 1]; };
            // Type, offset and length of each column: the text takes bytes 0 to 19, the number the
            // 4 bytes from 20 on.
            source.columns = {{rt::UseType::kText, offsetof(Entry, artist), 20},
                              {rt::UseType::kLong, offsetof(Entry, release), 4}};
            rt::SetListSource(1, std::move(source));
            // Comes after the source is set, so that the rows are there when row 1 is highlighted.
            rt::Redisplay();
            rt::SetProp(1, rt::Prop::kSelected, 1);
            rt::Select(1);
        });
        list_ = static_cast<rt::qt::ListControl*>(probe_->Control(1));
        // Drops what opening and filling the window reported, so that each test starts with no
        // events.
        probe_->Take();
    }

    // Asks for the property on the procedure's side instead of looking at the table, so it checks
    // what the program would be told. Rows count from 1.
    int Selected() {
        int row = -1;
        probe_->Run([&] { row = rt::PropNumber(1, rt::Prop::kSelected); });
        return row;
    }

    // Positive notches turn the wheel up. Qt counts 120 units to a notch, so Wheel(-1) sends -120.
    // The event goes to the viewport, where a scroll area receives its mouse input.
    void Wheel(int notches) {
        QWidget* viewport = list_->Table()->viewport();
        const QPointF at(10, 10);
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }

    testing_support::ControlsRecord record_;
    rt::QueueOf<Entry> queue_;    // the procedure's queue: its thread alone touches it
    std::vector<Entry> entries_;  // the procedure's queue: its thread alone touches it
    // Declared after the record, the queue and the rows, so it is destroyed before them: while the
    // window closes, its list can still read them.
    std::unique_ptr<WindowProbe> probe_;
    // Not owned: it belongs to the window behind probe_ and is good only as long as that is open.
    rt::qt::ListControl* list_ = nullptr;
};

TEST_F(WindowListTest, RowsShowTheQueueThroughTheColumnPictures) {
    OpenWithRows();
    QTableWidget* table = list_->Table();
    ASSERT_EQ(table->rowCount(), 3);
    ASSERT_EQ(table->columnCount(), 2);
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "Artist");
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "Release Date");
    // The second date is 0, so its cell is empty. The "ö", one byte in the record, must arrive as
    // the Unicode character.
    const char* expected[3][2] = {
        {"Adda", "2/29/2024"}, {"Bj\u00f6lm", ""}, {"Cordvale", "12/31/1999"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(table->item(r, c)->text().toStdString(), expected[r][c]) << r << "," << c;
    int rows = 0;
    probe_->Run([&] { rows = rt::PropNumber(1, rt::Prop::kVisibleRows); });
    // Counts the rows there is room for, not those filled: the list holds 3, yet the answer is at
    // least 4.
    EXPECT_GE(rows, 4);
    EXPECT_EQ(rows, list_->VisibleRows());
    EXPECT_EQ(Selected(), 1);
}

TEST_F(WindowListTest, RowsFromAQueueLeaveItsBufferAlone) {
    OpenWithRows();
    probe_->Run([this] {
        queue_.entry = MakeEntry("Quedo", 4);
        queue_.Add();
        queue_.entry = MakeEntry("Adda", 5);
        // Add(1) puts the record in first place, so "Adda" ends up before "Quedo" although it was
        // added later.
        queue_.Add(1);
        // Left in the buffer without being added. If showing the rows went through the buffer,
        // this text would be overwritten.
        queue_.entry = MakeEntry("In the buffer", 0);
        // Replaces the source OpenWithRows() set, so the three rows from there must give way to
        // the queue's two.
        rt::SetListSource(
            1, rt::QueueRows(queue_, {{rt::UseType::kText, offsetof(Entry, artist), 20},
                                      {rt::UseType::kLong, offsetof(Entry, release), 4}}));
        rt::Redisplay(1, 1);
    });
    QTableWidget* table = list_->Table();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 0)->text(), "Adda");
    // 4 is January 1, 1801, so 5 is the day after; the picture writes the day with two digits.
    EXPECT_EQ(table->item(0, 1)->text(), "1/02/1801");
    EXPECT_EQ(table->item(1, 0)->text(), "Quedo");
    std::string buffer;
    // Compares the 13 characters of the text alone, without the blanks that fill the field.
    probe_->Run([&] { buffer.assign(queue_.entry.artist, 13); });
    EXPECT_EQ(buffer, "In the buffer");
}

TEST_F(WindowListTest, ScrollingAtTheEdgesIsReportedNotDone) {
    OpenWithRows();
    QScrollBar* bar = list_->ScrollBar();
    // Gives back a function instead of pressing the key, so that the table of cases can hold it
    // until its turn. The key is captured by value because the call that made it is over by then.
    auto key = [this](Qt::Key k) { return [this, k] { QTest::keyClick(list_->Table(), k); }; };
    auto bar_action = [bar](QAbstractSlider::SliderAction action) {
        return [bar, action] { bar->triggerAction(action); };
    };
    // The expected events leave out Selected, which the loop skips. Each case names at least one
    // event, as the thumb check reads the first.
    struct Case {
        const char* name;
        int row;  // highlighted before
        std::function<void()> act;
        std::vector<EventKind> expected;
        int row_after;
    };
    // Up and Down move the highlight while there is a row to move to: from row 2, Up gives
    // NewSelection and row 1. At the edge, Up on row 1 gives ScrollUp and the highlight stays.
    // Page keys, Home, End, the wheel and the bar leave the highlight alone even in the middle.
    // One wheel notch counts as three single-row scrolls.
    const std::vector<Case> cases = {
        {"Up on row 1", 1, key(Qt::Key_Up), {EventKind::ScrollUp}, 1},
        {"Up on row 2 moves the highlight", 2, key(Qt::Key_Up), {EventKind::NewSelection}, 1},
        {"Down on the last row", 3, key(Qt::Key_Down), {EventKind::ScrollDown}, 3},
        {"Down on row 1 moves the highlight", 1, key(Qt::Key_Down), {EventKind::NewSelection}, 2},
        {"Page Up", 2, key(Qt::Key_PageUp), {EventKind::PageUp}, 2},
        {"Page Down", 2, key(Qt::Key_PageDown), {EventKind::PageDown}, 2},
        {"Home", 2, key(Qt::Key_Home), {EventKind::ScrollTop}, 2},
        {"End", 2, key(Qt::Key_End), {EventKind::ScrollBottom}, 2},
        {"wheel up a notch",
         2,
         [this] { Wheel(1); },
         {EventKind::ScrollUp, EventKind::ScrollUp, EventKind::ScrollUp},
         2},
        {"wheel down a notch",
         2,
         [this] { Wheel(-1); },
         {EventKind::ScrollDown, EventKind::ScrollDown, EventKind::ScrollDown},
         2},
        {"scroll bar arrow down",
         2,
         bar_action(QAbstractSlider::SliderSingleStepAdd),
         {EventKind::ScrollDown},
         2},
        {"scroll bar arrow up",
         2,
         bar_action(QAbstractSlider::SliderSingleStepSub),
         {EventKind::ScrollUp},
         2},
        {"scroll bar page down",
         2,
         bar_action(QAbstractSlider::SliderPageStepAdd),
         {EventKind::PageDown},
         2},
        {"scroll bar page up",
         2,
         bar_action(QAbstractSlider::SliderPageStepSub),
         {EventKind::PageUp},
         2},
        {"scroll bar to the top",
         2,
         bar_action(QAbstractSlider::SliderToMinimum),
         {EventKind::ScrollTop},
         2},
        {"scroll bar to the bottom",
         2,
         bar_action(QAbstractSlider::SliderToMaximum),
         {EventKind::ScrollBottom},
         2},
        {"thumb dragged",
         2,
         [bar] {
             // Moving the thumb between press and release makes it a drag. It is let go at 40, and
             // the whole drag brings one ScrollDrag.
             bar->setSliderDown(true);
             bar->setSliderPosition(40);
             bar->setSliderDown(false);
         },
         {EventKind::ScrollDrag},
         2},
    };
    for (const Case& c : cases) {
        // Puts row and thumb back for each case, since the one before may have moved them. 20
        // differs from the 40 the drag ends at, so the two outcomes can be told apart.
        probe_->Run([&] {
            rt::SetProp(1, rt::Prop::kSelected, c.row);
            rt::SetProp(1, rt::Prop::kThumb, 20);
        });
        // Setting the properties may itself report events; they are dropped before the action.
        probe_->Take();
        c.act();
        ASSERT_TRUE(rt::qt::WaitUntilIdle()) << c.name;
        std::vector<EventKind> kinds;
        for (const Seen& seen : probe_->Take()) {
            if (seen.kind == EventKind::Selected) continue;
            EXPECT_EQ(seen.field, 1) << c.name;
            kinds.push_back(seen.kind);
        }
        EXPECT_EQ(kinds, c.expected) << c.name;
        EXPECT_EQ(Selected(), c.row_after) << c.name;
        int thumb = 0;
        probe_->Run([&] { thumb = rt::PropNumber(1, rt::Prop::kThumb); });
        // The list never moves its thumb itself; a drag leaves it where it was let go.
        EXPECT_EQ(thumb, c.expected.front() == EventKind::ScrollDrag ? 40 : 20) << c.name;
        // The bar on screen and the property the program reads must agree.
        EXPECT_EQ(bar->value(), thumb) << c.name;
    }
}

TEST_F(WindowListTest, AlertKeysAndTypedCharactersComeWithTheirCodes) {
    OpenWithRows();
    probe_->Run([] {
        // These four are reported because they are asked for here. The typed characters below are
        // reported without being added.
        for (int key : {rt::kInsertKey, rt::kDeleteKey, rt::kCtrlEnter, rt::kMouseLeftDouble})
            rt::AddAlertKey(1, key);
    });
    QTableWidget* table = list_->Table();
    struct Case {
        const char* name;
        std::function<void()> act;
        std::vector<Seen> expected;
    };
    // Builds the event by hand, so that key, modifiers and text can be set apart from each other,
    // as a keyboard layout would do. sendEvent() delivers at once, so the event may live on the
    // stack.
    auto type = [table](Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                        QString text = QString()) {
        return [=] {
            QKeyEvent press(QEvent::KeyPress, key, mods, text);
            QApplication::sendEvent(table, &press);
        };
    };
    // Each event expected is kind, field, key code and character. The code names the key, the
    // character what it typed: "m" is key 4D with 'm', and Shift+A is 41 plus the shift flag with
    // 'A'. The character is Windows-1252, so "é" comes as the one byte E9.
    const std::vector<Case> cases = {
        {"Insert",
         [table] { QTest::keyClick(table, Qt::Key_Insert); },
         {{EventKind::AlertKey, 1, rt::kInsertKey, 0}}},
        {"Delete",
         [table] { QTest::keyClick(table, Qt::Key_Delete); },
         {{EventKind::AlertKey, 1, rt::kDeleteKey, 0}}},
        {"Ctrl+Enter",
         [table] { QTest::keyClick(table, Qt::Key_Return, Qt::ControlModifier); },
         {{EventKind::AlertKey, 1, rt::kCtrlEnter, 0}}},
        {"m", type(Qt::Key_M, Qt::NoModifier, "m"), {{EventKind::AlertKey, 1, 0x4D, 'm'}}},
        {"Shift+A",
         type(Qt::Key_A, Qt::ShiftModifier, "A"),
         {{EventKind::AlertKey, 1, rt::kShiftKey + 0x41, 'A'}}},
        {"7", type(Qt::Key_7, Qt::NoModifier, "7"), {{EventKind::AlertKey, 1, 0x37, '7'}}},
        {"comma", type(Qt::Key_Comma, Qt::NoModifier, ","), {{EventKind::AlertKey, 1, 0xBC, ','}}},
        {"double quote",
         type(Qt::Key_QuoteDbl, Qt::ShiftModifier, "\""),
         {{EventKind::AlertKey, 1, rt::kShiftKey + 0xDE, '"'}}},
        {"e acute",
         type(Qt::Key_Eacute, Qt::NoModifier, QString(QChar(0xE9))),
         {{EventKind::AlertKey, 1, 0xE7, '\xE9'}}},
        {"space is no typed character", type(Qt::Key_Space, Qt::NoModifier, " "), {}},
        {"Ctrl+M is none either", type(Qt::Key_M, Qt::ControlModifier, "\x0d"), {}},
        {"double-click",
         [table] {
             // visualItemRect() answers in the viewport's coordinates, so the clicks go to the
             // viewport too. Item row 1 is the list's row 2.
             const QPoint at = table->visualItemRect(table->item(1, 0)).center();
             QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
             QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
         },
         {{EventKind::NewSelection, 1, rt::kMouseLeft, 0},
          {EventKind::AlertKey, 1, rt::kMouseLeftDouble, 0}}},
        {"right button",
         [table] {
             const QPoint at = table->visualItemRect(table->item(2, 0)).center();
             QTest::mouseClick(table->viewport(), Qt::RightButton, {}, at);
         },
         {{EventKind::NewSelection, 1, rt::kMouseRight, 0}}},
    };
    // The cases share one window without a reset. The highlight is on row 1 until the double-click
    // moves it to 2, which is why that case expects NewSelection; the right button then moves it
    // to 3.
    for (const Case& c : cases) {
        c.act();
        ASSERT_TRUE(rt::qt::WaitUntilIdle()) << c.name;
        const std::vector<Seen> seen = probe_->Take({EventKind::AlertKey, EventKind::NewSelection});
        EXPECT_EQ(seen, c.expected) << c.name << ": " << Describe(seen);
    }
    EXPECT_EQ(Selected(), 3) << "the right button highlights the row under it";
}

TEST_F(WindowListTest, PopupAnswersTheChosenItem) {
    OpenWithRows();
    struct Case {
        const char* name;
        std::function<void(QMenu*)> choose;
        int expected;
    };
    // The separator has a place among the menu's actions but no number of its own: actions()[3] is
    // "&Delete", the third item, and answers 3. Down and Return take the first item, and Escape
    // answers 0.
    const std::vector<Case> cases = {
        {"third item after a separator", [](QMenu* menu) { menu->actions()[3]->trigger(); }, 3},
        {"the first item by keys",
         [](QMenu* menu) {
             QTest::keyClick(menu, Qt::Key_Down);
             QTest::keyClick(menu, Qt::Key_Return);
         },
         1},
        {"Escape chooses nothing", [](QMenu* menu) { QTest::keyClick(menu, Qt::Key_Escape); }, 0},
    };
    for (const Case& c : cases) {
        // Atomic because the procedure's thread writes it while the test reads it. -1 is no
        // possible answer, so it shows that none has come yet. It must outlive the Run() call,
        // which returns while the procedure is still waiting in Popup().
        std::atomic<int> answer{-1};
        // "|" parts the items and "-" alone makes a separator.
        probe_->Run([&] { answer = rt::Popup("&Insert|~&Change|-|&Delete"); });
        // The procedure waits for the answer without the run token, so the GUI is idle here.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr) << c.name;
        ASSERT_EQ(menu->actions().size(), 4);
        EXPECT_EQ(menu->actions()[0]->text(), "&Insert");
        EXPECT_TRUE(menu->actions()[0]->isEnabled());
        EXPECT_FALSE(menu->actions()[1]->isEnabled()) << "~ greys an item";
        EXPECT_TRUE(menu->actions()[2]->isSeparator());
        EXPECT_EQ(answer.load(), -1) << "answered before a choice";
        c.choose(menu);
        // The choice only wakes the procedure; the answer is stored once it has run on, so it is
        // read after the wait.
        ASSERT_TRUE(rt::qt::WaitUntilIdle());
        EXPECT_EQ(answer.load(), c.expected) << c.name;
    }
}

}  // namespace
