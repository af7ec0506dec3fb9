// Reads a list's format string: per column a width, an alignment with an optional indent in
// brackets, modifier letters, an optional heading between "~" and a picture between "@".
#include "runtime/list_format.h"

#include <cctype>

namespace rt {
namespace {

bool Fail(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
    return false;
}

// Reads digits from `i` and leaves `i` on the first character not taken; false when there was no
// digit. Reading stops once the value reaches 100000, so it never exceeds 999999 and cannot
// overflow. In "1234567L" it takes 123456, and the 7 left over then fails the caller's alignment
// test.
bool ReadNumber(std::string_view s, std::size_t& i, int& value) {
    const std::size_t start = i;
    value = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && value < 100000)
        value = value * 10 + (s[i++] - '0');
    return i > start;
}

bool IsAlignment(char c) {
    return c == 'L' || c == 'R' || c == 'C' || c == 'D';
}

}  // namespace

// Each pass of the loop reads one column, its parts in fixed order. "40R(2)|~Year~C@n4@" gives
// width 40, alignment R, indent 2, a right border, heading "Year" and picture "@n4". A part out of
// order is left for the next pass, which expects a width: "20L@s5@|" fails with "column 2: no
// width".
std::optional<std::vector<ListColumn>> ParseListFormat(std::string_view s, std::string* error) {
    std::vector<ListColumn> columns;
    std::size_t i = 0;
    while (i < s.size()) {
        ListColumn column;
        if (!ReadNumber(s, i, column.width)) {
            Fail(error, "column " + std::to_string(columns.size() + 1) + ": no width");
            return std::nullopt;
        }
        if (i >= s.size() || !IsAlignment(s[i])) {
            Fail(error, "column " + std::to_string(columns.size() + 1) + ": no alignment");
            return std::nullopt;
        }
        column.alignment = s[i++];
        if (i < s.size() && s[i] == '(') {
            ++i;
            // A bracket must hold a number, so "()" is malformed; leaving the brackets out keeps
            // indent 0.
            if (!ReadNumber(s, i, column.indent) || i >= s.size() || s[i] != ')') {
                Fail(error, "column " + std::to_string(columns.size() + 1) + ": bad indent");
                return std::nullopt;
            }
            ++i;
        }
        // Modifiers may come in any order and may repeat. Only "|" and "M" are recorded; the other
        // listed letters are accepted without effect. The first character outside the set ends the
        // loop unread.
        for (; i < s.size(); ++i) {
            const char c = s[i];
            if (c == '|')
                column.right_border = true;
            else if (c == 'M')
                column.resizable = true;
            else if (c == '_' || c == 'F' || c == 'Y' || c == 'S' || c == 'Z' || c == 'I')
                continue;
            else
                break;
        }
        if (i < s.size() && s[i] == '~') {
            const std::size_t end = s.find('~', i + 1);
            if (end == std::string_view::npos) {
                Fail(error, "column " + std::to_string(columns.size() + 1) + ": open heading");
                return std::nullopt;
            }
            // The text between the two "~" marks, without them; "~~" gives an empty heading, the
            // same as no heading.
            column.heading = std::string(s.substr(i + 1, end - i - 1));
            i = end + 1;
            // The heading's own alignment, which the columns here ignore.
            if (i < s.size() && IsAlignment(s[i])) {
                ++i;
                int ignored = 0;
                if (i < s.size() && s[i] == '(') {
                    ++i;
                    if (!ReadNumber(s, i, ignored) || i >= s.size() || s[i] != ')') {
                        Fail(error, "column " + std::to_string(columns.size() + 1) +
                                        ": bad heading indent");
                        return std::nullopt;
                    }
                    ++i;
                }
            }
        }
        if (i < s.size() && s[i] == '@') {
            const std::size_t end = s.find('@', i + 1);
            if (end == std::string_view::npos) {
                Fail(error, "column " + std::to_string(columns.size() + 1) + ": open picture");
                return std::nullopt;
            }
            // The substring starts at the opening "@" and stops before the closing one, so "@s20@"
            // is stored as "@s20".
            column.picture = std::string(s.substr(i, end - i));
            i = end + 1;
        }
        columns.push_back(std::move(column));
    }
    // Only an empty format string gets here without a column, as every pass either adds one or
    // returns.
    if (columns.empty()) {
        Fail(error, "no columns");
        return std::nullopt;
    }
    return columns;
}

}  // namespace rt
