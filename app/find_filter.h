// What the find window asks for, and the filter and title of the browse of the songs found. The
// text looked for never enters the filter's text: the filter names it (kFindTextName), so
// quotes, parentheses and operators in it are looked for as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cantabox {

// Names the find procedure binds its values under for the filter.
inline constexpr std::string_view kFindTextName = "FIND:TEXT";
inline constexpr std::string_view kFindMediaName = "FIND:MEDIA";
inline constexpr std::string_view kFindFromYearName = "FIND:FROMYEAR";
inline constexpr std::string_view kFindToYearName = "FIND:TOYEAR";

struct FindRequest {
    std::string text;           // blanks around it do not count; empty: any song
    std::string media;          // one of the media captions; empty: any media
    std::int32_t fromYear = 0;  // 0: no lower bound
    std::int32_t toYear = 0;    // 0: no upper bound
};

// The find text as it is looked for: blanks at its end dropped (they are the entry's padding).
std::string FindTextOf(std::string_view entry);

// The years in order: a range typed backwards is the same range.
void OrderYears(FindRequest& request);

// The filter over the catalog's bound names and the find names: the text anywhere in Artist,
// Title, Album, Media, File Number or Notes, case ignored; the media; the release year within
// the bounds (an undated song has none). Empty when the request asks for nothing.
std::string FindFilterText(const FindRequest& request);

// The browse's title: what was looked for.
std::string FindTitle(const FindRequest& request);

}  // namespace cantabox
