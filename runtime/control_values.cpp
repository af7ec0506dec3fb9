// Formatting and reading of use variables for the window controls: "@sN" texts, "@d2" day numbers
// as mm/dd/yyyy (1 January 1801 is day 4, 0 is no date), "@nN" (and "N3") whole numbers.
#include "runtime/control_values.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "runtime/char_tables.h"

namespace rt {
namespace {

enum class PictureKind { kText, kDate, kNumber };

struct Picture {
    PictureKind kind = PictureKind::kText;
    int width = 0;
};

Picture ParsePicture(std::string_view p) {
    Picture picture;
    if (!p.empty() && p[0] == '@') p.remove_prefix(1);
    if (p.empty()) return picture;
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(p[0])));
    int digits = 0;
    for (std::size_t i = 1; i < p.size() && std::isdigit(static_cast<unsigned char>(p[i])); ++i)
        digits = digits * 10 + (p[i] - '0');
    if (c == 's')
        picture = {PictureKind::kText, digits};
    else if (c == 'd')
        picture = {PictureKind::kDate, 10};
    else if (c == 'n')
        picture = {PictureKind::kNumber, digits};
    return picture;
}

// Days from 1 March of year 0 of the proleptic Gregorian calendar, and back.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

const std::int64_t kDayZero = DaysFromCivil(1801, 1, 1) - 4;

std::string DateText(std::int32_t day) {
    if (day == 0) return "";
    std::int64_t y;
    int m, d;
    CivilFromDays(kDayZero + day, y, m, d);
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%04lld", m, d, static_cast<long long>(y));
    return text;
}

bool ReadDate(std::string_view s, std::int32_t& day) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (s.empty()) {
        day = 0;
        return true;
    }
    int parts[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    int part = 0;
    for (char c : s) {
        if (c == '/') {
            if (++part > 2) return false;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            if (++digits[part] > 4) return false;
            parts[part] = parts[part] * 10 + (c - '0');
        } else {
            return false;
        }
    }
    if (part != 2 || digits[0] == 0 || digits[0] > 2 || digits[1] == 0 || digits[1] > 2 ||
        digits[2] != 4)
        return false;
    const int m = parts[0], d = parts[1], y = parts[2];
    if (m < 1 || m > 12 || d < 1 || y < 1801) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d > kDays[m - 1] + (m == 2 && leap ? 1 : 0)) return false;
    const std::int64_t n = DaysFromCivil(y, m, d) - kDayZero;
    if (n > std::numeric_limits<std::int32_t>::max()) return false;
    day = static_cast<std::int32_t>(n);
    return true;
}

std::int64_t LoadNumber(UseType type, const void* data) {
    switch (type) {
        case UseType::kLong: {
            std::int32_t v;
            std::memcpy(&v, data, 4);
            return v;
        }
        case UseType::kShort: {
            std::int16_t v;
            std::memcpy(&v, data, 2);
            return v;
        }
        case UseType::kByte:
            return *static_cast<const std::uint8_t*>(data);
        default:
            return 0;
    }
}

bool StoreNumber(const UseVariable& use, std::int64_t value) {
    switch (use.type) {
        case UseType::kLong: {
            if (value < INT32_MIN || value > INT32_MAX) return false;
            const std::int32_t v = static_cast<std::int32_t>(value);
            std::memcpy(use.data, &v, 4);
            return true;
        }
        case UseType::kShort: {
            if (value < INT16_MIN || value > INT16_MAX) return false;
            const std::int16_t v = static_cast<std::int16_t>(value);
            std::memcpy(use.data, &v, 2);
            return true;
        }
        case UseType::kByte:
            if (value < 0 || value > 255) return false;
            *static_cast<std::uint8_t*>(use.data) = static_cast<std::uint8_t>(value);
            return true;
        default:
            return false;
    }
}

bool ReadNumber(std::string_view s, int width, std::int64_t& value) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    bool negative = false;
    if (!s.empty() && s.front() == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    value = 0;
    if (s.empty()) return !negative;
    if (width > 0 && static_cast<int>(s.size()) > width) return false;
    if (s.size() > 18) return false;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    return true;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool NextUtf8(std::string_view s, std::size_t& i, char32_t& c) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    int more = 0;
    if (b < 0x80) {
        c = b;
    } else if ((b & 0xE0) == 0xC0) {
        c = b & 0x1F;
        more = 1;
    } else if ((b & 0xF0) == 0xE0) {
        c = b & 0x0F;
        more = 2;
    } else if ((b & 0xF8) == 0xF0) {
        c = b & 0x07;
        more = 3;
    } else {
        return false;
    }
    if (i + static_cast<std::size_t>(more) >= s.size()) return false;
    for (int k = 1; k <= more; ++k) {
        const unsigned char n = static_cast<unsigned char>(s[i + k]);
        if ((n & 0xC0) != 0x80) return false;
        c = (c << 6) | (n & 0x3F);
    }
    static const char32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
    if (c < kMinimum[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += more + 1;
    return true;
}

}  // namespace

std::string AnsiToUtf8Text(std::string_view ansi) {
    const auto& upper = Windows1252UpperHalf();
    std::string out;
    out.reserve(ansi.size());
    for (char ch : ansi) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out += ch;
        else
            AppendUtf8(out, upper[b - 0x80] != 0 ? upper[b - 0x80] : b);
    }
    return out;
}

bool Utf8ToAnsiText(std::string_view utf8, std::string& ansi) {
    const auto& upper = Windows1252UpperHalf();
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c;
        if (!NextUtf8(utf8, i, c)) return false;
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        int found = -1;
        for (int k = 0; k < 128; ++k)
            if (upper[k] == c || (upper[k] == 0 && c == static_cast<char32_t>(0x80 + k))) {
                found = 0x80 + k;
                break;
            }
        if (found < 0) return false;
        out += static_cast<char>(found);
    }
    ansi = std::move(out);
    return true;
}

char AnsiOfCharacter(char32_t c) {
    if (c == 0) return 0;
    std::string utf8, ansi;
    AppendUtf8(utf8, c);
    if (!Utf8ToAnsiText(utf8, ansi) || ansi.size() != 1) return 0;
    return ansi[0];
}

std::string FormatField(UseType type, const void* data, std::size_t size,
                        std::string_view picture) {
    const Picture p = ParsePicture(picture);
    if (type == UseType::kText) {
        std::string_view text(static_cast<const char*>(data), size);
        if (p.kind == PictureKind::kText && p.width > 0 &&
            text.size() > static_cast<std::size_t>(p.width))
            text = text.substr(0, static_cast<std::size_t>(p.width));
        const std::size_t zero = text.find('\0');
        if (zero != std::string_view::npos) text = text.substr(0, zero);
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        return AnsiToUtf8Text(text);
    }
    if (type == UseType::kNone) return "";
    const std::int64_t value = LoadNumber(type, data);
    if (p.kind == PictureKind::kDate) return DateText(static_cast<std::int32_t>(value));
    return std::to_string(value);
}

std::string FormatUseVariable(const UseVariable& use, std::string_view picture) {
    if (use.data == nullptr) return "";
    return FormatField(use.type, use.data, use.size, picture);
}

bool ReadUseVariable(std::string_view text, std::string_view picture, const UseVariable& use) {
    if (use.data == nullptr || use.type == UseType::kNone) return true;
    const Picture p = ParsePicture(picture);
    if (use.type == UseType::kText) {
        std::string ansi;
        if (!Utf8ToAnsiText(text, ansi)) return false;
        const std::size_t limit = p.kind == PictureKind::kText && p.width > 0
                                      ? std::min(use.size, static_cast<std::size_t>(p.width))
                                      : use.size;
        if (ansi.size() > limit) return false;
        char* data = static_cast<char*>(use.data);
        std::memset(data, ' ', use.size);
        std::memcpy(data, ansi.data(), ansi.size());
        return true;
    }
    std::int64_t value = 0;
    if (p.kind == PictureKind::kDate) {
        std::int32_t day;
        if (!ReadDate(text, day)) return false;
        value = day;
    } else if (!ReadNumber(text, p.kind == PictureKind::kNumber ? p.width : 0, value)) {
        return false;
    }
    return StoreNumber(use, value);
}

int PictureWidth(std::string_view picture) {
    return ParsePicture(picture).width;
}

}  // namespace rt
