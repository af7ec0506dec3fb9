// The PDF a report goes into where no printer is installed: named after the title, numbered
// when the name is taken, never written over an existing file, its folder made when missing.
#include "runtime/qt/pdf_file_name.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(PdfFileNameTest, NamesComeFromTheTitle) {
    const struct {
        const char* title;
        int number;
        const char* name;
    } cases[] = {
        {"Songs By Artist", 1, "Songs By Artist.pdf"},
        {"Songs By Artist", 2, "Songs By Artist (2).pdf"},
        {"Songs By Artist", 13, "Songs By Artist (13).pdf"},
        {"  AC/DC\\Live  ", 1, "AC-DC-Live.pdf"},
        {"", 1, "Report.pdf"},
        {"..", 3, "Report (3).pdf"},
    };
    for (const auto& c : cases) EXPECT_EQ(rt::qt::PdfFileName(c.title, c.number), c.name);
}

TEST(PdfFileNameTest, ATakenNameIsNeverWrittenOver) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("Documents/reports");  // made when missing
    QString error;
    const QString first = rt::qt::ReservePdfFile(folder, "Songs By Title", error);
    EXPECT_EQ(first, QDir(folder).absoluteFilePath("Songs By Title.pdf")) << error.toStdString();
    // Another file of the second name is there already: the third name is taken.
    QFile other(QDir(folder).absoluteFilePath("Songs By Title (2).pdf"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("someone else's");
    other.close();
    const QString third = rt::qt::ReservePdfFile(folder, "Songs By Title", error);
    EXPECT_EQ(third, QDir(folder).absoluteFilePath("Songs By Title (3).pdf"));
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), "someone else's");
}

TEST(PdfFileNameTest, AFolderThatCannotBeMadeIsAnError) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    EXPECT_TRUE(
        rt::qt::ReservePdfFile(dir.filePath("file/sub"), "Songs By Media", error).isEmpty());
    EXPECT_EQ(error, "cannot make the folder " + dir.filePath("file/sub"));
}

}  // namespace
