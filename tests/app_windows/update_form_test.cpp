// The update form on the real Qt backend: a caller procedure on its own thread (as the browse
// calls it) sets the request, the song is typed, chosen and confirmed with QTest keys and
// clicks, and the catalog file is read back through the engine afterwards. Another program (a
// station process) changes the song or holds the file locked meanwhile; the engine's fault seam
// makes the disk refuse writes.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/call_parameters.h"
#include "app/catalog_declaration.h"
#include "app/catalog_use.h"
#include "app/update_cantabox.h"
#include "app/update_form_fields.h"
#include "runtime/bindings.h"
#include "runtime/date.h"
#include "runtime/error_state.h"
#include "runtime/message_box.h"
#include "runtime/profile_file.h"
#include "tests/app_windows/support/app_fixture.h"
#include "tests/helpers/station_client.h"
#include "tests/support/catalog_buffers.h"
#include "tests/support/catalog_songs.h"
#include "tps/base/errors.h"
#include "tps/entry/file_statements.h"
#include "tps/os/fault_file_system.h"

namespace {

namespace field = cantabox::update_form;
using cantabox::Catalog;
using cantabox::CatalogRecord;
using testing_support::FillCatalogBuffers;
using testing_support::Key;
using testing_support::MakeSong;
using testing_support::Press;
using testing_support::Settle;
using testing_support::Shown;
using testing_support::Song;
using testing_support::TheBox;
using testing_support::Type;

// The texts stand in the order artist, title, album, media, file number, so texts[3] is the media.
// Day 72687 is 1 January 2000, the date the form tests look for. This artist sorts before kBrass,
// so the two read back in this order.
const Song kAmber =
    MakeSong("Amber Lanes", "Night Ferry", "Harbour", "CD", "0012", 72687, "Recorded live.");
// A date of 0 means the song has no release date. The media LP has a radio of its own, field 10,
// which lets a test move away from it and see whether the stored text stays.
const Song kBrass = MakeSong("Brass Orchard", "Copper Sky", "Weathervane", "LP", "7", 0);

// The entry shows 1 January 2000 (the month with or without its leading zero).
bool ShowsNewYear2000(const QLineEdit* entry) {
    // A null entry, as a failed qobject_cast gives, answers false, so the expectation fails
    // instead of the test crashing.
    return entry != nullptr && (entry->text() == "1/01/2000" || entry->text() == "01/01/2000");
}

// What the caller procedure saw when the form returned.
struct Outcome {
    // The caller's thread writes these and the GUI thread reads them, hence the atomics. done is
    // set last, so once it reads true the other two hold their final values; until then they stay
    // at -1.
    std::atomic<bool> done{false};
    std::atomic<int> response{-1};
    std::atomic<int> useCount{-1};  // the caller's CatalogUseCount after the form
};

// The form runs on a procedure thread while the test drives it from the GUI thread. A test usually
// calls Seed, then CallForm, which comes back once the form waits for input, then sends keys and
// clicks, and ends with ExpectReturned and a comparison with SongsNow.
class UpdateFormTest : public testing_support::AppWindowTest {
  protected:
    // The base comes first, as it changes to the test's own folder and installs the Qt backend,
    // which the frame needs. The frame must be open before a form can open as its child window.
    void SetUp() override {
        AppWindowTest::SetUp();
        OpenPlainFrame();
    }

    // Stores songs through a procedure of their own (which also creates the file).
    void Seed(const std::vector<Song>& songs) {
        // The procedure borrows this flag and the songs by reference, so Seed has to wait for it
        // to end before returning; the Settle below does that, and the check of done proves it ran
        // to its last line.
        std::atomic<bool> done{false};
        ASSERT_NE(rt::Start([&] {
                      rt::OpenBindScope();
                      cantabox::OpenCatalogForProcedure();
                      for (const Song& s : songs) {
                          // Add stores whatever the catalog's buffers hold, so they are filled
                          // anew for each song.
                          FillCatalogBuffers(s);
                          tps::files::Add(Catalog().file());
                      }
                      cantabox::CloseCatalogForProcedure();
                      rt::CloseBindScope();
                      done = true;
                  }),
                  0);
        Settle();
        ASSERT_TRUE(done);
    }

    // Calls the form as the browse does: the catalog open on the caller's thread, the song of
    // `artist` read with WATCH for a change or a delete, the buffer cleared for an insert.
    int CallForm(int request, const std::string& artist = {}) {
        // Each call gets a fresh outcome, so a test that loops never sees the last pass's result.
        // The procedure holds a share of its own, which keeps its outcome valid even if a later
        // call replaces the member while that form is still open.
        outcome_ = std::make_shared<Outcome>();
        std::shared_ptr<Outcome> outcome = outcome_;
        const int thread = rt::Start(
            [request, artist, outcome] {
                rt::OpenBindScope();
                cantabox::OpenCatalogForProcedure();
                if (request == cantabox::RequestInsert) {
                    // An empty song wipes what an earlier read or Seed may have left in the
                    // buffers, which would otherwise show up in the new record.
                    FillCatalogBuffers(Song{});
                } else {
                    // The reads below follow the artist key, starting from its beginning.
                    tps::files::Set(Catalog().key(cantabox::kSongsByArtist));
                    for (;;) {
                        // Watch comes before each Next, so the record the loop stops on was read
                        // under it, whichever that is. For Brass Orchard among the two seeded
                        // songs, that is the second read.
                        tps::files::Watch(Catalog().file());
                        tps::files::Next(Catalog().file());
                        // An error ends the loop as well, so an artist that is not in the file
                        // leads to the end of the file and not to an endless search.
                        if (rt::ErrorCode() != 0 ||
                            CatalogRecord(Catalog().record()).Artist() == artist)
                            break;
                    }
                }
                // The form takes its request from this variable and leaves its answer in
                // CallResponse, so the request is set just before the call and the answer is read
                // right after it.
                cantabox::CallRequest = request;
                cantabox::UpdateCantabox();
                outcome->response = cantabox::CallResponse;
                // The count is taken while the caller still has the catalog open; after the close
                // below it would no longer tell whether the form gave back its own use.
                outcome->useCount = cantabox::CatalogUseCount;
                cantabox::CloseCatalogForProcedure();
                rt::CloseBindScope();
                outcome->done = true;
            },
            50000);
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns int.
        EXPECT_NE(thread, 0);
        // When this returns, the procedure has come to rest: the form is open, a message box is
        // waiting for an answer, or the form has already returned.
        Settle();
        return thread;
    }

    QWidget* Control(int thread, int f) { return testing_support::ControlOf(thread, f); }
    // Null when the control is missing or is not a line edit, so callers that may meet either
    // check it first.
    QLineEdit* Entry(int thread, int f) { return qobject_cast<QLineEdit*>(Control(thread, f)); }

    // The form returned with `response`, the caller's count back at 1.
    void ExpectReturned(int response) {
        // Without this check a form still open would be reported as a wrong response of -1, which
        // hides the real reason.
        ASSERT_TRUE(outcome_->done) << "the form is still open";
        EXPECT_EQ(outcome_->response, response);
        // The caller's own open counts as 1. A 2 would mean that the form kept its use of the
        // catalog, a 0 that it also gave up the caller's.
        EXPECT_EQ(outcome_->useCount, 1);
    }

    // Reads the file by its path and not through the form's buffers, so a test sees what was
    // really written. The songs come back in artist order.
    std::vector<Song> SongsNow() {
        int error = 0;
        std::vector<Song> songs = testing_support::SongsInFile(catalogPath(), &error);
        EXPECT_EQ(error, 0);
        return songs;
    }

    void Click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        // The click lands 4 pixels from the left edge at half height, because a radio button has
        // its mark there, while the middle of a wide one can lie beyond its caption and have no
        // effect.
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(4, w->height() / 2));
        Settle();
    }

    // Replaces an entry's text as a user does: click in, select all, type.
    void Retype(int thread, int f, const QString& text) {
        QLineEdit* entry = Entry(thread, f);
        ASSERT_NE(entry, nullptr);
        Click(entry);
        QTest::keyClick(entry, Qt::Key_A, Qt::ControlModifier);
        // Typing an empty string sends no key and would leave the selected text standing, so an
        // empty replacement has to be a Delete.
        if (text.isEmpty())
            QTest::keyClick(entry, Qt::Key_Delete);
        else
            Type(text);
        Settle();
    }

    // Every file of a test (the catalog of each procedure) is opened through `faults_`.
    tps::FaultFileSystem faults_;
    // Declared after faults_, so it is destroyed first and never refers to a file system that is
    // gone. Both exist before SetUp runs and until TearDown is over, which covers each file the
    // procedures open.
    tps::ScopedFileSystem useFaults_{faults_};
    std::shared_ptr<Outcome> outcome_;
};

// Goes through the whole form by keyboard and mouse. There is no Seed, so the catalog file does
// not exist until the caller procedure opens it.
TEST_F(UpdateFormTest, InsertOpensWithItsTitleAndTheFocusInArtistAndAddsWhatWasTyped) {
    const int thread = CallForm(cantabox::RequestInsert);
    ASSERT_NE(testing_support::WindowOf(thread), nullptr);
    EXPECT_EQ(testing_support::WindowOf(thread)->windowTitle(), "Adding a Cantabox Record");
    EXPECT_EQ(testing_support::Focused(), Control(thread, field::kArtistEntry));
    Type("Velvet Quarry");
    Key(Qt::Key_Tab);
    Type("Paper Lanterns");
    Key(Qt::Key_Tab);
    Type("Lowlands");
    // The radio's caption is what gets stored: field 11 gives the media text 7" Single expected at
    // the end.
    Click(Control(thread, 11));  // the seven-inch single
    Click(Control(thread, field::kFileNumberEntry));
    Type("A-17");
    Key(Qt::Key_Tab);
    // Dates are typed month first, so this is 9 March 1987 and not 3 September.
    Type("3/09/1987");
    // The notes on their tab.
    auto* sheet = qobject_cast<QTabWidget*>(Control(thread, field::kSheet));
    ASSERT_NE(sheet, nullptr);
    QTabBar* tabs = sheet->tabBar();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "General");
    EXPECT_EQ(tabs->tabText(1), "Notes");
    // The notes control can only be clicked once its tab is in front, so the tab itself is clicked
    // first, at the centre of its own rectangle.
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
    Settle();
    Click(Control(thread, field::kNotesText));
    Type("First pressing.");
    // OK is pressed with the Notes tab in front, so the fields of the General tab must be saved
    // although they are out of sight.
    Click(Control(thread, field::kOkButton));
    ExpectReturned(cantabox::ResponseCompleted);
    EXPECT_EQ(
        SongsNow(),
        (std::vector<Song>{MakeSong("Velvet Quarry", "Paper Lanterns", "Lowlands", "7\" Single",
                                    "A-17", rt::DayNumber(1987, 3, 9), "First pressing.")}));
}

// No field is required: Return in the empty artist entry confirms the form, and the stored record
// equals a default Song, whose empty date is kept as 0.
TEST_F(UpdateFormTest, InsertWithEveryFieldEmptyAddsABlankSongWithoutADate) {
    CallForm(cantabox::RequestInsert);
    Key(Qt::Key_Return);
    ExpectReturned(cantabox::ResponseCompleted);
    EXPECT_EQ(SongsNow(), (std::vector<Song>{Song{}}));
}

// Follows letters both ways: the typed é becomes the single byte E9 in the record and must come
// back as é in the entry. The expected title is split in two literals after \xf1 because the
// letter a that follows is a hex digit and would be taken into the escape.
TEST_F(UpdateFormTest, AccentedLettersAreStoredAndShownAgainAsTyped) {
    CallForm(cantabox::RequestInsert);
    Type(QString::fromUtf8("Caf\u00e9 \u00d6stra"));
    Key(Qt::Key_Tab);
    Type(QString::fromUtf8("Na\u00efve Se\u00f1al"));
    Key(Qt::Key_Return);
    ExpectReturned(cantabox::ResponseCompleted);
    // The record holds them in the program's code page (Windows-1252).
    EXPECT_EQ(SongsNow(), (std::vector<Song>{MakeSong("Caf\xe9 \xd6stra",
                                                      "Na\xefve Se\xf1"
                                                      "al",
                                                      "", "", "", 0)}));
    // The artist is given in code page bytes here, as CallForm compares it with the text of the
    // record itself.
    const int thread = CallForm(cantabox::RequestChange, "Caf\xe9 \xd6stra");
    ASSERT_NE(testing_support::WindowOf(thread), nullptr);
    EXPECT_EQ(Entry(thread, field::kArtistEntry)->text(),
              QString::fromUtf8("Caf\u00e9 \u00d6stra"));
    EXPECT_EQ(Entry(thread, field::kTitleEntry)->text(),
              QString::fromUtf8("Na\u00efve Se\u00f1al"));
    Key(Qt::Key_Escape);
    ExpectReturned(cantabox::ResponseCancelled);
}

// Windows-1252 has ó but neither Ł nor ź, so the typed name cannot be stored whole. It must be
// refused altogether, not saved with substitutes.
TEST_F(UpdateFormTest, ALetterTheCodePageLacksIsRefusedAndTheSongKeepsItsArtist) {
    Seed({kAmber});
    const int thread = CallForm(cantabox::RequestChange, kAmber.texts[0]);
    // The beep count runs on from whatever happened before, so the test compares against this
    // starting value.
    const int beeps = rt::BeepCount();
    Retype(thread, field::kArtistEntry, QString::fromUtf8("\u0141\u00f3d\u017a Quartet"));
    Key(Qt::Key_Return);
    EXPECT_EQ(rt::BeepCount(), beeps + 1);
    ASSERT_FALSE(outcome_->done) << "the form closed over a refused artist";
    // The refused text is gone and the entry shows the stored artist again.
    EXPECT_EQ(Entry(thread, field::kArtistEntry)->text(), "Amber Lanes");
    Key(Qt::Key_Escape);
    ExpectReturned(cantabox::ResponseCancelled);
    EXPECT_EQ(SongsNow(), (std::vector<Song>{kAmber}));
}

TEST_F(UpdateFormTest, ReturnPressedTwiceInAHurrySavesTheSongOnce) {
    const int thread = CallForm(cantabox::RequestInsert);
    Type("Hasty Hands");
    QWidget* entry = Control(thread, field::kArtistEntry);
    // Both keys are sent straight to the entry, without the Settle that Key would do between them,
    // so the second can arrive while the procedure is still busy with the first. A second save
    // would show as a second song in the file.
    QTest::keyClick(entry, Qt::Key_Return);
    QTest::keyClick(entry, Qt::Key_Return);
    Settle();
    ExpectReturned(cantabox::ResponseCompleted);
    EXPECT_EQ(SongsNow(), (std::vector<Song>{MakeSong("Hasty Hands", "", "", "", "", 0)}));
}

TEST_F(UpdateFormTest, TabGoesThroughTheControlsInLayoutOrder) {
    Seed({kAmber});
    const int thread = CallForm(cantabox::RequestChange, kAmber.texts[0]);
    // The Media option is one stop: its chosen radio (CD for this song).
    const int order[] = {
        field::kArtistEntry,     field::kTitleEntry,       field::kAlbumEntry, 9,
        field::kFileNumberEntry, field::kReleaseDateEntry, field::kOkButton,   field::kCancelButton,
        field::kHelpButton};
    // The focus is checked before each Tab, so the first pass also proves that the form opens in
    // the artist entry.
    for (std::size_t i = 0; i < std::size(order); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(testing_support::Focused(), Control(thread, order[i]));
        Key(Qt::Key_Tab);
    }
    Key(Qt::Key_Escape);
    ExpectReturned(cantabox::ResponseCancelled);
}

// Return must save from each of the five entries, not only from the one that has the focus at the
// start, so the same change is made once per entry on a new file.
TEST_F(UpdateFormTest, ChangeShowsTheSongAndEnterFromAnyEntryWritesTheChange) {
    const int entries[] = {field::kArtistEntry, field::kTitleEntry, field::kAlbumEntry,
                           field::kFileNumberEntry, field::kReleaseDateEntry};
    for (int entry : entries) {
        SCOPED_TRACE(entry);
        ::unlink(catalogPath().c_str());
        // The file was just removed, so Seed creates it again with the same two songs and no pass
        // sees the change of the one before.
        Seed({kAmber, kBrass});
        const int thread = CallForm(cantabox::RequestChange, kAmber.texts[0]);
        ASSERT_NE(testing_support::WindowOf(thread), nullptr);
        EXPECT_EQ(testing_support::WindowOf(thread)->windowTitle(), "Changing a Cantabox Record");
        EXPECT_EQ(Entry(thread, field::kArtistEntry)->text(), "Amber Lanes");
        EXPECT_EQ(Entry(thread, field::kTitleEntry)->text(), "Night Ferry");
        EXPECT_EQ(Entry(thread, field::kAlbumEntry)->text(), "Harbour");
        EXPECT_EQ(Entry(thread, field::kFileNumberEntry)->text(), "0012");
        EXPECT_TRUE(ShowsNewYear2000(Entry(thread, field::kReleaseDateEntry)));
        EXPECT_TRUE(qobject_cast<QRadioButton*>(Control(thread, 9))->isChecked());  // CD
        // The notes can be read from their control although the Notes tab has not been opened.
        EXPECT_EQ(qobject_cast<QPlainTextEdit*>(Control(thread, field::kNotesText))->toPlainText(),
                  "Recorded live.");
        Song expected = kAmber;
        if (entry == field::kReleaseDateEntry) {
            // Month first, this is 2 January, one day after 72687. Read day first it would be 1
            // February, day 72718, and the comparison would fail.
            Retype(thread, entry, "1/02/2000");
            expected.date = 72688;
        } else {
            Retype(thread, entry, "Changed");
            // Maps the form's field to its place in texts. Place 3 is skipped because it holds the
            // media, which has radios and no entry.
            const int index = entry == field::kArtistEntry  ? 0
                              : entry == field::kTitleEntry ? 1
                              : entry == field::kAlbumEntry ? 2
                                                            : 4;
            expected.texts[index] = "Changed";
        }
        Key(Qt::Key_Return);
        ExpectReturned(cantabox::ResponseCompleted);
        std::vector<Song> want = {expected, kBrass};
        // A new artist can move the song: with Amber Lanes renamed to Changed, Brass Orchard comes
        // first in the file's artist order.
        std::sort(want.begin(), want.end(),
                  [](const Song& a, const Song& b) { return a.texts[0] < b.texts[0]; });
        EXPECT_EQ(SongsNow(), want);
    }
}

TEST_F(UpdateFormTest, ChangeThenCancelEscapeOrTheCloseBoxLeavesTheFileAsItWas) {
    enum class Leave { kCancelButton, kEscape, kCtrlF4, kCloseBox };
    const std::pair<Leave, const char*> ways[] = {{Leave::kCancelButton, "Cancel"},
                                                  {Leave::kEscape, "Escape"},
                                                  {Leave::kCtrlF4, "Ctrl+F4"},
                                                  {Leave::kCloseBox, "close box"}};
    for (const auto& [leave, name] : ways) {
        SCOPED_TRACE(name);
        ::unlink(catalogPath().c_str());
        Seed({kAmber, kBrass});
        const int thread = CallForm(cantabox::RequestChange, kBrass.texts[0]);
        // A title and a media are altered first, so that each way of leaving has something to
        // throw away.
        Retype(thread, field::kTitleEntry, "Not This");
        Click(Control(thread, 16));  // Other
        switch (leave) {
            case Leave::kEscape:
                Key(Qt::Key_Escape);
                break;
            case Leave::kCtrlF4:
                Key(Qt::Key_F4, Qt::ControlModifier);
                break;
            case Leave::kCloseBox:
                // Closing the widget directly takes the same path as its close box. Unlike Key and
                // Click this does not settle by itself, so Settle follows.
                testing_support::WindowOf(thread)->close();
                Settle();
                break;
            case Leave::kCancelButton:
                Click(Control(thread, field::kCancelButton));
                break;
        }
        ExpectReturned(cantabox::ResponseCancelled);
        EXPECT_EQ(SongsNow(), (std::vector<Song>{kAmber, kBrass}));
    }
}

// A stored media without a matching radio must survive a save that changes something else, and a
// picked radio must replace it.
TEST_F(UpdateFormTest, MediaThatIsNoneOfTheCaptionsShowsNoRadioAndStaysUnlessOneIsPicked) {
    struct Case {
        const char* stored;
        int pick;  // radio field to click, 0 for none
        const char* written;
    };
    const Case cases[] = {
        {"Minidisc", 0, "Minidisc"},
        {"", 0, ""},
        {"cd", 0, "cd"},  // captions compare exactly
        {"Minidisc", 10, "LP"},
        {"", 15, "Cassette (DBX)"},
        {"7\" Single", 0, "7\" Single"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " -> " + c.written);
        ::unlink(catalogPath().c_str());
        Song song = kBrass;
        song.texts[3] = c.stored;
        Seed({song});
        const int thread = CallForm(cantabox::RequestChange, song.texts[0]);
        int checked = 0;
        // Leaves checked at 0 when no radio is on, which is the expected result for each stored
        // text here except 7" Single, whose radio is field 11.
        for (int radio = field::kFirstMediaRadio; radio <= field::kLastMediaRadio; ++radio)
            if (qobject_cast<QRadioButton*>(Control(thread, radio))->isChecked()) checked = radio;
        EXPECT_EQ(checked, std::string(c.stored) == "7\" Single" ? 11 : 0);
        if (c.pick != 0) Click(Control(thread, c.pick));
        // The file number is changed in each case, so a record is really written even when no
        // radio is picked, and the media comparison then says something about the save.
        Retype(thread, field::kFileNumberEntry, "99");
        Key(Qt::Key_Return);
        ExpectReturned(cantabox::ResponseCompleted);
        song.texts[3] = c.written;
        song.texts[4] = "99";
        EXPECT_EQ(SongsNow(), (std::vector<Song>{song}));
    }
}

TEST_F(UpdateFormTest, ARejectedDateBeepsShowsThePreviousValueAndKeepsTheFormOpen) {
    Seed({kAmber});
    const int thread = CallForm(cantabox::RequestChange, kAmber.texts[0]);
    const int beeps = rt::BeepCount();
    // There is no 30 February, so the entry refuses the text when the click on OK takes the focus
    // away.
    Retype(thread, field::kReleaseDateEntry, "2/30/2001");
    Click(Control(thread, field::kOkButton));
    // Exactly one beep: leaving the entry and pressing OK must not each refuse the same text.
    EXPECT_EQ(rt::BeepCount(), beeps + 1);
    ASSERT_FALSE(outcome_->done) << "the form closed over a refused date";
    EXPECT_TRUE(ShowsNewYear2000(Entry(thread, field::kReleaseDateEntry)));
    // The focus is back in the date although the click went to OK, so the user can correct it at
    // once.
    EXPECT_EQ(testing_support::Focused(), Control(thread, field::kReleaseDateEntry));
    // Return in the field refuses it again.
    Retype(thread, field::kReleaseDateEntry, "13/01/2001");
    Key(Qt::Key_Return);
    // Counted from the same start as before, so 2 means one further beep for month 13.
    EXPECT_EQ(rt::BeepCount(), beeps + 2);
    ASSERT_FALSE(outcome_->done) << "the form closed over a refused date";
    Key(Qt::Key_Escape);
    ExpectReturned(cantabox::ResponseCancelled);
    EXPECT_EQ(SongsNow(), (std::vector<Song>{kAmber}));
}

TEST_F(UpdateFormTest, DeleteAsksFirstWithoutOpeningTheForm) {
    struct Case {
        int answer;
        int response;
        std::vector<Song> left;
    };
    const Case cases[] = {
        {rt::kButtonCancel, cantabox::ResponseCancelled, {kAmber, kBrass}},
        {rt::kButtonOk, cantabox::ResponseCompleted, {kBrass}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ::unlink(catalogPath().c_str());
        Seed({kAmber, kBrass});
        // For a delete, CallForm comes back with the question on the screen and the procedure
        // waiting for its answer.
        const int thread = CallForm(cantabox::RequestDelete, kAmber.texts[0]);
        QMessageBox* box = TheBox();
        const testing_support::ShownBox shown = Shown(box);
        EXPECT_EQ(shown.caption, "Confirm Delete");
        EXPECT_EQ(shown.text,
                  "You've selected to delete the highlighted record.  Press OK to confirm "
                  "deletion of this record.");
        EXPECT_EQ(shown.icon, QMessageBox::Question);
        EXPECT_EQ(rt::CurrentWindowOf(thread), 0) << "the form's window was opened";
        // Press settles after the click, so the delete, if confirmed, is finished before the
        // checks that follow.
        Press(box, c.answer);
        ExpectReturned(c.response);
        EXPECT_TRUE(testing_support::Boxes().empty());
        EXPECT_EQ(SongsNow(), c.left);
    }
}

// CallForm read the song under Watch, which is how the form's write can notice that the record is
// no longer the one it showed.
TEST_F(UpdateFormTest, ASongChangedByAnotherProgramAfterTheFormOpenedIsNotOverwritten) {
    Seed({kAmber, kBrass});
    const int thread = CallForm(cantabox::RequestChange, kBrass.texts[0]);
    testing_support::Station station;
    ASSERT_EQ(station.code("open " + catalogPath()), 0);
    ASSERT_EQ(station.code("set 0"), 0);
    ASSERT_EQ(station.code("next"), 0);
    // The second next reaches Brass Orchard, the song open in the form, because Amber Lanes was
    // seeded first.
    ASSERT_EQ(station.code("next"), 0);
    // Differs from both kBrass and the album typed below, so the final comparison shows whose
    // version is in the file.
    const Song theirs = MakeSong("Brass Orchard", "Copper Sky", "Remastered", "CD", "8", 5);
    ASSERT_EQ(station.code("fill " + testing_support::Format(theirs)), 0);
    ASSERT_EQ(station.code("put"), 0);
    Retype(thread, field::kAlbumEntry, "Mine");
    Key(Qt::Key_Return);
    QMessageBox* box = TheBox();
    EXPECT_EQ(Shown(box).caption, "Update Operation Error");
    EXPECT_EQ(Shown(box).text, "This record was changed by another station.");
    Press(box, rt::kButtonOk);
    // The first box is closed by now and a new one has taken its place, so it has to be looked up
    // again.
    box = TheBox();
    EXPECT_EQ(Shown(box).caption, "Record Update Error");
    EXPECT_EQ(Shown(box).text,
              "An error was experienced changing this record.  Do you want to try to save again?");
    // No gives up the save and closes the form, which then answers as cancelled.
    Press(box, rt::kButtonNo);
    ExpectReturned(cantabox::ResponseCancelled);
    EXPECT_EQ(rt::CurrentWindowOf(thread), 0);
    EXPECT_EQ(SongsNow(), (std::vector<Song>{kAmber, theirs}));
}

TEST_F(UpdateFormTest, AFileLockedPastTheTwoSecondsStopsADeleteAndTheSongStays) {
    Seed({kAmber, kBrass});
    testing_support::Station station;
    ASSERT_EQ(station.code("open " + catalogPath()), 0);
    ASSERT_EQ(station.code("lock"), 0);
    CallForm(cantabox::RequestDelete, kAmber.texts[0]);
    // The delete now waits for the station's lock and gives up. Press settles for up to 20
    // seconds, which leaves room for the two seconds of that wait.
    Press(TheBox(), rt::kButtonOk);  // confirmed
    QMessageBox* box = TheBox();
    EXPECT_EQ(Shown(box).caption, "Transaction Framing Error");
    EXPECT_EQ(Shown(box).text,
              "Error: (Unable To Log Transaction (48)) attempting to frame the delete "
              "transaction on Cantabox.  Delete transaction cancelled.");
    Press(box, rt::kButtonOk);
    box = TheBox();
    EXPECT_EQ(Shown(box).caption, "Record Update Error");
    EXPECT_EQ(Shown(box).text,
              "An error was experienced deleting this record.  Do you want to try to save again?");
    Press(box, rt::kButtonNo);
    ExpectReturned(cantabox::ResponseCancelled);
    // The lock is released before the file is read back, so that the reading does not run into it.
    ASSERT_EQ(station.code("unlock"), 0);
    EXPECT_EQ(SongsNow(), (std::vector<Song>{kAmber, kBrass}));
}

// The retry question has different outcomes: Yes saves again and closes the form, Cancel goes back
// to the form with the typed text still there.
TEST_F(UpdateFormTest, AChangeThatCannotBeFramedOffersTheRetryAndItsAnswers) {
    struct Case {
        int answer;      // to the retry question
        bool stillOpen;  // Cancel keeps the form
        int response;    // once it has returned
    };
    const Case cases[] = {
        {rt::kButtonYes, false, cantabox::ResponseCompleted},  // the lock is gone by then
        {rt::kButtonCancel, true, cantabox::ResponseCancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ::unlink(catalogPath().c_str());
        Seed({kAmber});
        const int thread = CallForm(cantabox::RequestChange, kAmber.texts[0]);
        ASSERT_NE(testing_support::WindowOf(thread), nullptr);
        testing_support::Station station;
        ASSERT_EQ(station.code("open " + catalogPath()), 0);
        ASSERT_EQ(station.code("lock"), 0);
        Retype(thread, field::kTitleEntry, "Day Ferry");
        Key(Qt::Key_Return);
        QMessageBox* box = TheBox();
        EXPECT_EQ(Shown(box).text,
                  "Error: (Unable To Log Transaction (48)) attempting to frame the update "
                  "transaction on Cantabox.  Update transaction cancelled.");
        Press(box, rt::kButtonOk);
        // Unlocked before the question is answered, so the second attempt after Yes finds the file
        // free.
        ASSERT_EQ(station.code("unlock"), 0);
        Press(TheBox(), c.answer);
        Song changed = kAmber;
        changed.texts[1] = "Day Ferry";
        if (c.stillOpen) {
            ASSERT_FALSE(outcome_->done);
            EXPECT_EQ(Entry(thread, field::kTitleEntry)->text(), "Day Ferry");
            // Returning to the form puts the focus in the artist entry, not in the title where
            // Return was pressed.
            EXPECT_EQ(testing_support::Focused(), Control(thread, field::kArtistEntry));
            Key(Qt::Key_Escape);
        }
        ExpectReturned(c.response);
        // With Cancel the later Escape drops the typed title, so the file still holds the song as
        // seeded; with Yes it holds the new title.
        EXPECT_EQ(SongsNow(), (std::vector<Song>{c.stillOpen ? kAmber : changed}));
    }
}

// Refuses every write through `faults` while it lives.
class RefusedWrites {
  public:
    explicit RefusedWrites(tps::FaultFileSystem& faults) : faults_(faults) {
        // The hook is asked about each transfer. Only writes fail, with the access denied code
        // that the form shows as 5; reads go on, so the form can still work with the file.
        faults_.setTransferHook([](const tps::Transfer& t) {
            return t.kind == tps::TransferKind::kWrite ? tps::FaultVerdict::Fail(tps::kAccessDenied)
                                                       : tps::FaultVerdict::Proceed();
        });
    }
    // Clearing the hook in the destructor lets writes through again at the end of the block, also
    // when a failed ASSERT leaves the test early.
    ~RefusedWrites() { faults_.setTransferHook(nullptr); }
    // A copy would clear the hook when it is destroyed, while the original is still meant to
    // refuse.
    RefusedWrites(const RefusedWrites&) = delete;
    RefusedWrites& operator=(const RefusedWrites&) = delete;

  private:
    tps::FaultFileSystem& faults_;
};

TEST_F(UpdateFormTest, AnInsertTheDiskRefusesKeepsTheFormOpenWithWhatWasTyped) {
    const int thread = CallForm(cantabox::RequestInsert);
    Type("Quiet Meridian");
    Key(Qt::Key_Tab);
    Type("Glass Harbour");
    {
        // The refusal covers the save and its error box and ends with the block, so the second
        // Return meets a disk that accepts writes.
        RefusedWrites refused(faults_);
        Key(Qt::Key_Return);
        QMessageBox* box = TheBox();
        EXPECT_EQ(Shown(box).caption, "Record Insert Error");
        EXPECT_EQ(Shown(box).text,
                  "An error was experienced during the update of record.  Error: Access Denied "
                  "(5).");
        Press(box, rt::kButtonOk);
    }
    ASSERT_FALSE(outcome_->done);
    EXPECT_EQ(Entry(thread, field::kArtistEntry)->text(), "Quiet Meridian");
    EXPECT_EQ(Entry(thread, field::kTitleEntry)->text(), "Glass Harbour");
    EXPECT_EQ(testing_support::Focused(), Control(thread, field::kArtistEntry));
    Key(Qt::Key_Return);  // the disk takes it now
    ExpectReturned(cantabox::ResponseCompleted);
    // Exactly one song: the refused attempt must leave no part of a record behind, and the second
    // must not add it twice.
    EXPECT_EQ(SongsNow(),
              (std::vector<Song>{MakeSong("Quiet Meridian", "Glass Harbour", "", "", "", 0)}));
}

TEST_F(UpdateFormTest, ADeleteTheDiskRefusesOffersTheRetry) {
    Seed({kAmber, kBrass});
    CallForm(cantabox::RequestDelete, kBrass.texts[0]);
    {
        // The block ends while the retry question is still open, so the delete fails on the first
        // attempt and can succeed on the second.
        RefusedWrites refused(faults_);
        Press(TheBox(), rt::kButtonOk);  // confirmed
        QMessageBox* box = TheBox();
        EXPECT_EQ(Shown(box).caption, "Delete Operation Error");
        Press(box, rt::kButtonOk);
        box = TheBox();
        EXPECT_EQ(Shown(box).caption, "Record Update Error");
        EXPECT_EQ(Shown(box).text,
                  "An error was experienced deleting this record.  Do you want to try to save "
                  "again?");
    }
    // Yes repeats the delete without asking for confirmation again, so no box may be left after
    // it.
    Press(TheBox(), rt::kButtonYes);
    // Names any box still open, so a failure tells what the form complained about and not just
    // that it did not return.
    for (QMessageBox* b : testing_support::Boxes())
        ADD_FAILURE() << "still open: " << Shown(b).caption << ": " << Shown(b).text;
    ExpectReturned(cantabox::ResponseCompleted);
    EXPECT_TRUE(testing_support::Boxes().empty());
    EXPECT_EQ(SongsNow(), (std::vector<Song>{kAmber}));
}

// The position travels through the INI file, which lies in the test's own configuration folder, so
// no earlier run can supply it.
TEST_F(UpdateFormTest, TheFormReopensWhereItWasClosed) {
    Seed({kAmber});
    int thread = CallForm(cantabox::RequestChange, kAmber.texts[0]);
    // A child window of the frame is a QMdiSubWindow, and its pos is the place inside the frame.
    auto* sub = qobject_cast<QMdiSubWindow*>(testing_support::WindowOf(thread));
    ASSERT_NE(sub, nullptr);
    const QPoint moved = sub->pos() + QPoint(37, 23);
    sub->move(moved);
    Settle();
    Key(Qt::Key_Escape);
    ExpectReturned(cantabox::ResponseCancelled);
    // The default ? differs from the expected No, so a missing entry fails; likewise the default 0
    // below makes a missing XPosit fail.
    EXPECT_EQ(rt::ReadProfileEntry("UpdateCantabox", "Maximize", "?", "CANTAB95.INI"), "No");
    EXPECT_NE(rt::ReadProfileEntry("UpdateCantabox", "XPosit", "0", "CANTAB95.INI"), "0");
    thread = CallForm(cantabox::RequestChange, kAmber.texts[0]);
    // The second form has a window of its own, so the pointer must be fetched again before its
    // place is compared.
    sub = qobject_cast<QMdiSubWindow*>(testing_support::WindowOf(thread));
    ASSERT_NE(sub, nullptr);
    // Within a dialog unit's rounding.
    EXPECT_LE((sub->pos() - moved).manhattanLength(), 4) << sub->pos().x() << "," << sub->pos().y();
    Key(Qt::Key_Escape);
    ExpectReturned(cantabox::ResponseCancelled);
}

}  // namespace
