// The stored layouts of the frame, the update form and the find window, as the runtime reads
// them: every menu item with its number, text, status text and standard action, and every
// control of the form and the find window with its kind, place, text, picture, tab or option
// and marks, each against its table.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "runtime/layout.h"
#include "runtime/qt/layout_reader.h"
#include "tests/app_windows/support/layout_checks.h"

namespace {

using rt::ControlKind;
using rt::StandardAction;

// EXPECT_TRUE is used because a gtest ASSERT can return only from a void function. A failed read
// is therefore reported with its error text, and the caller still gets the layout as ReadLayout
// left it, so the expectations after it are likely to fail too.
rt::WindowLayout Read(const std::string& structure) {
    rt::WindowLayout layout;
    std::string error;
    EXPECT_TRUE(rt::qt::ReadLayout(structure, layout, error)) << error;
    return layout;
}

// One menu item as the frame should hold it. `menu` repeats the text of the drop-down the item
// belongs to, so an item that moves to another menu fails even if nothing else about it changed. A
// `field` of 0 marks a separator.
struct MenuCase {
    const char* menu;
    int field;
    const char* text;
    const char* status;
    StandardAction action;
};

// The rows stand in the order of a walk through the menus from first to last, each from its top
// item down. The test pairs rows and items by position alone, so a new menu item needs its row at
// the same place; added elsewhere, it puts the rows between the two places out of step.
const MenuCase kFrameItems[] = {
    {"&File", -1, "&Browse Cantabox Database", "Browse Cantabox Database", StandardAction::kNone},
    {"&File", -2, "&Print Setup ...", "Setup printer", StandardAction::kPrintSetup},
    {"&File", 0, "", "", StandardAction::kNone},  // separator
    {"&File", -3, "E&xit", "Exit this application", StandardAction::kExit},
    {"&Edit", -4, "Cu&t", "Remove item to Windows Clipboard", StandardAction::kCut},
    {"&Edit", -5, "&Copy", "Copy item to Windows Clipboard", StandardAction::kCopy},
    {"&Edit", -6, "&Paste", "Paste contents of Windows Clipboard", StandardAction::kPaste},
    {"&Edit", 0, "", "", StandardAction::kNone},  // separator
    {"&Edit", -16, "&Find...", "Find songs by any field", StandardAction::kNone},
    {"&Reports", -8, "Print Songs By &Artist", "Print ordered by Songs By Artist",
     StandardAction::kNone},
    {"&Reports", -9, "Print Songs By &Title", "Print ordered by Songs By Title",
     StandardAction::kNone},
    {"&Reports", -10, "Print Songs By A&lbum", "Print ordered by Songs By Album",
     StandardAction::kNone},
    {"&Reports", -11, "Print Songs By &Media", "Print ordered by Songs By Media",
     StandardAction::kNone},
    {"&Window", -12, "T&ile", "Make all open windows visible", StandardAction::kTile},
    {"&Window", -13, "&Cascade", "Stack all open windows", StandardAction::kCascade},
    {"&Window", -14, "&Arrange Icons", "Align all window icons", StandardAction::kArrangeIcons},
    {"&Help", -17, "&Contents", "Show the help pages", StandardAction::kHelp},
    {"&Help", -15, "&About", "About this Program", StandardAction::kNone},
};

TEST(AppLayoutsTest, TheFrameIsAResizableFrameWithItsZonesAndNumberedMenus) {
    const rt::WindowLayout frame = Read("MAIN$APPFRAME");
    EXPECT_EQ(frame.title, "Cantabox 95");
    EXPECT_EQ(frame.frame, rt::FrameKind::kFrame);
    EXPECT_TRUE(frame.default_position);
    EXPECT_EQ(frame.rect.width, 400);
    EXPECT_EQ(frame.rect.height, 220);
    EXPECT_EQ(frame.font, "MS Sans Serif");
    EXPECT_EQ(frame.font_points, 8);
    EXPECT_EQ(frame.icon, "CD.ICO");
    EXPECT_TRUE(frame.system_menu);
    EXPECT_TRUE(frame.maximize_box);
    EXPECT_TRUE(frame.resizable);
    EXPECT_EQ(frame.status_widths, (std::vector<int>{-1, 80, 120, 45}));
    EXPECT_TRUE(frame.controls.empty());

    std::vector<std::string> menus;
    // This index runs on across the menus and is not reset for each one. &File uses rows 0 to 3,
    // &Edit 4 to 8, &Reports 9 to 12, &Window 13 to 15 and &Help 16 and 17, which leaves it at 18,
    // the size of the table.
    std::size_t next = 0;
    for (const rt::MenuItemLayout& menu : frame.menus) {
        menus.push_back(menu.text);
        // Comparing two bools checks both directions: &Window must have the mark and the other
        // menus must not.
        EXPECT_EQ(menu.window_list, menu.text == "&Window") << menu.text;
        for (const rt::MenuItemLayout& item : menu.items) {
            // This has to come before the row is taken. With more items in the layout than rows in
            // the table, the next access would read past the end of the array.
            ASSERT_LT(next, std::size(kFrameItems));
            const MenuCase& c = kFrameItems[next++];
            SCOPED_TRACE(c.text);
            EXPECT_EQ(menu.text, c.menu);
            EXPECT_EQ(item.separator, c.field == 0);
            EXPECT_EQ(item.field, c.field);
            EXPECT_EQ(item.text, c.text);
            EXPECT_EQ(item.status_text, c.status);
            EXPECT_EQ(item.action, c.action);
            // Find on Ctrl+F, Contents on F1.
            EXPECT_EQ(item.key_code, c.field == -16 ? 0x200 + 'F' : c.field == -17 ? 0x70 : 0);
        }
    }
    // Catches the opposite case to the bound check in the loop. If the layout has too few items,
    // the loop just ends early and nothing inside it fails.
    EXPECT_EQ(next, std::size(kFrameItems));
    EXPECT_EQ(menus, (std::vector<std::string>{"&File", "&Edit", "&Reports", "&Window", "&Help"}));
    // The drop-down menus' own help texts.
    const std::vector<std::string> menuStatus = {"", "", "Report data",
                                                 "Create and Arrange windows", "Windows Help"};
    // The sizes are compared with ASSERT because the loop below indexes both vectors with the same
    // `i`.
    ASSERT_EQ(frame.menus.size(), menuStatus.size());
    for (std::size_t i = 0; i < menuStatus.size(); ++i)
        EXPECT_EQ(frame.menus[i].status_text, menuStatus[i]) << frame.menus[i].text;
}

// One control as the layout should hold it. `parent` is the field number of the enclosing sheet or
// option box, or 0 for a control directly on the window. `tab` counts from 1 and is 0 where the
// parent is not a sheet, so a radio button names its option box and leaves the tab to that box.
struct ControlCase {
    int field;
    ControlKind kind;
    int x, y, width, height;  // width and height 0: the control's own size
    const char* text;
    const char* picture;
    int parent;  // the sheet (with its tab) or the option box
    int tab;
    bool binds;
};

constexpr ControlKind kPrompt = ControlKind::kPrompt;
constexpr ControlKind kEntry = ControlKind::kEntry;
constexpr ControlKind kRadio = ControlKind::kRadio;

// The window's buttons with a mark: OK, Cancel and Help (0 where the window has none).
struct ButtonFields {
    int default_button;
    int cancel_button;
    int help;
};

// Every control of `layout` against its table: as many controls as rows, each in its place.
template <std::size_t N>
void ExpectControls(const rt::WindowLayout& layout, const ControlCase (&table)[N],
                    ButtonFields buttons) {
    // Equal counts, together with a successful lookup of each differently numbered row, leave no
    // room for a control the table does not know. A failed ASSERT here returns from this function
    // only, and the calling test goes on with its next statement.
    ASSERT_EQ(layout.controls.size(), N);
    for (const ControlCase& c : table) {
        SCOPED_TRACE(c.field);
        // Controls are looked up by number, so the order in which the layout stores them is not
        // checked.
        const rt::ControlLayout* control = layout.Control(c.field);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->kind, c.kind);
        EXPECT_EQ(control->rect.x, c.x);
        EXPECT_EQ(control->rect.y, c.y);
        // The size is optional in the layout. value_or(0) makes a control without a stored size
        // match the 0 in its row, which is how the prompts and radio buttons are listed; a stored
        // size of 0 would match as well.
        EXPECT_EQ(control->rect.width.value_or(0), c.width);
        EXPECT_EQ(control->rect.height.value_or(0), c.height);
        EXPECT_EQ(control->text, c.text);
        EXPECT_EQ(control->picture, c.picture);
        EXPECT_EQ(control->parent, c.parent);
        EXPECT_EQ(control->tab, c.tab);
        EXPECT_EQ(control->binds, c.binds);
        // Each control is compared with the expected number, so the right one must have the mark
        // and the others must lack it. Field numbers in the tables start at 1, so a 0 in `buttons`
        // means that no control may have that mark.
        EXPECT_EQ(control->default_button, c.field == buttons.default_button);
        EXPECT_EQ(control->cancel_button, c.field == buttons.cancel_button);
        EXPECT_EQ(control->action,
                  c.field == buttons.help ? StandardAction::kHelp : StandardAction::kNone);
    }
}

// Field 1 is the sheet, and the entries, prompts and the option box name it as parent with tab 1,
// while the text control 21 is on tab 2. The eight radios, 9 to 16, belong to option box 8. The
// three buttons have parent 0 and lie below the sheet: it ends at 4 + 162 = 166 and they start at
// 170.
const ControlCase kFormControls[] = {
    {1, ControlKind::kSheet, 4, 4, 168, 162, "", "", 0, 0, false},
    {2, kPrompt, 8, 20, 0, 0, "&Artist:", "", 1, 1, false},
    {3, kEntry, 68, 20, 80, 10, "", "@s20", 1, 1, true},
    {4, kPrompt, 8, 34, 0, 0, "&Title:", "", 1, 1, false},
    {5, kEntry, 68, 34, 80, 10, "", "@s20", 1, 1, true},
    {6, kPrompt, 8, 48, 0, 0, "&Album:", "", 1, 1, false},
    {7, kEntry, 68, 48, 80, 10, "", "@s20", 1, 1, true},
    {8, ControlKind::kOption, 25, 62, 127, 72, "&Media", "", 1, 1, true},
    {9, kRadio, 29, 72, 0, 0, "CD", "", 8, 0, false},
    {10, kRadio, 29, 84, 0, 0, "LP", "", 8, 0, false},
    {11, kRadio, 29, 96, 0, 0, "7\" Single", "", 8, 0, false},
    {12, kRadio, 29, 108, 0, 0, "Cassette (Dolby B)", "", 8, 0, false},
    {13, kRadio, 29, 120, 0, 0, "Cassette (Dolby C)", "", 8, 0, false},
    {14, kRadio, 79, 72, 0, 0, "Cassette (Dolby S)", "", 8, 0, false},
    {15, kRadio, 79, 84, 0, 0, "Cassette (DBX)", "", 8, 0, false},
    {16, kRadio, 79, 96, 0, 0, "Other", "", 8, 0, false},
    {17, kPrompt, 8, 138, 0, 0, "&File Number:", "", 1, 1, false},
    {18, kEntry, 68, 138, 40, 10, "", "@s10", 1, 1, true},
    {19, kPrompt, 8, 152, 0, 0, "&Release Date:", "", 1, 1, false},
    {20, kEntry, 68, 152, 100, 10, "", "@d2", 1, 1, true},
    {21, ControlKind::kText, 7, 20, 161, 142, "", "", 1, 2, true},
    {22, ControlKind::kButton, 29, 170, 45, 14, "OK", "", 0, 0, false},
    {23, ControlKind::kButton, 78, 170, 45, 14, "Cancel", "", 0, 0, false},
    {24, ControlKind::kButton, 127, 170, 45, 14, "Help", "", 0, 0, false},
};

TEST(AppLayoutsTest, TheUpdateFormHasEveryControlInItsPlace) {
    const rt::WindowLayout form = Read("UPDATECANTABOX$QUICKWINDOW");
    testing_support::ExpectFixedChildWindow(form, "Update the Cantabox Database", 176, 188,
                                            "UpdateCantabox");
    ExpectControls(form, kFormControls, {22, 23, 24});
    // The position in this list gives the tab number used in the table: General is tab 1 and Notes
    // is tab 2, where control 21 lies.
    EXPECT_EQ(form.Control(1)->tabs, (std::vector<std::string>{"General", "Notes"}));
    // Checked on its own because the table has no column for a text limit.
    EXPECT_EQ(form.Control(21)->text_limit, 1000);
}

}  // namespace

namespace {

// The find window: what to look for, the media (any, or one of the form's eight), the years.
const ControlCase kFindControls[] = {
    {1, kPrompt, 8, 10, 0, 0, "&Look for:", "", 0, 0, false},
    {2, kEntry, 64, 8, 120, 10, "", "@s40", 0, 0, true},
    {3, ControlKind::kOption, 8, 24, 176, 72, "&Media", "", 0, 0, true},
    {4, kRadio, 14, 34, 0, 0, "Any", "", 3, 0, false},
    {5, kRadio, 14, 46, 0, 0, "CD", "", 3, 0, false},
    {6, kRadio, 14, 58, 0, 0, "LP", "", 3, 0, false},
    {7, kRadio, 14, 70, 0, 0, "7\" Single", "", 3, 0, false},
    {8, kRadio, 14, 82, 0, 0, "Cassette (Dolby B)", "", 3, 0, false},
    {9, kRadio, 100, 34, 0, 0, "Cassette (Dolby C)", "", 3, 0, false},
    {10, kRadio, 100, 46, 0, 0, "Cassette (Dolby S)", "", 3, 0, false},
    {11, kRadio, 100, 58, 0, 0, "Cassette (DBX)", "", 3, 0, false},
    {12, kRadio, 100, 70, 0, 0, "Other", "", 3, 0, false},
    {13, kPrompt, 8, 106, 0, 0, "Release &years:", "", 0, 0, false},
    {14, kEntry, 64, 104, 24, 10, "", "@n4", 0, 0, true},
    {15, kPrompt, 96, 106, 0, 0, "to", "", 0, 0, false},
    {16, kEntry, 110, 104, 24, 10, "", "@n4", 0, 0, true},
    {17, ControlKind::kButton, 90, 124, 45, 14, "OK", "", 0, 0, false},
    {18, ControlKind::kButton, 139, 124, 45, 14, "Cancel", "", 0, 0, false},
};

// Besides checking its own table, this test ties the window to the update form by reading both
// layouts, so a medium renamed in just one of them fails here.
TEST(AppLayoutsTest, TheFindWindowHasEveryControlInItsPlaceAndTheFormsMedia) {
    const rt::WindowLayout find = Read("FINDCANTABOX$QUICKWINDOW");
    EXPECT_EQ(find.title, "Find Songs");
    EXPECT_EQ(find.frame, rt::FrameKind::kChild);
    EXPECT_EQ(find.font, "MS Sans Serif");
    EXPECT_EQ(find.font_points, 8);
    EXPECT_EQ(find.icon, "CD.ICO");
    EXPECT_FALSE(find.resizable);
    // The last 0 says that there is no Help button, so each control of this window is expected to
    // have no standard action.
    ExpectControls(find, kFindControls, {17, 18, 0});
    // The media radios after "Any" are the form's, in the form's order.
    const rt::WindowLayout form = Read("UPDATECANTABOX$QUICKWINDOW");
    // The two windows number their radios differently, hence the two offsets. At i = 0, field 5
    // here and field 9 of the form are both "CD"; at i = 7, fields 12 and 16 are both "Other".
    // Field 4, "Any", has no partner in the form.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(find.Control(5 + i)->text, form.Control(9 + i)->text) << i;
}

}  // namespace
