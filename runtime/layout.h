// A window's stored layout as plain data: what the layout files say about the window, its menus
// and its controls. Positions and sizes are in dialog units; texts are UTF-8.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rt {

enum class ControlKind {
    kList,
    kButton,
    kSheet,  // tabs; the controls on a tab name the sheet and the tab
    kPrompt,
    kEntry,
    kOption,
    kRadio,  // one choice of an option box; the option stores its caption
    kText,   // multi-line text
    kProgress,
    kSpin,
    kImage,
    kRegion,
    kBox,
    kCheck,
};

// Actions the runtime performs by itself for a menu item or a button.
enum class StandardAction {
    kNone,
    kPrintSetup,
    kExit,  // closes the window (the frame: ends the program)
    kCut,
    kCopy,
    kPaste,
    kTile,
    kCascade,
    kArrangeIcons,
    kHelp,   // opens the help page of the window's help keyword
    kClose,  // posts CloseWindow
};

enum class FrameKind {
    kFrame,   // the application frame: menus, child windows inside it
    kChild,   // a document window inside the frame
    kDialog,  // a free window of its own
};

struct LayoutRect {
    int x = 0, y = 0;
    std::optional<int> width, height;  // missing: the control's own size
};

struct MenuItemLayout {
    int field = 0;     // negative: -1, -2, ...; 0 for a separator or a drop-down menu's title
    std::string text;  // "&Browse ..."; a trailing "!" puts the item on the menu bar itself
    std::string status_text;
    StandardAction action = StandardAction::kNone;
    int key_code = 0;  // a key that chooses the item (as LastKeyCode gives it); 0 for none
    bool separator = false;
    bool window_list = false;           // a drop-down that lists the open child windows
    std::vector<MenuItemLayout> items;  // a drop-down menu's items
};

struct ControlLayout {
    int field = 0;  // 1, 2, 3 ... in creation order
    ControlKind kind = ControlKind::kBox;
    LayoutRect rect;
    std::string text;  // caption, prompt, tab text
    std::string picture;
    std::string status_text;
    bool default_button = false;
    bool cancel_button = false;
    int parent = 0;  // the sheet (with `tab`) or the option box it belongs to; 0 for none
    int tab = 0;     // 1-based tab of the sheet `parent`; 0 when it is on no tab
    std::vector<std::string> tabs;  // a sheet's tab texts
    std::string format;             // a list's format string
    int spin_low = 0, spin_high = 0, spin_step = 1;
    int text_limit = 0;  // most characters of a text or entry; 0: the picture's
    bool hidden = false;
    bool disabled = false;
    bool horizontal_scroll = false;
    bool vertical_scroll = false;
    bool transparent = false;
    bool centered = false;  // a prompt's text centred in its box
    bool binds = false;     // takes the next use variable
    StandardAction action = StandardAction::kNone;
};

struct WindowLayout {
    std::string name;  // "MAIN$APPFRAME"
    std::string title;
    FrameKind frame = FrameKind::kChild;
    LayoutRect rect;
    bool default_position = true;  // the window system places it; rect.x and rect.y unused
    std::string font = "MS Sans Serif";
    int font_points = 8;
    std::string icon;
    std::string help_keyword;
    bool system_menu = true;
    bool maximize_box = false;
    bool resizable = false;
    std::vector<int> status_widths;  // one per zone, -1 for the zone that takes the rest
    std::vector<MenuItemLayout> menus;
    int timer = 0;  // hundredths of a second between timer events; 0 for none
    std::vector<ControlLayout> controls;

    const ControlLayout* Control(int field) const {
        for (const ControlLayout& control : controls)
            if (control.field == field) return &control;
        return nullptr;
    }
};

}  // namespace rt
