// Page images: a page recorded at the printer's resolution replays on devices of other
// resolutions with its texts at the same places on the sheet, clipped where asked.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "runtime/qt/page_image.h"

namespace {

// The ink of an image inside a rectangle: how many pixels are not white.
int Ink(const QImage& image, const QRect& area) {
    int dark = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128) ++dark;
    return dark;
}

QImage Replay(const QString& file, int dpi, const QSize& inches10) {
    QImage image(inches10.width() * dpi / 10, inches10.height() * dpi / 10, QImage::Format_RGB32);
    image.fill(Qt::gray);
    // The image's logical resolution is the one it stands for, as a printer's is.
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    QPainter painter(&image);
    EXPECT_TRUE(rt::qt::PlayPageImage(painter, file, dpi));
    return image;
}

rt::PageText Text(int x, int y, std::string text) {
    rt::PageText t;
    t.x = x;
    t.y = y;
    t.height = 250;
    t.text = std::move(text);
    t.font = "Arial";
    t.points = 10;
    return t;
}

TEST(PageImageTest, TextsReplayAtTheirPlacesOnDevicesOfAnyResolution) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("page.pic").toStdString();
    // A sheet of 8.5 × 11 inches at 1200 dots per inch; a text at 1 inch, 1 inch and one at
    // 4 inches, 6 inches; a third clipped away by its box.
    const rt::PageSetup setup{1200, 10200, 13200};
    rt::PageText clipped = Text(1200, 9600, "Hidden");
    clipped.clip = true;
    clipped.clip_x = 1200;
    clipped.clip_y = 9600;
    clipped.clip_width = 6000;
    clipped.clip_height = 1;
    std::string error;
    ASSERT_TRUE(rt::qt::WritePageImage(
        file, setup, {Text(1200, 1200, "Artist"), Text(4800, 7200, "Title"), clipped}, error))
        << error;
    // A text with no font named gets the default one.
    rt::PageText unnamed = Text(1200, 2400, "Unnamed");
    unnamed.font.clear();
    ASSERT_TRUE(
        rt::qt::WritePageImage(dir.filePath("unnamed.pic").toStdString(), setup, {unnamed}, error))
        << error;
    for (int dpi : {96, 300}) {
        SCOPED_TRACE(dpi);
        const QImage page = Replay(QString::fromStdString(file), dpi, QSize(85, 110));
        // The sheet is white: nothing of the grey background shows.
        EXPECT_EQ(page.pixelColor(page.width() - 1, page.height() - 1), QColor(Qt::white));
        const int line = dpi / 5;  // a 10-point line is under a fifth of an inch tall
        EXPECT_GT(Ink(page, QRect(dpi, dpi, dpi / 2, line)), 0);
        EXPECT_EQ(Ink(page, QRect(0, 0, dpi - 1, page.height())), 0);  // nothing left of 1 inch
        EXPECT_GT(Ink(page, QRect(4 * dpi, 6 * dpi, dpi / 2, line)), 0);
        EXPECT_EQ(Ink(page, QRect(dpi, 8 * dpi - 2, 6 * dpi, line + 4)), 0);  // clipped
    }
}

TEST(PageImageTest, AFileThatIsNoPageImageIsRefused) {
    QTemporaryDir dir;
    QFile bad(dir.filePath("bad.pic"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();
    QImage image(10, 10, QImage::Format_RGB32);
    QPainter painter(&image);
    EXPECT_FALSE(rt::qt::PlayPageImage(painter, bad.fileName(), 96));
    EXPECT_FALSE(rt::qt::PlayPageImage(painter, dir.filePath("missing.pic"), 96));
    std::string error;
    EXPECT_FALSE(rt::qt::WritePageImage(dir.filePath("no/such/folder/page.pic").toStdString(),
                                        {1200, 100, 100}, {}, error));
    EXPECT_NE(error.find("no/such/folder"), std::string::npos);
}

}  // namespace
