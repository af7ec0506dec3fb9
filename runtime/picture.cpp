// Display pictures: formatting variables for the controls and checking typed text.
#include "runtime/picture.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "runtime/ansi_text.h"
#include "runtime/date.h"

namespace rt {
namespace {

// ParsePicture turns a token into a kind and a width, and the other functions use that Picture in
// both directions: FormatVariable picks FormatNumber or FormatText by the variable's type, and
// StoreVariable sends typed text through ParseText or ParseNumber before it touches the variable.
// A text variable under a number or date picture passes through a 64-bit integer both ways, so a
// stored date is the day number in decimal. No state is kept between calls, and the parsers write
// their output argument only on success.
constexpr std::size_t kMostTextWidth = 65535;
// The largest signed 64-bit value has 19 digits, so a number of 18 digits fits and ReadDigits
// cannot overflow within this limit.
constexpr std::size_t kMostDigits = 18;
constexpr std::size_t kDateWidth = 10;

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool AllDigits(std::string_view s) {
    // Without this test an empty text would pass the loop, and a lone "-", a bare "N" or a missing
    // month would count as zero.
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// A decimal count of at most `most` digits (leading zeros aside); false if there are more.
bool ReadDigits(std::string_view s, std::size_t most, std::int64_t& value) {
    while (s.size() > 1 && s.front() == '0') s.remove_prefix(1);
    // The length is tested before value is written, so a failed call leaves it alone. With most =
    // 3, "0007" shrinks to "7" and passes, while "1234" fails.
    if (s.size() > most) return false;
    value = 0;
    // Callers run AllDigits first, because another character would be added in here as a wrong
    // amount.
    for (char c : s) value = value * 10 + (c - '0');
    return true;
}

PictureError ParseDate(std::string_view text, std::int64_t& value) {
    // ParseNumber has already trimmed the text, so one made of blanks alone also means no date.
    if (text.empty()) {
        value = kNoDate;
        return PictureError::kNone;
    }
    const std::size_t first = text.find('/');
    // When there is no first slash, npos is carried over, so the one test below covers both
    // slashes.
    const std::size_t second = first == std::string_view::npos ? first : text.find('/', first + 1);
    if (second == std::string_view::npos) return PictureError::kNotADate;
    const std::string_view month = text.substr(0, first);
    const std::string_view day = text.substr(first + 1, second - first - 1);
    const std::string_view year = text.substr(second + 1);
    // A third slash stays in year and fails AllDigits. The sizes count leading zeros, so
    // "001/2/1999" is refused.
    if (!AllDigits(month) || !AllDigits(day) || !AllDigits(year) || month.size() > 2 ||
        day.size() > 2 || year.size() != 4) {
        return PictureError::kNotADate;
    }
    std::int64_t m = 0, d = 0, y = 0;
    ReadDigits(month, 2, m);
    ReadDigits(day, 2, d);
    ReadDigits(year, 4, y);
    // The month is tested before DaysInMonth is called, so that call gets only 1 to 12.
    if (y < 1801 || y > 2099 || m < 1 || m > 12 || d < 1 ||
        d > DaysInMonth(static_cast<int>(y), static_cast<int>(m))) {
        return PictureError::kNotADate;
    }
    value = DayNumber(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
    return PictureError::kNone;
}

std::string DateText(std::int64_t value) {
    if (value == kNoDate) return {};
    // DateOfDay is given a 32-bit day. A wider value would be cut by the cast below and show as
    // some unrelated date, so it becomes ten "#" instead.
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return std::string(kDateWidth, '#');
    }
    const CalendarDate c = DateOfDay(static_cast<std::int32_t>(value));
    std::string out = std::to_string(c.month) + "/";
    if (c.day < 10) out += '0';
    out += std::to_string(c.day) + "/" + std::to_string(c.year);
    return out;
}

// A LONG at any alignment.
std::int32_t LoadLong(const void* data) {
    std::int32_t v = 0;
    std::memcpy(&v, data, sizeof v);
    return v;
}

}  // namespace

std::optional<Picture> ParsePicture(std::string_view token) {
    Picture p;
    std::string_view digits;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (token.size() >= 2 && token[0] == '@') {
        const char kind = lower(token[1]);
        digits = token.substr(2);
        if (kind == 's') {
            p.kind = PictureKind::kText;
        } else if (kind == 'n') {
            p.kind = PictureKind::kNumber;
        } else if (kind == 'd') {
            if (digits != "2") return std::nullopt;
            return Picture{PictureKind::kDate, kDateWidth};
        } else {
            return std::nullopt;
        }
    } else if (!token.empty() && lower(token[0]) == 'n') {
        p.kind = PictureKind::kNumber;
        digits = token.substr(1);
    } else {
        return std::nullopt;
    }
    // Leading zeros count here: "N00018" is a width of 18, but "N000018" has six digits and is
    // refused.
    if (!AllDigits(digits) || digits.size() > 5) return std::nullopt;
    std::int64_t width = 0;
    ReadDigits(digits, 5, width);
    const std::size_t most = p.kind == PictureKind::kText ? kMostTextWidth : kMostDigits;
    if (width == 0 || static_cast<std::size_t>(width) > most) return std::nullopt;
    p.width = static_cast<std::size_t>(width);
    return p;
}

std::string_view PictureErrorText(PictureError error) {
    switch (error) {
        case PictureError::kNone:
            return "fits its picture";
        case PictureError::kInvalidUtf8:
            return "is not valid text";
        case PictureError::kNotInWindows1252:
            return "holds a character that cannot be stored";
        case PictureError::kTooLong:
            return "is too long";
        case PictureError::kNotADate:
            return "is not a date";
        case PictureError::kNotANumber:
            return "is not a whole number";
        case PictureError::kTooManyDigits:
            return "has too many digits";
    }
    return "does not fit its picture";
}

std::string FormatNumber(const Picture& picture, std::int64_t value) {
    if (picture.kind == PictureKind::kDate) return DateText(value);
    std::string text = std::to_string(value);
    if (picture.kind == PictureKind::kText) {
        if (text.size() > picture.width) text.resize(picture.width);
        return text;
    }
    // The minus sign does not use up the width: in "N3", -123 shows as four characters, while
    // -1234 becomes "###".
    const std::size_t digits = value < 0 ? text.size() - 1 : text.size();
    if (digits > picture.width) return std::string(picture.width, '#');
    return text;
}

std::string FormatText(const Picture& picture, std::string_view ansi) {
    if (picture.kind != PictureKind::kText) {
        std::int64_t value = 0;
        std::string_view t = TrimBlanks(ansi.substr(0, ansi.find('\0')));
        const char* end = t.data() + t.size();
        // The number must fill the whole trimmed text, so "12a" gives 0. Empty text and a number
        // beyond 64 bits do reach the end, but from_chars then leaves value at its initial 0.
        if (std::from_chars(t.data(), end, value).ptr != end) value = 0;
        return FormatNumber(picture, value);
    }
    ansi = ansi.substr(0, ansi.find('\0'));
    // Windows-1252 has one byte per character, so the cut is made before the conversion; in UTF-8
    // it could split a character. Blanks are dropped after the cut: "ab  cd" at width 4 gives
    // "ab".
    if (ansi.size() > picture.width) ansi = ansi.substr(0, picture.width);
    while (!ansi.empty() && ansi.back() == ' ') ansi.remove_suffix(1);
    return AnsiToUtf8(ansi);
}

PictureError ParseText(const Picture& picture, std::string_view utf8, std::string& ansi) {
    std::string bytes;
    switch (Utf8ToAnsi(utf8, bytes)) {
        case Utf8ToAnsiResult::kOk:
            break;
        case Utf8ToAnsiResult::kInvalidUtf8:
            return PictureError::kInvalidUtf8;
        case Utf8ToAnsiResult::kNotInWindows1252:
            return PictureError::kNotInWindows1252;
    }
    while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
    // The width is compared with converted bytes, so an accented letter counts once although UTF-8
    // needs two bytes for it.
    if (bytes.size() > picture.width) return PictureError::kTooLong;
    ansi = std::move(bytes);
    return PictureError::kNone;
}

PictureError ParseNumber(const Picture& picture, std::string_view utf8, std::int64_t& value) {
    std::string ansi;
    switch (Utf8ToAnsi(utf8, ansi)) {
        case Utf8ToAnsiResult::kOk:
            break;
        case Utf8ToAnsiResult::kInvalidUtf8:
            return PictureError::kInvalidUtf8;
        case Utf8ToAnsiResult::kNotInWindows1252:
            return picture.kind == PictureKind::kDate ? PictureError::kNotADate
                                                      : PictureError::kNotANumber;
    }
    // This view points into ansi, which must stay unchanged while text is in use.
    std::string_view text = TrimBlanks(ansi);
    if (picture.kind == PictureKind::kDate) return ParseDate(text, value);
    if (text.empty()) {
        value = 0;
        return PictureError::kNone;
    }
    const bool negative = text.front() == '-';
    // Only one sign is taken off, so "--5" and "- 5" fail the digit test that follows.
    if (negative) text.remove_prefix(1);
    if (!AllDigits(text)) return PictureError::kNotANumber;
    std::int64_t v = 0;
    // A Picture can be built without ParsePicture, so its width is capped again to keep the sum
    // within 64 bits.
    if (!ReadDigits(text, std::min(picture.width, kMostDigits), v)) {
        return PictureError::kTooManyDigits;
    }
    value = negative ? -v : v;
    return PictureError::kNone;
}

std::string FormatVariable(const Picture& picture, BoundType type, const void* data,
                           std::size_t size) {
    if (type == BoundType::kLong) return FormatNumber(picture, LoadLong(data));
    return FormatText(picture, std::string_view(static_cast<const char*>(data), size));
}

PictureError StoreVariable(const Picture& picture, std::string_view utf8, BoundType type,
                           void* data, std::size_t size) {
    std::string ansi;
    if (picture.kind == PictureKind::kText && type == BoundType::kText) {
        if (PictureError e = ParseText(picture, utf8, ansi); e != PictureError::kNone) return e;
    } else {
        std::int64_t value = 0;
        Picture as_number = picture;
        if (picture.kind == PictureKind::kText) {
            // A LONG behind a text picture is still typed as a number: "@s20" is read here as a
            // number of up to 18 digits.
            as_number = {PictureKind::kNumber, std::min(picture.width, kMostDigits)};
        }
        if (PictureError e = ParseNumber(as_number, utf8, value); e != PictureError::kNone) {
            return e;
        }
        if (type == BoundType::kLong) {
            // The picture's digit count does not ensure 32 bits: "N10" accepts 9999999999, but a
            // LONG ends at 2147483647.
            if (value < std::numeric_limits<std::int32_t>::min() ||
                value > std::numeric_limits<std::int32_t>::max()) {
                return PictureError::kTooManyDigits;
            }
            const auto v = static_cast<std::int32_t>(value);
            std::memcpy(data, &v, sizeof v);
            return PictureError::kNone;
        }
        ansi = std::to_string(value);
    }
    // This is the last test before the variable is written. It also keeps size - ansi.size() below
    // from wrapping around: 1234 for a variable of three bytes is refused here.
    if (ansi.size() > size) return PictureError::kTooLong;
    char* bytes = static_cast<char*>(data);
    std::memcpy(bytes, ansi.data(), ansi.size());
    std::memset(bytes + ansi.size(), ' ', size - ansi.size());
    return PictureError::kNone;
}

}  // namespace rt
