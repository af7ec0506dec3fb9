// Tests of the find's filter and title: the filter parses over the catalog's names and the
// find's, selects the songs a user means (the text anywhere, case ignored; the media; the
// years, an undated song having none), and a text that looks like filter syntax is only data.
#include "app/find_filter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/bindings.h"
#include "runtime/date.h"
#include "runtime/expression.h"
#include "tests/helpers/padded_field.h"

namespace {

using cantabox::FindRequest;
using testing_support::PutPadded;

// Builds find requests and checks which songs they select and how the find is titled. The fixture
// binds its own buffers under the names the filter uses; Song fills the song's buffers and Found
// the find's values, then Found has the filter text built, parsed and matched against what the
// buffers hold at that moment. The values travel through the bound buffers and not through the
// filter text, so the names must be bound before Found is called. The title tests need no
// bindings.
FindRequest Request(std::string text, std::string media, std::int32_t from, std::int32_t to) {
    FindRequest request;
    request.text = std::move(text);
    request.media = std::move(media);
    request.fromYear = from;
    request.toYear = to;
    return request;
}

// A song's fields and the find's values, bound under the names the program binds.
class FindFilterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Clears scopes an earlier test may have left open, so that the names below are bound in a
        // fresh one.
        rt::CloseAllBindScopes();
        rt::OpenBindScope();
        // The bindings hold the addresses of the fixture's buffers, so a test changes a song or a
        // find by writing to them, with no new binding. The sizes must be those of the buffers.
        const rt::BindingEntry names[] = {
            {"CBX:ARTIST", rt::BoundType::kText, artist, sizeof artist},
            {"CBX:TITLE", rt::BoundType::kText, title, sizeof title},
            {"CBX:ALBUM", rt::BoundType::kText, album, sizeof album},
            {"CBX:MEDIA", rt::BoundType::kText, media, sizeof media},
            {"CBX:FILENUMBER", rt::BoundType::kText, fileNumber, sizeof fileNumber},
            {"CBX:RELEASEDATE", rt::BoundType::kLong, &date, 4},
            {"CBX:Notes", rt::BoundType::kText, notes, sizeof notes},
            {cantabox::kFindTextName, rt::BoundType::kText, findText, sizeof findText},
            {cantabox::kFindMediaName, rt::BoundType::kText, findMedia, sizeof findMedia},
            {cantabox::kFindFromYearName, rt::BoundType::kLong, &fromYear, 4},
            {cantabox::kFindToYearName, rt::BoundType::kLong, &toYear, 4},
        };
        ASSERT_TRUE(rt::BindList(names));
        // The char arrays have no initial value, so a blank undated song gives them defined
        // contents.
        Song("", "", "", "", "", 0, "");
    }
    // The bound addresses point into this fixture object and must not outlive it.
    void TearDown() override { rt::CloseAllBindScopes(); }

    void Song(const std::string& a, const std::string& t, const std::string& al,
              const std::string& m, const std::string& f, std::int32_t d, const std::string& n) {
        PutPadded(artist, sizeof artist, a);
        PutPadded(title, sizeof title, t);
        PutPadded(album, sizeof album, al);
        PutPadded(media, sizeof media, m);
        PutPadded(fileNumber, sizeof fileNumber, f);
        date = d;
        PutPadded(notes, sizeof notes, n);
    }

    // Whether the song in the buffers is found by `request`.
    bool Found(FindRequest request) {
        // The years are put in order before they are copied to the bound variables; otherwise 1979
        // to 1970 would reach the filter backwards and match nothing. The request is a copy, so
        // the caller's stays as it was.
        cantabox::OrderYears(request);
        PutPadded(findText, sizeof findText, request.text);
        PutPadded(findMedia, sizeof findMedia, request.media);
        fromYear = request.fromYear;
        toYear = request.toYear;
        // The request still decides which conditions the filter contains, but their values are
        // read from the buffers filled above.
        const std::string text = cantabox::FindFilterText(request);
        const rt::FilterParseResult parsed = rt::ParseFilter(text);
        EXPECT_TRUE(parsed.ok) << text << ": " << parsed.message;
        return parsed.filter.Matches();
    }

    char artist[20], title[20], album[20], media[20], fileNumber[10], notes[1000];
    std::int32_t date = 0;
    char findText[40], findMedia[20];
    std::int32_t fromYear = 0, toYear = 0;
};

TEST_F(FindFilterTest, TheTextIsFoundInAnyFieldWithoutRegardToCase) {
    const struct {
        const char* field;  // which field holds "Blue Moon"
        int index;
    } fields[] = {{"artist", 0}, {"title", 1},       {"album", 2},
                  {"media", 3},  {"file number", 4}, {"notes", 5}};
    for (const auto& f : fields) {
        SCOPED_TRACE(f.field);
        std::array<std::string, 6> values{"Someone", "Something", "Somewhere", "CD", "1", "quiet"};
        // One field at a time holds the text and the other five hold words without it, so a field
        // left out of the filter fails its own round.
        values[static_cast<std::size_t>(f.index)] = f.index == 4 ? "BlueMoon" : "Blue Moon";
        Song(values[0], values[1], values[2], values[3], values[4], 0, values[5]);
        EXPECT_TRUE(Found(Request(f.index == 4 ? "bluem" : "UE MO", "", 0, 0)));
        EXPECT_FALSE(Found(Request("red", "", 0, 0)));
        EXPECT_TRUE(Found(Request("  ", "", 0, 0))) << "a blank text asks for nothing";
    }
}

TEST_F(FindFilterTest, TextThatLooksLikeFilterSyntaxIsLookedForAsItIs) {
    // The title holds quotes and brackets and the album a whole comparison, so those cases can be
    // found as plain text. Pasted into the filter, "' OR '1' = '1" could turn it into a condition
    // that is true for any song; looked for as text, it is in no field.
    Song("Echo Vale", "Rock 'n' Roll (Live)", "A = B OR \"C\"", "LP", "50", 0, "");
    const struct {
        const char* text;
        bool found;
    } cases[] = {
        {"'n' Roll (", true},
        {"A = B OR \"C\"", true},
        {"\"", true},
        {"' OR '1' = '1", false},
        {"') OR (1=1", false},
        {"\" OR CBX:ARTIST <> \"", false},
        {"x' OR CBX:TITLE CONTAINS '", false},
        {"NOT", false},
        {"YEAR(CBX:RELEASEDATE)", false},
        {"(", true},
        {")", true},
        {"''", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Found(Request(c.text, "", 0, 0)), c.found) << c.text;
        // Comparing with the filter for "x" shows that the text leaves no trace in the filter,
        // even where the search result alone would look right.
        EXPECT_EQ(cantabox::FindFilterText(Request(c.text, "", 0, 0)),
                  cantabox::FindFilterText(Request("x", "", 0, 0)))
            << "the filter is the same whatever the text: " << c.text;
    }
}

TEST_F(FindFilterTest, MediaAndYearsNarrowTheFind) {
    // A year of 0 in the request leaves that end of the range open. The conditions given must all
    // hold: in the last case the media and the year fit, but "cd" is in no field of the song.
    const struct {
        const char* media;
        int year;  // 0: no date
        FindRequest request;
        bool found;
    } cases[] = {
        {"LP", 1975, Request("", "LP", 0, 0), true},
        {"LP", 1975, Request("", "CD", 0, 0), false},
        {"7\" Single", 1975, Request("", "7\" Single", 0, 0), true},
        {"LP", 1975, Request("", "", 1970, 1979), true},
        {"LP", 1970, Request("", "", 1970, 1979), true},
        {"LP", 1979, Request("", "", 1970, 1979), true},
        {"LP", 1980, Request("", "", 1970, 1979), false},
        {"LP", 1969, Request("", "", 1970, 1979), false},
        {"LP", 1975, Request("", "", 1979, 1970), true},  // backwards: the same range
        {"LP", 1975, Request("", "", 0, 1979), true},
        {"LP", 0, Request("", "", 0, 1979), false},  // no date is no year
        {"LP", 0, Request("", "", 1801, 0), false},
        {"LP", 0, {}, true},
        {"LP", 1975, Request("lp", "LP", 1975, 1975), true},
        {"LP", 1975, Request("cd", "LP", 1975, 1975), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.media) + " " + std::to_string(c.year));
        // The date is the last day of the year, which tests both edges: 31 December 1979 must
        // still be inside 1970 to 1979, and 31 December 1969, one day before the range, must be
        // outside. An undated song keeps 0, which a plain "up to 1979" comparison would let in.
        Song("Artist", "Title", "Album", c.media, "1",
             c.year == 0 ? 0 : rt::DayNumber(c.year, 12, 31), "");
        EXPECT_EQ(Found(c.request), c.found) << cantabox::FindFilterText(c.request);
    }
}

TEST(FindTitleTest, TheTitleSaysWhatWasLookedFor) {
    // The parts come in a fixed order, text, media, years, joined by commas, and a part not asked
    // for is left out. Trailing blanks of the text are dropped, quotes inside it stay as typed,
    // and two equal years read "in" instead of "to".
    const struct {
        FindRequest request;
        const char* title;
    } cases[] = {
        {{}, "Songs found: every song"},
        {Request("Blue  ", "", 0, 0), "Songs found: \"Blue\""},
        {Request("a \"b\"", "", 0, 0), "Songs found: \"a \"b\"\""},
        {Request("", "LP", 0, 0), "Songs found: on LP"},
        {Request("", "", 1970, 1979), "Songs found: released 1970 to 1979"},
        {Request("", "", 1970, 1970), "Songs found: released in 1970"},
        {Request("", "", 1970, 0), "Songs found: released from 1970"},
        {Request("", "", 0, 1979), "Songs found: released up to 1979"},
        {Request("x", "CD", 1990, 0), "Songs found: \"x\", on CD, released from 1990"},
    };
    for (const auto& c : cases) EXPECT_EQ(cantabox::FindTitle(c.request), c.title);
    // An empty request gives no filter text at all, rather than a condition that is true for every
    // song.
    EXPECT_EQ(cantabox::FindFilterText({}), "") << "nothing asked: every song";
}

}  // namespace
