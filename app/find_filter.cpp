// Building the find's filter from the names of its values, and its title.
#include "app/find_filter.h"

#include <array>
#include <utility>

#include "app/catalog_declaration.h"

namespace cantabox {
namespace {

// The text is looked for in these, the Notes memo under its bound name.
constexpr std::array<std::string_view, 6> kSearchedNames = {
    kCatalogFields[kArtist - 1].storedName,     kCatalogFields[kTitle - 1].storedName,
    kCatalogFields[kAlbum - 1].storedName,      kCatalogFields[kMedia - 1].storedName,
    kCatalogFields[kFileNumber - 1].storedName, "CBX:Notes"};

// Field numbers count from 1 and the table from 0, hence the - 1.
constexpr std::string_view kMediaName = kCatalogFields[kMedia - 1].storedName;
constexpr std::string_view kDateName = kCatalogFields[kReleaseDate - 1].storedName;

std::string Joined(std::string_view a, std::string_view b) {
    return std::string(a) + std::string(b);
}

}  // namespace

// Blanks at the front stay. An entry of blanks alone gives an empty string, which the filter and
// the title take as no text asked for.
std::string FindTextOf(std::string_view entry) {
    const std::size_t end = entry.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string() : std::string(entry.substr(0, end + 1));
}

// A 0 is an open bound and not a year, so 1995 to 0 stays as it is, while 1995 to 1980 becomes
// 1980 to 1995. It has to run before the filter and title are built, as both use the years as they
// stand.
void OrderYears(FindRequest& request) {
    if (request.fromYear != 0 && request.toYear != 0 && request.fromYear > request.toYear)
        std::swap(request.fromYear, request.toYear);
}

std::string FindFilterText(const FindRequest& request) {
    std::string filter;
    // The AND goes only between conditions, so a request for nothing leaves the filter empty.
    auto add = [&filter](const std::string& condition) {
        if (!filter.empty()) filter += " AND ";
        filter += condition;
    };
    if (!FindTextOf(request.text).empty()) {
        // The parentheses keep the OR tests together as one condition when the media or the years
        // are joined on with AND.
        std::string any = "(";
        for (std::size_t i = 0; i < kSearchedNames.size(); ++i) {
            if (i > 0) any += " OR ";
            any += Joined(kSearchedNames[i], " CONTAINS ") + std::string(kFindTextName);
        }
        add(any + ")");
    }
    if (!request.media.empty()) add(Joined(kMediaName, " = ") + std::string(kFindMediaName));
    // Either bound brings in this test, which keeps undated songs out. With fromYear 1980 and
    // toYear 0 the date has two conditions: not 0, and its year >= FIND:FROMYEAR.
    if (request.fromYear != 0 || request.toYear != 0) add(Joined(kDateName, " <> 0"));
    const std::string year = "YEAR(" + std::string(kDateName) + ")";
    if (request.fromYear != 0) add(year + " >= " + std::string(kFindFromYearName));
    if (request.toYear != 0) add(year + " <= " + std::string(kFindToYearName));
    return filter;
}

// The parts are joined with commas: the text love, the media CD and the years 1980 to 1989 give:
// Songs found: "love", on CD, released 1980 to 1989.
std::string FindTitle(const FindRequest& request) {
    std::string what;
    auto add = [&what](const std::string& part) {
        if (!what.empty()) what += ", ";
        what += part;
    };
    const std::string text = FindTextOf(request.text);
    if (!text.empty()) add("\"" + text + "\"");
    if (!request.media.empty()) add("on " + request.media);
    const std::string from = std::to_string(request.fromYear);
    const std::string to = std::to_string(request.toYear);
    if (request.fromYear != 0 && request.toYear != 0) {
        add(request.fromYear == request.toYear ? "released in " + from
                                               : "released " + from + " to " + to);
    } else if (request.fromYear != 0) {
        add("released from " + from);
    } else if (request.toYear != 0) {
        add("released up to " + to);
    }
    return what.empty() ? "Songs found: every song" : "Songs found: " + what;
}

}  // namespace cantabox
