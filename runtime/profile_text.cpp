// Profile text: a line-by-line scan that finds sections and entries without rebuilding the text,
// so that a change touches only the one line it sets.
#include "runtime/profile_text.h"

#include <cstddef>
#include <cstdint>

#include "runtime/char_tables.h"

namespace rt {
namespace {

// The text is never split into a list: LineAt cuts one line at an offset, Parse classifies it, and
// FindSection uses both to get the offsets of the first matching section. FindProfileEntry and
// SetProfileEntry then scan only between those offsets. A change is made by copying the text
// before and after one point around the new line, so the rest stays byte for byte the same. The
// IsValid functions keep out names and values that would read back as something else, and must be
// asked before SetProfileEntry.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Both names are trimmed and then compared byte by byte through ToUpper, so a caller may pass a
// name with blanks around it.
bool SameName(std::string_view a, std::string_view b) {
    a = Trim(a);
    b = Trim(b);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ToUpper(static_cast<std::uint8_t>(a[i])) != ToUpper(static_cast<std::uint8_t>(b[i]))) {
            return false;
        }
    }
    return true;
}

// One line of the text: where it starts, its content without the line end, and where the next
// line starts.
struct Line {
    std::size_t start = 0;
    std::string_view content;
    std::size_t next = 0;
    bool has_end = false;  // ends with a line break
};

Line LineAt(std::string_view text, std::size_t start) {
    Line line;
    line.start = start;
    // For "a=1\r\nb=2" from 0, the break is found at 4, so next is 5 and content is the three
    // characters "a=1". The last line may have no break; next is then the size of the text, which
    // ends the callers' loops.
    std::size_t end = text.find('\n', start);
    line.has_end = end != std::string_view::npos;
    if (!line.has_end) end = text.size();
    line.next = line.has_end ? end + 1 : end;
    std::size_t content_end = end;
    // The test against start keeps an empty line from looking at a character before its own
    // beginning.
    if (content_end > start && text[content_end - 1] == '\r') --content_end;
    line.content = text.substr(start, content_end - start);
    return line;
}

enum class LineKind { kSection, kEntry, kOther };

struct Parsed {
    LineKind kind = LineKind::kOther;
    std::string_view name;   // section or entry name, trimmed
    std::string_view value;  // entry value, trimmed
};

Parsed Parse(std::string_view content) {
    Parsed p;
    std::string_view t = Trim(content);
    if (t.empty() || t.front() == ';') return p;
    if (t.front() == '[') {
        std::size_t close = t.find(']');
        // An opening bracket without a closing one makes the line kOther, even if it holds "=".
        // Text after the closing bracket is ignored.
        if (close == std::string_view::npos) return p;
        p.kind = LineKind::kSection;
        p.name = Trim(t.substr(1, close - 1));
        return p;
    }
    // The first "=" divides the line, so "a=b=c" is the entry "a" with the value "b=c".
    std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return p;
    p.kind = LineKind::kEntry;
    p.name = Trim(t.substr(0, eq));
    p.value = Trim(t.substr(eq + 1));
    return p;
}

// Where the section's lines are: its header line, the end of its last entry line, and the end
// of the section (the next header or the end of the text).
struct SectionPlace {
    bool found = false;
    std::size_t body_start = 0;  // just after the header line
    std::size_t after_last_entry = 0;
    std::size_t end = 0;
    bool last_entry_has_end = true;
};

SectionPlace FindSection(std::string_view text, std::string_view section) {
    SectionPlace place;
    std::size_t at = 0;
    while (at < text.size()) {
        Line line = LineAt(text, at);
        Parsed p = Parse(line.content);
        if (place.found) {
            // The loop stops before at moves on, so end is the offset where the next header
            // starts.
            if (p.kind == LineKind::kSection) break;
            if (p.kind == LineKind::kEntry) {
                // Only entries move this offset. Comments and blank lines that close a section
                // therefore stay below an entry added later.
                place.after_last_entry = line.next;
                place.last_entry_has_end = line.has_end;
            }
        } else if (p.kind == LineKind::kSection && SameName(p.name, section)) {
            place.found = true;
            // A section without entries gets its first one directly under the header.
            place.body_start = place.after_last_entry = line.next;
            place.last_entry_has_end = line.has_end;
        }
        at = line.next;
    }
    place.end = at;
    return place;
}

bool HasLineBreakOrZero(std::string_view s) {
    // The length 3 is needed: built from the literal alone, the view would stop at the zero byte
    // and not search for it.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string_view Unquoted(std::string_view v) {
    // The size test keeps a single quote character from being taken as both ends of a pair. Blanks
    // inside the quotes survive, because trimming was done before.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

}  // namespace

std::optional<std::string> FindProfileEntry(std::string_view text, std::string_view section,
                                            std::string_view entry) {
    SectionPlace place = FindSection(text, section);
    if (!place.found) return std::nullopt;
    for (std::size_t at = place.body_start; at < place.end;) {
        Line line = LineAt(text, at);
        Parsed p = Parse(line.content);
        if (p.kind == LineKind::kEntry && SameName(p.name, entry)) {
            return std::string(Unquoted(p.value));
        }
        at = line.next;
    }
    return std::nullopt;
}

bool IsValidProfileSection(std::string_view section) {
    return !Trim(section).empty() && !HasLineBreakOrZero(section) &&
           section.find(']') == std::string_view::npos;
}

bool IsValidProfileEntry(std::string_view entry) {
    std::string_view t = Trim(entry);
    // The first character is taken from the trimmed name because Parse trims too: " ;x" would read
    // back as a comment. The test for an empty name must come first, as front() needs a character.
    return !t.empty() && !HasLineBreakOrZero(entry) && entry.find('=') == std::string_view::npos &&
           t.front() != ';' && t.front() != '[';
}

bool IsValidProfileValue(std::string_view value) {
    return !HasLineBreakOrZero(value);
}

std::string SetProfileEntry(std::string_view text, std::string_view section, std::string_view entry,
                            std::string_view value) {
    const Line first = LineAt(text, 0);
    // The line end is what lies between content and next: for "ab\r\n" that is 4 - 0 - 2 = 2, so
    // "\r\n" is used. An empty text, or one line without a break, gives "\n".
    const std::string_view eol =
        first.has_end && first.next - first.start - first.content.size() == 2 ? "\r\n" : "\n";
    const std::string_view trimmed_value = Trim(value);
    std::string result;
    SectionPlace place = FindSection(text, section);
    if (place.found) {
        for (std::size_t at = place.body_start; at < place.end;) {
            Line line = LineAt(text, at);
            Parsed p = Parse(line.content);
            if (p.kind == LineKind::kEntry && SameName(p.name, entry)) {
                result.append(text.substr(0, line.start));
                // p.name is the spelling found in the text; blanks around the name and the "=" are
                // dropped.
                result.append(p.name);
                result.push_back('=');
                result.append(trimmed_value);
                // The copy resumes right after the old content, so the line keeps its own ending,
                // or has none if it was an unended last line.
                result.append(text.substr(line.start + line.content.size()));
                return result;
            }
            at = line.next;
        }
        // Setting y to 2 in "[A]\nx=1\n; c\n" copies 8 characters, adds "y=2\n" and then copies ";
        // c\n".
        result.append(text.substr(0, place.after_last_entry));
        // If the last entry or the bare header ends the text without a break, one is added, or
        // both would run together on one line.
        if (!place.last_entry_has_end) result.append(eol);
        result.append(Trim(entry));
        result.push_back('=');
        result.append(trimmed_value);
        result.append(eol);
        result.append(text.substr(place.after_last_entry));
        return result;
    }
    result.append(text);
    // The same care applies to a new section: its header must start on a line of its own.
    if (!result.empty() && result.back() != '\n') result.append(eol);
    result.push_back('[');
    result.append(Trim(section));
    result.push_back(']');
    result.append(eol);
    result.append(Trim(entry));
    result.push_back('=');
    result.append(trimmed_value);
    result.append(eol);
    return result;
}

}  // namespace rt
