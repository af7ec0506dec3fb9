// A report's stored layout as plain data: its title, font, detail area and bands with their
// controls. Positions and sizes are in thousandths of an inch; texts are UTF-8.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rt {

enum class ReportControlKind {
    kString,  // a fixed text: a caption or the title
    kField,   // a value of the next use variable, shown by its picture
    kText,    // a multi-line text box; shows its use variable when it takes one
};

enum class ReportAlign { kLeft, kCenter, kRight };

// A font as a layout names it; what it leaves out comes from the report's font.
struct ReportFont {
    std::optional<std::string> name;
    std::optional<int> points;
    std::optional<int> weight;  // 400 normal, 700 bold
};

struct ReportControl {
    ReportControlKind kind = ReportControlKind::kString;
    int x = 0, y = 0;  // from the band's top-left corner
    std::optional<int> width, height;
    std::string text;
    std::string picture;  // "@s20", "@d2" ...
    ReportAlign align = ReportAlign::kLeft;
    ReportFont font;
    bool binds = false;  // takes the next use variable
};

enum class ReportBandKind { kHeader, kDetail, kFooter };

struct ReportBand {
    ReportBandKind kind = ReportBandKind::kDetail;
    // Header and footer stand at their place on the page; detail bands in the detail area.
    std::optional<int> x, y;
    std::optional<int> width, height;  // no height: as tall as its controls need
    std::vector<ReportControl> controls;
};

struct ReportLayout {
    std::string name;   // "PRINTCBX:SONGSBYARTIST$REPORT"
    std::string title;  // the print job's name
    std::string font = "Arial";
    int points = 10;
    int weight = 400;
    int detail_x = 0, detail_y = 0, detail_width = 0, detail_height = 0;
    std::vector<ReportBand> bands;  // in definition order: band numbers from 0
};

}  // namespace rt
