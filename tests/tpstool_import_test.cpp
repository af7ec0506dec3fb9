// tpstool import refusals and edges: bad rows and header rows reported with their line and reason
// and the file unchanged, left-out columns, accepted edges, non-catalog files, locks held
// elsewhere.
#include <gtest/gtest.h>

#include "tests/support/tpstool_fixture.h"

namespace tpstool_fixture {
namespace {

// ---- Refused imports -------------------------------------------------------------------------

const char kHeader[] = "artist,title,album,media,file_number,release_date,notes\n";

// One source that import must refuse. The name does more than label the case: the test takes the
// source for JSON when the name starts with "json" and for CSV otherwise, and googletest makes it
// part of the test's name, so it must be unique and consist of letters, digits and underscores.
struct Refusal {
    std::string name;
    std::string text;    // the CSV after the header, or the whole JSON
    std::string wanted;  // one line of standard error, the source's name before it
};

// googletest finds this function by argument-dependent lookup and prints a failing case by its
// name; without it the parameter would appear as a dump of bytes. It has to stay in the same
// namespace as Refusal.
void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

class ImportRefusalTest : public TpsToolTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ImportRefusalTest, RefusedWithLineAndReasonAndTheFileUnchanged) {
    const Refusal& c = GetParam();
    // With position 0, rfind can match at the very start and nowhere else, so this is a prefix
    // test: "json_syntax" passes, "not_utf8" does not.
    const bool json = c.name.rfind("json", 0) == 0;
    MakeCatalog("CAT", 20, 17);
    const std::vector<std::uint8_t> before = ReadRaw(Path("CAT.TPS"));
    const std::string source = json ? "bad.json" : "bad.csv";
    WriteText(Path(source), json ? c.text : kHeader + c.text);

    // The same source goes to a catalog that exists and to one that does not. Both must be refused
    // alike; afterwards the first is compared byte for byte and the second must not have been
    // created.
    for (const std::string target : {"CAT", "NEW"}) {
        const Outcome r = Do({"import", target, json ? "--json" : "--csv", source});
        EXPECT_EQ(r.exit, 1) << r.err;
        // Whole lines are compared, so a message with extra words would not match. The other lines
        // of standard error, such as the closing summary, are left out of this check.
        EXPECT_TRUE(Contains(r.errLines(), source + ":" + c.wanted)) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(ReadRaw(Path("CAT.TPS")), before);
    struct stat st {};
    EXPECT_NE(::stat(Path("NEW.TPS").c_str(), &st), 0) << "a refused import made the file";
}

// One character more than the 20 that artist, title, album and media can hold.
const std::string k21(21, 'a');
const std::string kRow = "ADDA,Wenderlo,Wenderlo,CD,1,1974-04-06,notes\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, ImportRefusalTest,
    ::testing::Values(
        Refusal{"artist_too_long", kRow + k21 + ",t,a,m,1,,\n",
                "3: artist is 21 characters long, at most 20 fit"},
        Refusal{"title_too_long_in_accents",
                kRow + "a," + "\xC3\xA9\xC3\xA9" + std::string(19, 'x') + ",a,m,1,,\n",
                "3: title is 21 characters long, at most 20 fit"},
        Refusal{"file_number_too_long", "a,t,al,m,12345678901,,\n",
                "2: file_number is 11 characters long, at most 10 fit"},
        Refusal{"notes_too_long", "a,t,al,m,1,," + std::string(1001, 'n') + "\n",
                "2: notes is 1001 characters long, at most 1000 fit"},
        Refusal{"character_lacking", kRow + kRow + "\xCE\xA9mega,t,al,m,1,,\n",
                "4: artist holds the character U+03A9, which Windows-1252 lacks"},
        Refusal{"not_utf8", "a,t\xFF,al,m,1,,\n", "2: title is not valid UTF-8"},
        Refusal{"february_29_in_a_common_year", "a,t,al,m,1,2001-02-29,\n",
                "2: release_date \"2001-02-29\" is not a date"},
        Refusal{"february_29_1900", "a,t,al,m,1,1900-02-29,\n",
                "2: release_date \"1900-02-29\" is not a date"},
        Refusal{"before_1801", "a,t,al,m,1,1800-12-31,\n",
                "2: release_date \"1800-12-31\" lies outside 1801-01-01 to 2099-12-31"},
        Refusal{"after_2099", "a,t,al,m,1,2100-01-01,\n",
                "2: release_date \"2100-01-01\" lies outside 1801-01-01 to 2099-12-31"},
        Refusal{"date_in_another_form", "a,t,al,m,1,04/06/1974,\n",
                "2: release_date \"04/06/1974\" is not a date of the form YYYY-MM-DD"},
        Refusal{"missing_field", kRow + "a,t,al,m,1,\n",
                "3: missing column notes (6 fields where the header has 7)"},
        Refusal{"extra_field", "a,t,al,m,1,,n,extra\n", "2: 8 fields where the header has 7"},
        Refusal{"line_of_a_row_after_a_multiline_note",
                "a,t,al,m,1,,\"one\ntwo\nthree\"\n" + k21 + ",t,al,m,1,,\n",
                "5: artist is 21 characters long, at most 20 fit"},
        Refusal{"unclosed_quote", kRow + "a,\"t,al,m,1,,\n",
                "3: a quoted field opened on line 3 is never closed"},
        Refusal{"json_missing_key",
                "[\n {\"artist\": \"a\", \"title\": \"t\", \"album\": \"\", \"media\": \"\",\n"
                "  \"file_number\": \"\", \"notes\": \"\"}\n]\n",
                "2: missing key release_date"},
        Refusal{"json_unknown_key",
                "[{\"artist\": \"a\", \"title\": \"t\", \"album\": \"\", \"media\": \"\", "
                "\"file_number\": \"\", \"release_date\": null, \"notes\": \"\", \"rating\": 5}]",
                "1: unknown key \"rating\""},
        Refusal{"json_number_for_a_text",
                "[\n{\"artist\": \"a\", \"title\": \"t\", \"album\": \"\", \"media\": \"\",\n"
                "\"file_number\": 12, \"release_date\": null, \"notes\": \"\"}]",
                "3: file_number is a number where a text belongs"},
        Refusal{"json_date_out_of_range",
                "[{\"artist\": \"a\", \"title\": \"t\", \"album\": \"\", \"media\": \"\", "
                "\"file_number\": \"\", \"release_date\": \"1800-01-01\", \"notes\": \"\"}]",
                "1: release_date \"1800-01-01\" lies outside 1801-01-01 to 2099-12-31"},
        Refusal{"json_too_long",
                "[{\"artist\": \"a\", \"title\": \"t\", \"album\": \"\", \"media\": \"\", "
                "\"file_number\": \"\", \"release_date\": null, \"notes\": \"\"},\n"
                "{\"artist\": \"" +
                    k21 +
                    "\", \"title\": \"t\", \"album\": \"\", \"media\": \"\", "
                    "\"file_number\": \"\", \"release_date\": null, \"notes\": \"\"}]",
                "2: artist is 21 characters long, at most 20 fit"},
        Refusal{"json_syntax", "[\n{\"artist\": \"a\",\n}\n]",
                "3: expected a quoted name in an object"},
        Refusal{"json_not_a_list", "{\"artist\": \"a\"}",
                "1: the file holds an object where a list of songs belongs"}),
    [](const ::testing::TestParamInfo<Refusal>& p) { return p.param.name; });

TEST_F(TpsToolTest, EveryBadRowIsReportedAndNothingImported) {
    const std::string csv = std::string(kHeader) + kRow + k21 + ",t,a,m,1,,\n" + kRow +
                            "a,t,a,m,1,2001-02-30,\n" + kRow;
    WriteText(Path("bad.csv"), csv);
    const Outcome r = Do({"import", "CAT", "--csv", "bad.csv"});
    EXPECT_EQ(r.exit, 1);
    const std::vector<std::string> wanted = {
        "bad.csv:3: artist is 21 characters long, at most 20 fit",
        "bad.csv:5: release_date \"2001-02-30\" is not a date",
        "tpstool: nothing imported: 2 rows refused"};
    // The complete output is compared, which also fixes the order: problems by line, then the
    // summary.
    EXPECT_EQ(r.errLines(), wanted);
    EXPECT_NE(::access(Path("CAT.TPS").c_str(), F_OK), 0);
}

TEST_F(TpsToolTest, HeaderRowProblems) {
    struct Case {
        std::string header;
        std::vector<std::string> wanted;
    };
    const Case cases[] = {
        {"album,media,file_number,release_date,notes\n",
         {"h.csv:1: neither an artist nor a title column"}},
        {"artist,title,album,media,file_number,release_date,notes,rating\n",
         {"h.csv:1: unknown column \"rating\""}},
        {"artist,title,album,media,file_number,release_date,notes,artist\n",
         {"h.csv:1: column artist appears twice"}},
        {"Artist,title,album,media,file_number,release_date,notes\n",
         {"h.csv:1: unknown column \"Artist\""}},
        {"", {"h.csv:1: no header row"}},
    };
    for (const Case& c : cases) {
        WriteText(Path("h.csv"), c.header);
        const Outcome r = Do({"import", "CAT", "--csv", "h.csv"});
        EXPECT_EQ(r.exit, 1) << c.header;
        std::vector<std::string> lines = r.errLines();
        // pop_back on an empty vector is undefined, so a run that printed nothing has to end the
        // test here.
        ASSERT_FALSE(lines.empty());
        lines.pop_back();  // the summary
        EXPECT_EQ(lines, c.wanted) << c.header;
    }
}

// A spreadsheet with only some of the columns: the others are empty fields.
TEST_F(TpsToolTest, ColumnsLeftOutAreEmptyFields) {
    struct Case {
        std::string csv;
        std::vector<std::string> row;  // as export writes it
    };
    // Columns are found by name, whatever their order, while export writes the seven in its own
    // fixed order. In the last case the doubled quote inside a quoted field stands for one, so the
    // media comes back as 7" Single.
    const Case cases[] = {
        {"title,artist\nWenderlo,ADDA\n", {"ADDA", "Wenderlo", "", "", "", "", ""}},
        {"title\nSolo\n", {"", "Solo", "", "", "", "", ""}},
        {"artist,release_date\nADDA,1974-04-06\n", {"ADDA", "", "", "", "", "1974-04-06", ""}},
        {"notes,artist,media\nlive,X,\"7\"\" Single\"\n",
         {"X", "", "", "7\" Single", "", "", "live"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new name for each case makes import start a new catalog; with a shared one the songs
        // would add up and the row count below would no longer be two (the header and one song).
        const std::string name = "PART" + std::to_string(n++);
        WriteText(Path(name + ".csv"), c.csv);
        Outcome r = Do({"import", name, "--csv", name + ".csv"});
        ASSERT_EQ(r.exit, 0) << c.csv << r.err;
        r = Do({"export", name});
        const auto rows = ParseCsv(r.out);
        ASSERT_EQ(rows.size(), 2u) << c.csv;
        EXPECT_EQ(rows[1], c.row) << c.csv;
    }
}

TEST_F(TpsToolTest, EdgesThatAreAccepted) {
    const std::string csv = std::string(kHeader) +
                            // 20 accented letters: 40 bytes of UTF-8, 20 of the record.
                            std::string() +
                            [] {
                                // Length is measured in the record's Windows-1252 bytes, not in
                                // those of the UTF-8 source; a limit applied to the source would
                                // refuse this artist at 40 bytes.
                                std::string s;
                                for (int i = 0; i < 20; ++i) s += "\xC3\xA9";
                                return s;
                            }() +
                            ",t,a,m,1234567890,1801-01-01,\n"
                            "b,t,a,m,1,2099-12-31," +
                            std::string(1000, 'n') +
                            "\n"
                            "c,t,a,m,1,2000-02-29,trailing blanks are padding   \n"
                            "d   ,,,,,,\n";
    WriteText(Path("edge.csv"), csv);
    Outcome r = Do({"import", "CAT", "--csv", "edge.csv"});
    ASSERT_EQ(r.exit, 0) << r.err;
    r = Do({"export", "CAT"});
    const auto rows = ParseCsv(r.out);
    // The header and four songs. The assertion also guards the indexes used below.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1][4], "1234567890");
    EXPECT_EQ(rows[1][5], "1801-01-01");
    EXPECT_EQ(rows[2][5], "2099-12-31");
    EXPECT_EQ(rows[2][6], std::string(1000, 'n'));
    EXPECT_EQ(rows[3][6], "trailing blanks are padding");
    // The blanks after "d" are gone, and the six fields left empty come back empty, the date among
    // them.
    EXPECT_EQ(rows[4], (std::vector<std::string>{"d", "", "", "", "", "", ""}));
}

TEST_F(TpsToolTest, ImportIntoAFileThatIsNotACatalogLeavesItAlone) {
    // A file with a table UNNAMED of another layout.
    std::vector<std::uint8_t> fields =
        tps::FieldTableBuilder().Text(0, "X:NAME", tps::field_type::kString, 8).Build();
    std::vector<std::uint8_t> buffer(8, ' ');
    tps::FileDeclaration other;
    const std::string name = Path("OTHER.TPS");
    other.name = name;
    other.attributes = tps::file_attribute::kCreate;
    other.recordLength = 8;
    other.fieldTable = fields;
    other.recordBuffer = buffer;
    tps::files::Create(other);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    tps::DiscardOpenFile(other);
    const std::vector<std::uint8_t> before = ReadRaw(name);

    WriteText(Path("ok.csv"), std::string(kHeader) + kRow);
    const Outcome r = Do({"import", "OTHER", "--csv", "ok.csv"});
    // The CSV is valid, so the refusal comes from the target: a file error (3), not a refused
    // source (1).
    EXPECT_EQ(r.exit, 3);
    EXPECT_EQ(r.err, "tpstool: " + name + ": not a catalog: Invalid Record Declaration (47)\n");
    EXPECT_EQ(ReadRaw(name), before);
}

TEST_F(TpsToolTest, ImportWaitsForALockHeldByAnotherProgramThenGivesUp) {
    MakeCatalog("CAT", 10, 3);
    const std::vector<std::uint8_t> before = ReadRaw(Path("CAT.TPS"));
    // Two pipes keep the processes in step: over `ready` the child tells whether it holds the
    // lock, over `done` the parent tells it to let go.
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        // Another program: opens the catalog and locks it until told to stop.
        static std::string path = Path("CAT.TPS");
        tps::FileDeclaration& file = cantabox::Catalog().file();
        file.name = path;
        tps::files::Open(file);
        if (rt::ErrorCode() == 0) tps::files::Lock(file);
        // The child reports failure as well as success; if it stayed silent on an error, the
        // parent would wait in its read.
        const char ok = rt::ErrorCode() == 0 ? '1' : '0';
        if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
        char c;
        if (::read(done[0], &c, 1) < 0) ::_exit(1);
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    WriteText(Path("more.csv"), std::string(kHeader) + kRow);
    // The lock is held for the whole run, since the child is told to stop after the program has
    // ended.
    const Outcome r = Do({"import", "CAT", "--csv", "more.csv"});
    const char stop = 's';
    EXPECT_EQ(::write(done[1], &stop, 1), 1);
    int status = 0;
    ::waitpid(holder, &status, 0);
    EXPECT_EQ(r.exit, 3) << r.err;
    EXPECT_NE(r.err.find("tpstool: " + Path("CAT.TPS") + ": "), std::string::npos) << r.err;
    EXPECT_EQ(ReadRaw(Path("CAT.TPS")), before);
    // The holder has been waited for by now, so this check runs after its process, and the lock
    // with it, has gone.
    EXPECT_EQ(Do({"check", "CAT"}).exit, 0);
}

}  // namespace
}  // namespace tpstool_fixture
