// The JSON layout format: a window object (title, frame, position, size, font, icon, help,
// frame flags, status zones, timer, menus, controls) whose every key is checked against the keys
// its kind of object may have, so that a misspelt property is an error, not a silent default.
#include "runtime/qt/layout_reader.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>
#include <set>

#include "runtime/qt/json_reader.h"

namespace rt::qt {
namespace {

// Turns the JSON text of a window layout into a WindowLayout. ReadLayout fetches the resource and
// ParseLayout drives this reader over the top object, the menus and the controls, after which
// Check tests the links between controls. The reading methods return false once Fail has noted an
// error, and a key that is absent leaves its target untouched, so the defaults of the layout types
// stand. The caller sets `where` before each menu or control, because Fail puts it in front of the
// message.
struct Reader : JsonReader {
    bool Flag(const QJsonObject& o, const char* key, bool& out) {
        if (!o.contains(key)) return true;
        if (!o[key].isBool()) return Fail(std::string("\"") + key + "\" is not true or false");
        out = o[key].toBool();
        return true;
    }

    bool Number(const QJsonObject& o, const char* key, int& out) {
        if (!o.contains(key)) return true;
        const QJsonValue v = o[key];
        // toInt gives 0 for a number that is not whole or does not fit an int, so the comparison
        // catches both: 2.5 is compared with 0 and refused, while 7.0 equals 7 and passes.
        if (!v.isDouble() || v.toDouble() != static_cast<double>(v.toInt()))
            return Fail(std::string("\"") + key + "\" is not a whole number");
        out = v.toInt();
        return true;
    }

    // Reads a list of `least` to `most` whole numbers, both ends included. The old content of
    // `out` goes only once the length is right, but a bad element leaves the numbers before it in
    // place, so callers use `out` only after true.
    bool Numbers(const QJsonValue& v, const char* key, std::vector<int>& out, std::size_t least,
                 std::size_t most) {
        if (!v.isArray()) return Fail(std::string("\"") + key + "\" is not a list of numbers");
        const QJsonArray a = v.toArray();
        if (a.size() < static_cast<qsizetype>(least) || a.size() > static_cast<qsizetype>(most))
            return Fail(std::string("\"") + key + "\" has " + std::to_string(a.size()) +
                        " numbers");
        out.clear();
        for (const QJsonValue& n : a) {
            if (!n.isDouble() || n.toDouble() != static_cast<double>(n.toInt()))
                return Fail(std::string("\"") + key + "\" holds something other than numbers");
            out.push_back(n.toInt());
        }
        return true;
    }

    // "at": [x, y] or [x, y, width, height]
    bool Rect(const QJsonObject& o, LayoutRect& rect) {
        if (!o.contains("at")) return true;
        std::vector<int> n;
        // Three numbers pass the range of 2 to 4 and are refused here. For other errors Numbers
        // has already noted its own message, and since Fail keeps the first one, this text shows
        // only for the list of three.
        if (!Numbers(o["at"], "at", n, 2, 4) || n.size() == 3)
            return Fail("\"at\" takes x, y or x, y, width, height");
        rect.x = n[0];
        rect.y = n[1];
        // With two numbers the width and height keep the values they had.
        if (n.size() == 4) {
            rect.width = n[2];
            rect.height = n[3];
        }
        return true;
    }

    bool Action(const QJsonObject& o, StandardAction& action) {
        static const std::map<QString, StandardAction> kActions = {
            {"printsetup", StandardAction::kPrintSetup},
            {"exit", StandardAction::kExit},
            {"cut", StandardAction::kCut},
            {"copy", StandardAction::kCopy},
            {"paste", StandardAction::kPaste},
            {"tile", StandardAction::kTile},
            {"cascade", StandardAction::kCascade},
            {"arrange", StandardAction::kArrangeIcons},
            {"help", StandardAction::kHelp},
            {"close", StandardAction::kClose},
        };
        if (!o.contains("action")) return true;
        auto found = kActions.find(o["action"].toString());
        // toString gives an empty text for a value that is not a string, so such a value is shown
        // as "" in the message.
        if (!o["action"].isString() || found == kActions.end())
            return Fail("unknown standard action \"" + o["action"].toString().toStdString() + "\"");
        action = found->second;
        return true;
    }

    // Reads one menu entry and, for a menu of the bar, the entries below it by calling itself with
    // `top` false. That flag limits the depth to two levels: an entry that has "items" of its own
    // is refused, even if the list is empty.
    bool MenuItem(const QJsonObject& o, MenuItemLayout& item, bool top) {
        if (!Keys(o, {"field", "text", "status", "action", "key", "separator", "window_list",
                      "items"}))
            return false;
        if (o.contains("key")) {
            // These are the codes KeyCode builds for the same presses, so the two must stay in
            // step: Ctrl+F is 0x200 + 0x46 = 0x246. Another shortcut needs an entry here before a
            // layout can use it.
            static const std::map<QString, int> kKeys = {{"PageUp", 0x21}, {"PageDown", 0x22},
                                                         {"End", 0x23},    {"Home", 0x24},
                                                         {"F1", 0x70},     {"Ctrl+F", 0x200 + 'F'}};
            auto key = kKeys.find(o["key"].toString());
            if (!o["key"].isString() || key == kKeys.end())
                return Fail("unknown key \"" + o["key"].toString().toStdString() + "\"");
            item.key_code = key->second;
        }
        if (!Number(o, "field", item.field) || !Text(o, "text", item.text) ||
            !Text(o, "status", item.status_text) || !Action(o, item.action) ||
            !Flag(o, "separator", item.separator) || !Flag(o, "window_list", item.window_list))
            return false;
        // Controls are numbered upwards from 1, so refusing positive numbers keeps menu items
        // apart from them; 0 passes.
        if (item.field > 0) return Fail("menu item numbers are negative");
        if (o.contains("items")) {
            if (!o["items"].isArray()) return Fail("\"items\" is not a list");
            if (!top) return Fail("menus inside menus are not supported");
            for (const QJsonValue& v : o["items"].toArray()) {
                if (!v.isObject()) return Fail("a menu item is not an object");
                MenuItemLayout sub;
                if (!MenuItem(v.toObject(), sub, false)) return false;
                item.items.push_back(std::move(sub));
            }
        }
        // Only a separator may go without text.
        if (!item.separator && item.text.empty()) return Fail("a menu item without text");
        return true;
    }

    bool Control(const QJsonObject& o, ControlLayout& c) {
        static const std::map<QString, ControlKind> kKinds = {
            {"list", ControlKind::kList},         {"button", ControlKind::kButton},
            {"sheet", ControlKind::kSheet},       {"prompt", ControlKind::kPrompt},
            {"entry", ControlKind::kEntry},       {"option", ControlKind::kOption},
            {"radio", ControlKind::kRadio},       {"text", ControlKind::kText},
            {"progress", ControlKind::kProgress}, {"spin", ControlKind::kSpin},
            {"image", ControlKind::kImage},       {"region", ControlKind::kRegion},
            {"box", ControlKind::kBox},           {"check", ControlKind::kCheck},
        };
        // The kind is settled before the property names are checked, so a wrong kind is reported
        // ahead of a misspelt property.
        if (!o["kind"].isString()) return Fail("no \"kind\"");
        auto kind = kKinds.find(o["kind"].toString());
        if (kind == kKinds.end())
            return Fail("unknown control kind \"" + o["kind"].toString().toStdString() + "\"");
        c.kind = kind->second;
        // One list serves all kinds of control. A new property has to be added here as well as
        // read below, or layouts that use it are refused.
        if (!Keys(o, {"field",       "kind",   "at",     "text",     "picture", "status",
                      "default",     "cancel", "sheet",  "tab",      "option",  "format",
                      "range",       "limit",  "hidden", "disabled", "hscroll", "vscroll",
                      "transparent", "use",    "action", "tabs",     "align"}))
            return false;
        int field = c.field;
        if (!Number(o, "field", field)) return false;
        // The number comes from the control's place in the list, and "field" in the file merely
        // confirms it. If the third control says 4, the error is "field 4 stands at place 3",
        // which shows up a control that was added or removed without renumbering.
        if (field != c.field)
            return Fail("field " + std::to_string(field) + " stands at place " +
                        std::to_string(c.field));
        int sheet = 0, option = 0;
        std::vector<int> range;
        if (!Rect(o, c.rect) || !Text(o, "text", c.text) || !Text(o, "picture", c.picture) ||
            !Text(o, "status", c.status_text) || !Flag(o, "default", c.default_button) ||
            !Flag(o, "cancel", c.cancel_button) || !Number(o, "sheet", sheet) ||
            !Number(o, "tab", c.tab) || !Number(o, "option", option) ||
            !Text(o, "format", c.format) || !Number(o, "limit", c.text_limit) ||
            !Flag(o, "hidden", c.hidden) || !Flag(o, "disabled", c.disabled) ||
            !Flag(o, "hscroll", c.horizontal_scroll) || !Flag(o, "vscroll", c.vertical_scroll) ||
            !Flag(o, "transparent", c.transparent) || !Action(o, c.action))
            return false;
        if (o.contains("align")) {
            const QString align = o["align"].toString();
            // A value that is not a string reads as an empty text and is refused here too.
            if (c.kind != ControlKind::kPrompt || (align != "center" && align != "left"))
                return Fail("\"align\" is \"left\" or \"center\", for a prompt");
            c.centered = align == "center";
        }
        if (o.contains("range")) {
            if (!Numbers(o["range"], "range", range, 2, 3)) return false;
            c.spin_low = range[0];
            c.spin_high = range[1];
            // The step is optional: [1, 10] steps by 1, [0, 100, 5] by 5.
            c.spin_step = range.size() == 3 ? range[2] : 1;
        }
        if (o.contains("tabs")) {
            if (c.kind != ControlKind::kSheet || !o["tabs"].isArray())
                return Fail("\"tabs\" belongs to a sheet, as a list of texts");
            for (const QJsonValue& t : o["tabs"].toArray()) {
                if (!t.isString()) return Fail("a tab text is not a text");
                c.tabs.push_back(t.toString().toStdString());
            }
        }
        if (c.kind == ControlKind::kSheet && c.tabs.empty()) return Fail("a sheet without tabs");
        if (c.kind == ControlKind::kList && c.format.empty()) return Fail("a list without format");
        // Both are given or neither, with 0 standing for absent. Check relies on this when it
        // takes a tab other than 0 as the sign that the parent is a sheet.
        if ((sheet != 0) != (c.tab != 0)) return Fail("\"sheet\" and \"tab\" go together");
        if (sheet != 0 && option != 0) return Fail("on a sheet's tab and in an option at once");
        if (c.kind == ControlKind::kRadio && option == 0) return Fail("a radio outside an option");
        // The test above lets at most one of the two be set, so one parent number is enough; 0
        // means the control stands directly in the window.
        c.parent = sheet != 0 ? sheet : option;
        // The kind decides the default, and "use" in the layout overrides it. The default has to
        // be in place before Flag runs, since Flag leaves it alone when the key is absent.
        c.binds = c.kind == ControlKind::kEntry || c.kind == ControlKind::kText ||
                  c.kind == ControlKind::kOption || c.kind == ControlKind::kSpin ||
                  c.kind == ControlKind::kProgress || c.kind == ControlKind::kCheck;
        return Flag(o, "use", c.binds);
    }
};

// Tests what a single control cannot show about itself, so it runs after the whole list has been
// read. A parent must have a lower number than its child, which rules out a control that belongs
// to itself and any circle of parents. The parent must then be a sheet that has the named tab, or
// an option when no tab is given.
bool Check(const WindowLayout& layout, Reader& reader) {
    for (const ControlLayout& c : layout.controls) {
        reader.where = "control " + std::to_string(c.field);
        if (c.parent == 0) continue;
        if (c.parent >= c.field) return reader.Fail("belongs to a control made after it");
        const ControlLayout* parent = layout.Control(c.parent);
        if (c.tab != 0) {
            if (parent->kind != ControlKind::kSheet) return reader.Fail("its sheet is no sheet");
            // Tabs count from 1, so the number of tabs is itself a valid tab: a sheet with 3 tabs
            // takes 3 and refuses 4.
            if (c.tab > static_cast<int>(parent->tabs.size()))
                return reader.Fail("its sheet has no tab " + std::to_string(c.tab));
        } else if (parent->kind != ControlKind::kOption) {
            return reader.Fail("its option is no option");
        }
    }
    return true;
}

}  // namespace

std::string LayoutFileName(std::string_view structure) {
    std::string name(structure);
    for (char& c : name)
        if (c == '$' || c == ':') c = '-';
    return name + ".json";
}

bool ParseLayout(const std::string& structure, const QByteArray& json, WindowLayout& layout,
                 std::string& error) {
    Reader reader;
    // Nothing of an earlier layout survives in the caller's object. After a failure it holds
    // whatever was read up to the error, so it is of use only when the result is true.
    layout = WindowLayout{};
    layout.name = structure;
    // Puts the layout's name before the reader's message, as in "window layout MAIN: control 3: a
    // list without format". It must run after a failure has been noted, or the message ends at the
    // colon.
    auto failed = [&] {
        error = "window layout " + structure + ": " + reader.error;
        return false;
    };
    QJsonObject o;
    if (!reader.Document(json, o)) return failed();
    if (!reader.Keys(o, {"title", "frame", "at", "size", "font", "icon", "help", "system_menu",
                         "maximize_box", "resizable", "status", "timer", "menus", "controls"}))
        return failed();
    static const std::map<QString, FrameKind> kFrames = {
        {"frame", FrameKind::kFrame}, {"child", FrameKind::kChild}, {"dialog", FrameKind::kDialog}};
    if (o.contains("frame")) {
        auto frame = kFrames.find(o["frame"].toString());
        // A frame that is not a string reads as an empty text and ends here as unknown.
        if (frame == kFrames.end()) {
            reader.Fail("unknown frame \"" + o["frame"].toString().toStdString() + "\"");
            return failed();
        }
        layout.frame = frame->second;
    }
    std::vector<int> numbers;
    if (!reader.Text(o, "title", layout.title) || !reader.Text(o, "icon", layout.icon) ||
        !reader.Text(o, "help", layout.help_keyword) ||
        !reader.Flag(o, "system_menu", layout.system_menu) ||
        !reader.Flag(o, "maximize_box", layout.maximize_box) ||
        !reader.Flag(o, "resizable", layout.resizable) || !reader.Number(o, "timer", layout.timer))
        return failed();
    if (o.contains("size")) {
        // Exactly two numbers are demanded, so both indexes below exist. The vector is shared with
        // "at", which works because Numbers clears it before filling it.
        if (!reader.Numbers(o["size"], "size", numbers, 2, 2)) return failed();
        layout.rect.width = numbers[0];
        layout.rect.height = numbers[1];
    }
    if (o.contains("at")) {
        // Unlike a control's "at", the window's takes only x and y; its width and height come from
        // "size".
        if (!reader.Numbers(o["at"], "at", numbers, 2, 2)) return failed();
        layout.rect.x = numbers[0];
        layout.rect.y = numbers[1];
        // Giving a position is what turns the default one off; a layout without "at" keeps it.
        layout.default_position = false;
    }
    if (o.contains("font")) {
        if (!o["font"].isObject()) {
            reader.Fail("\"font\" is not an object");
            return failed();
        }
        const QJsonObject font = o["font"].toObject();
        if (!reader.Keys(font, {"name", "points"}) || !reader.Text(font, "name", layout.font) ||
            !reader.Number(font, "points", layout.font_points))
            return failed();
    }
    if (o.contains("status") && !reader.Numbers(o["status"], "status", layout.status_widths, 1, 16))
        return failed();
    if (o.contains("menus")) {
        if (!o["menus"].isArray()) {
            reader.Fail("\"menus\" is not a list");
            return failed();
        }
        int n = 0;
        for (const QJsonValue& v : o["menus"].toArray()) {
            reader.where = "menu " + std::to_string(++n);
            MenuItemLayout item;
            if (!v.isObject()) reader.Fail("is not an object");
            // Fail's result is not used on the line above, so the noted error is tested here
            // before the value is read as an object. The error is empty when each turn begins,
            // because any earlier one has already returned.
            if (!reader.error.empty() || !reader.MenuItem(v.toObject(), item, true))
                return failed();
            layout.menus.push_back(std::move(item));
        }
    }
    if (o.contains("controls")) {
        if (!o["controls"].isArray()) {
            reader.Fail("\"controls\" is not a list");
            return failed();
        }
        int field = 0;
        for (const QJsonValue& v : o["controls"].toArray()) {
            ControlLayout control;
            // Counting starts at 1, which leaves 0 free to mean "no parent".
            control.field = ++field;
            reader.where = "control " + std::to_string(field);
            if (!v.isObject()) reader.Fail("is not an object");
            if (!reader.error.empty() || !reader.Control(v.toObject(), control)) return failed();
            layout.controls.push_back(std::move(control));
        }
    }
    if (!Check(layout, reader)) return failed();
    return true;
}

bool ReadLayout(const std::string& structure, WindowLayout& layout, std::string& error) {
    QFile file(QStringLiteral(":/layouts/") + QString::fromStdString(LayoutFileName(structure)));
    if (!file.open(QIODevice::ReadOnly)) {
        // No Reader exists yet at this point, so the message is put together by hand in the same
        // form as ParseLayout's.
        error = "window layout " + structure + ": no layout file " + LayoutFileName(structure);
        return false;
    }
    return ParseLayout(structure, file.readAll(), layout, error);
}

QStringList LayoutResources() {
    QStringList paths;
    QDirIterator it(QStringLiteral(":/layouts"), {QStringLiteral("*.json")}, QDir::Files);
    while (it.hasNext()) paths << it.next();
    // The iterator promises no order, so sorting gives callers the same list each time. Only files
    // directly in the folder are found, as no flag for subfolders is given.
    paths.sort();
    return paths;
}

}  // namespace rt::qt
