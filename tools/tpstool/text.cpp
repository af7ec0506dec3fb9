// Conversion between Windows-1252 and UTF-8 over the runtime's code page data.
#include "tools/tpstool/text.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "runtime/ansi_text.h"
#include "runtime/char_tables.h"

namespace tpstool {
namespace {

// The code point of each byte 0x80..0xFF: the code page's, or the byte's own number where the
// code page has none.
const std::array<char32_t, 128>& UpperHalf() {
    // Built on the first call and kept; the language makes that initialisation happen once even
    // with several threads.
    static const std::array<char32_t, 128> table = [] {
        std::array<char32_t, 128> t{};
        const auto& cp = rt::Windows1252UpperHalf();
        for (int i = 0; i < 128; ++i) t[i] = cp[i] != 0 ? cp[i] : static_cast<char32_t>(0x80 + i);
        return t;
    }();
    return table;
}

// The reverse of UpperHalf: ASCII stands for itself and other code points are searched for, so
// U+20AC is found at index 0 and gives byte 0x80. When nothing matches, out is left alone.
bool ByteFor(char32_t c, char& out) {
    if (c < 0x80) {
        out = static_cast<char>(c);
        return true;
    }
    const auto& t = UpperHalf();
    for (int i = 0; i < 128; ++i) {
        if (t[i] == c) {
            out = static_cast<char>(0x80 + i);
            return true;
        }
    }
    return false;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
    rt::AppendUtf8Character(out, c);
}

// The lead byte tells how many continuation bytes follow and the smallest value that length may
// encode. The caller must keep i below s.size(). On failure c may hold a partial value.
bool DecodeUtf8(std::string_view s, std::size_t& i, char32_t& c) {
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    int extra = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        c = b0;
        ++i;
        return true;
    } else if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        c = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        c = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        c = b0 & 0x07;
        min = 0x10000;
    } else {
        return false;
    }
    // The lead byte counts too, so more than extra bytes must be left: a two-byte lead at the very
    // end has 1 <= 1 and fails.
    if (s.size() - i <= static_cast<std::size_t>(extra)) return false;
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<std::uint8_t>(s[i + k]);
        if ((b & 0xC0) != 0x80) return false;
        // Each continuation byte adds six bits: C3 A9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
        c = (c << 6) | (b & 0x3F);
    }
    // C0 80 decodes to 0, below its minimum of 0x80, and is refused here as overlong.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(extra) + 1;
    return true;
}

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    // A lower bound, since a byte from 0x80 up grows to two or three.
    out.reserve(ansi.size());
    for (char ch : ansi) {
        const auto b = static_cast<std::uint8_t>(ch);
        if (b < 0x80)
            out.push_back(ch);
        else
            AppendUtf8(out, UpperHalf()[b - 0x80]);
    }
    return out;
}

bool Utf8ToAnsi(std::string_view utf8, std::string& ansi, std::string& reason) {
    // Built apart, so ansi keeps its old content when a later character fails.
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t c = 0;
        if (!DecodeUtf8(utf8, i, c)) {
            reason = "is not valid UTF-8";
            return false;
        }
        char b = 0;
        if (!ByteFor(c, b)) {
            reason = "holds the character " + CodePointName(c) + ", which Windows-1252 lacks";
            return false;
        }
        out.push_back(b);
    }
    ansi = std::move(out);
    return true;
}

std::string CodePointName(char32_t c) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
    return buffer;
}

}  // namespace tpstool
