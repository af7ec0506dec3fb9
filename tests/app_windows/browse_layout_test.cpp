// The browse window's stored layout as the runtime reads it: the window's title, size, font,
// icon, help keyword and frame, and every control with its kind, place, text, marks and the
// list's format, each against its table.
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "runtime/layout.h"
#include "runtime/list_format.h"
#include "runtime/qt/layout_reader.h"
#include "tests/app_windows/support/layout_checks.h"

namespace {

using rt::ControlKind;
using rt::StandardAction;

// Both tests use this string. The first proves that the window stores it and the second what it
// parses to, so the second speaks for the real list only while the first passes. In
// "60L(0)|M~Artist~@s20@" the parts give width 60, left alignment, indent 0, a right border, a
// resizable column, the heading Artist and the picture @s20.
constexpr const char* kListFormat =
    "60L(0)|M~Artist~@s20@60L(0)|M~Title~@s20@60L(0)|M~Album~@s20@60L(0)|M~Media~@s20@"
    "40L(0)|M~File Number~@s10@60L(0)|M~Release Date~@d2@";

TEST(BrowseLayoutTest, TheWindowIsAFixedChildWithItsTitleSizeAndHelp) {
    rt::WindowLayout layout;
    std::string error;
    ASSERT_TRUE(rt::qt::ReadLayout("BROWSECANTABOX$QUICKWINDOW", layout, error)) << error;
    testing_support::ExpectFixedChildWindow(layout, "Browse the Cantabox Database", 348, 188,
                                            "BrowseCantabox");
    EXPECT_FALSE(layout.maximize_box);
    EXPECT_EQ(layout.timer, 0);

    // The rows also show which controls lie over the sheet, which spans 4 to 166 from top to
    // bottom. Insert, Change and Delete end at 148 + 14 = 162 and are inside it, while Close and
    // Help start at 170, below it.
    struct Control {
        int field;
        ControlKind kind;
        int x, y, width, height;
        const char* text;
        bool isDefault;
        StandardAction action;
    } controls[] = {
        {1, ControlKind::kList, 8, 20, 332, 124, "", false, StandardAction::kNone},
        {2, ControlKind::kButton, 197, 148, 45, 14, "&Insert", false, StandardAction::kNone},
        {3, ControlKind::kButton, 246, 148, 45, 14, "&Change", true, StandardAction::kNone},
        {4, ControlKind::kButton, 295, 148, 45, 14, "&Delete", false, StandardAction::kNone},
        {5, ControlKind::kSheet, 4, 4, 340, 162, "", false, StandardAction::kNone},
        {6, ControlKind::kButton, 250, 170, 45, 14, "Close", false, StandardAction::kNone},
        {7, ControlKind::kButton, 299, 170, 45, 14, "Help", false, StandardAction::kHelp},
    };
    // With the lookup by number in the loop, this also rules out a control that has no row.
    ASSERT_EQ(layout.controls.size(), std::size(controls));
    for (const Control& c : controls) {
        SCOPED_TRACE(c.field);
        const rt::ControlLayout* control = layout.Control(c.field);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->kind, c.kind);
        EXPECT_EQ(control->rect.x, c.x);
        EXPECT_EQ(control->rect.y, c.y);
        // The optional size is compared directly with a number. A control without a stored size
        // fails here, because an empty optional equals no int, not even 0.
        EXPECT_EQ(control->rect.width, c.width);
        EXPECT_EQ(control->rect.height, c.height);
        EXPECT_EQ(control->text, c.text);
        EXPECT_EQ(control->default_button, c.isDefault);
        EXPECT_EQ(control->action, c.action);
        EXPECT_EQ(control->parent, 0);  // over the sheet, on none of its tabs
        EXPECT_FALSE(control->binds);   // the list shows the page's queue, bound apart
        EXPECT_FALSE(control->hidden);
        EXPECT_FALSE(control->disabled);
    }
    const rt::ControlLayout* list = layout.Control(1);
    EXPECT_EQ(list->status_text, "Browsing Records");
    EXPECT_EQ(list->format, kListFormat);
    EXPECT_EQ(layout.Control(5)->tabs,
              (std::vector<std::string>{"Songs By Artist", "Songs By Title", "Songs By Album",
                                        "Songs By Media"}));
}

TEST(BrowseLayoutTest, TheListFormatGivesSixLeftAlignedColumnsWithTheirHeadingsAndPictures) {
    std::string error;
    const std::optional<std::vector<rt::ListColumn>> parsed =
        rt::ParseListFormat(kListFormat, &error);
    // Must stay ahead of the dereference below, since a string that fails to parse leaves the
    // optional empty. The parser's error text goes into the failure message.
    ASSERT_TRUE(parsed.has_value()) << error;
    const std::vector<rt::ListColumn>& columns = *parsed;
    struct Column {
        int width;
        const char* heading;
        const char* picture;
    } expected[] = {{60, "Artist", "@s20"},      {60, "Title", "@s20"},
                    {60, "Album", "@s20"},       {60, "Media", "@s20"},
                    {40, "File Number", "@s10"}, {60, "Release Date", "@d2"}};
    ASSERT_EQ(columns.size(), std::size(expected));
    for (std::size_t i = 0; i < columns.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(columns[i].width, expected[i].width);
        // Alignment, indent, border and resizing are expected to be the same in all six columns,
        // so they are written here and not in the table. A column that differs in one of them
        // would need a new member in Column.
        EXPECT_EQ(columns[i].alignment, 'L');
        EXPECT_EQ(columns[i].indent, 0);
        EXPECT_EQ(columns[i].heading, expected[i].heading);
        EXPECT_EQ(columns[i].picture, expected[i].picture);
        EXPECT_TRUE(columns[i].right_border);
        EXPECT_TRUE(columns[i].resizable);
    }
}

}  // namespace
