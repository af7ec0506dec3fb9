// Use variables between procedure and window: redisplay shows them through their pictures, an
// edit comes back with its event and is applied on the procedure's thread, a value the picture
// rejects gives EVENT:Rejected with a beep and the old value, and accept-all ends in
// EVENT:Completed only when every control passes. The program's own writes cause no events.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <cstring>
#include <string>

#include "tests/qt/support/window_fixture.h"

namespace {

using rt::EventKind;
using testing_support::Describe;
using testing_support::Seen;

using WindowInputTest = testing_support::WindowTest;

std::string Trimmed(const char* data, std::size_t size) {
    // The size decides where the text ends, as the field has no terminator. Spaces inside the text
    // stay, and a blank field gives an empty string.
    std::string text(data, size);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

void Type(QWidget* entry, const QString& text) {
    auto* line = static_cast<QLineEdit*>(entry);
    line->setFocus();
    line->selectAll();
    // With everything selected, one Backspace empties the entry. The function leaves the focus in
    // it, so the edit is not accepted until the caller moves on with Tab or a click.
    QTest::keyClick(line, Qt::Key_Backspace);
    // Key by key as a keyboard layout would send them, letters with accents included.
    for (const QChar c : text) {
        // The character travels in the event's text and the key code stays unknown, so letters
        // such as ö or ā need no key of their own.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(line, &press);
    }
}

TEST_F(WindowInputTest, RedisplayShowsTheVariablesThroughTheirPictures) {
    testing_support::ControlsRecord record;
    auto probe = OpenControls(record);
    // The record is used by the procedure, so tests write and read it there instead of racing with
    // it from the GUI thread.
    probe->Run([&] {
        // The bytes are stored as Windows-1252, where ö is one byte: five bytes are copied and the
        // padding behind them remains.
        std::memcpy(record.artist, "Bj\xF6lm", 5);  // Windows-1252
        // Dates are day numbers in which 4 is 1/01/1801, so 81512 is 2/29/2024.
        record.release = 81512;
        // The text equals the caption of radio 11, and that is what checks it and leaves radio 10
        // unchecked.
        std::memcpy(record.media, "Cassette (Level B)", 18);
        // The two spaces inside must survive, while the padding up to 1000 characters must not
        // appear in the control.
        std::memcpy(record.notes, "Two  spaces", 11);
        record.spin = 42;
        record.progress = 70;
        rt::Redisplay();
    });
    EXPECT_EQ(static_cast<QLineEdit*>(probe->Control(6))->text(), QString::fromUtf8("Bjölm"));
    EXPECT_EQ(static_cast<QLineEdit*>(probe->Control(8))->text(), "2/29/2024");
    EXPECT_TRUE(static_cast<QAbstractButton*>(probe->Control(11))->isChecked());
    EXPECT_FALSE(static_cast<QAbstractButton*>(probe->Control(10))->isChecked());
    EXPECT_EQ(static_cast<QPlainTextEdit*>(probe->Control(12))->toPlainText(), "Two  spaces");
    EXPECT_EQ(static_cast<QSpinBox*>(probe->Control(15))->value(), 42);
    EXPECT_EQ(static_cast<QProgressBar*>(probe->Control(16))->value(), 70);
    // A range shows only those fields.
    probe->Run([&] {
        // Both variables change but only field 15 is redisplayed, so the progress bar must keep 70
        // although its variable now holds 5.
        record.spin = 7;
        record.progress = 5;
        rt::Redisplay(15, 15);
    });
    EXPECT_EQ(static_cast<QSpinBox*>(probe->Control(15))->value(), 7);
    EXPECT_EQ(static_cast<QProgressBar*>(probe->Control(16))->value(), 70);
    // The list is taken without a filter, so an event of any kind from either redisplay would fail
    // here.
    EXPECT_TRUE(probe->Take().empty()) << "the program's writes caused events";
}

TEST_F(WindowInputTest, TheProgramsOwnWritesCauseNoEvents) {
    testing_support::ControlsRecord record;
    auto probe = OpenControls(record);
    probe->Run([&] {
        // The value 15 lies below the upper limit of 20 set further down, so the new limit has no
        // reason to change it.
        record.spin = 15;
        rt::Redisplay();
        // The tab goes to the second page and back, so two real changes happen and neither may
        // give TabChanging or NewSelection.
        rt::SetProp(4, rt::Prop::kSelected, 2);
        rt::SetProp(4, rt::Prop::kSelected, 1);
        rt::SetProp(9, rt::Prop::kSelected, 2);
        rt::SetProp(1, rt::Prop::kThumb, 55);
        rt::SetProp(1, rt::Prop::kScrollBar, 0);
        rt::SetProp(6, rt::Prop::kText, "Typed by the program");
        rt::SetProp(15, rt::Prop::kSpinHigh, 20);
    });
    EXPECT_EQ(Describe(probe->Take()), "(none)");
    // The start values differ from the expected ones, bar being 1 for an expected 0, so each
    // comparison depends on a real read.
    int tab = 0, radio = 0, thumb = 0, bar = 1, high = 0;
    probe->Run([&] {
        tab = rt::PropNumber(4, rt::Prop::kSelected);
        radio = rt::PropNumber(9, rt::Prop::kSelected);
        thumb = rt::PropNumber(1, rt::Prop::kThumb);
        bar = rt::PropNumber(1, rt::Prop::kScrollBar);
        high = rt::PropNumber(15, rt::Prop::kSpinHigh);
    });
    EXPECT_EQ(tab, 1);
    EXPECT_EQ(radio, 2);
    EXPECT_EQ(thumb, 55);
    EXPECT_EQ(bar, 0);
    EXPECT_EQ(high, 20);
}

TEST_F(WindowInputTest, EditsAreAppliedOnTheProcedureThreadByPicture) {
    testing_support::ControlsRecord record;
    std::string artist_at_event;
    std::int32_t release_at_event = -1;
    // The handler copies the variables while it handles Accepted, which shows that the edit is
    // already stored when the procedure sees the event. It refers to locals declared before the
    // probe, so they outlive the procedure.
    auto probe = OpenControls(record, [&](const rt::Event& event) {
        if (event.kind != EventKind::Accepted) return;
        artist_at_event = Trimmed(record.artist, sizeof record.artist);
        release_at_event = record.release;
    });
    Type(probe->Control(6), QString::fromUtf8("Bjölm"));
    // Leaving the entry is what accepts the edit; the 9 in the event is the code of the Tab key.
    QTest::keyClick(probe->Control(6), Qt::Key_Tab);
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    EXPECT_EQ(Describe(probe->Take({EventKind::Accepted})), "Accepted(6, key 9)");
    // The ö was typed as Unicode and must arrive as the single byte F6.
    EXPECT_EQ(artist_at_event, "Bj\xF6lm");

    Type(probe->Control(8), "2/29/2024");
    QTest::keyClick(probe->Control(8), Qt::Key_Tab);
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    EXPECT_EQ(Describe(probe->Take({EventKind::Accepted})), "Accepted(8, key 9)");
    // The typed date comes back as the same day number that the redisplay test shows as 2/29/2024.
    EXPECT_EQ(release_at_event, 81512);

    // A radio stores its caption in the option's variable.
    QTest::mouseClick(probe->Control(11), Qt::LeftButton);
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    // The event names the option, field 9, and not the radio that was clicked, field 11.
    EXPECT_EQ(Describe(probe->Take({EventKind::Accepted})), "Accepted(9, key 1)");
    std::string media;
    probe->Run([&] { media = Trimmed(record.media, sizeof record.media); });
    EXPECT_EQ(media, "Cassette (Level B)");
}

TEST_F(WindowInputTest, ARejectedValueBeepsAndTheControlShowsTheOldValue) {
    testing_support::ControlsRecord record;
    auto probe = OpenControls(record);
    probe->Run([&] {
        // Day 72686 is 12/31/1999, a valid date that none of the typed texts matches.
        record.release = 72686;
        std::memcpy(record.artist, "Adda", 4);
        rt::Redisplay();
    });
    struct Case {
        const char* name;
        int field;
        QString typed;
    };
    // Each text fails for a different reason. For example, 12/31/1800 would be day 3, one below
    // the first valid day, and ā cannot be stored in a field of Windows-1252 bytes.
    const Case cases[] = {
        {"no such day", 8, "2/30/2023"},
        {"month 13", 8, "13/01/2020"},
        {"letters", 8, "soon"},
        {"a two-digit year", 8, "1/1/99"},
        {"before 1801", 8, "12/31/1800"},
        {"a character Windows-1252 lacks", 6, QString::fromUtf8("Ab\u0101")},
    };
    for (const Case& c : cases) {
        // The counter runs on through the whole program, so each case compares it with its value
        // just before typing.
        const int beeps = rt::BeepCount();
        const QString before = static_cast<QLineEdit*>(probe->Control(c.field))->text();
        Type(probe->Control(c.field), c.typed);
        QTest::keyClick(probe->Control(c.field), Qt::Key_Tab);
        ASSERT_TRUE(rt::qt::WaitUntilIdle()) << c.name;
        const std::vector<Seen> seen =
            probe->Take({EventKind::Accepted, EventKind::Rejected, EventKind::Completed});
        // Exactly one event means that Rejected comes instead of Accepted and not in addition to
        // it. The assertion also guards the access to the first element below.
        ASSERT_EQ(seen.size(), 1u) << c.name << ": " << Describe(seen);
        EXPECT_EQ(seen[0].kind, EventKind::Rejected) << c.name;
        EXPECT_EQ(seen[0].field, c.field) << c.name;
        EXPECT_EQ(rt::BeepCount(), beeps + 1) << c.name;
        EXPECT_EQ(static_cast<QLineEdit*>(probe->Control(c.field))->text(), before) << c.name;
    }
    std::int32_t release = 0;
    std::string artist;
    probe->Run([&] {
        release = record.release;
        artist = Trimmed(record.artist, sizeof record.artist);
    });
    // After six rejections the variables themselves must be unchanged, not only the texts shown
    // for them.
    EXPECT_EQ(release, 72686);
    EXPECT_EQ(artist, "Adda");
}

TEST_F(WindowInputTest, AcceptAllCompletesOnlyWhenEveryControlPasses) {
    testing_support::ControlsRecord record;
    // Both flags start with the opposite of what is expected, so they pass only if the handler ran
    // and set them.
    bool running_at_ok = false;
    bool running_at_end = true;
    auto probe = OpenControls(record, [&](const rt::Event& event) {
        if (event.kind == EventKind::Accepted && event.field == 13) {
            // SelectAll only starts the check: it is still running when the call returns, and its
            // result arrives as a later event.
            rt::SelectAll();
            running_at_ok = rt::AcceptAllRunning();
        }
        // By the time the result is handled, the check must already count as finished.
        if (event.kind == EventKind::Completed || event.kind == EventKind::Rejected)
            running_at_end = rt::AcceptAllRunning();
    });
    // Values in the controls that no event has brought yet: OK checks them all.
    probe->Run([] {
        // Text set by the program changes the control without an event, so the variables stay
        // blank until the check reads the controls.
        rt::SetProp(6, rt::Prop::kText, "Quedo");
        rt::SetProp(8, rt::Prop::kText, "02/30/2020");
    });
    const int beeps = rt::BeepCount();
    QTest::mouseClick(probe->Control(13), Qt::LeftButton);
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    std::vector<Seen> seen = probe->Take({EventKind::Rejected, EventKind::Completed});
    // Field 6 passes without an event of its own. The key is still the left button of the click on
    // OK, which set off the check.
    EXPECT_EQ(Describe(seen), "Rejected(8, key 1)");
    EXPECT_TRUE(running_at_ok);
    EXPECT_FALSE(running_at_end);
    EXPECT_EQ(rt::BeepCount(), beeps + 1);
    EXPECT_EQ(QApplication::focusWidget(), probe->Control(8));
    std::string artist;
    probe->Run([&] { artist = Trimmed(record.artist, sizeof record.artist); });
    // Field 6 was valid and comes before field 8, yet its text is not stored either: the values
    // are applied together or not at all.
    EXPECT_EQ(artist, "") << "a failed check leaves every variable as it was";

    // Only the date is corrected; "Quedo" is still in field 6 from the first attempt and is stored
    // now.
    probe->Run([] { rt::SetProp(8, rt::Prop::kText, "03/01/2020"); });
    QTest::mouseClick(probe->Control(13), Qt::LeftButton);
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    seen = probe->Take({EventKind::Rejected, EventKind::Completed});
    // Completed belongs to the window as a whole, so its field is 0.
    EXPECT_EQ(Describe(seen), "Completed(0, key 1)");
    std::int32_t release = 0;
    probe->Run([&] {
        artist = Trimmed(record.artist, sizeof record.artist);
        release = record.release;
    });
    EXPECT_EQ(artist, "Quedo");
    // 3/01/2020 lies 1460 days before 2/29/2024, and 81512 - 1460 = 80052.
    EXPECT_EQ(release, 80052);
}

TEST_F(WindowInputTest, ATypedValueThatFailsKeepsTheFocusAndTheOldValue) {
    testing_support::ControlsRecord record;
    auto probe = OpenControls(record);
    probe->Run([&] {
        // Day 4 is the first valid date, so the old value has a text that can be recognised after
        // the rejection.
        record.release = 4;
        rt::Redisplay();
    });
    Type(probe->Control(8), "02/30/2020");
    // The click makes the entry give up its value first, so the rejection comes before the
    // button's event. The button is still accepted, and both events carry key 1.
    QTest::mouseClick(probe->Control(3), Qt::LeftButton);
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    EXPECT_EQ(Describe(probe->Take({EventKind::Rejected, EventKind::Accepted})),
              "Rejected(8, key 1) Accepted(3, key 1)");
    EXPECT_EQ(static_cast<QLineEdit*>(probe->Control(8))->text(), "1/01/1801");
    // The focus returns to the entry with the bad value although another control was clicked.
    EXPECT_EQ(QApplication::focusWidget(), probe->Control(8));
}

TEST_F(WindowInputTest, RedisplayDoesNothingWhileAcceptAllRuns) {
    testing_support::ControlsRecord record;
    auto probe = OpenControls(record, [&](const rt::Event& event) {
        if (event.kind == EventKind::Accepted && event.field == 13) {
            // From here until the check ends, the variables may change but the controls must not.
            rt::SelectAll();
            std::memcpy(record.notes, "Overwritten", 11);
            record.spin = 99;
            rt::Redisplay();  // still checking: the window keeps what the user sees
        }
    });
    QTest::mouseClick(probe->Control(13), Qt::LeftButton);
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    // The control still shows the 1 it had when the window opened.
    EXPECT_EQ(static_cast<QSpinBox*>(probe->Control(15))->value(), 1);
    // Once the check is over, the same call shows the 99, which also proves that the check did not
    // write the displayed 1 back over it.
    probe->Run([] { rt::Redisplay(); });
    EXPECT_EQ(static_cast<QSpinBox*>(probe->Control(15))->value(), 99);
}

}  // namespace
