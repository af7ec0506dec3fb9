// A list's format string, column by column: "60L(0)|M~Artist~@s20@" is a column 60 dialog units
// wide, left-aligned with no indent, with a right border, resizable, headed "Artist", shown
// through the picture "@s20".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

struct ListColumn {
    int width = 0;         // dialog units
    char alignment = 'L';  // L, R, C or D
    int indent = 0;
    bool right_border = false;
    bool resizable = false;
    std::string heading;
    std::string picture;
};

// The columns of a format string; nothing, with `error` set, when it is malformed.
std::optional<std::vector<ListColumn>> ParseListFormat(std::string_view format,
                                                       std::string* error = nullptr);

}  // namespace rt
