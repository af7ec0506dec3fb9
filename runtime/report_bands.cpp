// Band measures and page texts: every position goes through one conversion to device units.
#include "runtime/report_bands.h"

#include <algorithm>

namespace rt {

// Measures bands in thousandths of an inch and turns their controls into page texts in device
// units. Sizes the layout leaves out are filled in here: a control's height from its font's
// points, a band's height from its controls, and its width from the detail area. The integer
// division drops the fraction, so 12 points give 250 and 10 points give 208.
int NaturalControlHeight(const ReportControl& control, const ReportLayout& layout) {
    const int points = control.font.points.value_or(layout.points);
    return points * 125 / 6;  // 1.5 × points / 72 inch
}

int BandHeight(const ReportBand& band, const ReportLayout& layout) {
    if (band.height) return *band.height;
    int bottom = 0;
    // A control at y 100 without a height, in 10 points, puts the edge at 308; a band without
    // controls has height 0.
    for (const ReportControl& c : band.controls)
        bottom = std::max(bottom, c.y + c.height.value_or(NaturalControlHeight(c, layout)));
    return bottom;
}

int BandWidth(const ReportBand& band, const ReportLayout& layout) {
    return band.width.value_or(layout.detail_width);
}

void AppendBandTexts(const ReportLayout& layout, const ReportBand& band, int x, int y, int dpi,
                     const std::function<std::string(const ReportControl&)>& value_of,
                     std::vector<PageText>& texts) {
    const bool clip = band.height.has_value();
    for (const ReportControl& c : band.controls) {
        std::string value = value_of(c);
        if (value.empty()) continue;
        PageText t;
        // Offsets are added before converting, so the fraction is dropped once: at 600 dpi, 1001 +
        // 1001 gives 1201, while converting each part would give 1200.
        t.x = DeviceUnits(x + c.x, dpi);
        t.y = DeviceUnits(y + c.y, dpi);
        t.width = c.width ? DeviceUnits(*c.width, dpi) : 0;
        t.height = DeviceUnits(c.height.value_or(NaturalControlHeight(c, layout)), dpi);
        t.clip = clip;
        if (clip) {
            t.clip_x = DeviceUnits(x, dpi);
            t.clip_y = DeviceUnits(y, dpi);
            t.clip_width = DeviceUnits(BandWidth(band, layout), dpi);
            t.clip_height = DeviceUnits(*band.height, dpi);
        }
        t.text = std::move(value);
        t.font = c.font.name.value_or(layout.font);
        t.points = c.font.points.value_or(layout.points);
        t.weight = c.font.weight.value_or(layout.weight);
        // Without a width there is no box to align within, so the text starts at x.
        t.align = c.width ? c.align : ReportAlign::kLeft;
        t.wrap = c.kind == ReportControlKind::kText;
        texts.push_back(std::move(t));
    }
}

}  // namespace rt
