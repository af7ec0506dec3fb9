// Use variables as the controls show them: a variable formatted by its picture into UTF-8 text,
// and typed text read back by the picture into the variable. A picture that cannot read the text
// (a date that is not a date, a character Windows-1252 lacks) leaves the variable unchanged.
#pragma once

#include <string>
#include <string_view>

#include "runtime/window.h"

namespace rt {

// The text a control shows for the variable.
std::string FormatUseVariable(const UseVariable& use, std::string_view picture);

// The text shown for `size` bytes of type `type` at `data` (a list's column of a queue entry).
std::string FormatField(UseType type, const void* data, std::size_t size, std::string_view picture);

// Reads the control's text into the variable; false (the variable untouched) when the picture
// rejects it.
bool ReadUseVariable(std::string_view text, std::string_view picture, const UseVariable& use);

// Most characters a control with this picture takes; 0 for no limit of its own.
int PictureWidth(std::string_view picture);

// Windows-1252 text as UTF-8 and back; the second answers false for text that is not UTF-8 or
// holds a character Windows-1252 lacks.
std::string AnsiToUtf8Text(std::string_view ansi);
bool Utf8ToAnsiText(std::string_view utf8, std::string& ansi);

// The Windows-1252 byte of a character; 0 for none (or a character the code page lacks).
char AnsiOfCharacter(char32_t c);

}  // namespace rt
