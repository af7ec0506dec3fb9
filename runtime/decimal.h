// Decimal arithmetic with 31 significant digits, exact where the result fits: no binary floating
// point, so that 1 / 3 × 3 or a percentage of a count never turns into 0.30000000000000004.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

class Decimal {
  public:
    // Most significant digits a value holds, and most digits after the point.
    static constexpr std::size_t kDigits = 31;
    static constexpr std::size_t kMostPlaces = 30;

    // Zero.
    Decimal() = default;

    static Decimal FromInteger(std::int64_t value);

    // Reads "-12.345", "7", ".5", blanks around allowed. Nothing for any other text and for a
    // number whose whole part has more than 31 digits; fraction digits beyond what 31 digits
    // hold are dropped.
    static std::optional<Decimal> Parse(std::string_view text);

    // The sum, difference, product and quotient. Digits beyond the 31 are dropped from the end
    // of the fraction (toward zero). Nothing when the whole part of the result needs more than
    // 31 digits, or for a division by zero.
    std::optional<Decimal> Plus(const Decimal& other) const;
    std::optional<Decimal> Minus(const Decimal& other) const;
    std::optional<Decimal> Times(const Decimal& other) const;
    std::optional<Decimal> DividedBy(const Decimal& other) const;

    // The whole part, the fraction dropped (toward zero): 2.9 gives 2, -2.9 gives -2. A whole
    // part beyond 64 bits gives the nearest 64-bit number.
    std::int64_t WholeNumber() const;

    // Plain decimal form: "-12.5", "0.25", "100"; no leading zeros, no trailing fraction zeros.
    std::string ToString() const;

    bool IsZero() const { return digits_.empty(); }
    bool IsNegative() const { return negative_; }

    std::strong_ordering operator<=>(const Decimal& other) const;
    bool operator==(const Decimal& other) const = default;

  private:
    // The value is (negative ? -1 : 1) × digits × 10^-places: `digits` most significant first,
    // without leading zeros, and without trailing zeros where places > 0. Zero has no digits,
    // no places and no sign.
    static std::optional<Decimal> Make(bool negative, std::vector<std::uint8_t> digits,
                                       std::size_t places);

    bool negative_ = false;
    std::vector<std::uint8_t> digits_;
    std::size_t places_ = 0;
};

}  // namespace rt
