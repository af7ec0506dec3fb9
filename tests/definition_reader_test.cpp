// The definition reader: the catalog's stored definition parses into its items, declarations made
// from stored definitions write them again, and damaged streams are refused with their reason.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/catalog_declaration.h"
#include "tps/base/errors.h"
#include "tps/entry/definition_reader.h"
#include "tps/table/declaration.h"
#include "tps/table/table_definition.h"

namespace {

// ---- The definition reader -------------------------------------------------------------------

TEST(DefinitionReaderTest, TheCatalogsStreamParsesIntoItsItems) {
    cantabox::CatalogDeclaration catalog;
    tps::TableDescriptors d;
    ASSERT_EQ(tps::ExpandDeclaration(catalog.file(), d), 0);
    // The stream is built from the declaration rather than from a byte table, so the test covers
    // writer and reader together. The expected values below describe the catalog declaration and
    // have to follow it when it changes.
    const std::vector<std::uint8_t> stream = tps::DefinitionStream(d);
    tps::StoredDefinition def;
    std::string problem;
    ASSERT_EQ(tps::ParseDefinition(stream, def, problem), 0) << problem;
    EXPECT_EQ(def.version, 1);
    EXPECT_EQ(def.recordLength, 94u);
    // The size is asserted, not just expected, because the indexing below would run past the
    // vector if fields were absent. The memo, key and component counts are guarded the same way.
    ASSERT_EQ(def.fields.size(), 6u);
    EXPECT_EQ(def.fields[4].name, "CBX:FILENUMBER");
    // Offset 80 plus 10 characters ends at byte 90, which leaves 4 bytes of the 94-byte record for
    // the long in the last field.
    EXPECT_EQ(def.fields[4].offset, 80u);
    EXPECT_EQ(def.fields[4].textSize, 10u);
    EXPECT_EQ(def.fields[5].type, tps::field_type::kLong);
    ASSERT_EQ(def.memos.size(), 1u);
    // The external name is optional, so a memo without one reads back as no value, which differs
    // from an empty string.
    EXPECT_FALSE(def.memos[0].externalName.has_value());
    EXPECT_EQ(def.memos[0].label, "CBX:NOTES");
    EXPECT_EQ(def.memos[0].size, 1000u);
    ASSERT_EQ(def.keys.size(), 4u);
    EXPECT_EQ(def.keys[3].label, "CBX:SONGSBYMEDIA");
    EXPECT_EQ(def.keys[3].flags, 0x05);
    ASSERT_EQ(def.keys[3].components.size(), 3u);
    EXPECT_EQ(def.keys[3].components[1].field, 4u);
}

// Declarations made from stored definitions write the same definition again.
TEST(DefinitionReaderTest, MadeDeclarationsGiveTheStoredDefinitionBack) {
    // One field layout to send round the loop; the name appears in the trace of a failing case.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> fields;
    };
    using B = tps::FieldTableBuilder;
    namespace ft = tps::field_type;
    // Offsets inside a group count from the group's start. In the nested case H sits at 2 within
    // G, so H2 at 1 lands on record byte 3. An array's group offsets describe one element: X takes
    // 2 bytes and Y two strings of 4, making 10, and three elements put Z at 30. Fields that share
    // an offset, such as L and D, overlay each other.
    const Case cases[] = {
        {"flat", B().Text(0, "A", ft::kString, 5).Field(5, "B", ft::kLong).Build()},
        {"nested groups", B().Group(0, "G")
                              .Field(0, "G1", ft::kShort)
                              .Group(2, "H")
                              .Field(0, "H1", ft::kByte)
                              .Field(1, "H2", ft::kByte)
                              .End()
                              .Field(4, "G2", ft::kLong)
                              .End()
                              .Field(8, "AFTER", ft::kReal)
                              .Build()},
        {"arrays of groups", B().Group(0, "G", {3})
                                 .Field(0, "X", ft::kShort)
                                 .Text(2, "Y", ft::kCString, 4, "", {2})
                                 .End()
                                 .Field(30, "Z", ft::kULong)
                                 .Build()},
        {"overlays", B().Field(0, "L", ft::kLong)
                         .Field(0, "D", ft::kDate)
                         .Group(0, "OVER")
                         .Field(0, "T", ft::kTime)
                         .End()
                         .Decimal(4, "M", 5, 2)
                         .Build()},
        {"a group right after a group", B().Group(0, "G1")
                                            .Field(0, "A", ft::kLong)
                                            .End()
                                            .Group(4, "G2")
                                            .Field(0, "B", ft::kLong)
                                            .End()
                                            .Build()},
        {"pictures and decimals", B().Text(0, "S", ft::kPString, 9, "@s8")
                                      .Decimal(9, "D", 3, 0)
                                      .PDecimal(9, "P", 3)
                                      .Build()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> buffer(64, 0);
        tps::FileDeclaration original;
        original.name = "T";
        // One length serves all the cases: the longest layout ends at byte 34, and the buffer has
        // the same 64 bytes as the declared record.
        original.recordLength = 64;
        original.fieldTable = c.fields;
        original.recordBuffer = buffer;
        tps::TableDescriptors d;
        ASSERT_EQ(tps::ExpandDeclaration(original, d), 0);
        const std::vector<std::uint8_t> stream = tps::DefinitionStream(d);

        tps::StoredDefinition def;
        std::string problem;
        ASSERT_EQ(tps::ParseDefinition(stream, def, problem), 0) << problem;
        std::unique_ptr<tps::DefinitionDeclaration> made;
        // The new declaration is made from the parsed definition and a name, without the original
        // declaration, so a detail the reader drops cannot come back by another way.
        ASSERT_EQ(tps::DefinitionDeclaration::Make(def, "T", 0, made, problem), 0) << problem;
        tps::TableDescriptors again;
        ASSERT_EQ(tps::ExpandDeclaration(made->file(), again), 0);
        // Comparing whole streams catches a difference in any stored item without a check for each
        // member.
        EXPECT_EQ(tps::DefinitionStream(again), stream);
    }
}

// Three kinds of damage are tried in turn: a stream cut short, a single wrong byte, and a byte too
// many.
TEST(DefinitionReaderTest, DamagedStreamsAreRefusedWithTheirReason) {
    cantabox::CatalogDeclaration catalog;
    tps::TableDescriptors d;
    ASSERT_EQ(tps::ExpandDeclaration(catalog.file(), d), 0);
    const std::vector<std::uint8_t> stream = tps::DefinitionStream(d);
    // Every shorter stream ends inside an item.
    for (std::size_t n = 0; n < stream.size(); ++n) {
        // Fresh results for each length keep a reason left by the previous pass from satisfying
        // the search below.
        tps::StoredDefinition def;
        std::string problem;
        // The span views the first n bytes without copying them; n = 0 gives the empty stream,
        // which must be refused too.
        const std::span<const std::uint8_t> part(stream.data(), n);
        ASSERT_EQ(tps::ParseDefinition(part, def, problem), tps::kInvalidRecordDeclaration) << n;
        // Just the common words are matched, since the rest of the message may vary with the place
        // of the cut.
        EXPECT_NE(problem.find("ends inside"), std::string::npos) << n << ": " << problem;
    }
    struct Case {
        std::size_t at;
        std::uint8_t value;
        std::string problem;
    };
    // The reported position is the one after the value was read, not where it starts. The version
    // fills bytes 0 and 1, low byte first, so it is reported at 2; the first field's type code is
    // the single byte at 10, reported at 11. Fields are numbered from 1 in messages.
    const Case cases[] = {
        {0, 9, "definition: version 9 (at byte 2)"},
        {10, 0x77, "definition: field 1 has the type code 0x77, which no field has (at byte 11)"},
    };
    for (const Case& c : cases) {
        // Each case damages its own copy, so exactly one byte differs from the good stream.
        std::vector<std::uint8_t> bad = stream;
        bad[c.at] = c.value;
        tps::StoredDefinition def;
        std::string problem;
        EXPECT_EQ(tps::ParseDefinition(bad, def, problem), tps::kInvalidRecordDeclaration);
        EXPECT_EQ(problem, c.problem);
    }
    std::vector<std::uint8_t> longer = stream;
    // Even a zero byte counts as excess: the items must use up the whole stream, and trailing
    // bytes are not taken as padding.
    longer.push_back(0);
    tps::StoredDefinition def;
    std::string problem;
    EXPECT_EQ(tps::ParseDefinition(longer, def, problem), tps::kInvalidRecordDeclaration);
    EXPECT_EQ(problem, "definition: 1 byte after the last item (at byte 313)");
}

}  // namespace
