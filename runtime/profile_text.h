// The text of a profile (INI) file edited in memory: find an entry's value, and set one so that
// every other line, comments and order included, stays as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rt {

// The lines of a profile file:
//   [Section]        a section header; blanks around the name are dropped
//   Entry=Value      an entry of the section above it; blanks around name and value are dropped
//   ; comment        a comment, as is any line that is neither of the above
// Section and entry names compare without regard to case (through the runtime's upper-case
// rule). Where a name occurs twice, the first occurrence counts.

// The value of an entry, or nothing when the section or the entry is missing. A value written
// between a pair of matching quotes (" or ') is answered without them.
std::optional<std::string> FindProfileEntry(std::string_view text, std::string_view section,
                                            std::string_view entry);

// True when a name can be written: not empty after dropping blanks, no line break, no zero
// byte; a section name holds no "]", an entry name no "=" and does not start with ";" or "[".
bool IsValidProfileSection(std::string_view section);
bool IsValidProfileEntry(std::string_view entry);
// True when a value can be written: no line break and no zero byte.
bool IsValidProfileValue(std::string_view value);

// The text with the entry set to the value: the entry's line is replaced in place (keeping the
// stored spelling of its name), or the entry is added after the last entry of its section, or
// the section is added at the end with the entry. New lines end as the text's first line does
// ("\r\n" or "\n"). The arguments must be valid (above).
std::string SetProfileEntry(std::string_view text, std::string_view section, std::string_view entry,
                            std::string_view value);

}  // namespace rt
