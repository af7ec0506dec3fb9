// Layout files: every layout compiled in reads, and a layout that does not parse or names an
// unknown kind or property is refused with its name and the fault; a window opened from such a
// layout is a fatal report naming it.
#include "runtime/qt/layout_reader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "runtime/fatal.h"
#include "runtime/qt/qt_runtime.h"
#include "runtime/threads.h"
#include "runtime/window.h"

namespace {

// Both signs turn into the same dash, as the second name shows, which has one of each. Two names
// that differ only in these signs would therefore share a file.
TEST(LayoutReaderTest, FileNamesWriteDollarAndColonAsDashes) {
    EXPECT_EQ(rt::qt::LayoutFileName("BROWSECANTABOX$QUICKWINDOW"),
              "BROWSECANTABOX-QUICKWINDOW.json");
    EXPECT_EQ(rt::qt::LayoutFileName("PRINTCBX:SONGSBYARTIST$REPORT"),
              "PRINTCBX-SONGSBYARTIST-REPORT.json");
}

TEST(LayoutReaderTest, EveryLayoutCompiledInReads) {
    const QStringList paths = rt::qt::LayoutResources();
    // Two known layouts are asked for first, because with an empty list the loop below would pass
    // without having read anything.
    ASSERT_TRUE(paths.contains(":/layouts/MAIN-APPFRAME.json"));
    ASSERT_TRUE(paths.contains(":/layouts/TESTWINDOW-CONTROLS.json"));
    for (const QString& path : paths) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        // A fresh layout and error text for each file, so nothing from one file can hide a gap in
        // the next.
        rt::WindowLayout layout;
        std::string error;
        // The base name has the dashes of the file name, not the "$" of the window name. Here it
        // serves as the name handed to the parser along with the file's text.
        const std::string name = QFileInfo(path).baseName().toStdString();
        EXPECT_TRUE(rt::qt::ParseLayout(name, file.readAll(), layout, error))
            << path.toStdString() << ": " << error;
    }
}

TEST(LayoutReaderTest, TheFrameLayoutCarriesItsMenusAndZones) {
    rt::WindowLayout layout;
    std::string error;
    ASSERT_TRUE(rt::qt::ReadLayout("MAIN$APPFRAME", layout, error)) << error;
    EXPECT_EQ(layout.title, "Cantabox 95");
    EXPECT_EQ(layout.frame, rt::FrameKind::kFrame);
    EXPECT_EQ(layout.rect.width, 400);
    EXPECT_EQ(layout.rect.height, 220);
    EXPECT_TRUE(layout.default_position);
    EXPECT_EQ(layout.status_widths, (std::vector<int>{-1, 80, 120, 45}));
    // Sizes are asserted before the indexing below; a shorter list would otherwise be read past
    // its end.
    ASSERT_EQ(layout.menus.size(), 5u);
    ASSERT_EQ(layout.menus[0].items.size(), 4u);
    // Menu items are numbered below zero, which keeps them apart from the controls, whose numbers
    // count up from 1.
    EXPECT_EQ(layout.menus[0].items[1].field, -2);
    EXPECT_EQ(layout.menus[0].items[1].action, rt::StandardAction::kPrintSetup);
    EXPECT_TRUE(layout.menus[0].items[2].separator);
    EXPECT_EQ(layout.menus[0].items[3].action, rt::StandardAction::kExit);
    EXPECT_TRUE(layout.menus[3].window_list);
}

TEST(LayoutReaderTest, ControlsCarryWhatTheirKindNeeds) {
    rt::WindowLayout layout;
    std::string error;
    ASSERT_TRUE(rt::qt::ReadLayout("TESTWINDOW$CONTROLS", layout, error)) << error;
    // The highest index used below is 14, so this assertion covers every access.
    ASSERT_EQ(layout.controls.size(), 19u);
    const rt::ControlLayout& list = layout.controls[0];
    EXPECT_EQ(list.kind, rt::ControlKind::kList);
    EXPECT_EQ(list.status_text, "Browsing Records");
    EXPECT_FALSE(list.binds);
    // Places in the vector count from 0 and field numbers from 1, so controls[5] is field 6. A
    // parent is given as a field number too: parent 4 means controls[3].
    const rt::ControlLayout& entry = layout.controls[5];
    EXPECT_EQ(entry.field, 6);
    EXPECT_EQ(entry.picture, "@s20");
    EXPECT_EQ(entry.parent, 4);
    EXPECT_EQ(entry.tab, 1);
    EXPECT_TRUE(entry.binds);
    // This radio is field 10, and its parent, field 9, is controls[8], the control just before it.
    EXPECT_EQ(layout.controls[9].parent, 9) << "a radio belongs to its option";
    EXPECT_TRUE(layout.controls[12].default_button);
    EXPECT_EQ(layout.controls[14].spin_high, 100);
    // The width is optional: a missing one differs from a width of 0 and leaves the size to the
    // prompt itself.
    EXPECT_FALSE(layout.controls[4].rect.width.has_value()) << "a prompt of its own size";
}

TEST(LayoutReaderTest, FaultyLayoutsAreRefusedWithTheirNameAndFault) {
    struct Case {
        const char* json;
        // Only a part of the message; the loop looks for it anywhere in the error text.
        const char* fault;
    };
    // Controls are counted from 1 in the messages and in references. "sheet": 2 on the first
    // control points to one that is made later and is refused, since a parent must come before its
    // children. A given field number must equal the control's place, so field 2 on the first
    // control is refused as well.
    const Case cases[] = {
        {"{\"title\": \"x\",", "does not parse"},
        {"[1, 2]", "is not an object"},
        {"{\"titel\": \"x\"}", "unknown property \"titel\""},
        {"{\"frame\": \"floating\"}", "unknown frame \"floating\""},
        {"{\"controls\": [{\"kind\": \"slider\"}]}", "control 1: unknown control kind \"slider\""},
        {"{\"controls\": [{\"kind\": \"button\", \"colour\": 3}]}",
         "control 1: unknown property \"colour\""},
        {"{\"controls\": [{\"kind\": \"button\", \"at\": [1, 2, 3]}]}", "control 1: \"at\""},
        {"{\"controls\": [{\"kind\": \"button\", \"default\": 1}]}",
         "\"default\" is not true or false"},
        {"{\"controls\": [{\"kind\": \"list\"}]}", "a list without format"},
        {"{\"controls\": [{\"kind\": \"radio\"}]}", "a radio outside an option"},
        {"{\"controls\": [{\"kind\": \"entry\", \"sheet\": 2, \"tab\": 1}, {\"kind\": \"sheet\", "
         "\"tabs\": [\"A\"]}]}",
         "belongs to a control made after it"},
        {"{\"controls\": [{\"kind\": \"sheet\", \"tabs\": [\"A\"]}, {\"kind\": \"entry\", "
         "\"sheet\": 1, \"tab\": 2}]}",
         "its sheet has no tab 2"},
        {"{\"controls\": [{\"field\": 2, \"kind\": \"box\"}]}", "field 2 stands at place 1"},
        {"{\"menus\": [{\"text\": \"&File\", \"items\": [{\"text\": \"&Go\", \"action\": "
         "\"fly\"}]}]}",
         "unknown standard action \"fly\""},
        {"{\"menus\": [{\"field\": 3, \"text\": \"&Go!\"}]}", "menu item numbers are negative"},
        {"{\"menus\": [{\"text\": \"&File\", \"items\": [{\"text\": \"&Go\", \"key\": "
         "\"Ctrl+Q\"}]}]}",
         "unknown key \"Ctrl+Q\""},
    };
    for (const Case& c : cases) {
        rt::WindowLayout layout;
        std::string error;
        EXPECT_FALSE(rt::qt::ParseLayout("SOME$WINDOW", c.json, layout, error)) << c.json;
        // The message has to begin with the window's name as the caller gave it, "$" included, and
        // not with the file name.
        EXPECT_EQ(error.rfind("window layout SOME$WINDOW: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.fault), std::string::npos) << c.json << " gave: " << error;
    }
}

TEST(LayoutReaderTest, AWindowWithoutItsLayoutIsAFatalReport) {
    rt::qt::BackendScope backend;
    std::string reported;
    // The observer is shared by the whole program, so the earlier one is kept and put back once
    // the procedure has ended.
    const rt::FatalObserver previous =
        rt::SetFatalObserver([&](const std::string&, const std::string& text) {
            // The text is stored before the throw, since nothing after the throw in this observer
            // would run.
            reported = text;
            throw rt::FatalReportThrown(text);
        });
    const int thread = rt::Start([] {
        try {
            // The observer's exception leaves CreateWindow and is caught inside the procedure, so
            // that it does not travel on into the code that started it.
            rt::CreateWindow("NOSUCH$WINDOW", {});
        } catch (const rt::FatalReportThrown&) {
        }
    });
    ASSERT_NE(thread, 0);
    // The procedure has to be finished before the observer is replaced and the text is read,
    // because the observer writes to a local variable of this test.
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    rt::SetFatalObserver(previous);
    // The message gives both forms of the name: the window name with "$" and the file name looked
    // for, with the dash.
    EXPECT_EQ(reported, "window layout NOSUCH$WINDOW: no layout file NOSUCH-WINDOW.json");
}

}  // namespace
