// Tests of tpstool's exchange pieces: the CSV writer and reader, the JSON parser and string
// quoting, and the conversion between Windows-1252 and UTF-8.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tools/tpstool/csv.h"
#include "tools/tpstool/json.h"
#include "tools/tpstool/text.h"

namespace {

using namespace tpstool;
using Fields = std::vector<std::string>;

// Pins down, byte for byte, what the tool's text converters produce, accept and refuse. The CSV
// tests drain the reader through a helper that returns the records with the lines they began on,
// and the error if one stops the reading. The JSON tests parse a whole text into a tree of values
// that carry line numbers, and the last group converts between code pages in both directions.
// Refusals are tables of input and exact message, so new wording in the tool has to be entered
// here too.
struct ReadRecord {
    Fields fields;
    std::size_t line;
};

// Every record of a text; stops at an error, which goes into `error` with its line.
std::vector<ReadRecord> ReadAllCsv(const std::string& text, std::string* error = nullptr,
                                   std::size_t* errorLine = nullptr) {
    CsvReader reader(text);
    std::vector<ReadRecord> out;
    for (;;) {
        ReadRecord r;
        std::string e;
        // Next sets r.line for an error as well as for a record; the error branch below relies on
        // that.
        const CsvReader::Result result = reader.Next(r.fields, r.line, e);
        if (result == CsvReader::Result::kEnd) break;
        if (result == CsvReader::Result::kError) {
            // Both outputs are optional and stay untouched when no error occurs, so a caller can
            // pass an empty string and check that it is still empty.
            if (error) *error = e;
            if (errorLine) *errorLine = r.line;
            break;
        }
        out.push_back(std::move(r));
    }
    return out;
}

// ---- CSV -------------------------------------------------------------------------------------

TEST(CsvTest, WriterQuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(CsvRecord({"a", "b c", ""}), "a,b c,\r\n");
    EXPECT_EQ(CsvRecord({"x,y"}), "\"x,y\"\r\n");
    // The inner quotes are doubled and the field is wrapped, so it ends in three quotes: two for
    // the character after hi, one that closes the field.
    EXPECT_EQ(CsvRecord({"say \"hi\""}), "\"say \"\"hi\"\"\"\r\n");
    EXPECT_EQ(CsvRecord({"two\nlines", "cr\rhere"}), "\"two\nlines\",\"cr\rhere\"\r\n");
    EXPECT_EQ(CsvRecord({}), "\r\n");
}

TEST(CsvTest, ReaderTakesQuotedFieldsWithLineBreaksAndCountsLines) {
    const std::string text =
        "h1,h2,h3\r\n"
        "plain,\"with, comma\",\"with \"\"quotes\"\"\"\r\n"
        "\"two\nlines\",\"crlf\r\ninside\",end\n"
        "last,,\r\n";
    const auto records = ReadAllCsv(text);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].line, 1u);
    EXPECT_EQ(records[1].fields, (Fields{"plain", "with, comma", "with \"quotes\""}));
    EXPECT_EQ(records[1].line, 2u);
    EXPECT_EQ(records[2].fields, (Fields{"two\nlines", "crlf\r\ninside", "end"}));
    EXPECT_EQ(records[2].line, 3u);
    EXPECT_EQ(records[3].fields, (Fields{"last", "", ""}));
    EXPECT_EQ(records[3].line, 6u);
}

TEST(CsvTest, EmptyLinesAreSkippedAndAByteOrderMarkIsNotData) {
    const auto records = ReadAllCsv(
        "\xEF\xBB\xBF"
        "a,b\n\n\r\nc,d\n\n");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].fields, (Fields{"a", "b"}));
    EXPECT_EQ(records[1].fields, (Fields{"c", "d"}));
    EXPECT_EQ(records[1].line, 4u);
}

TEST(CsvTest, LastRecordWithoutLineBreak) {
    const auto records = ReadAllCsv("a,b\r\nc,\"d\"");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].fields, (Fields{"c", "d"}));
}

TEST(CsvTest, MalformedTextIsReportedWithItsLine) {
    struct Case {
        std::string text;
        std::string error;
        std::size_t line;
    };
    const Case cases[] = {
        {"a,b\nc,\"open\nstill open", "a quoted field opened on line 2 is never closed", 2},
        {"a,b\n\"x\"y,z\n", "text after the closing quote of a field", 2},
        {"a,b\nx\ry\n", "a carriage return outside quotes that does not end the line", 2},
        {"a,\"b\"\"\nx,y\n", "a quoted field opened on line 1 is never closed", 1},
    };
    for (const Case& c : cases) {
        std::string error;
        std::size_t line = 0;
        ReadAllCsv(c.text, &error, &line);
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(line, c.line) << c.text;
    }
}

// A quote inside a field that does not begin with one is a literal character; a field that
// begins with a quote keeps the strict quoting.
TEST(CsvTest, QuoteInsideAnUnquotedFieldIsLiteral) {
    struct Case {
        std::string text;
        Fields fields;
    };
    // A field's first character decides whether quotes have a meaning: a""b keeps both of its
    // quotes, while a field of just two quotes is empty.
    const Case cases[] = {
        {"37\xC2\xB0"
         "36'37.8\"N,x\n",
         {"37\xC2\xB0"
          "36'37.8\"N",
          "x"}},
        {"7\" Single,CD\r\n", {"7\" Single", "CD"}},
        {"a\"\"b,\"\"\n", {"a\"\"b", ""}},
        {"x\",\"y\"\n", {"x\"", "y"}},
        {"end\"", {"end\""}},
        {"\"a\nb\",c\nd\"e\n", {"a\nb", "c"}},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto records = ReadAllCsv(c.text, &error);
        EXPECT_EQ(error, "") << c.text;
        ASSERT_FALSE(records.empty()) << c.text;
        EXPECT_EQ(records[0].fields, c.fields) << c.text;
    }
    // The multi-line case's second record holds the quote as it stands.
    const auto records = ReadAllCsv("\"a\nb\",c\nd\"e\n");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].fields, Fields{"d\"e"});
    EXPECT_EQ(records[1].line, 3u);
}

TEST(CsvTest, WrittenRecordsReadBackUnchanged) {
    // The fixed seed repeats the same 300 records on each run. Raw output is reduced with %
    // because the standard fixes the sequence of mt19937 but not that of its distributions.
    std::mt19937 random(7);
    // The two bytes of \xC3\xA9 are drawn separately, so a field can hold half a UTF-8 character,
    // and CSV code has to pass bytes through undecoded.
    const std::string alphabet = "ab ,\"\n\r\xC3\xA9x";
    std::vector<Fields> written;
    std::string text;
    for (int r = 0; r < 300; ++r) {
        Fields f;
        const int count = 1 + static_cast<int>(random() % 5);
        for (int i = 0; i < count; ++i) {
            std::string s;
            const int length = static_cast<int>(random() % 8);
            for (int k = 0; k < length; ++k) s += alphabet[random() % alphabet.size()];
            f.push_back(s);
        }
        // A record of one empty field is an empty line, which the reader skips.
        if (f.size() == 1 && f[0].empty()) f[0] = "z";
        text += CsvRecord(f);
        written.push_back(std::move(f));
    }
    std::string error;
    const auto records = ReadAllCsv(text, &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(records.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) EXPECT_EQ(records[i].fields, written[i]) << i;
}

// ---- JSON ------------------------------------------------------------------------------------

TEST(JsonTest, ParsesValuesAndRemembersLines) {
    const std::string text =
        "[\n"
        "  {\"a\": \"x\", \"b\": null, \"n\": -1.5e3},\n"
        "  {\"t\": true, \"f\": false,\n"
        "   \"list\": [1, [2], {}]}\n"
        "]\n";
    JsonValue v;
    std::string error;
    std::size_t line = 0;
    ASSERT_TRUE(ParseJson(text, v, error, line)) << error;
    ASSERT_EQ(v.kind, JsonValue::Kind::kArray);
    ASSERT_EQ(v.items.size(), 2u);
    EXPECT_EQ(v.items[0].line, 2u);
    EXPECT_EQ(v.items[1].line, 3u);
    const auto& first = v.items[0].members;
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].first, "a");
    EXPECT_EQ(first[0].second.text, "x");
    EXPECT_EQ(first[1].second.kind, JsonValue::Kind::kNull);
    EXPECT_EQ(first[2].second.kind, JsonValue::Kind::kNumber);
    // A number keeps the spelling of its source; the parser does not round or reformat it.
    EXPECT_EQ(first[2].second.text, "-1.5e3");
    const auto& second = v.items[1].members;
    ASSERT_EQ(second.size(), 3u);
    EXPECT_TRUE(second[0].second.boolean);
    EXPECT_FALSE(second[1].second.boolean);
    EXPECT_EQ(second[2].second.line, 4u);
    EXPECT_EQ(second[2].second.items.size(), 3u);
}

TEST(JsonTest, StringEscapesBecomeUtf8) {
    JsonValue v;
    std::string error;
    std::size_t line = 0;
    // Hex digits count in either case. The last two escapes are a surrogate pair for one
    // character: 0x10000 + (0x3C << 10) + 0x3B5 = U+1F3B5, four bytes in UTF-8.
    ASSERT_TRUE(ParseJson(R"("q\" b\\ s\/ \b\f\n\r\t \u00e9 \u20AC \ud83c\udfb5")", v, error, line))
        << error;
    EXPECT_EQ(v.text, "q\" b\\ s/ \b\f\n\r\t \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5");
}

TEST(JsonTest, QuotedStringsParseBack) {
    // The NUL is appended as a char because a literal converted to std::string would end at it.
    const std::string original = std::string("a\"b\\c\n\r\t\x01\x1F \xC3\xA9 end") + '\0' + "z";
    const std::string quoted = JsonString(original);
    EXPECT_EQ(quoted.find('\n'), std::string::npos);
    JsonValue v;
    std::string error;
    std::size_t line = 0;
    ASSERT_TRUE(ParseJson(quoted, v, error, line)) << error << " in " << quoted;
    EXPECT_EQ(v.text, original);
}

TEST(JsonTest, MalformedTextIsReportedWithItsLine) {
    struct Case {
        std::string text;
        std::string error;
        std::size_t line;
    };
    const Case cases[] = {
        {"[1,\n2,\n]", "not a JSON value", 3},
        {"{\"a\" 1}", "expected : after a name", 1},
        {"[\n\"open", "a string that is never closed", 2},
        {"[1 2]", "expected , or ] in an array", 1},
        {"{\"a\":1,}", "expected a quoted name in an object", 1},
        {"\"\\ud800x\"", "a lone surrogate escape", 1},
        {"\"\\udc00\"", "a lone surrogate escape", 1},
        {"\"tab\there\"", "a control character inside a string (write it as an escape)", 1},
        {"\"\\q\"", "an unknown escape \\q", 1},
        {"\"\\u12G4\"", "a \\u escape without four hex digits", 1},
        {"\"\xC3\x28\"", "a string that is not valid UTF-8", 1},
        {"\"\xC0\x80\"", "a string that is not valid UTF-8", 1},
        {"\"\xED\xA0\x80\"", "a string that is not valid UTF-8", 1},
        {"[1]\n[2]", "text after the end", 2},
        {"-", "a number without digits", 1},
        {"1.", "a number without digits after its point", 1},
        {"nul", "not a JSON value", 1},
        {"", "the text ends where a value belongs", 1},
        {std::string(300, '['), "nested more than 200 levels deep", 1},
    };
    for (const Case& c : cases) {
        JsonValue v;
        std::string error;
        std::size_t line = 0;
        EXPECT_FALSE(ParseJson(c.text, v, error, line)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(line, c.line) << c.text;
    }
}

// ---- Windows-1252 and UTF-8 ------------------------------------------------------------------

TEST(TextTest, EveryByteSurvivesTheRoundTrip) {
    // Windows-1252 leaves a few bytes such as 0x81 unassigned; they too must map to something that
    // converts back.
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string utf8 = AnsiToUtf8(all);
    std::string back, reason;
    ASSERT_TRUE(Utf8ToAnsi(utf8, back, reason)) << reason;
    EXPECT_EQ(back, all);
}

TEST(TextTest, KnownCharacters) {
    EXPECT_EQ(AnsiToUtf8("\xE9\x80\x96\x9F"), "\xC3\xA9\xE2\x82\xAC\xE2\x80\x93\xC5\xB8");
    std::string ansi, reason;
    ASSERT_TRUE(Utf8ToAnsi("Bj\xC3\xB6lm \xE2\x82\xAC", ansi, reason));
    EXPECT_EQ(ansi, "Bj\xF6lm \x80");
}

TEST(TextTest, RefusesWhatWindows1252Lacks) {
    struct Case {
        std::string utf8;
        std::string reason;
    };
    // The first four are valid characters outside the code page and are named by code point. The
    // rest are broken encodings, among them an overlong form, a surrogate and a value above
    // U+10FFFF.
    const Case cases[] = {
        {"\xC4\x80", "holds the character U+0100, which Windows-1252 lacks"},
        {"a\xE4\xB8\xAD", "holds the character U+4E2D, which Windows-1252 lacks"},
        {"\xF0\x9F\x8E\xB5", "holds the character U+1F3B5, which Windows-1252 lacks"},
        {"\xCE\xA9", "holds the character U+03A9, which Windows-1252 lacks"},
        {"\x80", "is not valid UTF-8"},
        {"\xC3", "is not valid UTF-8"},
        {"\xC1\xBF", "is not valid UTF-8"},
        {"\xED\xB0\x80", "is not valid UTF-8"},
        {"\xF4\x90\x80\x80", "is not valid UTF-8"},
        {"\xFF", "is not valid UTF-8"},
    };
    for (const Case& c : cases) {
        // The preset text shows that a refused conversion leaves its output alone, even when valid
        // characters came first.
        std::string ansi = "unchanged", reason;
        EXPECT_FALSE(Utf8ToAnsi(c.utf8, ansi, reason));
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(ansi, "unchanged");
    }
}

}  // namespace
