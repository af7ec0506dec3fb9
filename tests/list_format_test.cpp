// List format strings, column by column, and the faults that make one unreadable.
#include "runtime/list_format.h"

#include <gtest/gtest.h>

namespace {

TEST(ListFormatTest, TheBrowseFormatGivesSixColumns) {
    // The literals join into one string. Nothing separates the columns: the @ that closes a
    // picture ends its column, and the next digits are the width of the following one.
    const char* format =
        "60L(0)|M~Artist~@s20@60L(0)|M~Title~@s20@60L(0)|M~Album~@s20@60L(0)|M~Media~@s20@"
        "40L(0)|M~File Number~@s10@60L(0)|M~Release Date~@d2@";
    std::string error;
    auto columns = rt::ParseListFormat(format, &error);
    ASSERT_TRUE(columns) << error;
    ASSERT_EQ(columns->size(), 6u);
    const char* headings[] = {"Artist", "Title", "Album", "Media", "File Number", "Release Date"};
    // A picture keeps its leading @ and loses the closing one.
    const char* pictures[] = {"@s20", "@s20", "@s20", "@s20", "@s10", "@d2"};
    const int widths[] = {60, 60, 60, 60, 40, 60};
    for (std::size_t i = 0; i < 6; ++i) {
        const rt::ListColumn& c = (*columns)[i];
        EXPECT_EQ(c.width, widths[i]);
        EXPECT_EQ(c.alignment, 'L');
        EXPECT_EQ(c.indent, 0);
        EXPECT_TRUE(c.right_border);
        EXPECT_TRUE(c.resizable);
        EXPECT_EQ(c.heading, headings[i]);
        EXPECT_EQ(c.picture, pictures[i]);
    }
}

TEST(ListFormatTest, OtherColumnForms) {
    // The C(1) after the heading does not replace the column's own R(2), as the checks on
    // alignment and indent show. The second column leaves out indent and heading, and its heading
    // comes back empty.
    auto columns = rt::ParseListFormat("30R(2)~Count~C(1)@n3@12C@s4@");
    ASSERT_TRUE(columns);
    ASSERT_EQ(columns->size(), 2u);
    EXPECT_EQ((*columns)[0].alignment, 'R');
    EXPECT_EQ((*columns)[0].indent, 2);
    EXPECT_FALSE((*columns)[0].right_border);
    EXPECT_EQ((*columns)[0].heading, "Count");
    EXPECT_EQ((*columns)[0].picture, "@n3");
    EXPECT_EQ((*columns)[1].width, 12);
    EXPECT_EQ((*columns)[1].heading, "");
    EXPECT_EQ((*columns)[1].picture, "@s4");
}

TEST(ListFormatTest, FaultsAreNamed) {
    // Columns are counted from 1, and the text names the one where reading stopped. In the last
    // case the first column is complete, so the trailing 20 is taken as the width of a second one
    // that lacks its alignment.
    struct Case {
        const char* format;
        const char* fault;
    };
    const Case cases[] = {
        {"", "no columns"},
        {"L(0)~A~@s2@", "column 1: no width"},
        {"20X", "column 1: no alignment"},
        {"20L(0", "column 1: bad indent"},
        {"20L~Open", "column 1: open heading"},
        {"20L@s20", "column 1: open picture"},
        {"20L@s2@20", "column 2: no alignment"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(rt::ParseListFormat(c.format, &error)) << c.format;
        EXPECT_EQ(error, c.fault) << c.format;
    }
}

}  // namespace
