// The story of one copy: browse windows kept open in several orders, songs inserted, changed
// and deleted through the form, message boxes answered at random, reports cancelled or
// previewed, browses closed and opened again, and now and then File, Exit. Each step is input
// as a person gives it, and each waits until the program rests.
#include "tests/app_windows/soak/soak_copy.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "runtime/fatal.h"
#include "runtime/gui_thread.h"
#include "runtime/message_box.h"
#include "runtime/qt/message_boxes.h"
#include "runtime/qt/qt_runtime.h"
#include "runtime/watchdog/watchdog.h"
#include "tests/app_windows/soak/soak_log.h"

namespace soak {
namespace {

constexpr char kBrowseTitle[] = "Browse the Cantabox Database";
// Settle uses this as its limit, and Report as the limit for one whole report.
constexpr int kRestMilliseconds = 30000;  // longer than any lock wait the program makes

struct Settings {
    int copy = 0;
    int life = 0;
    unsigned seed = 1;
    int windows = 3;
    // Wall-clock time in milliseconds since the epoch, the same measure as NowMs.
    long long until = 0;
    std::string log;
};

// Uses the system clock rather than a steady one, because the end time comes from outside the
// process through the environment and both must count from the same start.
long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// An unset variable becomes an empty string, which the number conversions in RunCopy turn into 0.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A browse the story opened: its window and its name in the log.
struct Browse {
    // Becomes null by itself when Qt destroys the window; this is how Browses and CloseBrowse
    // learn that a browse has gone.
    QPointer<QMdiSubWindow> window;
    std::string name;
};

// What the boxes of one save or delete said, for whether it reached the file.
struct Attempt {
    bool confirmed = true;  // a delete is only asked for once its confirmation is answered OK
    bool failed = false;    // the last try failed
    bool gaveUp = false;    // a retry question answered No or Cancel
    bool changedElsewhere = false;  // a failure named a change by another program
    bool unexpected = false;
};

// Plays the user on the GUI thread. Actions go through the helpers below, which send input and
// then wait with Settle, so a method can look at the windows as soon as a helper returns. Around a
// save or delete the log gets an "intent" line before the input and a "done" or "undone" line
// after it; an intent without either marks a copy that ended in between.
class Story {
  public:
    // The seed fixes the sequence of random picks, so the same seed asks for the same choices as
    // long as the program answers alike.
    explicit Story(const Settings& s) : s_(s), random_(s.seed), log_(s.log) {}

    void Run() {
        if (!Settle()) return Fault("the program did not come to rest at its start");
        AnswerBoxes(nullptr, "start");
        // The frame is looked up only after the program has come to rest and boxes from its start
        // are answered.
        frame_ = qobject_cast<QMainWindow*>(rt::qt::FrameWidget());
        if (frame_ == nullptr) return Fault("no frame");
        frame_->activateWindow();
        Settle();
        // The time is checked between steps, so a step that has begun is carried through and its
        // log lines are complete.
        while (!failed_ && !exited_ && NowMs() < s_.until) {
            KeepBrowsesOpen();
            if (failed_) break;
            Step();
            if (!failed_) AnswerBoxes(nullptr, "after a step");
        }
        if (failed_ || exited_) return;
        log_.Line({"exit"});
        Exit();
    }

  private:
    // Answers 0 to n - 1. n must be at least 1, as the distribution needs a range that isn't
    // empty.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    // Writes what is on the screen to the log and then ends the process, so callers don't get
    // control back from a first fault.
    void Fault(const std::string& what) {
        if (failed_) return;
        failed_ = true;
        std::string where = " (active window: ";
        QWidget* active = QApplication::activeWindow();
        where += active != nullptr ? active->windowTitle().toStdString() : "none";
        where += "; top-level windows:";
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) where += " [" + w->windowTitle().toStdString() + "]";
        if (QMdiArea* area = Area()) {
            where += "; children:";
            // The active child is marked with a star, as in "[Title*]".
            for (QMdiSubWindow* w : area->subWindowList())
                where += " [" + w->windowTitle().toStdString() +
                         (w == area->activeSubWindow() ? "*" : "") + "]";
        }
        log_.Line({"fault", what + where + ")"});
        std::fprintf(stderr, "story: %s\n", what.c_str());
        // std::_Exit runs no destructors and need not flush streams, so stderr is flushed by hand
        // before it.
        std::fflush(stderr);
        std::_Exit(kStoryFault);
    }

    // Waits until the program has nothing left to do. The limit running out is a fault, so a
    // caller that expects work to go on must call WaitUntilIdle itself, as Report does.
    bool Settle() {
        if (rt::qt::WaitUntilIdle(kRestMilliseconds)) return true;
        // Which procedure keeps the program from resting: every thread's stack.
        const std::string stacks = rt::watchdog::AllThreadStacks({});
        std::fprintf(stderr, "%s", stacks.c_str());
        Fault("the program did not come to rest within 30 seconds");
        return false;
    }

    void Phase(const char* what) { log_.Line({"phase", what}); }

    // Null until Run has found the frame. Fault relies on this, since it can be called before
    // then.
    QMdiArea* Area() { return frame_ != nullptr ? frame_->findChild<QMdiArea*>() : nullptr; }

    // The form is known by its title, which differs with what it was opened for. Null means that
    // no form is open, which Save takes as the sign that the form has closed.
    QMdiSubWindow* Form() {
        if (QMdiArea* area = Area()) {
            for (QMdiSubWindow* w : area->subWindowList()) {
                const QString title = w->windowTitle();
                if (title.contains("Cantabox Record") || title.contains("Update the Cantabox"))
                    return w;
            }
        }
        return nullptr;
    }

    QWidget* TopLevel(const char* title) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == title) return w;
        return nullptr;
    }

    // The window manager's part, which the offscreen platform leaves out: a click on a window
    // makes it the active one, and when a top-level window (a report's progress window, the
    // preview) has gone, another one is active again.
    void ActivateFor(QWidget* target) {
        // For a widget inside an MDI child this is the frame, because the child isn't a top-level
        // window of its own.
        QWidget* top = target->window();
        if (QApplication::activeWindow() == top) return;
        top->activateWindow();
        Settle();
    }

    void FrameActive() {
        // Something already takes the keys here; activating another window could move the focus or
        // close an open menu.
        if (QApplication::focusWidget() != nullptr || QApplication::activePopupWidget() != nullptr)
            return;
        QWidget* active = frame_;
        // The preview comes second so that it wins when both are open, as it lies over the
        // progress window.
        for (const char* title : {"Generating Report", "Print Preview"})
            if (QWidget* w = TopLevel(title)) active = w;
        ActivateFor(active);
    }

    // With the default point QTest clicks the middle of the widget.
    void Click(QWidget* target, QPoint at = QPoint()) {
        ActivateFor(target);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at);
        Settle();
    }

    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        FrameActive();
        // An open menu comes first because it takes the keyboard while it is up, whichever widget
        // has the focus.
        QWidget* target = QApplication::activePopupWidget();
        if (target == nullptr) target = QApplication::focusWidget();
        if (target == nullptr) target = QApplication::activeWindow();
        if (target == nullptr) return Fault("nothing takes keys");
        QTest::keyClick(target, key, modifiers);
        Settle();
    }

    void Type(const std::string& text) {
        FrameActive();
        QWidget* target = QApplication::focusWidget();
        if (target == nullptr) return Fault("nothing takes the typing");
        // Home and then Shift+End select the old text, so the first character typed replaces it.
        // Without them the new text would be added to the old.
        QTest::keyClick(target, Qt::Key_Home);
        QTest::keyClick(target, Qt::Key_End, Qt::ShiftModifier);
        QTest::keyClicks(target, QString::fromStdString(text));
        Settle();
    }

    // Clicks an item of one of the frame's menus.
    bool MenuItem(int menu, const QString& item) {
        FrameActive();
        QMenuBar* bar = frame_->menuBar();
        // value() answers null for a menu number past the end, so a missing menu gives false
        // rather than an access out of range.
        QAction* top = bar->actions().value(menu);
        if (top == nullptr || top->menu() == nullptr) return false;
        Click(bar, bar->actionGeometry(top).center());
        for (QAction* a : top->menu()->actions()) {
            if (a->text() == item) {
                // A disabled item counts as not found: the menu is closed again and the caller
                // gets false.
                if (!a->isEnabled()) break;
                // Sent straight to the menu, because Click would first try to make the popup the
                // active window.
                QTest::mouseClick(top->menu(), Qt::LeftButton, Qt::NoModifier,
                                  top->menu()->actionGeometry(a).center());
                Settle();
                return true;
            }
        }
        // Closes the menu that was opened in vain; left open, it would take the keys of the next
        // step.
        Key(Qt::Key_Escape);
        return false;
    }

    // Answers every open message box, at random where it asks; `attempt` learns what they say.
    void AnswerBoxes(Attempt* attempt, const char* during) {
        // Answering one box can open another, so the list is read again each round. The limit of
        // 50 stops a retry question that keeps coming back.
        for (int round = 0; round < 50; ++round) {
            const QList<QMessageBox*> boxes = rt::qt::OpenMessageBoxes();
            if (boxes.isEmpty()) return;
            QMessageBox* box = boxes.front();
            const std::string title = box->windowTitle().toStdString();
            const std::string text = box->text().toStdString();
            // The error code is the last number in parentheses: "(Record Not Found (33))".
            std::string code = "-";
            // Tries each opening parenthesis in turn. In the example the first gives "Record Not
            // Found (33", which isn't a number, and the second gives "33". A later number replaces
            // an earlier one, and "-" remains if there is none.
            for (size_t open = text.find('('); open != std::string::npos;
                 open = text.find('(', open + 1)) {
                const size_t close = text.find(')', open);
                const std::string inside =
                    close == std::string::npos ? "" : text.substr(open + 1, close - open - 1);
                if (!inside.empty() && inside.find_first_not_of("0123456789") == std::string::npos)
                    code = inside;
            }
            // This message is recognised by its wording and given the code 89, so the test further
            // down needs to look at the code alone.
            if (text.find("changed by another station") != std::string::npos) code = "89";
            QList<QAbstractButton*> buttons = box->buttons();
            if (buttons.isEmpty()) return Fault("a message box without buttons: " + title);
            // Picks among the buttons the box really has, so the answer is one that a person could
            // give.
            QAbstractButton* button = buttons.value(Pick(static_cast<int>(buttons.size())));
            const int value = rt::qt::MessageBoxButtonValue(box, button);
            const char* answer = value == rt::kButtonOk       ? "ok"
                                 : value == rt::kButtonYes    ? "yes"
                                 : value == rt::kButtonNo     ? "no"
                                 : value == rt::kButtonCancel ? "cancel"
                                                              : "other";
            // Logged before the click, so that the answer is on record even if the program fails
            // while acting on it.
            log_.Line({"box", title, code, answer});
            if (title == "Runtime error") Fault("an internal error: " + text);
            // Without an attempt no save or delete is under way, and a box other than About
            // Cantabox is logged as unexpected, along with what was being done.
            if (attempt != nullptr) {
                if (title == "Confirm Delete") {
                    attempt->confirmed = value == rt::kButtonOk;
                } else if (title == "Record Update Error") {  // the retry question
                    if (value == rt::kButtonYes) {
                        // Yes means another try, so the earlier failure no longer counts; if the
                        // new try fails too, its error box sets the flag again.
                        attempt->failed = false;
                    } else {
                        attempt->gaveUp = true;
                    }
                } else if (title == "Update Operation Error" || title == "Delete Operation Error" ||
                           title == "Transaction Framing Error" || title == "Record Insert Error") {
                    attempt->failed = true;
                    // Not cleared by a retry. A change that succeeds after such a failure is
                    // therefore logged by Change as "overwrite".
                    if (code == "89") attempt->changedElsewhere = true;
                } else {
                    attempt->unexpected = true;
                    attempt->failed = true;
                }
            } else if (title != "About Cantabox") {
                log_.Line({"unexpectedbox", title, during});
            }
            QTest::mouseClick(button, Qt::LeftButton);
            Settle();
        }
        Fault("message boxes keep coming");
    }

    // Drops the browses whose windows are gone and answers a copy, so the caller's list stays
    // valid while browses are opened or closed.
    std::vector<Browse> Browses() {
        std::vector<Browse> open;
        for (const Browse& b : browses_)
            if (!b.window.isNull()) open.push_back(b);
        browses_ = open;
        return open;
    }

    void KeepBrowsesOpen() {
        // Tops the windows up to the wanted number, with at most four openings per call.
        for (int guard = 0; static_cast<int>(Browses().size()) < s_.windows && guard < 4; ++guard) {
            OpenBrowse();
        }
    }

    void OpenBrowse() {
        QMdiArea* area = Area();
        if (area == nullptr) return Fault("no MDI area");
        // The new browse is the window that wasn't there before and has the browse's title; the
        // title alone wouldn't do, since several browses can be open.
        const QList<QMdiSubWindow*> before = area->subWindowList();
        if (!MenuItem(0, "&Browse Cantabox Database")) return Fault("no Browse item");
        AnswerBoxes(nullptr, "opening a browse");
        for (QMdiSubWindow* w : area->subWindowList()) {
            if (!before.contains(w) && w->windowTitle() == kBrowseTitle) {
                browses_.push_back({w, "b" + std::to_string(++browseCount_)});
                log_.Line({"op", browses_.back().name, "open"});
                // Starts the new browse on a random tab, so the browses kept open show the songs
                // in different orders.
                Order(browses_.back(), Pick(4));
                return;
            }
        }
        Fault("Browse Cantabox Database opened no browse");
    }

    QTableWidget* List(const Browse& b) {
        return b.window.isNull() ? nullptr : b.window->findChild<QTableWidget*>();
    }

    // A click on a tab of the browse's sheet: the songs in another order.
    void Order(const Browse& b, int tab) {
        QTabWidget* sheet = b.window.isNull() ? nullptr : b.window->findChild<QTabWidget*>();
        if (sheet == nullptr) return Fault("a browse without its sheet");
        QTabBar* bar = sheet->tabBar();
        Click(bar, bar->tabRect(tab).center());
        // Tabs count from 0 and the log from 1: tab 0 is written as "order1".
        log_.Line({"op", b.name, "order" + std::to_string(tab + 1)});
    }

    // Clicks a row of the browse's list (which also makes it the active window); answers the
    // highlighted row's file number, "" for an empty list.
    std::string ClickRow(const Browse& b) {
        FrameActive();
        QTableWidget* list = List(b);
        if (list == nullptr) {
            Fault("a browse without its list");
            return "";
        }
        if (list->rowCount() == 0) {
            // Even without a row to pick, the click makes this browse the active one, so that the
            // keys that follow reach it.
            Click(list->viewport(), QPoint(5, 5));
            return "";
        }
        int rows = 0;
        // Counts the rows with a file number in column 4, as the table can hold blank rows. The
        // pick below assumes that the filled rows come first.
        for (int r = 0; r < list->rowCount(); ++r)
            if (list->item(r, 4) != nullptr && !list->item(r, 4)->text().trimmed().isEmpty())
                ++rows;
        // With no filled row this picks row 0, since Pick can't take 0.
        const int row = Pick(std::max(rows, 1));
        const QRect at = list->visualRect(list->model()->index(row, 0));
        Click(list->viewport(), at.center());
        // Settle ran the program during the click and the browse may have closed meanwhile, so the
        // list is looked up again before the old pointer is used.
        if (List(b) == nullptr) return "";
        // Reads the row that is highlighted now, not the one clicked, because the list may have
        // been filled anew in between.
        const int current = list->currentRow();
        QTableWidgetItem* item = current >= 0 ? list->item(current, 4) : nullptr;
        return item != nullptr ? item->text().trimmed().toStdString() : "";
    }

    std::string NewFileNumber() {
        // Copy 2 in life 1 makes p2l1n1, p2l1n2 and so on. The counter starts again in each
        // process, and the copy and life parts keep the numbers apart.
        return "p" + std::to_string(s_.copy) + "l" + std::to_string(s_.life) + "n" +
               std::to_string(++serial_);
    }

    std::string Title() {
        // Ten words twice and a number below 100 give 10000 titles, so titles can repeat; songs
        // are told apart by their file numbers.
        static const char* const kWords[] = {"Rain", "Blue", "Night", "Road", "Fire",
                                             "Sea",  "Gold", "Wind",  "Home", "Star"};
        return std::string(kWords[Pick(10)]) + " " + kWords[Pick(10)] + " " +
               std::to_string(Pick(100));
    }

    void Step() {
        std::vector<Browse> open = Browses();
        if (open.empty()) return;
        const Browse b = open[static_cast<size_t>(Pick(static_cast<int>(open.size())))];
        // The limits are running totals out of 100: 26 for Insert, 30 for Change, 12 for Delete, 8
        // each for Report and Order, 7 each for Scroll and CloseBrowse, and the last 2 for an
        // early exit.
        const int roll = Pick(100);
        if (roll < 26) {
            Insert(b);
        } else if (roll < 56) {
            Change(b);
        } else if (roll < 68) {
            Delete(b);
        } else if (roll < 76) {
            Report();
        } else if (roll < 84) {
            Order(b, Pick(4));
        } else if (roll < 91) {
            Scroll(b);
        } else if (roll < 98) {
            CloseBrowse(b);
        } else if (steps_ > 30 && Pick(2) == 0) {
            // Reached on a roll of 98 or 99, in half of the cases, and only after more than 30
            // steps, so that a copy does some work before it leaves.
            log_.Line({"exit"});
            Exit();
            exited_ = true;
        }
        ++steps_;
    }

    void Scroll(const Browse& b) {
        // The click gives the list the focus, so that the keys below move in it.
        ClickRow(b);
        static const Qt::Key kKeys[] = {Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Down,
                                        Qt::Key_Up,       Qt::Key_End,    Qt::Key_Home};
        const int n = 1 + Pick(4);
        for (int i = 0; i < n && !failed_; ++i) Key(kKeys[Pick(6)]);
        log_.Line({"op", b.name, "scroll"});
    }

    void CloseBrowse(const Browse& b) {
        if (Pick(2) == 0) {
            // Ctrl+F4 closes the active child, so this browse has to be made the active one first.
            ClickRow(b);
            Key(Qt::Key_F4, Qt::ControlModifier);
        } else {
            QPushButton* close = nullptr;
            for (QPushButton* p : b.window->findChildren<QPushButton*>())
                if (p->text() == "Close") close = p;
            if (close == nullptr) return Fault("a browse without its Close button");
            Click(close);
        }
        log_.Line({"op", b.name, "close"});
        // Click and Key have already waited for the program to rest, so by now the window must
        // have been destroyed and the pointer be null.
        if (!b.window.isNull()) Fault("a browse stayed open after its close");
    }

    // The form's fields: a mnemonic to reach one, then its text replaced.
    void Field(Qt::Key mnemonic, const std::string& text) {
        Key(mnemonic, Qt::AltModifier);
        Type(text);
    }

    // Read before Type replaces the text; empty when the focus isn't in a line edit.
    std::string FocusedText() {
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        return edit != nullptr ? edit->text().trimmed().toStdString() : "";
    }

    // Return (OK) in the form, then the boxes; true when the form has closed.
    bool Save(Attempt& attempt) {
        // The phase goes back to "form" once the boxes are answered, so the log shows whether a
        // copy ended during the save itself or while filling in the form.
        Phase("save");
        Key(Qt::Key_Return);
        AnswerBoxes(&attempt, "a save");
        Phase("form");
        return Form() == nullptr;
    }

    void Insert(const Browse& b) {
        ClickRow(b);
        Key(Qt::Key_Insert);
        AnswerBoxes(nullptr, "opening the form");
        if (Form() == nullptr) return Fault("Insert opened no form");
        Phase("form");
        static const char* const kArtists[] = {"Alba", "Brio", "Corvo", "Dune", "Esker", "Fjell"};
        // Typed without a mnemonic, as the form opens with the focus on its first field.
        Type(kArtists[Pick(6)]);
        const std::string title = Title(), number = NewFileNumber();
        Field(Qt::Key_T, title);
        Field(Qt::Key_F, number);
        log_.Line({"op", b.name, "insert"});
        // One time in eight. This comes before the intent line, since a form that is left with
        // Escape saves nothing.
        if (Pick(8) == 0) {  // thought better of it
            Key(Qt::Key_Escape);
            Phase("idle");
            return;
        }
        // The fields are the action, the old file number, the new one and the title; a new song
        // has no old number, hence "-".
        log_.Line({"intent", "add", "-", number, title});
        Attempt attempt;
        const bool closed = Save(attempt);
        if (closed && !attempt.failed) {
            log_.Line({"done", "add"});
        } else {
            log_.Line({"undone"});
            // A save that didn't go through can leave the form open, and it must be closed before
            // the next step uses the browses.
            if (Form() != nullptr) Key(Qt::Key_Escape);
        }
        Phase("idle");
        if (Form() != nullptr) Fault("the form stayed open after Escape");
    }

    void Change(const Browse& b) {
        // An empty list has nothing to change, so a song is added instead.
        if (ClickRow(b).empty()) return Insert(b);
        if (Pick(2) == 0) {
            Key(Qt::Key_Return);
        } else {
            QTableWidget* list = List(b);
            // The double click goes to the highlighted row, so both ways of opening the form ask
            // for the same song.
            const QRect at = list->visualRect(list->model()->index(list->currentRow(), 1));
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at.center());
            Settle();
        }
        AnswerBoxes(nullptr, "opening the form to change");
        if (Form() == nullptr) return;  // the song went meanwhile: the browse said so
        Phase("form");
        const std::string title = Title(), number = NewFileNumber();
        Field(Qt::Key_T, title);
        Key(Qt::Key_F, Qt::AltModifier);
        // The old number is taken from the form and not from the browse, whose row may be older
        // than the record the form has just read.
        const std::string before = FocusedText();
        Type(number);
        log_.Line({"op", b.name, "change"});
        if (Pick(8) == 0) {
            Key(Qt::Key_Escape);
            Phase("idle");
            return;
        }
        log_.Line({"intent", "change", before.empty() ? "-" : before, number, title});
        Attempt attempt;
        const bool closed = Save(attempt);
        if (closed && !attempt.failed && !attempt.gaveUp) {
            // "overwrite" tells the log's reader that this save went through after another
            // program's change had been reported.
            log_.Line({"done", attempt.changedElsewhere ? "overwrite" : "change"});
        } else {
            log_.Line({"undone"});
            if (Form() != nullptr) Key(Qt::Key_Escape);
        }
        Phase("idle");
        if (Form() != nullptr) Fault("the form stayed open after Escape");
    }

    void Delete(const Browse& b) {
        const std::string before = ClickRow(b);
        if (before.empty()) return;
        log_.Line({"op", b.name, "delete"});
        // Logged before the key is pressed, because the record can be gone before the boxes are
        // answered.
        log_.Line({"intent", "delete", before, "-", "-"});
        Phase("save");
        Key(Qt::Key_Delete);
        Attempt attempt;
        // Turned round from the default: if no confirmation box appears, or it isn't answered OK,
        // the delete counts as not done.
        attempt.confirmed = false;
        AnswerBoxes(&attempt, "a delete");
        Phase("idle");
        if (attempt.confirmed && !attempt.failed && !attempt.gaveUp) {
            log_.Line({"done", "delete"});
        } else {
            log_.Line({"undone"});
        }
    }

    void Report() {
        static const char* const kItems[] = {"Print Songs By &Artist", "Print Songs By &Title",
                                             "Print Songs By A&lbum", "Print Songs By &Media"};
        Phase("report");
        if (!MenuItem(2, kItems[Pick(4)])) return Fault("no report item");
        log_.Line({"op", "frame", "report"});
        // Decided once before the loop, so that half of the reports are to be cancelled. A short
        // report may still finish before the button is reached.
        const bool cancel = Pick(2) == 0;
        bool cancelled = false;
        const long long until = NowMs() + kRestMilliseconds;
        while (!failed_) {
            if (NowMs() > until) return Fault("a report still runs after 30 seconds");
            AnswerBoxes(nullptr, "a report");
            // The progress window stays under the preview until the preview closes.
            QWidget* progress = TopLevel("Generating Report");
            // The loop ends when the report has gone without a preview, or when the preview is up.
            if (progress == nullptr || TopLevel("Print Preview") != nullptr) break;
            if (cancel && !cancelled) {
                QPushButton* button = progress->findChild<QPushButton*>();
                if (button != nullptr) Click(button);
                log_.Line({"op", "frame", "report-cancel"});
                cancelled = true;
            }
            // The result is ignored on purpose: while the report is running the program isn't at
            // rest, and Settle would treat that as a fault.
            rt::qt::WaitUntilIdle(50);  // the report lays out on its timer
        }
        QWidget* preview = TopLevel("Print Preview");
        if (preview != nullptr) {
            log_.Line({"op", "frame", "preview"});
            // Turns 0 to 3 pages; on a report with fewer pages the extra keys come on its last
            // page.
            const int pages = Pick(4);
            ActivateFor(preview);
            for (int i = 0; i < pages; ++i) Key(Qt::Key_PageDown);
            QMenuBar* bar = preview->findChild<QMenuBar*>();
            QAction* cancelItem = nullptr;
            if (bar != nullptr)
                for (QAction* a : bar->actions())
                    if (a->text() == "&Cancel") cancelItem = a;
            if (cancelItem == nullptr) return Fault("a preview without its Cancel item");
            // Cancel stands on the menu bar itself and opens no menu, so a click on its place in
            // the bar is enough.
            Click(bar, bar->actionGeometry(cancelItem).center());
            if (TopLevel("Print Preview") != nullptr) Fault("the preview stayed after Cancel");
            if (TopLevel("Generating Report") != nullptr)
                Fault("the progress window stayed after the preview");
        }
        AnswerBoxes(nullptr, "after a report");
        Phase("idle");
    }

    void Exit() {
        // A form that is still open is left first, without saving.
        if (Form() != nullptr) Key(Qt::Key_Escape);
        if (!MenuItem(0, "E&xit")) Fault("no Exit item");
    }

    // Declared before random_ and log_, in the order in which the constructor sets them up.
    Settings s_;
    std::mt19937 random_;
    LogWriter log_;
    QMainWindow* frame_ = nullptr;
    std::vector<Browse> browses_;
    int browseCount_ = 0;
    // Raised for every number handed out, also for songs that are then not saved, so a number
    // isn't used twice in one life.
    int serial_ = 0;
    int steps_ = 0;
    bool failed_ = false;
    bool exited_ = false;
};

}  // namespace

int RunCopy(int argc, char** argv) {
    Settings s;
    s.copy = std::atoi(Env("CANTABOX_WINSOAK_COPY").c_str());
    s.life = std::atoi(Env("CANTABOX_WINSOAK_LIFE").c_str());
    s.seed = static_cast<unsigned>(std::strtoul(Env("CANTABOX_WINSOAK_SEED").c_str(), nullptr, 10));
    // At least one browse, as Step does nothing without one.
    s.windows = std::max(1, std::atoi(Env("CANTABOX_WINSOAK_WINDOWS").c_str()));
    s.until = std::atoll(Env("CANTABOX_WINSOAK_UNTIL").c_str());
    s.log = Env("CANTABOX_WINSOAK_LOG");
    // Done before the program starts, so relative file names lead into the copy's own folder. The
    // platform variable below has to be set just as early, because Qt reads it when the
    // application object is created.
    if (::chdir(Env(kFolderVariable).c_str()) != 0) return kStoryFault;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A fatal report (the engine's internal error among them) ends the copy at once with its
    // text on stderr, rather than waiting on its box with the run token held.
    rt::SetFatalObserver([](const std::string& caption, const std::string& text) {
        const std::string stacks = rt::watchdog::AllThreadStacks({});
        std::fprintf(stderr, "fatal report: %s: %s\n%s", caption.c_str(), text.c_str(),
                     stacks.c_str());
        std::fflush(stderr);
        std::_Exit(2);
    });
    // Declared outside the call so that the story outlives the program's run: the callback posted
    // below holds a plain pointer to it.
    std::unique_ptr<Story> story;
    const int code = rt::qt::RunProgram(argc, argv, [&story, &s] {
        rt::watchdog::Start(rt::watchdog::SettingsFromEnvironment());
        story = std::make_unique<Story>(s);
        Story* running = story.get();
        // PostToGui takes the story to the GUI thread, and the timer starts it from the event loop
        // after the posted call has returned. Run lasts as long as the copy, so it mustn't be
        // called inside the posted call.
        rt::PostToGui([running] { QTimer::singleShot(0, [running] { running->Run(); }); });
        // Called after the story is posted, because Main returns only when the program is over.
        cantabox::Main();
    });
    // The watchdog is stopped before the process is taken down, so it doesn't watch threads that
    // are ending.
    rt::watchdog::Stop();
    rt::ExitProgram(code);
}

}  // namespace soak
