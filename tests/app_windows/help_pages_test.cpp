// The help pages on the real Qt backend: every page is bundled, titled and reachable from the
// contents, its links lead to bundled pages; the frame's Help, Contents item and F1 (also in a
// child window) open the contents in the help window, and the Help buttons of the browse and
// the form their own pages.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <set>
#include <string>

#include "app/browse_cantabox.h"
#include "app/call_parameters.h"
#include "app/catalog_use.h"
#include "app/update_cantabox.h"
#include "runtime/bindings.h"
#include "runtime/qt/list_control.h"
#include "runtime/threads.h"
#include "tests/app_windows/support/app_fixture.h"

namespace {

using testing_support::Settle;

QString Page(const QString& name) {
    QFile file(":/help/" + name);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

QStringList Links(const QString& html) {
    QStringList out;
    static const QRegularExpression kLink(QStringLiteral("href=\"([^\"]+)\""));
    for (auto m = kLink.globalMatch(html); m.hasNext();) out << m.next().captured(1);
    return out;
}

TEST(HelpPagesTest, EveryPageIsBundledTitledAndReachableFromTheContents) {
    // The pages of the help keywords, and what the issue asks the help to explain.
    struct Case {
        const char* page;
        std::vector<const char*> mentions;
    };
    const Case cases[] = {
        {"Contents.html", {"Browse Cantabox Database", "Print Setup", "Tile", "F1"}},
        {"BrowseCantabox.html",
         {"type-ahead", "Insert", "Delete", "Enter", "Page Up", "Home", "End", "Songs By Media"}},
        {"UpdateCantabox.html", {"General", "Notes", "Enter", "Esc", "1000 characters"}},
        {"Reports.html", {"preview", "Zoom In", "Facing Pages", "Jump", "PDF", "Page Down"}},
        {"Files.html", {"CANTABOX.TPS", "CANTAB95.INI", "PDF", ".local/share/cantabox"}},
        {"Tpstool.html", {"tpstool check", "tpstool build", "tpstool export", "damaged"}},
    };
    std::set<QString> reached{"Contents.html"};
    std::vector<QString> queue{"Contents.html"};
    while (!queue.empty()) {
        const QString name = queue.back();
        queue.pop_back();
        const QString html = Page(name);
        ASSERT_FALSE(html.isEmpty())
            << "a link leads to " << name.toStdString() << ", which is not bundled";
        for (const QString& link : Links(html))
            if (reached.insert(link).second) queue.push_back(link);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const QString html = Page(c.page);
        ASSERT_FALSE(html.isEmpty());
        EXPECT_TRUE(reached.count(c.page)) << "not reachable from the contents";
        EXPECT_TRUE(html.contains(QRegularExpression("<title>[^<]+</title>")));
        for (const char* m : c.mentions) EXPECT_TRUE(html.contains(m)) << m;
    }
    EXPECT_EQ(reached.size(), std::size(cases)) << "pages reached that the test does not know";
}

class HelpWindowTest : public testing_support::AppWindowTest {
  protected:
    void SetUp() override {
        AppWindowTest::SetUp();
        OpenPlainFrame();
    }

    // The help window, when one is shown, and the page it shows.
    static QTextBrowser* HelpWindow() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QTextBrowser*>(w); b != nullptr && b->isVisible()) return b;
        return nullptr;
    }
    static std::string Shown() {
        QTextBrowser* b = HelpWindow();
        return b != nullptr ? b->source().toString().toStdString() : "";
    }
    static void CloseHelp() {
        if (QTextBrowser* b = HelpWindow()) b->close();
        Settle();
        ASSERT_EQ(HelpWindow(), nullptr);
    }
    static QMainWindow* Frame() { return qobject_cast<QMainWindow*>(rt::qt::FrameWidget()); }
};

TEST_F(HelpWindowTest, TheFramesContentsItemAndF1OpenTheContents) {
    ASSERT_EQ(HelpWindow(), nullptr);
    QAction* contents = nullptr;
    for (QAction* top : Frame()->menuBar()->actions())
        if (top->text() == "&Help")
            for (QAction* a : top->menu()->actions())
                if (a->text() == "&Contents") contents = a;
    ASSERT_NE(contents, nullptr);
    contents->trigger();
    Settle();
    EXPECT_EQ(Shown(), "qrc:/help/Contents.html");
    EXPECT_EQ(HelpWindow()->documentTitle().toStdString(), "Cantabox help");
    // A link leads on to its page in the same window.
    HelpWindow()->setSource(QUrl("Tpstool.html"));
    Settle();
    EXPECT_EQ(HelpWindow()->documentTitle().toStdString(), "Checking and repairing a catalog");
    CloseHelp();

    // F1 in the frame (no child window open: the frame's client area has the keys).
    Frame()->activateWindow();
    QTest::keyClick(Frame()->centralWidget(), Qt::Key_F1);
    Settle();
    EXPECT_EQ(Shown(), "qrc:/help/Contents.html");
    CloseHelp();
}

TEST_F(HelpWindowTest, TheHelpButtonsOfTheBrowseAndTheFormOpenTheirPages) {
    const int browse = rt::Start(cantabox::BrowseCantabox, 50000);
    ASSERT_NE(browse, 0);
    Settle();
    auto* help = qobject_cast<QPushButton*>(testing_support::ControlOf(browse, 7));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->text(), "Help");
    help->click();
    Settle();
    EXPECT_EQ(Shown(), "qrc:/help/BrowseCantabox.html");
    CloseHelp();
    // F1 in a child window is the frame's Help, Contents, as the frame's menus are its too.
    auto* list = static_cast<rt::qt::ListControl*>(testing_support::ControlOf(browse, 1));
    ASSERT_NE(list, nullptr);
    QTest::keyClick(list->Table(), Qt::Key_F1);
    Settle();
    EXPECT_EQ(Shown(), "qrc:/help/Contents.html");
    CloseHelp();
    qobject_cast<QPushButton*>(testing_support::ControlOf(browse, 6))->click();  // Close
    Settle();

    bool returned = false;
    const int form = rt::Start(
        [&returned] {
            rt::OpenBindScope();
            cantabox::OpenCatalogForProcedure();
            cantabox::CallRequest = cantabox::RequestInsert;
            cantabox::UpdateCantabox();
            cantabox::CloseCatalogForProcedure();
            rt::CloseBindScope();
            returned = true;
        },
        50000);
    ASSERT_NE(form, 0);
    Settle();
    help = qobject_cast<QPushButton*>(testing_support::ControlOf(form, 24));
    ASSERT_NE(help, nullptr);
    help->click();
    Settle();
    EXPECT_EQ(Shown(), "qrc:/help/UpdateCantabox.html");
    CloseHelp();
    qobject_cast<QPushButton*>(testing_support::ControlOf(form, 23))->click();  // Cancel
    Settle();
    EXPECT_TRUE(returned);
}

}  // namespace
