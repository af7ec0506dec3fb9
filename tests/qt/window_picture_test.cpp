// A picture of the frame with the controls window, filled as a procedure fills it: written to
// the build folder (or CANTABOX_SCREENSHOT) for the documentation, and checked to show content.
#include <gtest/gtest.h>

#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <cstring>

#include "tests/qt/support/window_fixture.h"

namespace {

// The columns below describe these fields to the list by offsetof, type and length, so a change to
// a field's place or size needs the same change there. The artist is blank-padded and has no
// closing zero.
struct Entry {
    char artist[20];
    std::int32_t release;
};

using WindowPictureTest = testing_support::WindowTest;

TEST_F(WindowPictureTest, TheFrameWithAWindowFromItsLayout) {
    auto frame = Open("TESTFRAME$FRAME");
    testing_support::ControlsRecord record;
    // Declared before the child window and so destroyed after it: the list's callbacks refer to
    // this vector, not to a copy.
    std::vector<Entry> entries;
    auto child = OpenControls(record);
    child->Run([&] {
        const char* names[] = {"Adda", "Bj\xF6lm", "Cordvale", "Dune Sparrow", "Elmwhistle"};
        const std::int32_t dates[] = {81512, 0, 72686, 65000, 66000};
        for (int i = 0; i < 5; ++i) {
            Entry entry;
            // Blanks first, then the name without its closing zero: "Adda" leaves 16 blanks. A
            // name may have at most 20 bytes.
            std::memset(entry.artist, ' ', sizeof entry.artist);
            std::memcpy(entry.artist, names[i], std::strlen(names[i]));
            entry.release = dates[i];
            entries.push_back(entry);
        }
        rt::ListSource source;
        source.count = [&] { return static_cast<int>(entries.size()); };
        // Rows count from 1, so row 1 is entries[0]. The pointer leads into the vector, and adding
        // entries later could move them.
        source.entry = [&](int row) -> const void* { return &entries[row - 1]; };
        source.columns = {{rt::UseType::kText, offsetof(Entry, artist), 20},
                          {rt::UseType::kLong, offsetof(Entry, release), 4}};
        rt::SetListSource(1, std::move(source));
        // The artist and date of the third entry, the row selected below.
        std::memcpy(record.artist, "Cordvale", 8);
        record.release = 72686;
        std::memcpy(record.media, "CD", 2);
        record.spin = 3;
        record.progress = 40;
        rt::Redisplay();
        rt::SetProp(1, rt::Prop::kSelected, 3);
        rt::SetProp(1, rt::Prop::kThumb, 50);
    });
    frame->Run([] { rt::SetStatusZoneText(2, "Ready"); });
    QWidget* window = frame->Widget();
    window->resize(760, 480);
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    const QImage image = window->grab().toImage();
    ASSERT_FALSE(image.isNull());
    // Something is drawn: more than a handful of colours.
    QSet<QRgb> colours;
    // Every third pixel of every third line is enough: a 760 x 480 image gives 254 * 160 = 40640
    // samples.
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 8);
    // A variable that is set but empty counts as not set. The image format follows from the name's
    // suffix.
    const QByteArray target = qEnvironmentVariableIsEmpty("CANTABOX_SCREENSHOT")
                                  ? QByteArray("window-controls.png")
                                  : qgetenv("CANTABOX_SCREENSHOT");
    EXPECT_TRUE(image.save(QString::fromLocal8Bit(target)));
}

}  // namespace
