// The description of the calling thread's last file error that the warnings insert:
// "File Not Found (2)", or for a driver's own error its text and its code text.
#pragma once

#include <cstddef>
#include <string>

namespace cantabox {

// Longest description; a longer one is cut.
inline constexpr std::size_t kErrorDescriptionLength = 150;

// From the error state: the error's text without trailing blanks, " (", the code in decimal,
// ")"; for error 90 the driver's own text and code text, each without trailing blanks.
std::string ErrorDescription();

// The text without its trailing blanks.
std::string WithoutTrailingBlanks(std::string text);

}  // namespace cantabox
