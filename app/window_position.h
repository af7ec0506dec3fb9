// Window positions kept between runs: each procedure's window saves its position, size and
// maximized state in a section of the program's INI file and takes them back when it opens.
#pragma once

#include <string_view>

namespace cantabox {

// The program's INI file and the sections of its windows.
inline constexpr std::string_view kPositionFile = "CANTAB95.INI";
inline constexpr std::string_view kMainSection = "Main";
inline constexpr std::string_view kBrowseSection = "BrowseCantabox";
inline constexpr std::string_view kUpdateSection = "UpdateCantabox";

// For the calling procedure's current window: notes whether it is maximized, takes it out of
// that state, and, unless it is minimized, writes "Maximize" ("Yes" or "No"), "XPosit",
// "YPosit", "Width" and "Height" (dialog units) to the section.
void SaveWindowPosition(std::string_view section, std::string_view file);

// For the calling procedure's current window, right after it opened: nothing when "XPosit" is
// missing or 0; else, when the window is not maximized, moves it to the stored place (a
// resizable one also to the stored size) where neither value is 0; then maximizes it when
// "Maximize" is "Yes", else takes it out of the maximized state.
void RestoreWindowPosition(std::string_view section, std::string_view file);

}  // namespace cantabox
