// The JSON report layout: a report object (title, font, detail, bands), band objects (band,
// at, size, controls) and control objects (kind, at, text, picture, align, font, use). A key
// that its object may not have is an error, as in the window layouts.
#include "runtime/qt/report_layout_reader.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <map>
#include <set>

#include "runtime/qt/json_reader.h"
#include "runtime/qt/layout_reader.h"

namespace rt::qt {
namespace {

// Turns the JSON text of a report layout into a ReportLayout, stopping at the first fault.
// ParseReportLayout checks the report object and hands each band to Band, which hands each control
// to Control; both rely on Numbers and the base's key check. A step that fails returns false, and
// its callers pass that straight up to ParseReportLayout, which copies the reader's error to its
// own caller. ReadReportLayout supplies the text from the Qt resources.
struct Reader : JsonReader {
    bool Whole(const QJsonValue& v, const char* key, int& out) {
        // toInt gives 0 for a fraction or a number beyond int, so comparing it with the double
        // rejects both: 2.5 becomes 0 and differs, while 2.0 passes as 2.
        if (!v.isDouble() || v.toDouble() != static_cast<double>(v.toInt()) || v.toInt() < 0)
            return Fail(std::string("\"") + key + "\" is not a whole number of 0 or more");
        out = v.toInt();
        return true;
    }

    // `counts` holds the lengths the list may have, so callers can index `out` without a further
    // check once this returns true. After a failure `out` may be partly filled.
    bool Numbers(const QJsonObject& o, const char* key, std::vector<int>& out,
                 std::initializer_list<qsizetype> counts) {
        const QJsonValue v = o[key];
        if (!v.isArray()) return Fail(std::string("\"") + key + "\" is not a list of numbers");
        const QJsonArray a = v.toArray();
        if (std::find(counts.begin(), counts.end(), a.size()) == counts.end())
            return Fail(std::string("\"") + key + "\" has " + std::to_string(a.size()) +
                        " numbers");
        out.assign(static_cast<std::size_t>(a.size()), 0);
        for (qsizetype i = 0; i < a.size(); ++i)
            if (!Whole(a[i], key, out[static_cast<std::size_t>(i)])) return false;
        return true;
    }

    // Writes just the settings that are present and leaves the others unset, so the caller can
    // tell a missing setting from a given one and choose its own default.
    bool Font(const QJsonObject& o, ReportFont& font) {
        if (!o.contains("font")) return true;
        if (!o["font"].isObject()) return Fail("\"font\" is not an object");
        const QJsonObject f = o["font"].toObject();
        if (!Keys(f, {"name", "points", "weight"})) return false;
        if (f.contains("name")) {
            std::string name;
            if (!Text(f, "name", name)) return false;
            font.name = name;
        }
        for (const char* key : {"points", "weight"}) {
            if (!f.contains(key)) continue;
            int n = 0;
            if (!Whole(f[key], key, n)) return false;
            // Whole lets 0 through, but a font needs at least 1; the accepted range is 1 to 1000
            // for points and weight alike.
            if (n == 0 || n > 1000) return Fail(std::string("font \"") + key + "\" out of range");
            (std::string(key) == "points" ? font.points : font.weight) = n;
        }
        return true;
    }

    bool Control(const QJsonObject& o, ReportControl& c) {
        static const std::map<QString, ReportControlKind> kKinds = {
            {"string", ReportControlKind::kString},
            {"field", ReportControlKind::kField},
            {"text", ReportControlKind::kText},
        };
        static const std::map<QString, ReportAlign> kAligns = {
            {"left", ReportAlign::kLeft},
            {"center", ReportAlign::kCenter},
            {"right", ReportAlign::kRight},
        };
        if (!Keys(o, {"kind", "at", "text", "picture", "align", "font", "use"})) return false;
        // A missing kind fails here just as an unknown one does, so every control must name its
        // kind.
        auto kind = kKinds.find(o["kind"].toString());
        if (!o["kind"].isString() || kind == kKinds.end())
            return Fail("unknown control kind \"" + o["kind"].toString().toStdString() + "\"");
        c.kind = kind->second;
        std::vector<int> at;
        if (!o.contains("at")) return Fail("no \"at\"");
        // Two numbers give the place alone and leave width and height at their defaults; [10, 20,
        // 300, 40] puts the control at 10, 20 with width 300 and height 40.
        if (!Numbers(o, "at", at, {2, 4})) return false;
        c.x = at[0];
        c.y = at[1];
        if (at.size() == 4) {
            c.width = at[2];
            c.height = at[3];
        }
        if (!Text(o, "text", c.text) || !Text(o, "picture", c.picture) || !Font(o, c.font))
            return false;
        if (o.contains("align")) {
            auto align = kAligns.find(o["align"].toString());
            if (!o["align"].isString() || align == kAligns.end())
                return Fail("unknown alignment \"" + o["align"].toString().toStdString() + "\"");
            c.align = align->second;
        }
        // A field shows a variable by default, the other kinds do not; "use" overrides this. The
        // two checks below then refuse a field without a variable and a string with one, so "use"
        // makes a real difference just for the text kind.
        c.binds = c.kind == ReportControlKind::kField;
        if (o.contains("use")) {
            if (!o["use"].isBool()) return Fail("\"use\" is not true or false");
            c.binds = o["use"].toBool();
        }
        if (c.kind == ReportControlKind::kField && !c.binds)
            return Fail("a field that shows no variable");
        if (c.kind == ReportControlKind::kString && c.binds)
            return Fail("a string shows its own text, no variable");
        return true;
    }

    // The kind is settled first because it decides which keys place the band: a header or footer
    // must have "at", a detail band must not.
    bool Band(const QJsonObject& o, ReportBand& band) {
        static const std::map<QString, ReportBandKind> kBands = {
            {"header", ReportBandKind::kHeader},
            {"detail", ReportBandKind::kDetail},
            {"footer", ReportBandKind::kFooter},
        };
        if (!Keys(o, {"band", "at", "size", "controls"})) return false;
        auto kind = kBands.find(o["band"].toString());
        if (!o["band"].isString() || kind == kBands.end())
            return Fail("unknown band \"" + o["band"].toString().toStdString() + "\"");
        band.kind = kind->second;
        std::vector<int> n;
        if (o.contains("at")) {
            if (band.kind == ReportBandKind::kDetail)
                return Fail("a detail band stands in the detail area, not \"at\" a place");
            if (!Numbers(o, "at", n, {2, 4})) return false;
            band.x = n[0];
            band.y = n[1];
            // The four-number form is how a header or footer gets its size, since "size" is
            // refused beside "at".
            if (n.size() == 4) {
                band.width = n[2];
                band.height = n[3];
            }
        } else if (band.kind != ReportBandKind::kDetail) {
            return Fail("a page header or footer needs its place \"at\"");
        }
        // Reached without error by detail bands alone: [800] sets the width and keeps the default
        // height, [800, 60] sets both.
        if (o.contains("size")) {
            if (o.contains("at")) return Fail("\"size\" and \"at\" with a size at once");
            if (!Numbers(o, "size", n, {1, 2})) return false;
            band.width = n[0];
            if (n.size() == 2) band.height = n[1];
        }
        if (o.contains("controls")) {
            if (!o["controls"].isArray()) return Fail("\"controls\" is not a list");
            // The band's own position is kept so that each control's is built from it afresh;
            // appending to `where` itself would pile up the earlier controls. Controls count from
            // 1 and bands from 0, so the first control of the first band is "band 0, control 1".
            const std::string band_where = where;
            int number = 0;
            for (const QJsonValue& v : o["controls"].toArray()) {
                where = band_where + ", control " + std::to_string(++number);
                if (!v.isObject()) return Fail("is not an object");
                // A new control for each turn, so keys left out take the defaults and not the
                // values of the control before.
                ReportControl control;
                if (!Control(v.toObject(), control)) return false;
                band.controls.push_back(std::move(control));
            }
            where = band_where;
        }
        return true;
    }
};

}  // namespace

// The layout is reset before parsing, so nothing from an earlier use survives. On failure it may
// hold the parts read so far, and the caller should use it only after true.
bool ParseReportLayout(const std::string& structure, const QByteArray& json, ReportLayout& layout,
                       std::string& error) {
    Reader r;
    layout = ReportLayout{};
    layout.name = structure;
    // Captures by reference, so it picks up the reader's error as it stands when called; r.Fail or
    // a failing reader method has to come first.
    auto failed = [&] {
        error = "report layout " + structure + ": " + r.error;
        return false;
    };
    QJsonObject o;
    if (!r.Document(json, o)) return failed();
    if (!r.Keys(o, {"title", "font", "detail", "bands"}) || !r.Text(o, "title", layout.title))
        return failed();
    ReportFont font;
    if (!r.Font(o, font)) return failed();
    // A setting that the report's font leaves out keeps the default that the fresh ReportLayout
    // brought.
    layout.font = font.name.value_or(layout.font);
    layout.points = font.points.value_or(layout.points);
    layout.weight = font.weight.value_or(layout.weight);
    std::vector<int> detail;
    if (!o.contains("detail")) {
        r.Fail("no \"detail\" area");
        return failed();
    }
    if (!r.Numbers(o, "detail", detail, {4})) return failed();
    // The place may be 0 but the size may not: [0, 0, 800, 500] passes, [0, 0, 800, 0] fails.
    if (detail[2] == 0 || detail[3] == 0) {
        r.Fail("the detail area is empty");
        return failed();
    }
    layout.detail_x = detail[0];
    layout.detail_y = detail[1];
    layout.detail_width = detail[2];
    layout.detail_height = detail[3];
    // The list is required, though it may be empty; a missing "bands" ends here too.
    if (!o["bands"].isArray()) {
        r.Fail("\"bands\" is not a list");
        return failed();
    }
    int number = 0;
    for (const QJsonValue& v : o["bands"].toArray()) {
        // Set before the band is looked at, so that an entry which is no object is also reported
        // with its number.
        r.where = "band " + std::to_string(number++);
        if (!v.isObject()) {
            r.Fail("is not an object");
            return failed();
        }
        ReportBand band;
        if (!r.Band(v.toObject(), band)) return failed();
        layout.bands.push_back(std::move(band));
    }
    return true;
}

// When the resource cannot be opened, `layout` is left untouched; otherwise ParseReportLayout
// resets it.
bool ReadReportLayout(const std::string& structure, ReportLayout& layout, std::string& error) {
    QFile file(QStringLiteral(":/reports/") + QString::fromStdString(LayoutFileName(structure)));
    if (!file.open(QIODevice::ReadOnly)) {
        error = "report layout " + structure + ": no layout file " + LayoutFileName(structure);
        return false;
    }
    return ParseReportLayout(structure, file.readAll(), layout, error);
}

QStringList ReportLayoutResources() {
    QStringList paths;
    // Lists the folder itself without going into subfolders.
    QDirIterator it(QStringLiteral(":/reports"), {QStringLiteral("*.json")}, QDir::Files);
    while (it.hasNext()) paths << it.next();
    // QDirIterator promises no order; sorting makes the list the same on every run.
    paths.sort();
    return paths;
}

}  // namespace rt::qt
