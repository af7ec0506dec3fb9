// Decimal arithmetic on digit lists: schoolbook addition, subtraction, multiplication and long
// division, exact, then cut to 31 significant digits.
#include "runtime/decimal.h"

#include <algorithm>
#include <limits>

namespace rt {
namespace {

using Digits = std::vector<std::uint8_t>;  // most significant first

// Zero ends up as an empty list. This one form per value is what lets CompareMagnitude judge by
// length.
void StripLeadingZeros(Digits& d) {
    std::size_t n = 0;
    while (n < d.size() && d[n] == 0) ++n;
    d.erase(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(n));
}

// The longer list counts as the larger without a look at its digits, which holds only for lists
// without leading zeros.
int CompareMagnitude(const Digits& a, const Digits& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

// Works from the last digit backwards, a shorter list counting as zeros in front. The extra place
// takes the final carry, as in 99 + 1 = 100, and is stripped again when unused.
Digits AddMagnitude(const Digits& a, const Digits& b) {
    Digits out(std::max(a.size(), b.size()) + 1, 0);
    int carry = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        int sum = carry;
        if (i < a.size()) sum += a[a.size() - 1 - i];
        if (i < b.size()) sum += b[b.size() - 1 - i];
        out[out.size() - 1 - i] = static_cast<std::uint8_t>(sum % 10);
        carry = sum / 10;
    }
    StripLeadingZeros(out);
    return out;
}

// a - b for a >= b.
Digits SubtractMagnitude(const Digits& a, const Digits& b) {
    Digits out(a.size(), 0);
    int borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A digit below zero borrows ten from the next place: 3 - 7 gives -4, stored as 6 with a
        // borrow of 1. A borrow left after the first digit would be lost, hence the condition a >=
        // b.
        int d = a[a.size() - 1 - i] - borrow - (i < b.size() ? b[b.size() - 1 - i] : 0);
        borrow = d < 0;
        out[out.size() - 1 - i] = static_cast<std::uint8_t>(d + 10 * borrow);
    }
    StripLeadingZeros(out);
    return out;
}

// Collects the products per column first and settles the carries in one pass afterwards. For 12 ×
// 34 the columns are 0, 3, 10, 8, which the pass turns into 0408 and the strip into 408.
Digits MultiplyMagnitude(const Digits& a, const Digits& b) {
    if (a.empty() || b.empty()) return {};
    std::vector<unsigned> sums(a.size() + b.size(), 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The + 1 leaves column 0 free for the last carry, so the result never outgrows the two
        // lengths together.
        for (std::size_t j = 0; j < b.size(); ++j) sums[i + j + 1] += a[i] * b[j];
    }
    Digits out(sums.size(), 0);
    unsigned carry = 0;
    for (std::size_t k = sums.size(); k-- > 0;) {
        const unsigned v = sums[k] + carry;
        out[k] = static_cast<std::uint8_t>(v % 10);
        carry = v / 10;
    }
    StripLeadingZeros(out);
    return out;
}

// remainder -= b in place, for remainder >= b.
void SubtractInPlace(Digits& remainder, const Digits& b) {
    int borrow = 0;
    for (std::size_t i = 0; i < remainder.size(); ++i) {
        const std::size_t at = remainder.size() - 1 - i;
        int d = remainder[at] - borrow - (i < b.size() ? b[b.size() - 1 - i] : 0);
        borrow = d < 0;
        remainder[at] = static_cast<std::uint8_t>(d + 10 * borrow);
    }
    StripLeadingZeros(remainder);
}

// floor(a / b) for b not zero, by long division.
Digits DivideMagnitude(const Digits& a, const Digits& b) {
    Digits quotient;
    quotient.reserve(a.size());
    Digits remainder;
    remainder.reserve(b.size() + 1);
    for (std::uint8_t digit : a) {
        // A zero is not pushed onto an empty remainder, since it would be a leading zero and
        // mislead the comparison below.
        if (!remainder.empty() || digit != 0) remainder.push_back(digit);
        std::uint8_t q = 0;
        // The remainder was below b before this digit came down, so at most nine subtractions are
        // needed and q stays one digit. With b zero the loop would not end; DividedBy turns that
        // case away.
        while (CompareMagnitude(remainder, b) >= 0) {
            SubtractInPlace(remainder, b);
            ++q;
        }
        quotient.push_back(q);
    }
    StripLeadingZeros(quotient);
    return quotient;
}

// The two values' digits over the same number of places.
void Align(Digits& a, std::size_t a_places, Digits& b, std::size_t b_places, std::size_t& places) {
    places = std::max(a_places, b_places);
    a.insert(a.end(), places - a_places, 0);
    b.insert(b.end(), places - b_places, 0);
}

}  // namespace

// The arithmetic results, FromInteger and Parse pass through here to get the stored form. Only a
// whole part of more than 31 digits fails; surplus fraction digits are cut without rounding.
std::optional<Decimal> Decimal::Make(bool negative, Digits digits, std::size_t places) {
    StripLeadingZeros(digits);
    // Digits of the whole part, counting the leading zeros that the places imply as none.
    const std::size_t whole = digits.size() > places ? digits.size() - places : 0;
    if (whole > kDigits) return std::nullopt;
    // Cut the fraction so that at most 31 significant digits and 30 places remain.
    std::size_t keep_places = std::min(places, kMostPlaces);
    // The whole digits use up part of the 31: with 3 of them, 28 remain for the fraction.
    if (whole > 0) keep_places = std::min(keep_places, kDigits - whole);
    if (whole == 0) {
        // Leading zeros of the fraction are not significant.
        const std::size_t zeros = places - digits.size();
        keep_places = std::min(keep_places, zeros + kDigits);
    }
    const std::size_t drop = places - keep_places;
    // When more places are dropped than there are digits, nothing is left: 10^-35 has one digit
    // and loses five places, so it becomes zero.
    digits.resize(digits.size() > drop ? digits.size() - drop : 0);
    places = keep_places;
    // Only zeros after the point may go: 1.50 becomes 1.5, while 100 has no places and keeps its
    // zeros.
    while (places > 0 && !digits.empty() && digits.back() == 0) {
        digits.pop_back();
        --places;
    }
    StripLeadingZeros(digits);
    Decimal d;
    // Leaves before the sign is set, so there is no negative zero. The defaulted equality compares
    // sign, digits and places one by one and relies on this.
    if (digits.empty()) return d;
    d.negative_ = negative;
    d.digits_ = std::move(digits);
    d.places_ = places;
    return d;
}

Decimal Decimal::FromInteger(std::int64_t value) {
    Digits digits;
    // Negated as unsigned, because the smallest 64-bit number has no positive counterpart and
    // negating it as signed would overflow.
    std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    for (; magnitude > 0; magnitude /= 10) {
        digits.insert(digits.begin(), static_cast<std::uint8_t>(magnitude % 10));
    }
    // A 64-bit number has at most 19 digits, so Make cannot return nothing here.
    return *Make(value < 0, std::move(digits), 0);
}

std::optional<Decimal> Decimal::Parse(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    Digits digits;
    std::size_t places = 0;
    bool point = false;
    // Tells texts with at least one digit from "", "-" and ".", which would otherwise pass as
    // zero. "5." and ".5" are both accepted, a second point or a blank after the sign is not.
    bool any = false;
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digits.push_back(static_cast<std::uint8_t>(c - '0'));
            any = true;
            if (point) ++places;
        } else {
            return std::nullopt;
        }
    }
    if (!any) return std::nullopt;
    return Make(negative, std::move(digits), places);
}

std::optional<Decimal> Decimal::Plus(const Decimal& other) const {
    Digits a = digits_, b = other.digits_;
    std::size_t places = 0;
    Align(a, places_, b, other.places_, places);
    // With equal signs the magnitudes add up and the sign stays. Otherwise the smaller is taken
    // from the larger, and the larger gives the sign.
    if (negative_ == other.negative_) return Make(negative_, AddMagnitude(a, b), places);
    if (CompareMagnitude(a, b) >= 0) return Make(negative_, SubtractMagnitude(a, b), places);
    return Make(other.negative_, SubtractMagnitude(b, a), places);
}

std::optional<Decimal> Decimal::Minus(const Decimal& other) const {
    Decimal negated = other;
    // Zero is left alone because it must not carry a sign.
    if (!negated.IsZero()) negated.negative_ = !negated.negative_;
    return Plus(negated);
}

std::optional<Decimal> Decimal::Times(const Decimal& other) const {
    // The places add up: 1.5 × 0.25 is 15 × 25 = 375 with 1 + 2 places, or 0.375.
    return Make(negative_ != other.negative_, MultiplyMagnitude(digits_, other.digits_),
                places_ + other.places_);
}

std::optional<Decimal> Decimal::DividedBy(const Decimal& other) const {
    if (other.IsZero()) return std::nullopt;
    // a / b = (A / B) × 10^(pb - pa). No result keeps more than 30 places, so the quotient
    // floored at 30 places or more is exact to every digit kept.
    constexpr std::size_t kPlaces = kMostPlaces;
    Digits numerator = digits_;
    // The zeros appended here are matched by the places handed to Make. For 1.5 / 0.25, 15
    // followed by 32 zeros is divided by 25, giving 6 × 10^31 with 31 places, which is 6.
    numerator.insert(numerator.end(), kPlaces + other.places_, 0);
    return Make(negative_ != other.negative_, DivideMagnitude(numerator, other.digits_),
                kPlaces + places_);
}

std::int64_t Decimal::WholeNumber() const {
    const std::size_t whole = digits_.size() > places_ ? digits_.size() - places_ : 0;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // Up to 19 digits fit in 64 bits unsigned; more saturate.
    if (whole > 19) return negative_ ? kMin : kMax;
    std::uint64_t magnitude = 0;
    // Stops before the fraction digits, which is the cut toward zero. 19 digits cannot overflow
    // the unsigned number, but they can exceed the signed range, so the limits are tested
    // afterwards.
    for (std::size_t i = 0; i < whole; ++i) magnitude = magnitude * 10 + digits_[i];
    if (negative_) {
        return magnitude > static_cast<std::uint64_t>(kMax) ? kMin
                                                            : -static_cast<std::int64_t>(magnitude);
    }
    return magnitude > static_cast<std::uint64_t>(kMax) ? kMax
                                                        : static_cast<std::int64_t>(magnitude);
}

std::string Decimal::ToString() const {
    if (digits_.empty()) return "0";
    std::string out = negative_ ? "-" : "";
    // No digit stands before the point, so the places not covered by digits are filled with zeros:
    // the digit 5 with 2 places is written 0.05.
    if (digits_.size() <= places_) {
        out += "0.";
        out.append(places_ - digits_.size(), '0');
        for (std::uint8_t d : digits_) out.push_back(static_cast<char>('0' + d));
        return out;
    }
    const std::size_t whole = digits_.size() - places_;
    for (std::size_t i = 0; i < digits_.size(); ++i) {
        // With no places, whole equals the number of digits and the loop ends before reaching it,
        // so integers get no point.
        if (i == whole) out.push_back('.');
        out.push_back(static_cast<char>('0' + digits_[i]));
    }
    return out;
}

std::strong_ordering Decimal::operator<=>(const Decimal& other) const {
    if (negative_ != other.negative_) {
        return negative_ ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    Digits a = digits_, b = other.digits_;
    std::size_t places = 0;
    Align(a, places_, b, other.places_, places);
    const int c = CompareMagnitude(a, b);
    // Among negative values the larger magnitude is the smaller number: -3 comes before -2.
    const int signed_c = negative_ ? -c : c;
    return signed_c < 0   ? std::strong_ordering::less
           : signed_c > 0 ? std::strong_ordering::greater
                          : std::strong_ordering::equal;
}

}  // namespace rt
