// Text between the record buffer's Windows-1252 bytes and the UTF-8 that the window controls
// show and hand back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rt {

// The Unicode character of a Windows-1252 byte. The five bytes that the code page leaves
// unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the control characters of the same
// number, so every byte has a character and back.
char32_t UnicodeOfAnsi(std::uint8_t byte);

// The Windows-1252 byte of a character, or nothing when the code page lacks it.
std::optional<std::uint8_t> AnsiOfUnicode(char32_t c);

// Windows-1252 bytes as UTF-8.
std::string AnsiToUtf8(std::string_view ansi);

enum class Utf8ToAnsiResult : std::uint8_t {
    kOk,
    kInvalidUtf8,      // not valid UTF-8 (overlong forms and surrogates included)
    kNotInWindows1252  // a character that Windows-1252 lacks
};

// UTF-8 as Windows-1252 bytes into `ansi`. On failure `ansi` is left as it was and, when
// `offset` is given, it receives the byte offset of the fault in `utf8`.
Utf8ToAnsiResult Utf8ToAnsi(std::string_view utf8, std::string& ansi,
                            std::size_t* offset = nullptr);

// Decodes the UTF-8 character at `i` and moves `i` past it; false, `i` unchanged, for a
// sequence that is not valid UTF-8.
bool DecodeUtf8Character(std::string_view s, std::size_t& i, char32_t& c);

// Appends the UTF-8 form of a character (at most U+10FFFF).
void AppendUtf8Character(std::string& out, char32_t c);

}  // namespace rt
