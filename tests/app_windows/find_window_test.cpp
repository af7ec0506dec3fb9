// End-to-end tests of Find on the Qt backend (offscreen), driven with QTest keys and clicks:
// the find window on a procedure thread of its own, then the browse of the songs found on the
// same thread, waiting until the program is idle after every input. Another program (a station
// process) changes songs meanwhile; the catalog is read back through the engine.
#include <gtest/gtest.h>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>

#include <string>
#include <vector>

#include "app/browse_window_port.h"
#include "app/find_cantabox.h"
#include "app/update_form_fields.h"
#include "runtime/date.h"
#include "runtime/message_box.h"
#include "runtime/qt/list_control.h"
#include "runtime/run_token.h"
#include "tests/app_windows/support/app_fixture.h"
#include "tests/helpers/station_client.h"
#include "tests/support/catalog_songs.h"
#include "tps/entry/file_statements.h"
#include "tps/entry/transaction_statements.h"

namespace {

using testing_support::AddSongsInOneTransaction;
using testing_support::MakeSong;
using testing_support::Settle;
using testing_support::Song;
using testing_support::StationCatalog;

// The find window's fields.
constexpr int kTextEntry = 2, kFirstRadio = 4, kFromEntry = 14, kToEntry = 16;
// The browse's.
constexpr int kList = 1, kInsert = 2, kChange = 3, kDelete = 4;

int Day(int year) {
    return rt::DayNumber(year, 6, 1);
}

// Made when first used: the day numbers are not constants of static initialisation.
const std::vector<Song>& Songs() {
    static const std::vector<Song> songs = {
        MakeSong("Amber Lanes", "Night Ferry", "Harbour", "CD", "0012", Day(1975),
                 "Recorded live."),
        MakeSong("Brass Orchard", "Copper Sky", "Weathervane", "LP", "7", Day(1972)),
        MakeSong("Cold Harbour", "Midnight Tram", "Rails", "LP", "31", Day(1985)),
        MakeSong("Dune Choir", "Sand", "Tides", "LP", "40", 0, "a NIGHTly favourite"),
        MakeSong("Echo Vale", "Rock 'n' Roll (Live)", "A = B OR \"C\"", "Cassette (DBX)", "50",
                 Day(1979)),
        MakeSong("Fern Hollow", "Daylight", "Moss", "7\" Single", "60", Day(1978)),
    };
    return songs;
}

std::string Trim(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// What to type into the find window.
struct Find {
    QString text;
    int media = 0;  // radio 1 "Any" to 9 "Other"; 0: left as it is
    QString from, to;
};

Find TextOnly(const QString& text) {
    return Find{text, 0, {}, {}};
}

class FindWindowTest : public testing_support::AppWindowTest {
  protected:
    void SetUp() override {
        AppWindowTest::SetUp();
        OpenPlainFrame();
    }
    void TearDown() override {
        for (int thread : threads_) {
            const int window = rt::CurrentWindowOf(thread);
            if (window != 0) rt::Post(thread, {rt::EventKind::CloseWindow, 0, window});
        }
        Settle();
        AppWindowTest::TearDown();
    }

    // Starts Find, fills its window and presses OK with Return: answers the thread, whose
    // current window is then the browse of the songs found.
    int RunFind(const Find& find) {
        const int thread = rt::Start(cantabox::FindCantabox, 50000);
        EXPECT_NE(thread, 0);
        threads_.push_back(thread);
        Settle();
        EXPECT_EQ(Title(thread), "Find Songs");
        // The focus starts in the text to look for.
        EXPECT_EQ(testing_support::Focused(), testing_support::ControlOf(thread, kTextEntry));
        if (!find.text.isEmpty()) testing_support::Type(find.text);
        if (find.media != 0) {
            auto* radio = qobject_cast<QRadioButton*>(
                testing_support::ControlOf(thread, kFirstRadio + find.media - 1));
            EXPECT_NE(radio, nullptr);
            if (radio != nullptr)
                QTest::mouseClick(radio, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
            Settle();
        }
        Retype(thread, kFromEntry, find.from);
        Retype(thread, kToEntry, find.to);
        testing_support::Key(Qt::Key_Return);
        return thread;
    }

    static void Retype(int thread, int field, const QString& text) {
        auto* entry = qobject_cast<QLineEdit*>(testing_support::ControlOf(thread, field));
        ASSERT_NE(entry, nullptr);
        entry->setFocus();
        entry->selectAll();
        QTest::keyClick(entry, Qt::Key_Delete);
        if (!text.isEmpty()) QTest::keyClicks(entry, text);
        Settle();
    }

    static std::string Title(int thread) {
        QWidget* w = testing_support::WindowOf(thread);
        return w != nullptr ? w->windowTitle().toStdString() : std::string();
    }
    static QTableWidget* Table(int thread) {
        auto* list = static_cast<rt::qt::ListControl*>(testing_support::ControlOf(thread, kList));
        return list != nullptr ? list->Table() : nullptr;
    }
    // The Artist column of the list's rows.
    static std::vector<std::string> Artists(int thread) {
        std::vector<std::string> artists;
        QTableWidget* table = Table(thread);
        if (table == nullptr) return artists;
        for (int row = 0; row < table->rowCount(); ++row) {
            QTableWidgetItem* item = table->item(row, 0);
            if (item != nullptr) artists.push_back(Trim(item->text().toStdString()));
        }
        return artists;
    }
    static QPushButton* Button(int thread, int field) {
        return qobject_cast<QPushButton*>(testing_support::ControlOf(thread, field));
    }
    static std::string StatusText() {
        auto* frame = qobject_cast<QMainWindow*>(rt::qt::FrameWidget());
        if (frame == nullptr) return {};
        const QList<QLabel*> zones = frame->statusBar()->findChildren<QLabel*>();
        return zones.isEmpty() ? std::string() : zones.front()->text().toStdString();
    }
    std::vector<Song> SongsNow() {
        int error = 0;
        std::vector<Song> songs = testing_support::SongsInFile(catalogPath(), &error);
        EXPECT_EQ(error, 0);
        return songs;
    }

    std::vector<int> threads_;
};

TEST_F(FindWindowTest, FindsTheTextInAnyFieldWithoutRegardToCase) {
    AddSongsInOneTransaction(catalogPath(), Songs());
    const struct {
        QString text;
        std::vector<std::string> artists;
        std::string title;
    } cases[] = {
        // Part of a title in mixed case, and the same word in the notes of another song.
        {"nIgHt", {"Amber Lanes", "Cold Harbour", "Dune Choir"}, "Songs found: \"nIgHt\""},
        {"harbour", {"Amber Lanes", "Cold Harbour"}, "Songs found: \"harbour\""},  // album, artist
        {"cassette", {"Echo Vale"}, "Songs found: \"cassette\""},                  // media
        {"003", {}, "Songs found: \"003\""},
        {"0012", {"Amber Lanes"}, "Songs found: \"0012\""},               // file number
        {"LIVE", {"Amber Lanes", "Echo Vale"}, "Songs found: \"LIVE\""},  // notes, title
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const int thread = RunFind(TextOnly(c.text));
        EXPECT_EQ(Title(thread), c.title);
        EXPECT_EQ(Artists(thread), c.artists);
        testing_support::Key(Qt::Key_F4, Qt::ControlModifier);  // closes the browse
        EXPECT_EQ(rt::CurrentWindowOf(thread), 0);
    }
}

TEST_F(FindWindowTest, NarrowsByMediaAndARangeOfYears) {
    AddSongsInOneTransaction(catalogPath(), Songs());
    const struct {
        Find find;
        std::vector<std::string> artists;
        std::string title;
    } cases[] = {
        {{"", 3, "1970", "1979"}, {"Brass Orchard"}, "Songs found: on LP, released 1970 to 1979"},
        {{"", 3, "", ""}, {"Brass Orchard", "Cold Harbour", "Dune Choir"}, "Songs found: on LP"},
        {{"", 0, "1979", "1975"},  // typed backwards: the same range; no date is no year
         {"Amber Lanes", "Echo Vale", "Fern Hollow"},
         "Songs found: released 1975 to 1979"},
        {{"", 0, "1980", ""}, {"Cold Harbour"}, "Songs found: released from 1980"},
        {{"o", 4, "", "1978"},
         {"Fern Hollow"},
         "Songs found: \"o\", on 7\" Single, released up to 1978"},
        {{"", 1, "", ""},
         {"Amber Lanes", "Brass Orchard", "Cold Harbour", "Dune Choir", "Echo Vale", "Fern Hollow"},
         "Songs found: every song"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const int thread = RunFind(c.find);
        EXPECT_EQ(Title(thread), c.title);
        EXPECT_EQ(Artists(thread), c.artists);
        testing_support::Key(Qt::Key_F4, Qt::ControlModifier);
    }
}

TEST_F(FindWindowTest, QuotesParenthesesAndOperatorsAreLookedForLiterally) {
    AddSongsInOneTransaction(catalogPath(), Songs());
    const struct {
        QString text;
        std::vector<std::string> artists;
    } cases[] = {
        {"'n' Roll (", {"Echo Vale"}}, {"= B OR \"C\"", {"Echo Vale"}},
        {"' OR CBX:ARTIST <> '", {}},  {"\") OR (1 = 1", {}},
        {"x' OR 'a' = 'a", {}},        {"NOT", {}},
        {"(", {"Echo Vale"}},          {"\"", {"Echo Vale", "Fern Hollow"}},  // and 7" Single
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const int thread = RunFind(TextOnly(c.text));
        EXPECT_EQ(Artists(thread), c.artists);
        EXPECT_EQ(Title(thread), "Songs found: \"" + c.text.toStdString() + "\"");
        testing_support::Key(Qt::Key_F4, Qt::ControlModifier);
    }
}

TEST_F(FindWindowTest, AnEmptyResultIsAnEmptyListWithInsertOnly) {
    AddSongsInOneTransaction(catalogPath(), Songs());
    const int thread = RunFind(TextOnly("no such song"));
    EXPECT_TRUE(Artists(thread).empty());
    EXPECT_TRUE(Button(thread, kInsert)->isEnabled());
    EXPECT_FALSE(Button(thread, kChange)->isEnabled());
    EXPECT_FALSE(Button(thread, kDelete)->isEnabled());
    // Delete does nothing; Insert opens the form for a new song.
    testing_support::Key(Qt::Key_Delete);
    EXPECT_TRUE(testing_support::Boxes().empty());
    testing_support::Key(Qt::Key_Insert);
    EXPECT_EQ(Title(thread), "Adding a Cantabox Record");
    testing_support::Type("Gale Rooms");
    testing_support::Key(Qt::Key_Return);
    EXPECT_EQ(SongsNow().size(), Songs().size() + 1);
    EXPECT_TRUE(Artists(thread).empty()) << "the new song does not match";
}

TEST_F(FindWindowTest, CancelAndEscapeEndTheFindWithoutABrowse) {
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Enter}) {
        const int thread = rt::Start(cantabox::FindCantabox, 50000);
        ASSERT_NE(thread, 0);
        Settle();
        if (key == Qt::Key_Escape) {
            testing_support::Key(Qt::Key_Escape);
        } else {
            QTest::mouseClick(Button(thread, 18), Qt::LeftButton);
            Settle();
        }
        EXPECT_EQ(rt::CurrentWindowOf(thread), 0);
    }
    EXPECT_EQ(rt::ThreadCount(), 1);  // the frame alone
}

TEST_F(FindWindowTest, MnemonicsAndTabReachTheFieldsAndEnterIsOk) {
    AddSongsInOneTransaction(catalogPath(), Songs());
    const int thread = rt::Start(cantabox::FindCantabox, 50000);
    ASSERT_NE(thread, 0);
    threads_.push_back(thread);
    Settle();
    auto control = [thread](int field) { return testing_support::ControlOf(thread, field); };
    testing_support::Key(Qt::Key_Y, Qt::AltModifier);
    EXPECT_EQ(testing_support::Focused(), control(kFromEntry));
    testing_support::Key(Qt::Key_A, Qt::ControlModifier);  // over the 0 it shows
    testing_support::Type("1978");
    testing_support::Key(Qt::Key_Tab);
    EXPECT_EQ(testing_support::Focused(), control(kToEntry));
    testing_support::Type("1985");
    testing_support::Key(Qt::Key_L, Qt::AltModifier);
    EXPECT_EQ(testing_support::Focused(), control(kTextEntry));
    testing_support::Type("R");
    testing_support::Key(Qt::Key_Enter);  // the keypad's Enter, from the text
    EXPECT_EQ(Title(thread), "Songs found: \"R\", released 1978 to 1985");
    EXPECT_EQ(Artists(thread),
              (std::vector<std::string>{"Cold Harbour", "Echo Vale", "Fern Hollow"}));
}

TEST_F(FindWindowTest, ChangeFromTheResultMeetsAChangeByAnotherProgram) {
    AddSongsInOneTransaction(catalogPath(), Songs());
    const int thread = RunFind(TextOnly("night"));
    ASSERT_EQ(Artists(thread),
              (std::vector<std::string>{"Amber Lanes", "Cold Harbour", "Dune Choir"}));
    QTest::keyClick(Table(thread), Qt::Key_Down);
    Settle();
    QTest::mouseClick(Button(thread, kChange), Qt::LeftButton);
    Settle();
    ASSERT_EQ(Title(thread), "Changing a Cantabox Record");
    // Another program changes Cold Harbour's album after the form opened.
    testing_support::Station station;
    ASSERT_EQ(station.code("open " + catalogPath()), 0);
    ASSERT_EQ(station.code("set 0"), 0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(station.code("next"), 0);
    Song theirs = Songs()[2];
    theirs.texts[2] = "Remastered";
    ASSERT_EQ(station.code("fill " + testing_support::Format(theirs)), 0);
    ASSERT_EQ(station.code("put"), 0);
    Retype(thread, cantabox::update_form::kAlbumEntry, "Mine");
    testing_support::Key(Qt::Key_Return);
    QMessageBox* box = testing_support::TheBox();
    EXPECT_EQ(testing_support::Shown(box).caption, "Update Operation Error");
    testing_support::Press(box, rt::kButtonOk);
    box = testing_support::TheBox();
    EXPECT_EQ(testing_support::Shown(box).caption, "Record Update Error");
    testing_support::Press(box, rt::kButtonNo);
    // Back in the result: their change stands, and the list shows it.
    ASSERT_EQ(Title(thread), "Songs found: \"night\"");
    EXPECT_EQ(SongsNow()[2], theirs);
    EXPECT_EQ(Trim(Table(thread)->item(1, 2)->text().toStdString()), "Remastered");
}

TEST_F(FindWindowTest, DeleteFromTheResultAsksFirstAndTheSongLeavesTheList) {
    AddSongsInOneTransaction(catalogPath(), Songs());
    const int thread = RunFind(TextOnly("harbour"));
    ASSERT_EQ(Artists(thread), (std::vector<std::string>{"Amber Lanes", "Cold Harbour"}));
    for (int answer : {rt::kButtonCancel, rt::kButtonOk}) {
        SCOPED_TRACE(answer);
        QTest::keyClick(Table(thread), Qt::Key_Delete);
        Settle();
        QMessageBox* box = testing_support::TheBox();
        EXPECT_EQ(testing_support::Shown(box).caption, "Confirm Delete");
        testing_support::Press(box, answer);
    }
    EXPECT_EQ(Artists(thread), (std::vector<std::string>{"Cold Harbour"}));
    EXPECT_EQ(SongsNow().size(), Songs().size() - 1);
    EXPECT_EQ(SongsNow().front(), Songs()[1]) << "Amber Lanes went, the first song";
}

TEST_F(FindWindowTest, ASongChangedSoThatItNoLongerMatchesLeavesTheList) {
    AddSongsInOneTransaction(catalogPath(), Songs());
    const int thread = RunFind(TextOnly("night"));
    ASSERT_EQ(Artists(thread),
              (std::vector<std::string>{"Amber Lanes", "Cold Harbour", "Dune Choir"}));
    // Changed in the form of the result: Amber Lanes' title without the word.
    QTest::keyClick(Table(thread), Qt::Key_Return, Qt::ControlModifier);
    Settle();
    ASSERT_EQ(Title(thread), "Changing a Cantabox Record");
    Retype(thread, cantabox::update_form::kTitleEntry, "Day Ferry");
    testing_support::Key(Qt::Key_Return);
    ASSERT_EQ(Title(thread), "Songs found: \"night\"");
    EXPECT_EQ(Artists(thread), (std::vector<std::string>{"Cold Harbour", "Dune Choir"}));
    // Changed by another program: Dune Choir's notes lose the word; the next rebuild of the
    // page (Home reads it afresh) leaves the song out.
    testing_support::Station station;
    ASSERT_EQ(station.code("open " + catalogPath()), 0);
    ASSERT_EQ(station.code("set 0"), 0);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(station.code("next"), 0);
    Song theirs = Songs()[3];
    theirs.notes = "a favourite";
    ASSERT_EQ(station.code("fill " + testing_support::Format(theirs)), 0);
    ASSERT_EQ(station.code("put"), 0);
    QTest::keyClick(Table(thread), Qt::Key_Home);
    Settle();
    EXPECT_EQ(Artists(thread), (std::vector<std::string>{"Cold Harbour"}));
}

TEST_F(FindWindowTest, EscapeStopsAFillThatReadsFarWithWhatWasFoundSoFar) {
    // Three songs that match, then many that do not, then one more that matches.
    std::vector<Song> songs = {MakeSong("Aa", "Needle One", "", "CD", "1", 0),
                               MakeSong("Ab", "Needle Two", "", "CD", "2", 0),
                               MakeSong("Ac", "Needle Three", "", "CD", "3", 0)};
    for (int i = 0; i < 6000; ++i)
        songs.push_back(MakeSong("M" + std::to_string(100000 + i), "Hay", "", "LP", "", 0));
    songs.push_back(MakeSong("Zz", "Needle Last", "", "CD", "9", 0));
    AddSongsInOneTransaction(catalogPath(), songs);
    const int thread = RunFind(TextOnly("needle"));
    // Read to the end: every match.
    ASSERT_EQ(Artists(thread), (std::vector<std::string>{"Aa", "Ab", "Ac", "Zz"}));
    const std::string statusBefore = StatusText();
    EXPECT_EQ(statusBefore.find("Searching"), std::string::npos) << "a finished fill gives it back";
    // End (the page read afresh from the last song backwards) and Escape, both waiting before
    // the browse takes either: the fill stops at its first look for the key, with the one song
    // it had found.
    rt::AcquireRunToken();
    QTest::keyClick(Table(thread), Qt::Key_End);
    QTest::keyClick(Table(thread), Qt::Key_Escape);
    rt::ReleaseRunToken();
    Settle();
    EXPECT_EQ(Artists(thread), (std::vector<std::string>{"Zz"}));
    EXPECT_EQ(StatusText().rfind("Search stopped after ", 0), 0u) << StatusText();
    // The next fill reads on to the end: Home shows every match again.
    QTest::keyClick(Table(thread), Qt::Key_Home);
    Settle();
    EXPECT_EQ(Artists(thread), (std::vector<std::string>{"Aa", "Ab", "Ac", "Zz"}));
}

TEST_F(FindWindowTest, ALongFillSaysInTheStatusBarHowFarItHasRead) {
    // The browse window's port on a procedure thread of its own, told of records passed over
    // as a filtered fill tells it, the status bar read at each step.
    std::vector<std::string> seen;
    std::vector<bool> answers;
    const int thread = rt::Start([&] {
        rt::CreateWindow("BROWSECANTABOX$QUICKWINDOW", {});
        rt::OpenWindow();
        rt::SetStatusZoneText(1, "Browsing Records");
        cantabox::BrowseWindowPort port;
        for (int round = 0; round < 2; ++round) {
            for (std::uint64_t n = 1; n <= 70000; ++n) {
                const bool go_on = port.PassingOver(n);
                if (n == 8191 || n == 8192 || n == 65536 || n == 70000) {
                    seen.push_back(rt::StatusZoneText(1));
                    answers.push_back(go_on);
                }
            }
            port.WorkDone();
            seen.push_back(rt::StatusZoneText(1));
        }
        rt::CloseWindow();
    });
    ASSERT_NE(thread, 0);
    Settle();
    using cantabox::SearchingNotice;
    const std::vector<std::string> round = {"Browsing Records", SearchingNotice(8192),
                                            SearchingNotice(65536), SearchingNotice(65536),
                                            "Browsing Records"};
    std::vector<std::string> expected = round;
    expected.insert(expected.end(), round.begin(), round.end());  // each event afresh
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(answers, std::vector<bool>(8, true)) << "without Escape the fill goes on";
}

}  // namespace
