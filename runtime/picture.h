// Display pictures: how a control shows a variable and reads typed text back. "@s20" and "@s10"
// are text of 20 or 10 characters, "@d2" a day number as month/day/four-digit year, "N3" (or
// "@n3") a whole number of up to three digits, "N5" the jump dialog's five-digit page number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/bindings.h"

namespace rt {

enum class PictureKind : std::uint8_t {
    kText,    // @sN: up to N characters
    kDate,    // @d2: m/dd/yyyy
    kNumber,  // Nn or @nn: a whole number of up to n digits
};

struct Picture {
    PictureKind kind = PictureKind::kText;
    std::size_t width = 0;  // characters of text, digits of a number; 10 for the date

    bool operator==(const Picture&) const = default;
};

// Reads a picture token, letters in any case: "@s20", "@d2", "N3", "@n5". Nothing for any other
// text (a width of 0, or above 65535 characters or 18 digits, included).
std::optional<Picture> ParsePicture(std::string_view token);

// Why typed text does not fit its picture.
enum class PictureError : std::uint8_t {
    kNone,
    kInvalidUtf8,
    kNotInWindows1252,  // a character that Windows-1252 lacks
    kTooLong,           // more characters than the picture (or the variable) holds
    kNotADate,          // not m/d/yyyy, or no such day, or outside 1801 to 2099
    kNotANumber,        // not a whole number
    kTooManyDigits,     // more digits than the picture shows, or beyond the variable
};

// A short English description of the error ("is not a date").
std::string_view PictureErrorText(PictureError error);

// The text a control shows (UTF-8) for a text variable's Windows-1252 bytes: the first `width`
// characters up to a zero byte, trailing blanks dropped. A number or date picture reads the
// text as a number first (a text that is none shows as 0).
std::string FormatText(const Picture& picture, std::string_view ansi);

// The text a control shows for a number. Date: "" for 0 (no date), else m/dd/yyyy ("1/01/2000");
// number: plain decimal ("-" before a negative one), or as many "#" as the picture has digits
// when it does not fit; text: the decimal form cut to the width.
std::string FormatNumber(const Picture& picture, std::int64_t value);

// Typed text (UTF-8) as the bytes of a text variable, without padding. Trailing blanks do not
// count against the width; leading blanks are kept.
PictureError ParseText(const Picture& picture, std::string_view utf8, std::string& ansi);

// Typed text as a number. Blanks around it are dropped and an empty text is 0 (for a date: no
// date). Date: month and day of one or two digits and a four-digit year, separated by "/"
// ("1/2/1999", "01/02/1999"), a real day from 1/01/1801 to 12/31/2099. Number: digits (leading
// zeros do not count against the width), a "-" before them for a negative number.
PictureError ParseNumber(const Picture& picture, std::string_view utf8, std::int64_t& value);

// A use variable as a control shows it: a text variable of `size` bytes, or a LONG.
std::string FormatVariable(const Picture& picture, BoundType type, const void* data,
                           std::size_t size);

// Stores typed text into a use variable: a text variable gets the bytes padded with blanks to
// its size (text longer than the variable is kTooLong), a LONG the number (one beyond 32 bits
// is kTooManyDigits). On any error the variable is left as it was.
PictureError StoreVariable(const Picture& picture, std::string_view utf8, BoundType type,
                           void* data, std::size_t size);

}  // namespace rt
