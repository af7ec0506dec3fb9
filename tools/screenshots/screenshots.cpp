// Takes the README's screenshots: the program with a catalog of invented songs, in a folder of
// its own, driven from its GUI thread as a user would (the notice, a browse from the menu, a
// song opened for change, each report previewed and printed, the help pages, a find and the
// songs found), then the frame, the preview and the help window grabbed into PNG files, and the
// reports' PDFs beside them. Run it under Xvfb:
//   xvfb-run -s "-screen 0 1280x900x24" build/release/tools/screenshots/cantabox_screenshots docs
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/catalog_declaration.h"
#include "app/catalog_use.h"
#include "app/main_frame.h"
#include "runtime/bindings.h"
#include "runtime/date.h"
#include "runtime/fatal.h"
#include "runtime/gui_thread.h"
#include "runtime/qt/message_boxes.h"
#include "runtime/qt/qt_runtime.h"
#include "tps/entry/file_statements.h"

namespace {

// main makes a temporary folder the home and the current directory, then gives RunProgram a body
// that stores the songs, posts Story to the GUI and enters the program. Story drives the windows
// with key presses, and after each press Settle waits until the program is idle, so the next step
// sees the result. Later steps build on the windows that earlier ones opened, so Story returns
// once an expected window is absent. Fail counts into gFailures, which makes the exit code 1, and
// Save writes into gOut.
struct Song {
    const char* artist;
    const char* title;
    const char* album;
    const char* media;
    const char* fileNumber;
    int year, month, day;
    // Must be no longer than the catalog's notes buffer, into which StoreSongs copies it whole; an
    // empty text leaves the notes blank.
    const char* notes;
};

// Invented artists and songs.
const Song kSongs[] = {
    {"Amber Lanes", "Night Ferry", "Harbour Lights", "CD", "0012", 1998, 4, 14,
     "Recorded live at the pier."},
    {"Amber Lanes", "Salt and Paper", "Harbour Lights", "CD", "0013", 1998, 4, 14, ""},
    {"Brass Orchard", "Copper Sky", "Weathervane", "LP", "0101", 1976, 9, 2, ""},
    {"Brass Orchard", "Long Acre", "Weathervane", "LP", "0102", 1976, 9, 2, "Side two."},
    {"Cinder Vale", "Slow Tide", "Low Country", "Cassette (Dolby B)", "C-07", 1984, 6, 30, ""},
    {"Driftwood Choir", "Lantern Hymn", "Evensong", "CD", "0240", 2003, 11, 21, ""},
    {"Ember Row", "Kitchen Radio", "Small Hours", "7\" Single", "S-19", 1969, 3, 8,
     "B-side: Porch Light."},
    {"Fennel Street", "Tin Roof Rain", "Gutter Songs", "Cassette (Dolby C)", "C-12", 1989, 5, 1,
     ""},
    {"Glass Meridian", "Northbound", "Compass", "CD", "0311", 2011, 2, 17, ""},
    {"Harlow Quay", "Paper Lanterns", "Festival", "LP", "0144", 1981, 8, 9, ""},
    {"Iris Calder", "Blue Hour", "Vespers", "CD", "0402", 2015, 10, 3, "Signed copy."},
    {"Juniper Grey", "Frost Fair", "Winter Market", "Cassette (Dolby S)", "C-21", 1994, 12, 12, ""},
    {"Kestrel Point", "Open Water", "Headland", "Cassette (DBX)", "C-30", 1987, 7, 19, ""},
    {"Lowland Bells", "Quiet Meridian", "Parish", "Other", "R-01", 1958, 1, 25, "Reel to reel."},
    {"Marrow & Vine", "Second Harvest", "Orchard Year", "CD", "0520", 2007, 9, 15, ""},
    {"Nettle Bank", "Field Recording", "Hedgerow", "LP", "0160", 1979, 4, 4, ""},
    {"Orla Finch", "Weather Report", "Forecast", "CD", "0611", 2019, 6, 6, ""},
    {"Pebble Dash", "Seaside Town", "Promenade", "7\" Single", "S-33", 1965, 7, 31, ""},
    {"Quill & Ink", "Letter Home", "Correspondence", "CD", "0702", 2001, 3, 3, ""},
    {"Rook Hollow", "Chimney Smoke", "Hearth", "LP", "0188", 1973, 11, 5, ""},
};

// Puts the invented songs into a new catalog in the current folder.
void StoreSongs() {
    // The bind scope encloses the catalog's opening and closing: opened first, closed last.
    rt::OpenBindScope();
    cantabox::OpenCatalogForProcedure();
    cantabox::CatalogDeclaration& catalog = cantabox::Catalog();
    for (const Song& s : kSongs) {
        cantabox::CatalogRecord record(catalog.record());
        // Each round reuses the catalog's record buffer, so it is cleared before the setters put
        // the next song into it.
        record.Clear();
        record.SetArtist(s.artist);
        record.SetTitle(s.title);
        record.SetAlbum(s.album);
        record.SetMedia(s.media);
        record.SetFileNumber(s.fileNumber);
        record.SetReleaseDate(rt::DayNumber(s.year, s.month, s.day));
        std::span<std::uint8_t> notes = catalog.notesBuffer();
        // A text overwrites only the front of the buffer. Without the blanks, "Salt and Paper",
        // which has no notes, could be stored with the "Recorded live at the pier." of the song
        // before it.
        std::fill(notes.begin(), notes.end(), ' ');
        const std::string text = s.notes;
        std::copy(text.begin(), text.end(), notes.begin());
        tps::files::Add(catalog.file());
    }
    cantabox::CloseCatalogForProcedure();
    rt::CloseBindScope();
}

// Set by main before the program starts and only read after that.
std::string gOut;
int gFailures = 0;

// Counts the failure but stops nothing by itself. It returns void so that a void caller can leave
// with "return Fail(...)".
void Fail(const char* what) {
    std::fprintf(stderr, "cantabox_screenshots: %s\n", what);
    ++gFailures;
}

void Settle() {
    // When the wait gives up, the failure is counted and the caller still goes on.
    if (!rt::qt::WaitUntilIdle(20000)) Fail("the program did not come to rest");
}

void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // An open menu comes before the focus widget: after Alt+F the B must reach the popup, not the
    // widget that had the focus before. The active window is the last resort.
    QWidget* target = QApplication::activePopupWidget();
    if (target == nullptr) target = QApplication::focusWidget();
    if (target == nullptr) target = QApplication::activeWindow();
    if (target == nullptr) return Fail("nothing takes keys");
    QTest::keyClick(target, key, modifiers);
    Settle();
}

void Type(const QString& text) {
    // Has no fallback as Key has, because text makes sense only in the widget that holds the
    // focus.
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr) return Fail("nothing has the focus");
    QTest::keyClicks(target, text);
    Settle();
}

void Save(QWidget* widget, const std::string& name) {
    const std::string path = gOut + "/" + name;
    // grab renders the widget with its children, so other top-level windows lying over it do not
    // get into the picture. The file suffix chooses the image format.
    if (!widget->grab().save(QString::fromStdString(path)))
        Fail("a screenshot was not written");
    else
        std::printf("%s\n", path.c_str());
}

// The preview once the report's layout is done (its timer keeps the program busy until then).
QMainWindow* PreviewWindow() {
    // The number of rounds is bounded, so a preview that never appears ends in a null answer and
    // not in an endless loop.
    for (int round = 0; round < 2000; ++round) {
        Settle();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "Print Preview") {
                Settle();
                // Null when the window of that title is no QMainWindow; Story treats that like a
                // preview that did not come.
                return qobject_cast<QMainWindow*>(w);
            }
    }
    return nullptr;
}

// Touches widgets and so has to run on the GUI thread. The browse opened first stays open, which
// is why the form, the find window and the songs found are each expected as one of 2 subwindows.
void Story() {
    Settle();
    const QList<QMessageBox*> boxes = rt::qt::OpenMessageBoxes();
    if (boxes.size() != 1) return Fail("no start-up notice");
    Save(boxes.front(), "cantabox-notice.png");
    // Sent to the box itself and not through Key, so it does not matter which widget has the
    // focus.
    QTest::keyClick(boxes.front(), Qt::Key_Return);
    Settle();
    auto* frame = qobject_cast<QMainWindow*>(rt::qt::FrameWidget());
    if (frame == nullptr) return Fail("no frame");
    // A fixed size keeps the pictures alike from run to run. The frame ends at 1080 by 660, inside
    // the 1280 by 900 screen of the usual command.
    frame->setGeometry(40, 40, 1040, 620);
    frame->activateWindow();
    Settle();
    Key(Qt::Key_F, Qt::AltModifier);
    Key(Qt::Key_B);
    auto* area = frame->findChild<QMdiArea*>();
    if (area == nullptr || area->subWindowList().size() != 1) return Fail("no browse");
    area->subWindowList().front()->move(8, 8);
    Settle();
    for (int i = 0; i < 6; ++i) Key(Qt::Key_Down);
    Key(Qt::Key_Return);  // Change
    if (area->subWindowList().size() != 2) return Fail("no form");
    QMdiSubWindow* form = area->activeSubWindow();
    // Puts the form 12 pixels from the right edge, so the browse stays visible on the left: in an
    // area 1000 wide, a form 400 wide goes to x = 588.
    form->move(area->width() - form->width() - 12, 40);
    Settle();
    Save(frame, "cantabox.png");
    Save(form, "cantabox-form.png");
    // Leaves the form, so that the count of subwindows is 1 again before the find window opens.
    Key(Qt::Key_Escape);
    // Runs parallel to names: the letter picks the report in the menu, the name at the same index
    // goes into the file names.
    const char letters[] = {'A', 'T', 'L', 'M'};
    const char* names[] = {"artist", "title", "album", "media"};
    for (int r = 0; r < 4; ++r) {
        // The preview of the round before may still be the active window, and Alt+R has to reach
        // the frame.
        frame->activateWindow();
        Settle();
        Key(Qt::Key_R, Qt::AltModifier);
        Key(static_cast<Qt::Key>(letters[r]));
        QMainWindow* preview = PreviewWindow();
        if (preview == nullptr) return Fail("no preview");
        if (r == 0) Save(preview, "cantabox-preview.png");
        for (QAction* action : preview->menuBar()->actions())
            if (action->text() == "&Print") action->trigger();
        Settle();
        // The PDF's name in a box (no printer here); it goes beside the pictures.
        const QList<QMessageBox*> saved = rt::qt::OpenMessageBoxes();
        if (saved.size() != 1) return Fail("no message names the PDF");
        QTest::keyClick(saved.front(), Qt::Key_Return);
        Settle();
        // Only the first letter is raised: "artist" gives 'A' plus "rtist", hence "Songs By
        // Artist".
        const std::string title = std::string("Songs By ") +
                                  static_cast<char>(std::toupper(names[r][0])) + (names[r] + 1);
        // HOME is the temporary folder here, because main has replaced the variable.
        const std::string pdf = std::string(std::getenv("HOME")) + "/Documents/" + title + ".pdf";
        std::error_code ec;
        // The error code overload does not throw, so a PDF that is absent ends in Fail;
        // overwriting lets a second run replace the first one's files.
        std::filesystem::copy_file(pdf, gOut + "/report-songs-by-" + names[r] + ".pdf",
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) return Fail("a report's PDF was not written");
    }
    // The help pages: Help, Contents from the menu.
    frame->activateWindow();
    Settle();
    Key(Qt::Key_H, Qt::AltModifier);
    Key(Qt::Key_C);
    QWidget* help = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits("QTextBrowser")) help = w;
    if (help == nullptr) return Fail("no help window");
    Save(help, "cantabox-help.png");
    // Closed before the frame is activated, so that the next keys go to the frame again.
    help->close();
    frame->activateWindow();
    Settle();
    // Find: a text and a range of years, then the browse of the songs found.
    Key(Qt::Key_F, Qt::ControlModifier);
    if (area->subWindowList().size() != 2) return Fail("no find window");
    QMdiSubWindow* find = area->activeSubWindow();
    find->move(area->width() - find->width() - 12, 40);
    Settle();
    Type("lan");
    Key(Qt::Key_Y, Qt::AltModifier);
    // Selects what the field already holds, so that the typed year replaces it and is not added to
    // it.
    Key(Qt::Key_A, Qt::ControlModifier);
    Type("1970");
    Key(Qt::Key_Tab);
    Type("2005");
    Save(find, "cantabox-find.png");
    Key(Qt::Key_Return);
    if (area->subWindowList().size() != 2) return Fail("no browse of the songs found");
    area->activeSubWindow()->move(area->width() - area->activeSubWindow()->width() - 12, 60);
    Settle();
    Save(frame, "cantabox-found.png");
    Key(Qt::Key_F, Qt::AltModifier);
    Key(Qt::Key_X);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cantabox_screenshots FOLDER  (under xvfb-run)\n");
        return 2;
    }
    // Made absolute before the chdir below. A relative "docs" would otherwise name a folder inside
    // the temporary one, which is removed at the end.
    gOut = std::filesystem::absolute(argv[1]).string();
    // The process number keeps runs at the same time out of each other's folders.
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("cantabox-shots-" + std::to_string(::getpid()));
    // Creates the work folder as well as its parent. The variables are set before RunProgram so
    // that they hold from the program's start.
    std::filesystem::create_directories(work / "config");
    ::setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    ::setenv("HOME", work.c_str(), 1);  // the reports' PDFs go into its Documents
    ::setenv("CANTABOX_PRINT_TO_PDF", "1", 1);
    if (::chdir(work.c_str()) != 0) return 2;
    const int code = rt::qt::RunProgram(argc, argv, [] {
        StoreSongs();
        // Posted before Main is entered, since the story must run while the program does. The zero
        // timer starts Story from the event loop, not from inside the posted call.
        rt::PostToGui([] { QTimer::singleShot(0, Story); });
        cantabox::Main();
    });
    std::filesystem::remove_all(work);
    // The program may end well although a picture failed, so a counted failure overrides its code.
    return gFailures == 0 ? code : 1;
}
