// Tests of profile text editing: finding entries without regard to case, and setting one while
// every other line, comments and order included, stays as it was.
#include "runtime/profile_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/char_tables.h"

namespace {

using rt::FindProfileEntry;
using rt::SetProfileEntry;

// XPosit stands here three times with different values, 12, 56 and 99 in a comment, so a wrong
// value shows which line was taken. The second [Main] holds an entry the first lacks, so a search
// that merged equal sections would find 777.
const char kSample[] =
    "; window places\n"
    "[Main]\n"
    "Maximize=No\n"
    "XPosit = 12 \n"
    "  YPosit=34\n"
    "\n"
    "; the browse\n"
    "[ BrowseCantabox ]\n"
    "XPosit=56\n"
    "Quoted=\"  two blanks  \"\n"
    "Single='x'\n"
    "Half=\"x\n"
    "Empty=\n"
    "no equals sign here\n"
    ";XPosit=99\n"
    "[Main]\n"
    "Width=777\n";

TEST(ProfileTextTest, FindsEntriesByNameWithoutRegardToCase) {
    struct Case {
        const char* section;
        const char* entry;
        // No value means the entry was not found, which differs from an entry that is there with
        // an empty value, such as "Empty=".
        std::optional<std::string> value;
    };
    // One matching pair of quotes, double or single, is dropped and the blanks inside it stay; a
    // lone quote belongs to the value. The last two cases make sure that names match as a whole
    // and not by their beginning.
    const Case cases[] = {
        {"Main", "Maximize", "No"},
        {"MAIN", "maximize", "No"},
        {"main", "XPOSIT", "12"},            // blanks around the value dropped
        {"Main", "YPosit", "34"},            // blanks before the name dropped
        {"BrowseCantabox", "XPosit", "56"},  // blanks inside the brackets dropped
        {" browsecantabox ", " xposit ", "56"},
        {"BrowseCantabox", "Quoted", "  two blanks  "},
        {"BrowseCantabox", "Single", "x"},
        {"BrowseCantabox", "Half", "\"x"},
        {"BrowseCantabox", "Empty", ""},
        {"BrowseCantabox", "YPosit", std::nullopt},  // in another section only
        {"BrowseCantabox", "no equals sign here", std::nullopt},
        {"BrowseCantabox", ";XPosit", std::nullopt},  // a comment
        {"Main", "Width", std::nullopt},              // the second [Main] does not count
        {"UpdateCantabox", "XPosit", std::nullopt},
        {"Mai", "Maximize", std::nullopt},
        {"Main", "Maximiz", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " / " + c.entry);
        EXPECT_EQ(FindProfileEntry(kSample, c.section, c.entry), c.value);
    }
}

TEST(ProfileTextTest, EmptyTextHoldsNothing) {
    EXPECT_EQ(FindProfileEntry("", "Main", "XPosit"), std::nullopt);
    EXPECT_EQ(FindProfileEntry("XPosit=1\n", "Main", "XPosit"), std::nullopt);  // no section
    // A header without its closing bracket opens no section, so the entry below it belongs to
    // none.
    EXPECT_EQ(FindProfileEntry("[Main\nXPosit=1\n", "Main", "XPosit"), std::nullopt);
}

TEST(ProfileTextTest, NamesCompareThroughTheUpperCaseRule) {
    // With the default rule only a to z fold; an accented capital is another letter.
    EXPECT_EQ(FindProfileEntry("[\xC9t\xE9]\nA=1\n", "\xC9T\xE9", "a"), "1");
    // The stored name ends in 0xE9 and the one asked for in 0xC9. The default rule leaves both
    // bytes alone, so the names differ, although t and T still match.
    EXPECT_EQ(FindProfileEntry("[\xC9t\xE9]\nA=1\n", "\xC9T\xC9", "a"), std::nullopt);
    // The table starts as a copy of the rule in force and changes a single byte, so the different
    // answer below can only come from folding 0xE9 to 0xC9.
    rt::ByteTable upper{};
    for (int i = 0; i < 256; ++i) upper[i] = rt::ToUpper(static_cast<uint8_t>(i));
    upper[0xE9] = 0xC9;
    rt::SetUpperCaseRule(upper);
    EXPECT_EQ(FindProfileEntry("[\xC9t\xE9]\nA=1\n", "\xC9T\xC9", "a"), "1");
    // The rule is shared by the whole process; left in place, it would change how later tests
    // compare names.
    rt::ResetCharacterTables();
}

TEST(ProfileTextTest, SetReplacesAppendsOrAddsTheSection) {
    struct Case {
        const char* name;
        const char* before;
        const char* section;
        const char* entry;
        const char* value;
        const char* after;
    };
    // A replaced line is written anew as name=value, so "K = old value " becomes "K=new". An
    // appended entry goes after the section's last entry, or straight below the header if there is
    // none, which leaves the blank line and "; about B" next to [B]. A last line without a line
    // end gets one first: "[A]\nK=1" plus L becomes "[A]\nK=1\nL=2\n".
    const Case cases[] = {
        {"replaced in place, the stored name's spelling kept",
         "; c\n[Main]\nMaximize=No\nXPosit=1\n", "MAIN", "xposit", "20",
         "; c\n[Main]\nMaximize=No\nXPosit=20\n"},
        {"replaced, the line end and what follows kept", "[A]\r\nK = old value \r\n;x\r\n", "a",
         "k", "new", "[A]\r\nK=new\r\n;x\r\n"},
        {"first of two equal names replaced", "[A]\nK=1\nK=2\n", "A", "K", "3", "[A]\nK=3\nK=2\n"},
        {"appended after the section's last entry, before blank lines and comments",
         "[A]\nK=1\n\n; about B\n[B]\nL=2\n", "A", "New", "x",
         "[A]\nK=1\nNew=x\n\n; about B\n[B]\nL=2\n"},
        {"appended to a section without entries", "[A]\n; nothing yet\n[B]\n", "A", "K", "v",
         "[A]\nK=v\n; nothing yet\n[B]\n"},
        {"appended to the last section without a final line end", "[A]\nK=1", "A", "L", "2",
         "[A]\nK=1\nL=2\n"},
        {"appended to a bare header without a line end", "[A]", "a", "L", "2", "[A]\nL=2\n"},
        {"section added at the end", "; only a comment\n[A]\nK=1\n", "B", "L", "2",
         "; only a comment\n[A]\nK=1\n[B]\nL=2\n"},
        {"section added after a last line without a line end", "[A]\nK=1", "B", "L", "2",
         "[A]\nK=1\n[B]\nL=2\n"},
        {"section added to an empty text", "", "Main", "XPosit", "5", "[Main]\nXPosit=5\n"},
        {"new lines end as the first line does", "[A]\r\nK=1\r\n", "B", "L", "2",
         "[A]\r\nK=1\r\n[B]\r\nL=2\r\n"},
        {"blanks around names and value dropped", "", " Main ", " XPosit ", " 5 ",
         "[Main]\nXPosit=5\n"},
        {"an empty value", "[A]\nK=1\n", "A", "K", "", "[A]\nK=\n"},
        {"a commented-out entry is not replaced", "[A]\n;K=1\n", "A", "K", "2", "[A]\nK=2\n;K=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string after = SetProfileEntry(c.before, c.section, c.entry, c.value);
        EXPECT_EQ(after, c.after);
        std::string value = c.value;
        // Blanks are cut from the expected value as the setter cuts them, so " 5 " is compared as
        // "5". An empty value passes through unharmed: the first erase removes nothing, and npos +
        // 1 wraps to 0 in the second.
        value.erase(0, value.find_first_not_of(' '));
        value.erase(value.find_last_not_of(' ') + 1);
        // Reading back shows that setter and finder choose the same line, for example the first of
        // two equal names or the live entry instead of the commented one.
        EXPECT_EQ(FindProfileEntry(after, c.section, c.entry), value);
    }
}

TEST(ProfileTextTest, ManyWritesKeepEveryOtherEntry) {
    std::string text = "; keep me\n";
    // Round 0 creates the three sections with five entries each; rounds 1 and 2 have to replace
    // those 15 in place. A value such as "MainXPosit2" names its section, entry and round, so a
    // mix-up shows at once.
    for (int round = 0; round < 3; ++round) {
        for (const char* section : {"Main", "BrowseCantabox", "UpdateCantabox"}) {
            for (const char* entry : {"Maximize", "XPosit", "YPosit", "Width", "Height"}) {
                text = SetProfileEntry(text, section, entry,
                                       std::string(section) + entry + std::to_string(round));
            }
        }
    }
    // Searching backwards from position 0 can match only at the start of the text.
    EXPECT_EQ(text.rfind("; keep me\n", 0), 0u);
    // The first and the last find agree only if the header was not added a second time in a later
    // round.
    EXPECT_EQ(text.find("[Main]"), text.rfind("[Main]"));
    for (const char* section : {"Main", "BrowseCantabox", "UpdateCantabox"}) {
        for (const char* entry : {"Maximize", "XPosit", "YPosit", "Width", "Height"}) {
            EXPECT_EQ(FindProfileEntry(text, section, entry), std::string(section) + entry + "2");
        }
    }
    // Sections stay in the order of their first write, with Maximize, the first entry written,
    // directly below its header.
    EXPECT_LT(text.find("[Main]\nMaximize="), text.find("[BrowseCantabox]\nMaximize="));
    EXPECT_LT(text.find("[BrowseCantabox]"), text.find("[UpdateCantabox]"));
}

TEST(ProfileTextTest, ValidNames) {
    struct Case {
        const char* text;
        bool section, entry, value;
    };
    // A character is refused only where it would change how the line reads: "]" ends a section
    // name, "=" ends an entry name, and a leading ";" or "[" would turn an entry into a comment or
    // a header. Line breaks are refused everywhere, and empty or blank text is allowed only as a
    // value.
    const Case cases[] = {
        {"Main", true, true, true}, {"", false, false, true},      {"   ", false, false, true},
        {"a]b", false, true, true}, {"a=b", true, false, true},    {";a", true, false, true},
        {"[a", true, false, true},  {"a\nb", false, false, false}, {"a\rb", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rt::IsValidProfileSection(c.text), c.section);
        EXPECT_EQ(rt::IsValidProfileEntry(c.text), c.entry);
        EXPECT_EQ(rt::IsValidProfileValue(c.text), c.value);
    }
    // The length is given because a plain literal would end at the zero byte and leave just "a",
    // which is valid.
    EXPECT_FALSE(rt::IsValidProfileValue(std::string("a\0b", 3)));
}

}  // namespace
