// The application frame on the real Qt backend: Main on its own procedure thread, the start-up
// notice, the frame's title, icon, status zones and every menu item, the About box, the browse
// started from the menu by keyboard, Ctrl+F4, the frame's place kept in the INI file, and the
// end: closing the frame with a browse and a form open ends them first, each as usual.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <chrono>
#include <string>
#include <vector>

#include "app/frame_notices.h"
#include "app/main_frame.h"
#include "runtime/message_box.h"
#include "runtime/profile_file.h"
#include "tests/app_windows/support/app_fixture.h"
#include "tests/app_windows/support/report_fixture.h"
#include "tests/support/catalog_songs.h"

namespace {

using testing_support::Key;
using testing_support::Press;
using testing_support::Settle;
using testing_support::Shown;
using testing_support::TheBox;

// The text a box shows for a notice written with "|" line breaks.
std::string Lines(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '|') c = '\n';
    return out;
}

class MainFrameTest : public testing_support::AppWindowTest {
  protected:
    // Starts Main and answers its start-up notice with Return.
    void StartMain() {
        main_ = rt::Start(cantabox::Main, 50000);
        ASSERT_NE(main_, 0);
        Settle();
        QMessageBox* notice = TheBox();
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(Shown(notice).caption, "About Cantabox");
        EXPECT_EQ(Shown(notice).text, Lines(cantabox::kStartupNotice));
        EXPECT_EQ(notice->buttons().size(), 1);
        QTest::keyClick(notice, Qt::Key_Return);
        Settle();
        EXPECT_TRUE(testing_support::Boxes().empty()) << "the notice does not close with Return";
        frame()->activateWindow();
        Settle();
    }

    QMainWindow* frame() { return qobject_cast<QMainWindow*>(rt::qt::FrameWidget()); }
    QMdiArea* area() { return frame() != nullptr ? frame()->findChild<QMdiArea*>() : nullptr; }
    int children() {
        return area() != nullptr ? static_cast<int>(area()->subWindowList().size()) : 0;
    }

    // Main has returned (and with it every procedure it started).
    bool MainEnded() { return rt::ThreadCount() == 0; }

    // A menu's item by its text, searched through the menu bar.
    QAction* Item(const QString& menu, const QString& item) {
        for (QAction* top : frame()->menuBar()->actions()) {
            if (top->text() != menu || top->menu() == nullptr) continue;
            for (QAction* a : top->menu()->actions())
                if (a->text() == item) return a;
        }
        ADD_FAILURE() << "no item " << item.toStdString() << " in " << menu.toStdString();
        return nullptr;
    }

    // Chooses a menu item with the mouse, as a user does: the menu, then the item.
    void Choose(const QString& menu, const QString& item) {
        QMenuBar* bar = frame()->menuBar();
        QAction* top = nullptr;
        for (QAction* a : bar->actions())
            if (a->text() == menu) top = a;
        ASSERT_NE(top, nullptr);
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(top).center());
        Settle();
        QMenu* drop = top->menu();
        ASSERT_TRUE(drop->isVisible());
        QAction* target = Item(menu, item);
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(drop, Qt::LeftButton, Qt::NoModifier,
                          drop->actionGeometry(target).center());
        Settle();
    }

    int main_ = 0;
};

struct MenuItemCase {
    const char* menu;
    const char* item;  // "-" for a separator
    const char* status;
    bool enabled;
};

// Every item in its menu's order, all of them enabled.
const MenuItemCase kMenuItems[] = {
    {"&File", "&Browse Cantabox Database", "Browse Cantabox Database", true},
    {"&File", "&Print Setup ...", "Setup printer", true},
    {"&File", "-", "", true},
    {"&File", "E&xit", "Exit this application", true},
    {"&Edit", "Cu&t", "Remove item to Windows Clipboard", true},
    {"&Edit", "&Copy", "Copy item to Windows Clipboard", true},
    {"&Edit", "&Paste", "Paste contents of Windows Clipboard", true},
    {"&Reports", "Print Songs By &Artist", "Print ordered by Songs By Artist", true},
    {"&Reports", "Print Songs By &Title", "Print ordered by Songs By Title", true},
    {"&Reports", "Print Songs By A&lbum", "Print ordered by Songs By Album", true},
    {"&Reports", "Print Songs By &Media", "Print ordered by Songs By Media", true},
    {"&Window", "T&ile", "Make all open windows visible", true},
    {"&Window", "&Cascade", "Stack all open windows", true},
    {"&Window", "&Arrange Icons", "Align all window icons", true},
    {"&Help", "&About", "About this Program", true},
};

TEST_F(MainFrameTest, FrameHasItsTitleIconStatusZonesAndEveryMenuItem) {
    StartMain();
    ASSERT_NE(frame(), nullptr);
    EXPECT_EQ(frame()->windowTitle(), "Cantabox 95");
    // The disc: opaque on its silver ring, open at its centre hole.
    const QImage icon = frame()->windowIcon().pixmap(32, 32).toImage();
    ASSERT_EQ(icon.width(), 32);
    EXPECT_GT(icon.pixelColor(5, 16).alpha(), 200);
    EXPECT_EQ(icon.pixelColor(16, 16).alpha(), 0);
    EXPECT_TRUE(frame()->menuWidget() != nullptr);
    EXPECT_EQ(frame()->findChildren<QToolBar*>().size(), 0) << "the frame has no toolbar";
    // Four zones: the first takes the rest, the others are 80, 120 and 45 units wide.
    const QList<QLabel*> zones = frame()->statusBar()->findChildren<QLabel*>();
    ASSERT_EQ(zones.size(), 4);
    EXPECT_GT(zones[0]->width(), zones[2]->width());
    EXPECT_NEAR(static_cast<double>(zones[1]->width()) / zones[3]->width(), 80.0 / 45, 0.1);
    EXPECT_NEAR(static_cast<double>(zones[2]->width()) / zones[3]->width(), 120.0 / 45, 0.1);

    std::vector<std::string> menus;
    for (QAction* top : frame()->menuBar()->actions()) menus.push_back(top->text().toStdString());
    EXPECT_EQ(menus, (std::vector<std::string>{"&File", "&Edit", "&Reports", "&Window", "&Help"}));
    std::size_t next = 0;
    for (QAction* top : frame()->menuBar()->actions()) {
        for (QAction* a : top->menu()->actions()) {
            if (top->text() == "&Window" && a->isSeparator()) break;  // the window list follows
            ASSERT_LT(next, std::size(kMenuItems)) << "more items than expected";
            const MenuItemCase& c = kMenuItems[next++];
            SCOPED_TRACE(c.item);
            EXPECT_EQ(top->text().toStdString(), c.menu);
            if (std::string(c.item) == "-") {
                EXPECT_TRUE(a->isSeparator());
                continue;
            }
            EXPECT_EQ(a->text().toStdString(), c.item);
            EXPECT_EQ(a->isEnabled(), c.enabled);
            // Its help text in the first zone while it is highlighted.
            a->hover();
            EXPECT_EQ(zones[0]->text().toStdString(), c.status);
        }
    }
    EXPECT_EQ(next, std::size(kMenuItems));
    Choose("&File", "E&xit");
    EXPECT_TRUE(MainEnded());
}

TEST_F(MainFrameTest, TheAboutBoxNamesTheProgramTheTermsAndWhereQuestionsGo) {
    StartMain();
    Key(Qt::Key_H, Qt::AltModifier);
    Key(Qt::Key_A);
    QMessageBox* box = TheBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Shown(box).caption, "");
    EXPECT_EQ(Shown(box).icon, QMessageBox::NoIcon);
    EXPECT_EQ(Shown(box).text, Lines(cantabox::kAboutText));
    EXPECT_NE(Shown(box).text.find("Cantabox 95"), std::string::npos);
    EXPECT_NE(Shown(box).text.find("use"), std::string::npos);
    EXPECT_NE(Shown(box).text.find("issue tracker"), std::string::npos);
    Press(box, rt::kButtonOk);
    EXPECT_TRUE(testing_support::Boxes().empty());
    // The frame goes on.
    EXPECT_FALSE(MainEnded());
    Key(Qt::Key_F, Qt::AltModifier);
    Key(Qt::Key_X);
    EXPECT_TRUE(MainEnded());
}

TEST_F(MainFrameTest, AltFThenBOpensABrowseEachTimeAndCtrlF4ClosesTheActiveOne) {
    StartMain();
    EXPECT_EQ(children(), 0);
    Key(Qt::Key_F, Qt::AltModifier);
    Key(Qt::Key_B);
    ASSERT_EQ(children(), 1);
    EXPECT_EQ(rt::ThreadCount(), 2);  // the frame and the browse's own thread
    Key(Qt::Key_F, Qt::AltModifier);
    Key(Qt::Key_B);
    ASSERT_EQ(children(), 2);
    EXPECT_EQ(rt::ThreadCount(), 3);
    // The window list names both.
    QMenu* windowMenu = nullptr;
    for (QAction* top : frame()->menuBar()->actions())
        if (top->text() == "&Window") windowMenu = top->menu();
    ASSERT_NE(windowMenu, nullptr);
    windowMenu->popup(frame()->mapToGlobal(QPoint(0, 0)));
    Settle();
    int listed = 0;
    for (QAction* a : windowMenu->actions())
        if (a->text().contains("Browse the Cantabox Database")) ++listed;
    EXPECT_EQ(listed, 2);
    windowMenu->hide();
    Settle();
    QMdiSubWindow* active = area()->activeSubWindow();
    ASSERT_NE(active, nullptr);
    Key(Qt::Key_F4, Qt::ControlModifier);
    ASSERT_EQ(children(), 1);
    EXPECT_FALSE(area()->subWindowList().contains(active));
    EXPECT_EQ(rt::ThreadCount(), 2);
    Key(Qt::Key_F, Qt::AltModifier);
    Key(Qt::Key_X);
    EXPECT_TRUE(MainEnded());
}

TEST_F(MainFrameTest, EachReportsItemStartsItsReportOnAThreadOfItsOwn) {
    ASSERT_EQ(testing_support::AddCatalogSongs(testing_support::NumberedSongs(3)), 0);
    StartMain();
    for (const char* item : {"Print Songs By &Artist", "Print Songs By &Title",
                             "Print Songs By A&lbum", "Print Songs By &Media"}) {
        SCOPED_TRACE(item);
        Choose("&Reports", item);
        // The layout runs on the report's timer; the preview follows it.
        QMainWindow* preview = nullptr;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (preview == nullptr && std::chrono::steady_clock::now() < deadline) {
            Settle();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->windowTitle() == "Print Preview")
                    preview = qobject_cast<QMainWindow*>(w);
        }
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(rt::ThreadCount(), 2);  // the frame and the report's own thread
        QAction* cancel = nullptr;
        for (QAction* a : preview->menuBar()->actions())
            if (a->text() == "&Cancel") cancel = a;
        ASSERT_NE(cancel, nullptr);
        cancel->trigger();
        Settle();
        EXPECT_EQ(rt::ThreadCount(), 1);
        frame()->activateWindow();
        Settle();
    }
    Key(Qt::Key_F, Qt::AltModifier);
    Key(Qt::Key_X);
    EXPECT_TRUE(MainEnded());
}

TEST_F(MainFrameTest, ClosingTheFrameWithABrowseAndAFormOpenEndsThemFirstEachAsUsual) {
    enum class Close { kExitItem, kCloseBox };
    for (Close how : {Close::kExitItem, Close::kCloseBox}) {
        SCOPED_TRACE(how == Close::kExitItem ? "Exit" : "close box");
        ::unlink(iniPath().c_str());
        StartMain();
        Key(Qt::Key_F, Qt::AltModifier);
        Key(Qt::Key_B);
        ASSERT_EQ(children(), 1);
        Key(Qt::Key_Insert);  // the browse's Insert: the form over it
        ASSERT_EQ(children(), 2);
        testing_support::Type("Unfinished");
        if (how == Close::kExitItem)
            Choose("&File", "E&xit");
        else
            frame()->close();
        Settle();
        EXPECT_TRUE(MainEnded());
        EXPECT_EQ(rt::qt::FrameWidget(), nullptr);
        // Each saved its place as it finished; the form was cancelled, so nothing was added.
        for (const char* section : {"Main", "BrowseCantabox", "UpdateCantabox"}) {
            SCOPED_TRACE(section);
            EXPECT_NE(rt::ReadProfileEntry(section, "Width", "", "CANTAB95.INI"), "");
        }
        int error = 0;
        EXPECT_TRUE(testing_support::SongsInFile(catalogPath(), &error).empty());
        EXPECT_EQ(error, 0);
    }
}

TEST_F(MainFrameTest, TheFrameReopensWhereItWasClosedAndMaximizedIfItWas) {
    StartMain();
    frame()->setGeometry(QRect(QPoint(70, 50), QSize(720, 480)));
    Settle();
    const QRect placed = frame()->geometry();
    Choose("&File", "E&xit");
    ASSERT_TRUE(MainEnded());
    EXPECT_EQ(rt::ReadProfileEntry("Main", "Maximize", "", "CANTAB95.INI"), "No");
    StartMain();
    EXPECT_LE((frame()->geometry().topLeft() - placed.topLeft()).manhattanLength(), 4);
    EXPECT_LE(std::abs(frame()->geometry().width() - placed.width()), 4);
    EXPECT_LE(std::abs(frame()->geometry().height() - placed.height()), 4);
    EXPECT_FALSE(frame()->isMaximized());
    frame()->showMaximized();
    Settle();
    Choose("&File", "E&xit");
    ASSERT_TRUE(MainEnded());
    EXPECT_EQ(rt::ReadProfileEntry("Main", "Maximize", "", "CANTAB95.INI"), "Yes");
    StartMain();
    EXPECT_TRUE(frame()->isMaximized());
    // Out of the maximized state it has the size it had before.
    frame()->showNormal();
    Settle();
    EXPECT_LE(std::abs(frame()->geometry().width() - placed.width()), 4);
    Choose("&File", "E&xit");
    EXPECT_TRUE(MainEnded());
}

}  // namespace
