// Text between the record buffer's Windows-1252 bytes and the UTF-8 of CSV and JSON files.
#pragma once

#include <string>
#include <string_view>

namespace tpstool {

// Windows-1252 bytes as UTF-8. The five bytes that Windows-1252 leaves unassigned (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) become the control characters of the same number, so no byte is lost.
std::string AnsiToUtf8(std::string_view ansi);

// UTF-8 as Windows-1252 bytes. False, with `reason`, for text that is not valid UTF-8 or holds
// a character that Windows-1252 lacks.
bool Utf8ToAnsi(std::string_view utf8, std::string& ansi, std::string& reason);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t c);

// Decodes the character at `i` and moves `i` past it. False for a sequence that is not valid
// UTF-8 (overlong forms, surrogates and values above U+10FFFF included); `i` then stays.
bool DecodeUtf8(std::string_view s, std::size_t& i, char32_t& c);

// "U+00E9" style name of a code point.
std::string CodePointName(char32_t c);

}  // namespace tpstool
