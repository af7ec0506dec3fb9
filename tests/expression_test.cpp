// Tests of filter expressions: the grammar, how values compare, precedence, every malformed
// form, names in nested scopes, and randomized checks against directly coded predicates.
#include "runtime/expression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <thread>

#include "runtime/bindings.h"
#include "runtime/char_tables.h"
#include "runtime/date.h"
#include "tests/helpers/padded_field.h"

// Counts the allocations made by the calling thread, to show that evaluation makes none.
namespace {
// One count for each thread, so allocations made elsewhere in the process cannot disturb a test
// that compares the count before and after an evaluation.
thread_local long tAllocations = 0;
}  // namespace

// Replaces the global allocation function for the whole test program, not just for this file's
// code. The default array form forwards to it and is counted too.
void* operator new(std::size_t size) {
    ++tAllocations;
    // A request for zero bytes must still yield a non-null pointer, and malloc(0) may return null,
    // so one byte is asked for instead.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Not inlined, so that the compiler does not take free() for a mismatch of the new above.
[[gnu::noinline]] void operator delete(void* p) noexcept {
    // Memory from the replaced operator new comes from malloc and therefore has to go back through
    // free.
    std::free(p);
}
// The compiler may call this sized form instead of the plain one. Both must be replaced together,
// or some blocks would reach a deallocation function that does not match malloc; the size is not
// needed.
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using testing_support::PutPadded;

// A song-like record bound by its field names, as the engine binds a record buffer.
class ExpressionTest : public ::testing::Test {
  protected:
    // Builds a known record and binds it in a fresh scope. The bindings refer to the members
    // themselves, so a test changes what a parsed filter sees simply by writing to number_ or to a
    // text buffer. Scopes left open are closed first so that no foreign name can resolve.
    void SetUp() override {
        rt::CloseAllBindScopes();
        rt::OpenBindScope();
        PutPadded(artist_, sizeof artist_, "ADDA");
        PutPadded(title_, sizeof title_, "Wenderlo");
        PutPadded(code_, sizeof code_, "");
        PutPadded(notes_, sizeof notes_, "Recorded live");
        number_ = 7;
        const rt::BindingEntry fields[] = {
            {"CBX:ARTIST", rt::BoundType::kText, artist_, sizeof artist_},
            {"CBX:TITLE", rt::BoundType::kText, title_, sizeof title_},
            {"CBX:CODE", rt::BoundType::kText, code_, sizeof code_},
            {"CBX:NUMBER", rt::BoundType::kLong, &number_, 4},
            {"CBX:NOTES", rt::BoundType::kText, notes_, sizeof notes_},
        };
        ASSERT_TRUE(rt::BindList(fields));
    }
    // The scopes must be closed before the fixture is destroyed, since their bindings point into
    // it. Resetting the character tables undoes any collation or upper casing rule that a test
    // installed, which would otherwise change how texts compare in the tests that follow.
    void TearDown() override {
        rt::CloseAllBindScopes();
        rt::ResetCharacterTables();
    }

    // Parses a filter that must be well formed and answers whether it holds now.
    bool Holds(const std::string& filter, rt::TextCase text_case = rt::TextCase::kExact) {
        // Parsing anew on each call resolves the names in the scopes open at that moment, which
        // the scope tests rely on.
        const rt::FilterParseResult parsed = rt::ParseFilter(filter, text_case);
        EXPECT_TRUE(parsed.ok) << filter << ": " << parsed.message << " at " << parsed.position;
        if (!parsed.ok) return false;
        // Matches answers false when the names are gone, just as it does for a record that fails
        // the filter. Checking Evaluate first keeps a lost binding from passing as an expected
        // false.
        EXPECT_NE(parsed.filter.Evaluate(), rt::FilterValue::kNamesGone) << filter;
        return parsed.filter.Matches();
    }

    void SetArtist(const std::string& v) { PutPadded(artist_, sizeof artist_, v); }
    void SetTitle(const std::string& v) { PutPadded(title_, sizeof title_, v); }
    void SetCode(const std::string& v) { PutPadded(code_, sizeof code_, v); }

    // The bound length, not a terminating zero, marks the end of each text buffer.
    char artist_[20];
    char title_[20];
    char code_[8];
    char notes_[1000];
    // Bound as a LONG of 4 bytes, so the type must stay exactly 32 bits wide.
    std::int32_t number_ = 0;
};

struct Case {
    const char* filter;
    bool holds;
};

TEST_F(ExpressionTest, ComparisonOperatorsOnNumbers) {
    number_ = 7;
    // Not equal has three spellings: <>, ~= and !=. The later cases put the literal on the left,
    // leave out the blanks, write the name in lower case and use tabs and line ends as separators.
    const Case cases[] = {
        {"CBX:NUMBER = 7", true},        {"CBX:NUMBER = 8", false},  {"CBX:NUMBER <> 7", false},
        {"CBX:NUMBER <> 8", true},       {"CBX:NUMBER ~= 8", true},  {"CBX:NUMBER ~= 7", false},
        {"CBX:NUMBER != 8", true},       {"CBX:NUMBER != 7", false}, {"CBX:NUMBER < 8", true},
        {"CBX:NUMBER < 7", false},       {"CBX:NUMBER <= 7", true},  {"CBX:NUMBER <= 6", false},
        {"CBX:NUMBER > 6", true},        {"CBX:NUMBER > 7", false},  {"CBX:NUMBER >= 7", true},
        {"CBX:NUMBER >= 8", false},      {"7 = CBX:NUMBER", true},   {"8 > CBX:NUMBER", true},
        {"6 > CBX:NUMBER", false},       {"CBX:NUMBER=7", true},     {"cbx:number = 7", true},
        {"\tCBX:NUMBER\n=\r\n7 ", true},
    };
    for (const Case& c : cases) EXPECT_EQ(Holds(c.filter), c.holds) << c.filter;
}

TEST_F(ExpressionTest, NumberLiteralsCompareExactly) {
    number_ = -12;
    // The 30-digit literals differ in their last digit alone, and 0.1 is set against a value
    // larger by one unit in the 22nd decimal place. A double carries about 16 significant digits
    // and would call each pair equal, so the comparison has to work on the decimal digits. Signs,
    // leading zeros and trailing zeros must not matter, and -0 equals 0.
    const Case cases[] = {
        {"CBX:NUMBER = -12", true},
        {"CBX:NUMBER = -12.0", true},
        {"CBX:NUMBER = -012.000", true},
        {"CBX:NUMBER < -11.5", true},
        {"CBX:NUMBER > -12.01", true},
        {"CBX:NUMBER > -12", false},
        {"-0 = 0", true},
        {"-0.0 >= 0", true},
        {"0.5 = .5", true},
        {"-.5 = -0.5", true},
        {"5. = 5", true},
        {"0.5 < 0.50001", true},
        {"-1.5 < -1.25", true},
        {"-2 < -1", true},
        {"9.99 < 10", true},
        {"10 > 9", true},
        {"123456789012345678901234567890 > 123456789012345678901234567889", true},
        {"123456789012345678901234567890 = 123456789012345678901234567891", false},
        {"0.1000000000000000000001 > 0.1", true},
        {"-0.1000000000000000000001 < -0.1", true},
    };
    for (const Case& c : cases) EXPECT_EQ(Holds(c.filter), c.holds) << c.filter;
}

TEST_F(ExpressionTest, LongExtremes) {
    // At both ends of the LONG range, a literal one step away or beyond the range must still
    // compare correctly. 2147483648 does not fit in 32 bits, so narrowing the literal would turn
    // it negative and make the largest LONG seem greater.
    number_ = std::numeric_limits<std::int32_t>::min();
    EXPECT_TRUE(Holds("CBX:NUMBER = -2147483648"));
    EXPECT_TRUE(Holds("CBX:NUMBER < -2147483647"));
    EXPECT_TRUE(Holds("CBX:NUMBER = '-2147483648'"));
    number_ = std::numeric_limits<std::int32_t>::max();
    EXPECT_TRUE(Holds("CBX:NUMBER = 2147483647"));
    EXPECT_TRUE(Holds("CBX:NUMBER > 2147483646.999"));
    EXPECT_TRUE(Holds("CBX:NUMBER < 2147483648"));
    number_ = 0;
    EXPECT_TRUE(Holds("CBX:NUMBER = -0.0"));
    EXPECT_TRUE(Holds("CBX:NUMBER < 0.001"));
}

TEST_F(ExpressionTest, TextsCompareWithTrailingBlanksIgnored) {
    SetArtist("ADDA");
    SetTitle("Wenderlo");
    // The shorter text compares as if filled up with blanks. That is why 'AB\x01' sorts before
    // 'AB': at the third place byte 1 meets a blank, which is byte 32. Cutting off the trailing
    // blanks and then comparing lengths would give the opposite answer.
    const Case cases[] = {
        {"CBX:ARTIST = 'ADDA'", true},
        {"CBX:ARTIST = 'ADDA     '", true},
        {"CBX:ARTIST = \"ADDA\"", true},
        {"CBX:ARTIST = 'adda'", false},
        {"CBX:ARTIST = 'ADD'", false},
        {"CBX:ARTIST = ' ADDA'", false},
        {"CBX:ARTIST < 'ADDB'", true},
        {"CBX:ARTIST > 'ADD'", true},
        {"CBX:ARTIST > ''", true},
        {"CBX:ARTIST = ''", false},
        {"CBX:ARTIST <> 'ADDA'", false},
        {"CBX:TITLE > CBX:ARTIST", true},
        {"CBX:TITLE = CBX:TITLE", true},
        {"'a' > 'B'", true},
        {"'AB' > 'AB '", false},
        {"'AB\x01' < 'AB'", true},
        {"'' = '   '", true},
        {"CBX:NOTES = 'Recorded live'", true},
        {"CBX:NOTES > 'Recorded'", true},
        {"CBX:NOTES < 'Recorded live!'", true},
        {"CBX:TITLE <= 'Wenderlo'", true},
        {"CBX:TITLE >= 'Wenderlo  '", true},
    };
    for (const Case& c : cases) EXPECT_EQ(Holds(c.filter), c.holds) << c.filter;
}

TEST_F(ExpressionTest, CaseIsIgnoredOnlyWhenAsked) {
    SetArtist("ADDA");
    // 'abc' < 'ABD' tells the two modes apart: exactly, 'a' (97) is above 'A' (65) and the
    // condition fails, while with case ignored the third letter decides, C before D.
    const Case cases[] = {
        {"CBX:ARTIST = 'adda'", true}, {"CBX:ARTIST = 'AdDa  '", true},
        {"'abc' < 'ABD'", true},       {"'a' > 'B'", false},
        {"'a' < 'B'", true},           {"CBX:ARTIST = 'add'", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Holds(c.filter, rt::TextCase::kIgnoreCase), c.holds) << c.filter;
    }
    EXPECT_FALSE(Holds("CBX:ARTIST = 'adda'", rt::TextCase::kExact));
}

TEST_F(ExpressionTest, TextsCompareThroughTheCollatingTable) {
    // The table gives each byte its place in the order. It starts as the identity, and the swap
    // then gives 'Z' the place 65 and 'A' the place 90. So 'Z' comes before 'B' (66), 'A' comes
    // after 'Y' (89), and 'ZA' < 'AZ' is settled by the first letter, 65 against 90.
    rt::ByteTable table{};
    for (int b = 0; b < 256; ++b) table[b] = static_cast<uint8_t>(b);
    std::swap(table['A'], table['Z']);
    rt::SetAnsiCollation(table);
    EXPECT_TRUE(Holds("'Z' < 'B'"));
    EXPECT_TRUE(Holds("'A' > 'Y'"));
    EXPECT_TRUE(Holds("'ZA' < 'AZ'"));
    // After the reset 'Z' is back at 90 and no longer sorts before 'B', so the earlier results did
    // come from the table.
    rt::ResetCharacterTables();
    EXPECT_FALSE(Holds("'Z' < 'B'"));
}

TEST_F(ExpressionTest, QuotesInsideTexts) {
    SetTitle("It's");
    // Inside a text, its own quote character is written twice to stand for one, while the other
    // kind of quote needs no doubling.
    EXPECT_TRUE(Holds("CBX:TITLE = 'It''s'"));
    EXPECT_TRUE(Holds("CBX:TITLE = \"It's\""));
    EXPECT_FALSE(Holds("CBX:TITLE = 'Its'"));
    SetTitle("Say \"Hi\"");
    EXPECT_TRUE(Holds("CBX:TITLE = \"Say \"\"Hi\"\"\""));
    EXPECT_TRUE(Holds("CBX:TITLE = 'Say \"Hi\"'"));
    // In '''' the outer quotes delimit the text and the inner pair stands for one quote, so it
    // equals "'". Parentheses and AND within quotes are plain characters.
    const Case cases[] = {
        {"'' = \"\"", true},      {"'''' = \"'\"", true},      {"\"\"\"\" = '\"'", true},
        {"'a''b' = 'a' ", false}, {"'(AND)' = '(AND)'", true},
    };
    for (const Case& c : cases) EXPECT_EQ(Holds(c.filter), c.holds) << c.filter;
}

TEST_F(ExpressionTest, TextWithNumberComparesAsNumbersWhenTheTextReadsAsOne) {
    // A text reads as a number when, apart from blanks around it, it consists of an optional sign
    // and decimal digits with at most one point. Exponents, inner blanks, a second sign or
    // trailing letters disqualify it. The number is then turned into its plain decimal text and
    // the two sides compare as texts, so "- 5" and "-5" differ at their second character.
    const struct {
        const char* code;
        const char* filter;
        bool holds;
    } cases[] = {
        {"  42  ", "CBX:CODE = 42", true},
        {"42", "CBX:CODE = 42.0", true},
        {"042", "CBX:CODE = 42", true},
        {"42", "CBX:CODE < 100", true},  // as texts "42" would sort after "100"
        {"42", "100 > CBX:CODE", true},
        {"-5", "CBX:CODE < 0", true},
        {"+5", "CBX:CODE = 5", true},
        {"4.50", "CBX:CODE = 4.5", true},
        {".5", "CBX:CODE = 0.5", true},
        {"abc", "CBX:CODE > 100", true},  // not a number: "abc" against "100"
        {"abc", "CBX:CODE = 100", false},
        {"", "CBX:CODE = 0", false},  // blank is no number: "" against "0"
        {"", "CBX:CODE < 0", true},
        {"1e3", "CBX:CODE = 1000", false},
        {"1e3", "CBX:CODE > 1000", true},  // "1e3" against "1000"
        {"12abc", "CBX:CODE = 12", false},
        {"1 2", "CBX:CODE = 12", false},
        {"- 5", "CBX:CODE = -5", false},
        {"--5", "CBX:CODE = 5", false},
        {"7.5a", "CBX:CODE > 007.50", true},  // against the plain form "7.5"
        {"7.4z", "CBX:CODE < 007.50", true},  // as written, "007.50" would sort first
    };
    for (const auto& c : cases) {
        // The field must be refilled before the filter is evaluated, since each case pairs its own
        // field content with its own filter.
        SetCode(c.code);
        EXPECT_EQ(Holds(c.filter), c.holds) << "[" << c.code << "] " << c.filter;
    }
}

TEST_F(ExpressionTest, LongWithTextLiteral) {
    number_ = 7;
    // The rule for a text field and a number applies in the same way to a LONG and a quoted
    // literal: '007' reads as 7, whereas 'x' does not read as a number, so "7" is compared with
    // "x" as text and sorts first.
    const Case cases[] = {
        {"CBX:NUMBER = '7'", true},  {"CBX:NUMBER = ' 7 '", true}, {"CBX:NUMBER = '007'", true},
        {"CBX:NUMBER < '10'", true}, {"CBX:NUMBER < 'x'", true},   {"'x' > CBX:NUMBER", true},
        {"5 = '5.0'", true},         {"'5.0' = 5", true},
    };
    for (const Case& c : cases) EXPECT_EQ(Holds(c.filter), c.holds) << c.filter;
    number_ = -7;
    EXPECT_TRUE(Holds("CBX:NUMBER < '-7a'"));  // "-7" against "-7a"
    number_ = 0;
    EXPECT_TRUE(Holds("CBX:NUMBER < '0a'"));
    // '/' is the character just before '0' in ASCII, 47 against 48, so the text "0" is greater.
    EXPECT_TRUE(Holds("CBX:NUMBER > '/'"));
}

TEST_F(ExpressionTest, PrecedenceIsNotThenAndThenOr) {
    // "1=1" is true and "1=2" false; each case tells the precedences apart.
    const Case cases[] = {
        {"1=1 OR 1=2 AND 1=2", true},
        {"1=2 AND 1=2 OR 1=1", true},
        {"(1=1 OR 1=2) AND 1=2", false},
        {"NOT 1=1 AND 1=2", false},
        {"NOT 1=2 OR 1=1", true},
        {"NOT 1=1 OR 1=1", true},
        {"NOT (1=1 OR 1=1)", false},
        {"NOT(1=2)", true},
        {"NOT NOT 1=1", true},
        {"NOT NOT NOT 1=1", false},
        {"not 1=1 or 1=2", false},
        {"1=1 aNd 1=1", true},
        {"1=2 Or 1=1", true},
        {"((1=1))", true},
        {"1=1 AND (1=2 OR 1=1) AND NOT 1=2", true},
        {"1=2 OR 1=2 OR 1=2 OR 1=1", true},
        {"1=1 AND 1=1 AND 1=2", false},
        {"1=2 AND 1=1 OR 1=2 AND 1=1", false},
        {"1=1 AND NOT 1=2 OR 1=2", true},
        {"CBX:ARTIST='ADDA'AND CBX:NUMBER=7", true},
        {"CBX:NUMBER>=7 AND(CBX:ARTIST='ADDA')", true},
    };
    for (const Case& c : cases) EXPECT_EQ(Holds(c.filter), c.holds) << c.filter;
}

TEST_F(ExpressionTest, MalformedFiltersAreRefusedWithMessageAndPosition) {
    const struct {
        // A std::string rather than a character pointer, because one filter contains a zero byte
        // that would otherwise end it early; its length of 6 is therefore given explicitly.
        std::string filter;
        const char* message;  // a part of the message
        // A zero-based offset to the token at fault, or the length of the filter when something is
        // missing at its end: "CBX:NUMBER =" has 12 characters and reports 12. An unclosed
        // parenthesis or quote is reported where it opens, so "1=1 AND ((CBX:NUMBER = 7)" gives 8,
        // the outer parenthesis, as the inner one is closed.
        std::size_t position;
    } cases[] = {
        {"CBX:NOPE = 1", "unknown name", 0},
        {"CBX:NUMBER = cbx:nothing", "unknown name", 13},
        {"(CBX:NUMBER = 7", "missing closing parenthesis", 0},
        {"1=1 AND ((CBX:NUMBER = 7)", "missing closing parenthesis", 8},
        {"CBX:NUMBER = 7)", "unmatched closing parenthesis", 14},
        {"(CBX:NUMBER = 7))", "unmatched closing parenthesis", 16},
        {"CBX:NUMBER =", "missing operand after", 12},
        {"CBX:NUMBER = AND 1=1", "missing operand after", 13},
        {"CBX:NUMBER = )", "missing operand after", 13},
        {"1 == 1", "missing operand after", 3},
        {"1 =< 1", "missing operand after", 3},
        {"= 7", "missing operand before", 0},
        {"(< 7)", "missing operand before", 1},
        {"CBX:NUMBER", "comparison operator expected", 10},
        {"CBX:NUMBER 7", "comparison operator expected", 11},
        {"'x' AND 1=1", "comparison operator expected", 4},
        {"CBX:NUMBER = 7 AND", "condition expected", 18},
        {"AND 1=1", "condition expected", 0},
        {"NOT", "condition expected", 3},
        {"()", "condition expected", 1},
        {"1=1 OR OR 1=1", "condition expected", 7},
        {"1 = 1 2", "AND, OR or the end expected", 6},
        {"1 = 1 = 1", "AND, OR or the end expected", 6},
        {"1 = 1 CBX:NUMBER = 7", "AND, OR or the end expected", 6},
        {"(1 = 1 1=1)", "AND, OR or \")\" expected", 7},
        {"CBX:ARTIST = 'ADDA", "unterminated text", 13},
        {"CBX:ARTIST = \"AB''", "unterminated text", 13},
        {"'it''", "unterminated text", 0},
        {"'", "unterminated text", 0},
        {"1 = 1 # 1", "unexpected character \"#\"", 6},
        {"1 = 1 & 1 = 1", "unexpected character \"&\"", 6},
        {"1 ! 1", "unexpected character \"!\"", 2},
        {"1 ~ 1", "unexpected character \"~\"", 2},
        {"1 = -", "unexpected character \"-\"", 4},
        {"1 = - 1", "unexpected character \"-\"", 4},
        {std::string("1 = 1\x01", 6), "unexpected character byte 1", 5},
        {std::string("1 = 1\0", 6), "unexpected character byte 0", 5},
        {"1 = 1.2.3", "malformed number \"1.2.3\"", 4},
        {"1 = 12abc", "malformed number \"12abc\"", 4},
        {"1=1AND 1=1", "malformed number \"1AND\"", 2},
        {"1 = .", "malformed number", 4},
        {"1 = -.", "malformed number", 4},
    };
    for (const auto& c : cases) {
        const rt::FilterParseResult parsed = rt::ParseFilter(c.filter);
        EXPECT_FALSE(parsed.ok) << c.filter;
        EXPECT_NE(parsed.message.find(c.message), std::string::npos)
            << c.filter << ": " << parsed.message;
        EXPECT_EQ(parsed.position, c.position) << c.filter << ": " << parsed.message;
        // A refused parse leaves an empty filter, and an empty filter holds for every record.
        // Callers must therefore look at ok before using the filter, or a mistyped condition would
        // select everything.
        EXPECT_TRUE(parsed.filter.IsEmpty()) << c.filter;
    }
}

TEST_F(ExpressionTest, ContainsFindsTextAnywhereWithoutRegardToCase) {
    SetArtist("The Blue Quartet");
    SetTitle("Night (Live) 'A'");
    PutPadded(notes_, sizeof notes_, "pressed in 1979; side B is \"louder\"");
    number_ = 1979;
    // Both sides are taken as texts without their trailing blanks, so an operand of blanks alone
    // counts as empty and is found everywhere. The quoted ') ''A''' becomes ) 'A' and is found at
    // the end of the title. A LONG is searched in its decimal form: 1979 contains 97 but not 98.
    // NOT applies to the whole CONTAINS condition.
    const Case cases[] = {
        {"CBX:ARTIST CONTAINS 'blue'", true},
        {"CBX:ARTIST CONTAINS 'BLUE Q'", true},
        {"CBX:ARTIST CONTAINS 'the blue quartet'", true},
        {"CBX:ARTIST CONTAINS 'quartets'", false},
        {"CBX:ARTIST CONTAINS 'Red'", false},
        {"CBX:ARTIST contains 't'", true},
        {"CBX:ARTIST CONTAINS ''", true},
        {"CBX:ARTIST CONTAINS '   '", true},  // trailing blanks never matter
        {"CBX:ARTIST CONTAINS 'Quartet   '", true},
        {"CBX:ARTIST CONTAINS ' Blue'", true},
        {"CBX:ARTIST CONTAINS '  Blue'", false},  // leading blanks do
        {"CBX:TITLE CONTAINS '(live)'", true},
        {"CBX:TITLE CONTAINS \"'a'\"", true},
        {"CBX:TITLE CONTAINS ') ''A'''", true},
        {"CBX:NOTES CONTAINS '\"LOUDER\"'", true},
        {"CBX:NOTES CONTAINS '1979'", true},
        {"CBX:NOTES CONTAINS 1979", true},  // a number as its decimal text
        {"CBX:NUMBER CONTAINS '97'", true},
        {"CBX:NUMBER CONTAINS 98", false},
        {"CBX:CODE CONTAINS 'x'", false},  // a blank field contains only the empty text
        {"CBX:CODE CONTAINS ''", true},
        {"'abc' CONTAINS CBX:CODE", true},
        {"CBX:TITLE CONTAINS CBX:TITLE", true},
        {"NOT CBX:ARTIST CONTAINS 'blue'", false},
        {"CBX:ARTIST CONTAINS 'red' OR CBX:TITLE CONTAINS 'night'", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Holds(c.filter), c.holds) << c.filter;
        // CONTAINS ignores case in either mode, so asking for it explicitly must not change a
        // result.
        EXPECT_EQ(Holds(c.filter, rt::TextCase::kIgnoreCase), c.holds) << c.filter;
    }
}

TEST_F(ExpressionTest, ContainsFoldsCaseByTheUpperCasingRuleAndTheCollatingTable) {
    SetArtist("Caf\xe9 Band");
    EXPECT_TRUE(Holds("CBX:ARTIST CONTAINS 'CAF\xe9'"));
    EXPECT_FALSE(Holds("CBX:ARTIST CONTAINS 'CAF\xc9'"));  // the default rule folds a to z only
    rt::ByteTable upper{};
    for (int b = 0; b < 256; ++b)
        upper[b] = static_cast<uint8_t>(b >= 'a' && b <= 'z' ? b - 32 : b);
    // Upper casing now takes byte 0xE9 to 0xC9, so the field and the literal meet at 0xC9. Until
    // the collating table is also changed, that byte remains different from a plain E.
    upper[0xE9] = 0xC9;
    rt::SetUpperCaseRule(upper);
    EXPECT_TRUE(Holds("CBX:ARTIST CONTAINS 'CAF\xc9'"));
    EXPECT_FALSE(Holds("CBX:ARTIST CONTAINS 'CAFE'"));
    rt::ByteTable table{};
    // Starting from the identity matters: an entry left at zero would give its byte the same place
    // as byte 0.
    for (int b = 0; b < 256; ++b) table[b] = static_cast<uint8_t>(b);
    table[0xC9] = 'E';  // a collation that sorts the accented letter as its plain one
    rt::SetAnsiCollation(table);
    // Two steps lead to this match, in this order: upper casing takes 0xE9 to 0xC9, and the
    // collating table then puts 0xC9 at the place of 'E'. The table leaves 0xE9 itself alone, so
    // collating without upper casing first would not match.
    EXPECT_TRUE(Holds("CBX:ARTIST CONTAINS 'CAFE'"));
}

TEST_F(ExpressionTest, YearOfADayNumber) {
    const struct {
        std::int32_t day;
        const char* filter;
        bool holds;
    } cases[] = {
        {rt::DayNumber(1979, 6, 15), "YEAR(CBX:NUMBER) = 1979", true},
        {rt::DayNumber(1979, 1, 1), "YEAR(CBX:NUMBER) >= 1979", true},
        {rt::DayNumber(1978, 12, 31), "YEAR(CBX:NUMBER) >= 1979", false},
        {rt::DayNumber(1989, 12, 31), "YEAR(CBX:NUMBER) <= 1989", true},
        {rt::DayNumber(1990, 1, 1), "YEAR(CBX:NUMBER) <= 1989", false},
        {rt::DayNumber(2000, 2, 29), "year ( cbx:number ) = '2000'", true},
        {rt::kFirstDay, "YEAR(CBX:NUMBER) = 1801", true},
        {rt::kLastDay, "YEAR(CBX:NUMBER) = 2099", true},
        {rt::kNoDate, "YEAR(CBX:NUMBER) = 0", true},  // no date: year 0
        {rt::kNoDate, "YEAR(CBX:NUMBER) >= 1801", false},
        {std::numeric_limits<std::int32_t>::min(), "YEAR(CBX:NUMBER) < 0", true},
        {std::numeric_limits<std::int32_t>::max(), "YEAR(CBX:NUMBER) > 2099", true},
        {rt::DayNumber(1965, 3, 1), "1960 <= YEAR(CBX:NUMBER) AND YEAR(CBX:NUMBER) <= 1969", true},
        {rt::DayNumber(1965, 3, 1), "YEAR(CBX:NUMBER) CONTAINS '96'", true},
        {rt::DayNumber(1965, 3, 1), "YEAR(CBX:ARTIST) = 0", true},  // a text has no year
    };
    for (const auto& c : cases) {
        // The day must be stored before the evaluation, because the filter names the field and not
        // the day itself.
        number_ = c.day;
        EXPECT_EQ(Holds(c.filter), c.holds) << c.filter << " day " << c.day;
    }
}

TEST_F(ExpressionTest, ContainsAndYearAreWordsOnlyWhereANameCannotStand) {
    std::int32_t year_value = 5;
    // The array has no terminating zero; its bound length of 4 ends the text, and the trailing
    // blank is ignored, which makes it equal to 'abc'.
    char contains_value[4] = {'a', 'b', 'c', ' '};
    ASSERT_TRUE(rt::BindLong("YEAR", &year_value));
    ASSERT_TRUE(rt::BindText("CONTAINS", contains_value, sizeof contains_value));
    EXPECT_TRUE(Holds("YEAR = 5"));
    EXPECT_TRUE(Holds("CONTAINS = 'abc'"));
    // The first word stands where an operand is expected and is read as the bound name; the second
    // stands where an operator is expected. The condition holds because 'B' is found in "abc"
    // regardless of case.
    EXPECT_TRUE(Holds("CONTAINS CONTAINS 'B'"));
    EXPECT_TRUE(Holds("YEAR CONTAINS 5"));
    // An opening parenthesis after YEAR turns it into the function even though a variable of that
    // name is bound, and its argument must be a name, not a literal. Likewise CONTAINS after an
    // operand is always the operator, so a missing right side is an error.
    const struct {
        const char* filter;
        const char* message;
        std::size_t position;
    } faults[] = {
        {"CBX:ARTIST CONTAINS", "missing operand after", 19},
        {"CONTAINS 'x'", "comparison operator expected", 9},
        {"YEAR(", "a name expected", 5},
        {"YEAR('x') = 1", "a name expected", 5},
        {"YEAR(CBX:NOPE) = 1", "unknown name", 5},
        {"YEAR(CBX:NUMBER = 1", "\")\" expected", 16},
        {"YEAR(CBX:NUMBER)", "comparison operator expected", 16},
        {"CBX:ARTIST CONTAINS = 'x'", "missing operand after", 20},
    };
    for (const auto& c : faults) {
        const rt::FilterParseResult parsed = rt::ParseFilter(c.filter);
        EXPECT_FALSE(parsed.ok) << c.filter;
        EXPECT_NE(parsed.message.find(c.message), std::string::npos)
            << c.filter << ": " << parsed.message;
        EXPECT_EQ(parsed.position, c.position) << c.filter << ": " << parsed.message;
    }
}

TEST_F(ExpressionTest, ContainsAndYearEvaluateWithoutAllocating) {
    const rt::FilterParseResult parsed =
        rt::ParseFilter("CBX:NOTES CONTAINS 'live' AND YEAR(CBX:NUMBER) >= 1970");
    ASSERT_TRUE(parsed.ok) << parsed.message;
    number_ = rt::DayNumber(1975, 5, 5);
    // The results are kept in local variables and the count is compared before they are checked,
    // so that allocations made by the test framework's reporting cannot enter the measurement.
    const long before = tAllocations;
    const bool live = parsed.filter.Matches();
    PutPadded(notes_, sizeof notes_, "studio");
    const bool studio = parsed.filter.Matches();
    EXPECT_EQ(tAllocations, before);
    EXPECT_TRUE(live);
    EXPECT_FALSE(studio);
}

TEST_F(ExpressionTest, NestingIsLimited) {
    auto nested = [](std::size_t levels) {
        return std::string(levels, '(') + "1=1" + std::string(levels, ')');
    };
    auto negated = [](std::size_t levels) {
        std::string text;
        for (std::size_t i = 0; i < levels; ++i) text += "NOT ";
        return text + "1=1";
    };
    EXPECT_TRUE(Holds(nested(rt::kMaxFilterNesting)));
    // Each pair of NOTs cancels out, so the result equals that of "1=1" when the limit is even and
    // its opposite when it is odd.
    EXPECT_EQ(Holds(negated(rt::kMaxFilterNesting)), rt::kMaxFilterNesting % 2 == 0);
    // One level above the limit is refused for parentheses and for NOT alike. The 100000 open
    // parentheses must be stopped by the nesting check on the way in: the message has to name the
    // depth, not the missing closing parenthesis, and descending through them all could exhaust
    // the stack.
    for (const std::string& text : {nested(rt::kMaxFilterNesting + 1),
                                    negated(rt::kMaxFilterNesting + 1), std::string(100000, '(')}) {
        const rt::FilterParseResult parsed = rt::ParseFilter(text);
        EXPECT_FALSE(parsed.ok);
        EXPECT_NE(parsed.message.find("nested too deeply"), std::string::npos) << parsed.message;
    }
}

TEST_F(ExpressionTest, LongChainsEvaluateWithoutDeepRecursion) {
    std::string all_and = "CBX:NUMBER = 7";
    std::string all_or = "CBX:NUMBER = -1";
    // Each filter ends up with 20001 conditions side by side on one level, so the nesting limit
    // does not apply to them. Evaluating them with one nested call for each condition could
    // exhaust the stack.
    for (int i = 0; i < 20000; ++i) {
        all_and += " AND CBX:NUMBER = 7";
        // Every hundredth condition tests for -1 and the others for -2, so none of them holds
        // while the number is 7.
        all_or += " OR CBX:NUMBER = " + std::to_string(i % 100 == 99 ? -1 : -2);
    }
    number_ = 7;
    EXPECT_TRUE(Holds(all_and));
    EXPECT_FALSE(Holds(all_or));
    number_ = -1;
    EXPECT_FALSE(Holds(all_and));
    EXPECT_TRUE(Holds(all_or));
}

TEST_F(ExpressionTest, AnEmptyFilterHoldsForEveryRecord) {
    for (const char* text : {"", " ", "\t\r\n  "}) {
        const rt::FilterParseResult parsed = rt::ParseFilter(text);
        ASSERT_TRUE(parsed.ok) << parsed.message;
        EXPECT_TRUE(parsed.filter.IsEmpty());
        EXPECT_EQ(parsed.filter.Evaluate(), rt::FilterValue::kTrue);
    }
    // With no scope open there are no names at all, yet an empty filter still holds, because it
    // refers to none. A default constructed filter behaves the same way.
    rt::CloseAllBindScopes();
    EXPECT_TRUE(rt::ParseFilter("").filter.Matches());
    EXPECT_TRUE(rt::FilterExpression().Matches());
}

TEST_F(ExpressionTest, EvaluationReadsTheCurrentValuesWithoutAllocating) {
    // Parsed once and evaluated four times: the filter keeps hold of the bound variables, not of
    // their values at parse time. With 9 the first condition fails; with 10 both sides of the AND
    // hold; changing the artist breaks the AND again. Finally the code " 3.0" reads as the number
    // 3 and satisfies the OR by itself.
    const rt::FilterParseResult parsed =
        rt::ParseFilter("CBX:NUMBER >= 10 AND CBX:ARTIST = 'ADDA' OR CBX:CODE = 3");
    ASSERT_TRUE(parsed.ok) << parsed.message;
    const rt::FilterExpression& filter = parsed.filter;
    const long before = tAllocations;
    number_ = 9;
    const bool low = filter.Matches();
    number_ = 10;
    const bool high = filter.Matches();
    PutPadded(artist_, sizeof artist_, "Quorv");
    const bool other_artist = filter.Matches();
    PutPadded(code_, sizeof code_, " 3.0");
    const bool code = filter.Matches();
    // Compared before the checks below, whose own allocations would otherwise count.
    EXPECT_EQ(tAllocations, before);
    EXPECT_FALSE(low);
    EXPECT_TRUE(high);
    EXPECT_FALSE(other_artist);
    EXPECT_TRUE(code);
}

TEST_F(ExpressionTest, NamesResolveInTheInnermostScopeWhenParsed) {
    char outer[10];
    PutPadded(outer, sizeof outer, "OUTER");
    std::int32_t inner = 5;
    ASSERT_TRUE(rt::BindText("X", outer, sizeof outer));

    const rt::FilterParseResult outer_filter = rt::ParseFilter("x = 'OUTER'");
    ASSERT_TRUE(outer_filter.ok);

    rt::OpenBindScope();
    // The same name in another letter case hides the outer X, since names are matched without
    // regard to case.
    ASSERT_TRUE(rt::BindLong("x", &inner));
    // X resolves in the inner scope, while CBX:NUMBER is found further out, in the scope that the
    // fixture opened.
    const rt::FilterParseResult inner_filter = rt::ParseFilter("X = 5 AND CBX:NUMBER = 7");
    ASSERT_TRUE(inner_filter.ok) << inner_filter.message;
    EXPECT_EQ(inner_filter.filter.Evaluate(), rt::FilterValue::kTrue);
    // Resolved when it was parsed: the inner X does not hide the outer one from it.
    EXPECT_EQ(outer_filter.filter.Evaluate(), rt::FilterValue::kTrue);

    ASSERT_TRUE(rt::CloseBindScope());
    // One name from a closed scope is enough to make the whole filter unusable, although
    // CBX:NUMBER is still bound. Matches reports this as false, and Evaluate tells it apart from a
    // record that does not match.
    EXPECT_EQ(inner_filter.filter.Evaluate(), rt::FilterValue::kNamesGone);
    EXPECT_FALSE(inner_filter.filter.Matches());
    EXPECT_EQ(outer_filter.filter.Evaluate(), rt::FilterValue::kTrue);

    // Parsed again, X is the outer text: "OUTER" is no number, so it compares with "5".
    EXPECT_FALSE(Holds("X = 5"));
    // 'O' is byte 79 and '5' is byte 53, so the text is the greater one.
    EXPECT_TRUE(Holds("X > 5"));

    rt::CloseAllBindScopes();
    EXPECT_EQ(outer_filter.filter.Evaluate(), rt::FilterValue::kNamesGone);
    const rt::FilterParseResult unknown = rt::ParseFilter("X = 'OUTER'");
    EXPECT_FALSE(unknown.ok);
    EXPECT_NE(unknown.message.find("unknown name"), std::string::npos);
}

TEST_F(ExpressionTest, LiteralOnlyFiltersNeedNoScope) {
    const rt::FilterParseResult parsed = rt::ParseFilter("'a' < 'b' AND 2 > 1");
    ASSERT_TRUE(parsed.ok);
    // A filter without names depends on no scope, so closing them all leaves its result unchanged.
    rt::CloseAllBindScopes();
    EXPECT_EQ(parsed.filter.Evaluate(), rt::FilterValue::kTrue);
}

TEST_F(ExpressionTest, AnotherThreadCannotUseTheNames) {
    const rt::FilterParseResult parsed = rt::ParseFilter("CBX:NUMBER = 7");
    ASSERT_TRUE(parsed.ok);
    // Starts with a value other than the expected one, so the check cannot pass unless the other
    // thread really evaluated the filter.
    rt::FilterValue seen = rt::FilterValue::kTrue;
    std::thread other([&] {
        std::int32_t number = 7;
        // The other thread binds the same name to a matching value in a scope of its own. The
        // filter must not pick that up, because it belongs to the names of the thread that parsed
        // it.
        rt::OpenBindScope();
        rt::BindLong("CBX:NUMBER", &number);
        seen = parsed.filter.Evaluate();
    });
    other.join();
    EXPECT_EQ(seen, rt::FilterValue::kNamesGone);
    EXPECT_EQ(parsed.filter.Evaluate(), rt::FilterValue::kTrue);
}

TEST_F(ExpressionTest, AFilterFalseForEveryRecord) {
    const rt::FilterParseResult none =
        rt::ParseFilter("CBX:ARTIST = 'Nobody' OR CBX:NUMBER > 5000 OR CBX:NUMBER < 0");
    const rt::FilterParseResult all =
        rt::ParseFilter("NOT (CBX:ARTIST = 'Nobody' OR CBX:NUMBER > 5000 OR CBX:NUMBER < 0)");
    ASSERT_TRUE(none.ok && all.ok);
    // Near misses of 'Nobody': a longer text, another letter case and a shorter text. None may
    // equal it, so the first filter stays false for each record.
    const char* artists[] = {"ADDA", "Quorv", "Nobody Else", "nobody", "Nobod"};
    int matched_none = 0;
    int matched_all = 0;
    // The numbers run from 0 to 5000 inclusive, the exact range that neither number condition
    // covers. That makes 5001 records, each of which must match the negated filter.
    for (int record = 0; record <= 5000; ++record) {
        number_ = record;
        SetArtist(artists[record % 5]);
        // The bool converts to 0 or 1, so the sum counts the matches.
        matched_none += none.filter.Matches();
        matched_all += all.filter.Matches();
    }
    EXPECT_EQ(matched_none, 0);
    EXPECT_EQ(matched_all, 5001);
}

TEST_F(ExpressionTest, AgreesWithADirectlyCodedPredicate) {
    const rt::FilterParseResult parsed = rt::ParseFilter(
        "cbx:number >= 100 AND (CBX:ARTIST = 'ADDA' OR NOT CBX:TITLE < 'M') OR CBX:CODE = -3");
    ASSERT_TRUE(parsed.ok) << parsed.message;
    // The fixed seed yields the same sequence on each run, so a failure can be repeated.
    std::mt19937 random(12345);
    const char* artists[] = {"ADDA", "ADDA  ", "adda", "Quorv", "", "ADD"};
    const char* titles[] = {"Alpha", "M", "Ma", "Lz", "Zebra", "m", ""};
    const char* codes[] = {"-3", " -3.00", "3", "x", "", "-3x"};
    for (int i = 0; i < 5000; ++i) {
        const int number = static_cast<int>(random() % 200);
        const std::string artist = artists[random() % 6];
        const std::string title = titles[random() % 7];
        const std::string code = codes[random() % 6];
        number_ = number;
        SetArtist(artist);
        SetTitle(title);
        SetCode(code);
        // The field is padded, which makes "ADDA  " and "ADDA" the same content; the directly
        // coded predicate has to drop trailing blanks to agree.
        auto trimmed = [](std::string s) {
            while (!s.empty() && s.back() == ' ') s.pop_back();
            return s;
        };
        // Of the listed codes these two read as the number -3. "-3x" does not read as a number and
        // is compared with "-3" as text, where it differs.
        const bool code_is_minus_three = code == "-3" || code == " -3.00";
        const bool expected =
            (number >= 100 && (trimmed(artist) == "ADDA" || !(trimmed(title) < "M"))) ||
            code_is_minus_three;
        ASSERT_EQ(parsed.filter.Matches(), expected)
            << number << " [" << artist << "] [" << title << "] [" << code << "]";
    }
}

// Random filters over one LONG and one text, written with only the parentheses that the
// precedence needs (and some more), checked against the tree they were written from.
class RandomFilter {
  public:
    // Keeps a reference to the caller's generator, which must outlive this object. Making and
    // writing trees draw from the same sequence, so an added or removed draw changes the filters
    // that follow.
    explicit RandomFilter(std::mt19937& random) : random_(random) {}

    struct Tree {
        int kind = 0;  // 0 comparison, 1 AND, 2 OR, 3 NOT
        // Empty for a comparison, one entry for NOT, and two to four for AND and OR.
        std::vector<Tree> children;
        bool on_number = true;
        // An index from 0 to 5 whose meaning is shared by the operator list in Write and the
        // switch in Compare, so both must keep the same order.
        int op = 0;
        long literal = 0;
        std::string text;
    };

    Tree Make(int depth) {
        Tree tree;
        // Depth 0 forces a comparison, which ends the recursion. At greater depths a comparison
        // may also come up, so branches differ in length.
        tree.kind = depth == 0 ? 0 : static_cast<int>(random_() % 4);
        if (tree.kind == 0) {
            tree.on_number = random_() % 2 == 0;
            tree.op = static_cast<int>(random_() % 6);
            // Gives a literal from -3 to 3. The small range makes equality with the tested numbers
            // frequent.
            tree.literal = static_cast<long>(random_() % 7) - 3;
            const char* texts[] = {"", "A", "AB", "B", "BA", "A  "};
            tree.text = texts[random_() % 6];
        } else if (tree.kind == 3) {
            tree.children.push_back(Make(depth - 1));
        } else {
            const int count = 2 + static_cast<int>(random_() % 3);
            for (int i = 0; i < count; ++i) tree.children.push_back(Make(depth - 1));
        }
        return tree;
    }

    // Binding strength: OR 1, AND 2, NOT and comparisons 3.
    static int Strength(const Tree& tree) { return tree.kind == 2 ? 1 : tree.kind == 1 ? 2 : 3; }

    std::string Write(const Tree& tree) {
        static const char* ops[] = {"=", "<>", "<", "<=", ">", ">="};
        std::string text;
        if (tree.kind == 0) {
            const std::string literal =
                tree.on_number ? std::to_string(tree.literal) : "'" + tree.text + "'";
            const std::string name = tree.on_number ? "n" : "T";
            if (random_() % 2 == 0) {
                text = name + " " + ops[tree.op] + " " + literal;
            } else {  // the same comparison written the other way round
                // Swapping the sides reverses the direction of an order operator and leaves = and
                // <> alone. For example "n < 2" has operator 2, which maps to 4, and is written
                // "2>n". This form also has no blanks, so it exercises the splitting into tokens.
                static const int mirrored[] = {0, 1, 4, 5, 2, 3};
                text = literal + ops[mirrored[tree.op]] + name;
            }
        } else if (tree.kind == 3) {
            // Passing strength 3 makes Child put AND and OR in parentheses, because NOT would
            // otherwise bind to the first condition alone.
            text = "NOT " + Child(tree.children[0], 3);
        } else {
            for (std::size_t i = 0; i < tree.children.size(); ++i) {
                // The lower case "or" beside the upper case AND checks that the words are accepted
                // in either case.
                if (i > 0) text += tree.kind == 1 ? " AND " : " or ";
                text += Child(tree.children[i], Strength(tree));
            }
        }
        return text;
    }

    // The order is negative, zero or positive, as from a three-way comparison.
    static bool Compare(int op, int order) {
        switch (op) {
            case 0:
                return order == 0;
            case 1:
                return order != 0;
            case 2:
                return order < 0;
            case 3:
                return order <= 0;
            case 4:
                return order > 0;
            default:
                return order >= 0;
        }
    }

    // Computes the expected answer from the tree itself, without using the parser, so a wrong
    // precedence or grouping in the parser shows up as a disagreement.
    static bool Value(const Tree& tree, long number, const std::string& text) {
        switch (tree.kind) {
            case 0: {
                if (tree.on_number) {
                    // Yields -1, 0 or 1 without subtracting the two values.
                    return Compare(tree.op, (number > tree.literal) - (number < tree.literal));
                }
                std::string a = text;
                std::string b = tree.text;
                while (!a.empty() && a.back() == ' ') a.pop_back();
                while (!b.empty() && b.back() == ' ') b.pop_back();
                // The texts consist of capital letters and blanks, all letters sorting above the
                // blank. For these a plain comparison after trimming gives the same order as
                // filling the shorter text up with blanks.
                return Compare(tree.op, a.compare(b));
            }
            case 1:
                return std::all_of(tree.children.begin(), tree.children.end(),
                                   [&](const Tree& c) { return Value(c, number, text); });
            case 2:
                return std::any_of(tree.children.begin(), tree.children.end(),
                                   [&](const Tree& c) { return Value(c, number, text); });
            default:
                return !Value(tree.children[0], number, text);
        }
    }

  private:
    std::string Child(const Tree& child, int parent_strength) {
        // An OR (1) under an AND (2) gets parentheses, while an AND under an OR does not. Equal
        // strengths get them too, so an AND directly under an AND keeps its grouping. A NOT under
        // a NOT is exempt and is written "NOT NOT".
        const bool needed = Strength(child) <= parent_strength && child.kind != 0 &&
                            !(child.kind == 3 && parent_strength == 3);
        // About one child in five that needs no parentheses gets them anyway, which must not
        // change the meaning. The random draw is skipped when they are required.
        if (needed || random_() % 5 == 0) return "(" + Write(child) + ")";
        return Write(child);
    }

    std::mt19937& random_;
};

TEST_F(ExpressionTest, RandomFiltersAgreeWithTheTreesTheyWereWrittenFrom) {
    std::int32_t n = 0;
    char t[4];
    ASSERT_TRUE(rt::BindLong("N", &n));
    ASSERT_TRUE(rt::BindText("T", t, sizeof t));
    std::mt19937 random(2024);
    RandomFilter generator(random);
    const char* texts[] = {"", "A", "AB", "B", "BA", "AA"};
    for (int round = 0; round < 400; ++round) {
        // The depth cycles from 1 to 4, so simple and deeply nested filters come up equally often.
        const RandomFilter::Tree tree = generator.Make(1 + round % 4);
        const std::string text = generator.Write(tree);
        const rt::FilterParseResult parsed = rt::ParseFilter(text);
        ASSERT_TRUE(parsed.ok) << text << ": " << parsed.message << " at " << parsed.position;
        // Goes one step beyond the literals, which lie between -3 and 3, so each order operator
        // also sees values outside their range. With six texts, each filter is parsed once and
        // checked against 54 combinations.
        for (int value = -4; value <= 4; ++value) {
            for (const char* value_text : texts) {
                // The filter is bound to these two locals, so writing them is all it takes to
                // present the next record.
                n = value;
                PutPadded(t, sizeof t, value_text);
                ASSERT_EQ(parsed.filter.Matches(), RandomFilter::Value(tree, value, value_text))
                    << text << " with N=" << value << " T=[" << value_text << "]";
            }
        }
    }
}

}  // namespace
