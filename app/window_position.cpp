// Saving and restoring window positions through the profile file and the window's properties.
#include "app/window_position.h"

#include <charconv>
#include <string>

#include "app/error_description.h"
#include "runtime/profile_file.h"
#include "runtime/window.h"

namespace cantabox {
namespace {

// An entry as a whole decimal number; a missing entry, or one that is not a number, is 0.
int ReadNumber(std::string_view section, std::string_view entry, std::string_view file) {
    const std::string text = rt::ReadProfileEntry(section, entry, "0", file);
    std::size_t begin = text.find_first_not_of(' ');
    // An entry of blanks only counts as missing. Past this check a non-blank character exists, so
    // the search for the last one below must succeed.
    if (begin == std::string::npos) return 0;
    const std::size_t end = text.find_last_not_of(' ') + 1;
    // from_chars takes a minus sign but no plus sign, so a leading plus is skipped by hand.
    if (text[begin] == '+') ++begin;
    int value = 0;
    const auto [last, error] = std::from_chars(text.data() + begin, text.data() + end, value);
    // The whole trimmed text must be the number: " +12 " gives 12, while "12x" and a value too
    // large for int give 0.
    if (error != std::errc() || last != text.data() + end) return 0;
    return value;
}

void WriteNumber(std::string_view section, std::string_view entry, int value,
                 std::string_view file) {
    rt::WriteProfileEntry(section, entry, std::to_string(value), file);
}

}  // namespace

void SaveWindowPosition(std::string_view section, std::string_view file) {
    const bool maximized = rt::PropNumber(0, rt::Prop::kMaximized) != 0;
    // Read before the window leaves the maximized state, which would also bring a window
    // minimized from that state back.
    const bool minimized = rt::PropNumber(0, rt::Prop::kMinimized) != 0;
    // Done before the numbers are read, so that the position and size written are those of the
    // window out of the maximized state.
    rt::SetProp(0, rt::Prop::kMaximized, 0);
    // A minimized window writes nothing, so the section keeps what an earlier save put there.
    if (minimized) return;
    rt::WriteProfileEntry(section, "Maximize", maximized ? "Yes" : "No", file);
    WriteNumber(section, "XPosit", rt::PropNumber(0, rt::Prop::kX), file);
    WriteNumber(section, "YPosit", rt::PropNumber(0, rt::Prop::kY), file);
    WriteNumber(section, "Width", rt::PropNumber(0, rt::Prop::kWidth), file);
    WriteNumber(section, "Height", rt::PropNumber(0, rt::Prop::kHeight), file);
}

void RestoreWindowPosition(std::string_view section, std::string_view file) {
    // XPosit doubles as the mark that something was saved: at 0 even "Maximize" is not looked at.
    if (ReadNumber(section, "XPosit", file) == 0) return;
    if (rt::PropNumber(0, rt::Prop::kMaximized) == 0) {
        const int x = ReadNumber(section, "XPosit", file);
        const int y = ReadNumber(section, "YPosit", file);
        if (x != 0 && y != 0) {
            if (rt::PropNumber(0, rt::Prop::kResizable) != 0) {
                const int width = ReadNumber(section, "Width", file);
                const int height = ReadNumber(section, "Height", file);
                // For a resizable window it is all four values or none: a stored width of 0 also
                // keeps the window from being moved.
                if (width != 0 && height != 0) {
                    rt::SetProp(0, rt::Prop::kX, x);
                    rt::SetProp(0, rt::Prop::kY, y);
                    rt::SetProp(0, rt::Prop::kWidth, width);
                    rt::SetProp(0, rt::Prop::kHeight, height);
                }
            } else {
                rt::SetProp(0, rt::Prop::kX, x);
                rt::SetProp(0, rt::Prop::kY, y);
            }
        }
    }
    // Trailing blanks are dropped but case counts: "Yes " maximizes, "yes" does not. This follows
    // the move because the stored numbers describe the window when it is not maximized.
    const bool maximize =
        WithoutTrailingBlanks(rt::ReadProfileEntry(section, "Maximize", "", file)) == "Yes";
    rt::SetProp(0, rt::Prop::kMaximized, maximize ? 1 : 0);
}

}  // namespace cantabox
