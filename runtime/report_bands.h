// How a band of a report layout is measured and turned into the texts of a page: thousandths
// of an inch become device units at the page's resolution.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/report_backend.h"
#include "runtime/report_layout.h"

namespace rt {

// Thousandths of an inch as device units at `dpi`.
inline int DeviceUnits(int thousandths, int dpi) {
    return static_cast<int>(static_cast<std::int64_t>(thousandths) * dpi / 1000);
}

// The height a control takes when the layout gives it none: a line and a half of its font's
// size, as the layouts' own one-line boxes have it (a 10-point line is 208 thousandths).
int NaturalControlHeight(const ReportControl& control, const ReportLayout& layout);

// A band's height: the declared one, else down to the lowest edge of its controls.
int BandHeight(const ReportBand& band, const ReportLayout& layout);

// A band's width: the declared one, else the detail area's.
int BandWidth(const ReportBand& band, const ReportLayout& layout);

// The texts of `band` with its top-left corner at (x, y) thousandths. `value_of` gives what a
// control shows (UTF-8). A band with a declared height clips its controls to itself.
void AppendBandTexts(const ReportLayout& layout, const ReportBand& band, int x, int y, int dpi,
                     const std::function<std::string(const ReportControl&)>& value_of,
                     std::vector<PageText>& texts);

}  // namespace rt
