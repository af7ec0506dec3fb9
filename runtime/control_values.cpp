// The window layer's use of the display pictures: a control's variable of any of the use
// types, formatted and read through its picture; a control without a picture shows a text
// variable whole and a number as plain digits.
#include "runtime/control_values.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "runtime/ansi_text.h"
#include "runtime/picture.h"

namespace rt {
namespace {

// A picture that parses wins whatever the type. Only when none does is the type asked: text gets
// its whole size as width, a number gets 10 places. Formatting and reading both come through here,
// so that a value is read back by the same picture it was shown with.
Picture PictureFor(std::string_view token, UseType type, std::size_t size) {
    if (std::optional<Picture> picture = ParsePicture(token)) return *picture;
    if (type == UseType::kText) return Picture{PictureKind::kText, size};
    return Picture{PictureKind::kNumber, 10};
}

// Widens to 64 bits with the sign of the source type: the bytes FF FF of a short give -1, while
// the byte FF gives 255. The copies by memcpy let the data sit at an unaligned address, such as a
// field inside a packed record.
std::int64_t LoadNumber(UseType type, const void* data) {
    switch (type) {
        case UseType::kLong: {
            std::int32_t v;
            std::memcpy(&v, data, 4);
            return v;
        }
        case UseType::kShort: {
            std::int16_t v;
            std::memcpy(&v, data, 2);
            return v;
        }
        case UseType::kByte:
            return *static_cast<const std::uint8_t*>(data);
        default:
            return 0;
    }
}

}  // namespace

std::string AnsiToUtf8Text(std::string_view ansi) {
    return AnsiToUtf8(ansi);
}

bool Utf8ToAnsiText(std::string_view utf8, std::string& ansi) {
    return Utf8ToAnsi(utf8, ansi) == Utf8ToAnsiResult::kOk;
}

char AnsiOfCharacter(char32_t c) {
    if (c == 0) return 0;
    const std::optional<std::uint8_t> byte = AnsiOfUnicode(c);
    return byte ? static_cast<char>(*byte) : 0;
}

std::string FormatField(UseType type, const void* data, std::size_t size,
                        std::string_view picture) {
    // This test comes before the picture is looked at, so a control without a variable shows
    // nothing even when it has a picture.
    if (type == UseType::kNone || data == nullptr) return "";
    const Picture p = PictureFor(picture, type, size);
    if (type == UseType::kText) return FormatText(p, {static_cast<const char*>(data), size});
    return FormatNumber(p, LoadNumber(type, data));
}

std::string FormatUseVariable(const UseVariable& use, std::string_view picture) {
    return FormatField(use.type, use.data, use.size, picture);
}

// A missing variable counts as success, since there is nothing that the text could fail to fit.
// Text and long values go to StoreVariable. The two narrow types are parsed into a 64-bit local
// first and written only after their range check.
bool ReadUseVariable(std::string_view text, std::string_view picture, const UseVariable& use) {
    if (use.data == nullptr || use.type == UseType::kNone) return true;
    const Picture p = PictureFor(picture, use.type, use.size);
    switch (use.type) {
        case UseType::kText:
            return StoreVariable(p, text, BoundType::kText, use.data, use.size) ==
                   PictureError::kNone;
        case UseType::kLong:
            return StoreVariable(p, text, BoundType::kLong, use.data, 4) == PictureError::kNone;
        case UseType::kShort:
        case UseType::kByte: {
            std::int64_t value = 0;
            if (ParseNumber(p, text, value) != PictureError::kNone) return false;
            if (use.type == UseType::kShort) {
                // The picture may admit more digits than the type holds: 40000 parses but does not
                // fit a short, and is refused here instead of being stored as -25536.
                if (value < INT16_MIN || value > INT16_MAX) return false;
                const std::int16_t v = static_cast<std::int16_t>(value);
                std::memcpy(use.data, &v, 2);
            } else {
                if (value < 0 || value > 255) return false;
                *static_cast<std::uint8_t*>(use.data) = static_cast<std::uint8_t>(value);
            }
            return true;
        }
        default:
            return true;
    }
}

// A picture that does not parse gives 0, not the width of 10 that PictureFor would fall back to.
int PictureWidth(std::string_view picture) {
    const std::optional<Picture> p = ParsePicture(picture);
    return p ? static_cast<int>(p->width) : 0;
}

}  // namespace rt
