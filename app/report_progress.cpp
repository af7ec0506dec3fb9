// No binary floating point: 1 / 3 × 100 is 33.33..., never 33.000001 or 32.99999.
#include "app/report_progress.h"

#include "runtime/decimal.h"
#include "runtime/picture.h"

namespace cantabox {

// Works out a report's progress as a whole percentage and words it for display; fractions are
// dropped, so 2 of 3 gives 66, and a division or product without a result counts as 100.
std::uint8_t ProgressPercent(std::int32_t read, std::int32_t total) {
    if (total <= 0) return 100;
    const auto fraction = rt::Decimal::FromInteger(read).DividedBy(rt::Decimal::FromInteger(total));
    if (!fraction) return 100;
    const auto percent = fraction->Times(rt::Decimal::FromInteger(100));
    if (!percent) return 100;
    const std::int64_t whole = percent->WholeNumber();
    if (whole < 0) return 0;
    // Limited before narrowing: 300 would wrap to 44 in eight bits.
    return static_cast<std::uint8_t>(whole > 100 ? 100 : whole);
}

std::string ProgressText(std::uint8_t percent) {
    return rt::FormatNumber(rt::Picture{rt::PictureKind::kNumber, 3}, percent) + "% Completed";
}

}  // namespace cantabox
