// Windows-1252 and UTF-8, over the code page table of the character tables.
#include "runtime/ansi_text.h"

#include <array>

#include "runtime/char_tables.h"

namespace rt {
namespace {

// The byte of each character of the code page's upper half, indexed by the character (they
// all lie below U+10000); 0 where the code page lacks the character.
struct Reverse {
    std::array<std::uint8_t, 0x10000> byte_of{};
};

// Built on first use by running UnicodeOfAnsi over 0x80 to 0xFF and storing each byte under its
// character: 0x80 gives U+20AC, so byte_of[0x20AC] becomes 0x80. Only bytes from 0x80 up are
// stored, which leaves 0 free to mean "absent".
const Reverse& ReverseTable() {
    static const Reverse table = [] {
        Reverse r;
        for (unsigned b = 0x80; b <= 0xFF; ++b) {
            r.byte_of[UnicodeOfAnsi(static_cast<std::uint8_t>(b))] = static_cast<std::uint8_t>(b);
        }
        return r;
    }();
    return table;
}

}  // namespace

char32_t UnicodeOfAnsi(std::uint8_t byte) {
    if (byte < 0x80) return byte;
    const std::uint16_t u = Windows1252UpperHalf()[byte - 0x80];
    // A zero entry marks an unassigned byte, which then stands for itself: 0x81 becomes U+0081. No
    // assigned entry lies between U+0080 and U+009F, so the reverse table gets no clash.
    return u == 0 ? char32_t{byte} : char32_t{u};
}

std::optional<std::uint8_t> AnsiOfUnicode(char32_t c) {
    if (c < 0x80) return static_cast<std::uint8_t>(c);
    // The reverse table has 0x10000 entries; a larger character would index past its end.
    if (c > 0xFFFF) return std::nullopt;
    const std::uint8_t b = ReverseTable().byte_of[c];
    if (b == 0) return std::nullopt;
    return b;
}

// Both `i` and `c` are written only on success, so a caller can still use `i` as the position of
// the fault.
bool DecodeUtf8Character(std::string_view s, std::size_t& i, char32_t& c) {
    if (i >= s.size()) return false;
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t lead = byte(i);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        c = lead;
        ++i;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        // A continuation byte (0x80 to 0xBF) or 0xF8 and above cannot start a character.
        return false;
    }
    // Subtracting cannot wrap, since `i` is below the size here.
    if (s.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return false;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    // `smallest` catches overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must
    // reach.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return false;
    }
    c = value;
    i += length;
    return true;
}

// The range of `c` picks the length, and nothing is rejected here: U+20AC is written as E2 82 AC,
// but a surrogate would be written too.
void AppendUtf8Character(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (char b : ansi) AppendUtf8Character(out, UnicodeOfAnsi(static_cast<std::uint8_t>(b)));
    return out;
}

Utf8ToAnsiResult Utf8ToAnsi(std::string_view utf8, std::string& ansi, std::size_t* offset) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        // A successful decode moves `i` on, so the start is kept for reporting a character that
        // the code page lacks.
        const std::size_t at = i;
        char32_t c = 0;
        if (!DecodeUtf8Character(utf8, i, c)) {
            if (offset != nullptr) *offset = at;
            return Utf8ToAnsiResult::kInvalidUtf8;
        }
        std::optional<std::uint8_t> b = AnsiOfUnicode(c);
        if (!b) {
            if (offset != nullptr) *offset = at;
            return Utf8ToAnsiResult::kNotInWindows1252;
        }
        out.push_back(static_cast<char>(*b));
    }
    // Assigned only after the whole input has converted, which keeps `ansi` unchanged on failure.
    ansi = std::move(out);
    return Utf8ToAnsiResult::kOk;
}

}  // namespace rt
