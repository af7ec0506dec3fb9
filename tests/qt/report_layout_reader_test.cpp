// Report layouts from JSON: every compiled-in layout reads with its bands and bound fields, and
// faulty ones are refused with the layout's name and the fault.
#include "runtime/qt/report_layout_reader.h"

#include <gtest/gtest.h>

#include <QFileInfo>

namespace {

// Goes from the resource list to each layout by name, then checks what the four have in common:
// page font, detail area, bands and the controls in them.
TEST(ReportLayoutReaderTest, EveryCompiledInReportLayoutReads) {
    const QStringList files = rt::qt::ReportLayoutResources();
    // Ties the resource list to the four keys below: a layout added to the resources fails here
    // until this count, and with it the list of keys, is looked at again.
    ASSERT_EQ(files.size(), 4);
    for (const char* key : {"ARTIST", "TITLE", "ALBUM", "MEDIA"}) {
        // For the key ARTIST this gives PRINTCBX:SONGSBYARTIST$REPORT.
        const std::string name = std::string("PRINTCBX:SONGSBY") + key + "$REPORT";
        SCOPED_TRACE(name);
        // A new layout for each key, so no value read for one report can satisfy the checks of the
        // next.
        rt::ReportLayout layout;
        std::string error;
        ASSERT_TRUE(rt::qt::ReadReportLayout(name, layout, error)) << error;
        EXPECT_EQ(layout.font, "Arial");
        EXPECT_EQ(layout.points, 10);
        EXPECT_EQ(layout.weight, 400);
        EXPECT_EQ(
            std::tie(layout.detail_x, layout.detail_y, layout.detail_width, layout.detail_height),
            std::make_tuple(1000, 2000, 6000, 7000));
        // Stops the test on a wrong count, because the lines below index the bands directly.
        ASSERT_EQ(layout.bands.size(), 4u);
        EXPECT_EQ(layout.bands[0].kind, rt::ReportBandKind::kHeader);
        EXPECT_EQ(layout.bands[1].kind, rt::ReportBandKind::kDetail);
        EXPECT_EQ(layout.bands[2].kind, rt::ReportBandKind::kDetail);
        EXPECT_EQ(layout.bands[3].kind, rt::ReportBandKind::kFooter);
        // A band's height is optional: the first detail band gives none, which is kept apart from
        // a height of 0, while the second gives 31.
        EXPECT_FALSE(layout.bands[1].height.has_value());
        EXPECT_EQ(layout.bands[2].height, 31);
        EXPECT_EQ(layout.bands[3].y, 9000);
        // The title and six captions; six bound fields; one unbound text box.
        EXPECT_EQ(layout.bands[0].controls.size(), 7u);
        // The first header control carries the report's own title, so the two must be changed
        // together in the JSON.
        EXPECT_EQ(layout.bands[0].controls[0].text, layout.title);
        EXPECT_EQ(layout.bands[0].controls[0].font.weight, 700);
        EXPECT_EQ(layout.bands[0].controls[0].align, rt::ReportAlign::kCenter);
        ASSERT_EQ(layout.bands[1].controls.size(), 6u);
        // Pictures in the order of the controls in the detail band; moving a field in a layout
        // breaks the match by index.
        const char* pictures[] = {"@s20", "@s20", "@s20", "@s20", "@s10", "@d2"};
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_TRUE(layout.bands[1].controls[i].binds);
            EXPECT_EQ(layout.bands[1].controls[i].picture, pictures[i]);
        }
        ASSERT_EQ(layout.bands[2].controls.size(), 1u);
        EXPECT_FALSE(layout.bands[2].controls[0].binds);
        // The box is 4000 high in a band of height 31: the reader keeps both numbers as they are
        // written and does not fit one to the other.
        EXPECT_EQ(layout.bands[2].controls[0].height, 4000);
    }
}

// Feeds JSON text straight to the parser, then asks the reader for a name that has no file; both
// report through the error string with the same prefix.
TEST(ReportLayoutReaderTest, FaultyLayoutsAreRefusedWithTheirFault) {
    // Each fault is the message without its common prefix. Bands are counted from 0 but controls
    // from 1, so "band 0, control 1" is the first control of the first band. Unknown properties
    // are refused rather than skipped, inside a font as well as at the top, which is how a
    // misspelling such as "titel" comes to light.
    const struct {
        const char* json;
        const char* fault;
    } cases[] = {
        {"{", "does not parse at offset 1: unterminated object"},
        {"[]", "is not an object"},
        {R"({"bands": []})", "no \"detail\" area"},
        {R"({"detail": [1, 2, 0, 7], "bands": []})", "the detail area is empty"},
        {R"({"detail": [1, 2, 3], "bands": []})", "\"detail\" has 3 numbers"},
        {R"({"titel": "x", "detail": [1, 2, 3, 4], "bands": []})", "unknown property \"titel\""},
        {R"({"font": {"name": "Arial", "size": 10}, "detail": [1, 2, 3, 4], "bands": []})",
         "unknown property \"size\""},
        {R"({"detail": [1, 2, 3, 4], "bands": [{"band": "middle"}]})",
         "band 0: unknown band \"middle\""},
        {R"({"detail": [1, 2, 3, 4], "bands": [{"band": "header"}]})",
         "band 0: a page header or footer needs its place \"at\""},
        {R"({"detail": [1, 2, 3, 4], "bands": [{"band": "detail", "at": [1, 2]}]})",
         "band 0: a detail band stands in the detail area, not \"at\" a place"},
        {R"({"detail": [1, 2, 3, 4], "bands": [{"band": "detail", "controls": [{"kind": "line", "at": [0, 0]}]}]})",
         "band 0, control 1: unknown control kind \"line\""},
        {R"({"detail": [1, 2, 3, 4], "bands": [{"band": "detail", "controls": [{"kind": "field"}]}]})",
         "band 0, control 1: no \"at\""},
        {R"({"detail": [1, 2, 3, 4], "bands": [{"band": "detail", "controls": [{"kind": "field", "at": [-5, 0]}]}]})",
         "band 0, control 1: \"at\" is not a whole number of 0 or more"},
        {R"({"detail": [1, 2, 3, 4], "bands": [{"band": "detail", "controls": [{"kind": "field", "at": [0, 0], "use": false}]}]})",
         "band 0, control 1: a field that shows no variable"},
        {R"({"detail": [1, 2, 3, 4], "bands": [{"band": "detail", "controls": [{"kind": "string", "at": [0, 0], "align": "middle"}]}]})",
         "band 0, control 1: unknown alignment \"middle\""},
        {R"({"detail": [1, 2, 3, 4], "bands": [{"band": "detail", "controls": [{"kind": "string", "at": [0, 0], "font": {"weight": 0}}]}]})",
         "band 0, control 1: font \"weight\" out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        rt::ReportLayout layout;
        std::string error;
        EXPECT_FALSE(rt::qt::ParseReportLayout("X$REPORT", c.json, layout, error));
        // The whole message is compared, so a change of wording in the parser needs the same
        // change in the table. The name in the prefix is the one passed in, since the JSON itself
        // holds none.
        EXPECT_EQ(error, std::string("report layout X$REPORT: ") + c.fault);
    }
    rt::ReportLayout layout;
    std::string error;
    EXPECT_FALSE(rt::qt::ReadReportLayout("NONE$REPORT", layout, error));
    // The file name comes from the layout's name, with the dollar sign turned into a hyphen and
    // .json added: NONE$REPORT is looked for as NONE-REPORT.json.
    EXPECT_EQ(error, "report layout NONE$REPORT: no layout file NONE-REPORT.json");
}

}  // namespace
