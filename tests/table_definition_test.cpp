// Tests of table definitions in a file: the stream and its 512-byte blocks, the comparison with
// a declaration (equal, descriptive, structural, damaged), table names, and two tables in one
// file.
#include "tps/table/table_definition.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/char_tables.h"
#include "tests/support/tree_fixture.h"
#include "tps/base/errors.h"
#include "tps/tree/record_tree.h"

namespace {

using namespace tps;
using testing_support::Bytes;
using testing_support::ReadAll;
using testing_support::VerifyProblems;

// The parts of a test table that the comparison cases change.
struct Shape {
    std::uint32_t recordLength = 64;
    std::string nameA = "T:A";
    std::uint32_t sizeA = 20;
    std::string pictureA = "@s20";
    std::uint8_t typeC = field_type::kLong;
    // A LONG at 30 fills bytes 30 to 33, exactly between B (20 to 29) and D (34 to 38). The
    // optional SHORT at 40 lies behind them all, so adding it moves no other field.
    std::uint32_t offsetC = 30;
    std::uint8_t places = 2;
    bool extraField = false;
    // Components are field numbers counted from 1, and a minus sign means descending: {1, -2} is A
    // ascending, then B descending.
    std::vector<std::int32_t> key1 = {1, -2};
    std::uint32_t key1Attributes = 0x05;
    std::string key1Label = "T:BYA";
    // A default string_view has a null data pointer, which is how an absent name differs from one
    // that is present but blank. The comparison case that sets " " depends on this difference.
    std::string_view key1External;  // absent
    bool extraKey = false;
    std::string memoLabel = "T:NOTES";
    std::uint32_t memoSize = 100;
    // Bit 0x04 makes the memo a blob: going from 0x01 to 0x05 is a structural difference, while
    // 0x03 is only a descriptive one.
    std::uint8_t memoFlags = 0x01;
    bool extraMemo = false;
};

// A declaration of that shape and its storage: STRING A at 0, STRING B (10) at 20, C at
// offsetC, DECIMAL D (5) at 34; keys (key1) and (C); memo NOTES.
struct ShapedDeclaration {
    explicit ShapedDeclaration(const Shape& s) : shape(s) {
        FieldTableBuilder b;
        b.Text(0, shape.nameA, field_type::kString, shape.sizeA, shape.pictureA)
            .Text(20, "T:B", field_type::kString, 10)
            .Field(shape.offsetC, "T:C", shape.typeC)
            .Decimal(34, "T:D", 5, shape.places);
        if (shape.extraField) b.Field(40, "T:E", field_type::kShort);
        table = b.Build();
        AddKey(shape.key1, shape.key1Attributes, shape.key1Label, shape.key1External);
        AddKey({3}, 0x01, "T:BYC", {});
        if (shape.extraKey) AddKey({2}, 0, "T:BYB", {});
        AddMemo(shape.memoLabel, shape.memoSize, shape.memoFlags);
        if (shape.extraMemo) AddMemo("T:MORE", 10, 0);
        record.assign(shape.recordLength, 0);
        // The declaration is filled in last, when the lists have their final size. A push_back
        // after this point could move a vector's elements away from under anything that refers to
        // them.
        file.name = "TEST";
        file.recordLength = shape.recordLength;
        file.fieldTable = table;
        file.keys = keyList;
        file.memos = memoList;
        file.recordBuffer = record;
    }
    void AddKey(std::vector<std::int32_t> parts, std::uint32_t attributes, std::string_view label,
                std::string_view external) {
        // The parts are moved into the object before the key refers to them, since the parameter
        // itself ends with this call.
        components.push_back(std::move(parts));
        KeyDeclaration& k = keys.emplace_back();
        k.label = label;
        k.externalName = external;
        k.attributes = attributes;
        k.components = components.back();
        keyList.push_back(&k);
    }
    void AddMemo(std::string_view label, std::uint32_t size, std::uint8_t flags) {
        MemoDeclaration& m = memos.emplace_back();
        m.label = label;
        m.size = size;
        m.flags = flags;
        memoList.push_back(&m);
    }

    Shape shape;
    Bytes table;
    std::deque<std::vector<std::int32_t>> components;
    // A deque keeps its elements in place when it grows at the end, so the pointers in keyList
    // stay valid as keys are added; a vector could move them. The same holds for memos and
    // memoList.
    std::deque<KeyDeclaration> keys;
    // These pointers lead into this object's own keys. A copy of the object would still point at
    // the keys of its source.
    std::vector<KeyDeclaration*> keyList;
    std::deque<MemoDeclaration> memos;
    std::vector<MemoDeclaration*> memoList;
    Bytes record;
    FileDeclaration file;
};

TableDescriptors Expanded(ShapedDeclaration& d) {
    TableDescriptors t;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so compiles
    // only in a void function. After a failure the caller goes on with whatever was expanded.
    EXPECT_EQ(ExpandDeclaration(d.file, t), kNoError);
    return t;
}

// Descriptors with one BYTE field whose name makes the stream `length` bytes (at least 23).
TableDescriptors OneFieldOfStreamLength(std::size_t length) {
    TableDescriptors t;
    t.recordLength = 1;
    FieldDescriptor& f = t.fields.emplace_back();
    f.type = field_type::kByte;
    f.totalSize = 1;
    // Besides the name's characters the stream has 22 bytes: 10 for version, record length and
    // three counts, then 12 for type, offset, the name's closing zero, element count, size,
    // overlay and number. Length 23 thus gives a name of one character; anything below 22 would
    // wrap around, as the subtraction is unsigned.
    f.name.assign(length - 22, 'N');
    return t;
}

// The table's definition records: block number -> data bytes.
std::map<std::uint16_t, Bytes> DefinitionBlocks(PhysicalFile& file, const TableNumber& table) {
    std::map<std::uint16_t, Bytes> blocks;
    for (const auto& [key, data] : ReadAll(file)) {
        // ReadAll returns the records of the whole file, so table and type have to be checked. The
        // length test stands first because it keeps the later reads of the type and the block
        // number inside the key.
        if (key.size() == kTableDefinitionKeyLength &&
            std::equal(table.begin(), table.end(), key.begin()) &&
            key[kRecordTypeOffset] == kTypeTableDefinition)
            blocks[GetU16LE(key.data() + kTableDefinitionBlockOffset)] = data;
    }
    return blocks;
}

// Replaces definition block `block` with these bytes (none: deletes it).
void PutBlock(PhysicalFile& file, const TableNumber& table, std::uint16_t block,
              const Bytes* bytes) {
    const StoredRecord key = MakeTableDefinitionBlock(table, block);
    // Removing first lets a case replace a block that exists or add one that doesn't. The new
    // bytes are stored at whatever length they have, so blocks can be made that are shorter or
    // longer than a regular one.
    if (tree::find(file, key.Key())) tree::remove(file, key.Key());
    if (bytes == nullptr) return;
    tree::insert(file, StoredRecord::FromParts(key.Key(), *bytes));
}

const TableNumber kTable = NumberFromValue(0x00000007);

class TableDefinitionTest : public testing_support::TreeFile {
  protected:
    void SetUp() override {
        // The base class sets the path that open() uses, so it has to run first.
        TreeFile::SetUp();
        open();
    }
    void TearDown() override {
        // This runs even after a fatal failure in a test, so an upper-case rule that was changed
        // there doesn't reach the next one.
        rt::ResetCharacterTables();
        TreeFile::TearDown();
    }
};

// ---- The stream and its blocks -------------------------------------------------------------

TEST_F(TableDefinitionTest, TextsWordsAndTheOrderOfItems) {
    TableDescriptors t;
    t.recordLength = 0x12345;  // written as its low 16 bits
    FieldDescriptor& f = t.fields.emplace_back();
    f.type = field_type::kCString;
    // Offset and total size are cut to 16 bits like the record length: 0x10002 is written as 02
    // 00, and 0x10009 below as 09 00.
    f.offset = 0x10002;
    f.name = "AB";
    f.elementCount = 3;
    f.totalSize = 0x10009;
    f.overlay = true;
    f.fieldNumber = 0;
    f.textSize = 3;
    MemoDescriptor& m = t.memos.emplace_back();
    // Set but empty, in contrast to the memo's external name, which is left unset. The stream
    // keeps the two apart by a second byte: empty is 00 00, absent is 00 01. A text with
    // characters has just its closing zero.
    m.label = "";
    m.size = 7;
    m.flags = 0x104;  // a blob: version 2
    KeyDescriptor& k = t.keys.emplace_back();
    k.externalName = "E";
    k.flags = 0x21;
    k.components.push_back({&t.fields[0], true});
    const Bytes expected = {
        2,    0, 0x45, 0x23, 1,    0, 1, 0, 1, 0,        // version, length, counts
        0x13, 2, 0,    'A',  'B',  0, 3, 0, 9, 0, 1, 0,  // type, offset, name, count, size, overlay
        0,    0, 3,    0,    0,    0,                    // number, text size, empty picture
        0,    1, 0,    0,    7,    0, 4, 1,              // absent name, empty label, size, flags
        'E',  0, 0,    1,    0x21, 1, 0, 0, 0, 1, 0,  // names, flags, count, (field 0, descending)
    };
    EXPECT_EQ(DefinitionStream(t), expected);
    EXPECT_EQ(DefinitionVersion(t), 2);
}

// A block shorter than 512 bytes marks the end of the stream. When the last block is full, an
// empty one has to follow, as nothing else would show that the definition ends there.
TEST_F(TableDefinitionTest, A512ByteDefinitionIsBlock0Of512AndBlock1OfNone) {
    const TableDescriptors t = OneFieldOfStreamLength(512);
    ASSERT_EQ(DefinitionStream(t).size(), 512u);
    ASSERT_EQ(WriteDefinitionBlocks(*file_, kTable, t), kNoError);
    const auto blocks = DefinitionBlocks(*file_, kTable);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks.at(0).size(), 512u);
    EXPECT_EQ(blocks.at(1).size(), 0u);
    EXPECT_EQ(CompareDefinition(*file_, kTable, t), kDefinitionEqual);
}

TEST_F(TableDefinitionTest, LongerDefinitionsAreCutInto512ByteBlocks) {
    struct Case {
        std::size_t length;
        std::vector<std::size_t> blocks;
    } cases[] = {{1100, {512, 512, 76}},
                 {23, {23}},
                 {1536, {512, 512, 512, 0}},
                 {513, {512, 1}},
                 {511, {511}}};
    // The order of the cases matters. All write to the same table, and a short definition follows
    // a longer one: 23 bytes (one block) after 1100 (three), 513 (two) after 1536 (four). Blocks
    // left over from the longer one would make the count wrong.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const TableDescriptors t = OneFieldOfStreamLength(c.length);
        ASSERT_EQ(WriteDefinitionBlocks(*file_, kTable, t), kNoError);
        const auto blocks = DefinitionBlocks(*file_, kTable);  // no block of an earlier one
        ASSERT_EQ(blocks.size(), c.blocks.size());
        for (std::size_t i = 0; i < c.blocks.size(); ++i)
            EXPECT_EQ(blocks.at(static_cast<std::uint16_t>(i)).size(), c.blocks[i]);
        EXPECT_EQ(CompareDefinition(*file_, kTable, t), kDefinitionEqual);
    }
    commit();
    EXPECT_EQ(VerifyProblems(*file_), "");
}

TEST_F(TableDefinitionTest, WriteDefinitionAddsTheStatisticsRecords) {
    ShapedDeclaration d(Shape{});
    const TableDescriptors t = Expanded(d);
    ASSERT_EQ(WriteDefinition(*file_, kTable, t), kNoError);
    // There is one record for the data and one for each of the two keys of the default shape,
    // numbered 0 and 1. Each starts as 8 zero bytes, and number 2 must not exist because there is
    // no third key.
    for (std::uint8_t which : {kStatisticsOfData, std::uint8_t{0}, std::uint8_t{1}}) {
        const StoredRecord key = MakeStatisticsRecord(kTable, which);
        const TreePosition at = tree::find(*file_, key.Key());
        ASSERT_TRUE(at) << int(which);
        EXPECT_EQ(Bytes(at.record().DataPart().begin(), at.record().DataPart().end()), Bytes(8, 0));
    }
    const StoredRecord none = MakeStatisticsRecord(kTable, 2);
    EXPECT_FALSE(tree::find(*file_, none.Key()));
}

// ---- Comparison ----------------------------------------------------------------------------

struct CompareCase {
    const char* name;
    // Both functions change a fresh default Shape, one for the definition written to the file and
    // one for the declaration compared with it. Having two makes it possible to test a difference
    // in either direction.
    std::function<void(Shape&)> stored;
    std::function<void(Shape&)> declared;
    int expected;
};

void Same(Shape&) {}

TEST_F(TableDefinitionTest, ComparisonTellsStructuralFromDescriptiveDifferences) {
    // The comparison is not symmetric for key flag 0x10. Stored 0x05 against declared 0x15 counts
    // as equal, but stored 0x15 against declared 0x05 is structural, so exchanging the two sides
    // of a call would change the answer.
    const CompareCase cases[] = {
        {"same declaration", Same, Same, kDefinitionEqual},
        {"field name", Same, [](Shape& s) { s.nameA = "T:ARTIST"; }, kDefinitionDescriptive},
        {"field name in other case", Same, [](Shape& s) { s.nameA = "t:a"; }, kDefinitionEqual},
        {"picture", Same, [](Shape& s) { s.pictureA = "@s19"; }, kDefinitionDescriptive},
        {"decimal places", Same, [](Shape& s) { s.places = 3; }, kDefinitionDescriptive},
        {"memo size", Same, [](Shape& s) { s.memoSize = 200; }, kDefinitionDescriptive},
        {"memo flags", Same, [](Shape& s) { s.memoFlags = 0x03; }, kDefinitionDescriptive},
        {"memo name", Same, [](Shape& s) { s.memoLabel = "T:REMARKS"; }, kDefinitionDescriptive},
        {"key name", Same, [](Shape& s) { s.key1Label = "T:OTHER"; }, kDefinitionDescriptive},
        {"key name absent and empty", Same, [](Shape& s) { s.key1External = " "; },
         kDefinitionDescriptive},
        {"field size", Same, [](Shape& s) { s.sizeA = 19; }, kDefinitionStructural},
        {"field type", Same, [](Shape& s) { s.typeC = field_type::kULong; }, kDefinitionStructural},
        {"field offset", Same, [](Shape& s) { s.offsetC = 31; }, kDefinitionStructural},
        {"one field more", Same, [](Shape& s) { s.extraField = true; }, kDefinitionStructural},
        {"record length", Same, [](Shape& s) { s.recordLength = 65; }, kDefinitionStructural},
        {"key component", Same,
         [](Shape& s) {
             s.key1 = {2, -1};
         },
         kDefinitionStructural},
        {"key component direction", Same,
         [](Shape& s) {
             s.key1 = {1, 2};
         },
         kDefinitionStructural},
        {"key component count", Same,
         [](Shape& s) {
             s.key1 = {1, -2, 3};
         },
         kDefinitionStructural},
        {"key flags", Same, [](Shape& s) { s.key1Attributes = 0x01; }, kDefinitionStructural},
        {"one key more", Same, [](Shape& s) { s.extraKey = true; }, kDefinitionStructural},
        {"one memo more", Same, [](Shape& s) { s.extraMemo = true; }, kDefinitionStructural},
        {"a memo becomes a blob", Same, [](Shape& s) { s.memoFlags = 0x05; },
         kDefinitionStructural},
        {"key flag 0x10 declared, not stored", Same, [](Shape& s) { s.key1Attributes = 0x15; },
         kDefinitionEqual},
        {"key flag 0x10 stored, not declared", [](Shape& s) { s.key1Attributes = 0x15; }, Same,
         kDefinitionStructural},
        {"a name differs and later a component", Same,
         [](Shape& s) {
             // The name is a descriptive difference and is met before the component. The
             // comparison must not stop there, since a structural difference further on outranks
             // it.
             s.nameA = "T:X";
             s.key1 = {1, 2};
         },
         kDefinitionStructural},
    };
    TableNumber table = NumberFromValue(0x100);
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.name);
        Shape storedShape, declaredShape;
        c.stored(storedShape);
        c.declared(declaredShape);
        ShapedDeclaration stored(storedShape), declared(declaredShape);
        ASSERT_EQ(WriteDefinition(*file_, table, Expanded(stored)), kNoError);
        EXPECT_EQ(CompareDefinition(*file_, table, Expanded(declared)), c.expected);
        // Each case gets a table number of its own (0x100, 0x101 and so on), so no definition or
        // statistics record of an earlier case can influence the next.
        table = NumberFromValue(NumberValue(table) + 1);
    }
}

TEST_F(TableDefinitionTest, NamesCompareByTheRuntimesUpperCaseRule) {
    EXPECT_TRUE(SameName(std::nullopt, std::nullopt));
    EXPECT_TRUE(SameName(std::string(), std::string()));
    // An absent name equals only another absent one; an empty text is a different name.
    EXPECT_FALSE(SameName(std::nullopt, std::string()));
    EXPECT_TRUE(SameName(std::string("Cbx:Notes"), std::string("CBX:NOTES")));
    EXPECT_FALSE(SameName(std::string("CBX:NOTE"), std::string("CBX:NOTES")));
    // Under the default rule the bytes 0xE9 and 0xC9 are unrelated, so the names differ. The same
    // pair is compared again below, once the rule maps one to the other.
    EXPECT_FALSE(SameName(std::string("caf\xE9"), std::string("CAF\xC9")));
    rt::ByteTable upper;
    // The new table starts as a copy of the current rule for all 256 bytes, because it replaces
    // that rule as a whole. Only the entry for 0xE9 then differs.
    for (int i = 0; i < 256; ++i) upper[i] = rt::ToUpper(static_cast<std::uint8_t>(i));
    upper[0xE9] = 0xC9;
    rt::SetUpperCaseRule(upper);
    EXPECT_TRUE(SameName(std::string("caf\xE9"), std::string("CAF\xC9")));
}

TEST_F(TableDefinitionTest, MissingShortOrDamagedDefinitionsAreStructuralDifferences) {
    ShapedDeclaration d(Shape{});
    const TableDescriptors t = Expanded(d);
    const Bytes stream = DefinitionStream(t);
    // The cases that rebuild block 0 put the whole stream into it, which is a faithful copy only
    // if the definition fits into one block.
    ASSERT_LT(stream.size(), 512u);
    const Bytes longStream = DefinitionStream(OneFieldOfStreamLength(1100));
    const TableDescriptors longTable = OneFieldOfStreamLength(1100);

    struct Case {
        const char* name;
        std::function<void()> damage;
        bool useLong;
    };
    const Case cases[] = {
        {"no definition records", [&] { PutBlock(*file_, kTable, 0, nullptr); }, false},
        {"block 0 cut short",
         [&] {
             // One byte less leaves the last key component incomplete, so the items run past the
             // end of the stored bytes.
             const Bytes cut(stream.begin(), stream.end() - 1);
             PutBlock(*file_, kTable, 0, &cut);
         },
         false},
        {"an absent-text mark damaged",
         [&] {
             Bytes bad = stream;
             // The key's external name is absent: 0x00 0x01 right after the memo items.
             const std::size_t at = stream.size() - (2 + 6 + 1 + 2 + 8) - (2 + 6 + 1 + 2 + 4);
             // Counted from the end, the last key takes 15 bytes (absent name 2, "T:BYC" with its
             // zero 6, flags 1, count 2, one component 4) and the first takes 19 with its two
             // components, so the mark starts 34 bytes before the end. These checks stop the case
             // if a change to the default keys moves it.
             ASSERT_EQ(bad[at], 0x00);
             ASSERT_EQ(bad[at + 1], 0x01);
             // After a leading zero, the second byte is 0 for empty or 1 for absent; 5 is neither.
             bad[at + 1] = 0x05;
             PutBlock(*file_, kTable, 0, &bad);
         },
         false},
        {"block 1 missing: it reads as zeros", [&] { PutBlock(*file_, kTable, 1, nullptr); }, true},
        {"block 2 longer than a block",
         [&] {
             Bytes tooLong(longStream.begin() + 1024, longStream.end());
             // The last block really has 1100 - 1024 = 76 bytes. They stay correct and are padded
             // with zeros to 600, so the length beyond 512 is the only thing wrong.
             tooLong.resize(600, 0);
             PutBlock(*file_, kTable, 2, &tooLong);
         },
         true},
        {"block 1 shorter than 512",
         [&] {
             // This keeps 488 of the 512 bytes. A short block would end the stream, yet block 2 is
             // still to come and the items need more bytes.
             const Bytes cut(longStream.begin() + 512, longStream.begin() + 1000);
             PutBlock(*file_, kTable, 1, &cut);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TableDescriptors& table = c.useLong ? longTable : t;
        // Writing the definition again repairs what the case before it damaged. The check for
        // equality that follows proves this, so the structural answer at the end can come only
        // from the new damage.
        ASSERT_EQ(WriteDefinitionBlocks(*file_, kTable, table), kNoError);
        ASSERT_EQ(CompareDefinition(*file_, kTable, table), kDefinitionEqual);
        c.damage();
        EXPECT_EQ(CompareDefinition(*file_, kTable, table), kDefinitionStructural);
    }
}

TEST_F(TableDefinitionTest, AStoredDefinitionSurvivesReopening) {
    ShapedDeclaration d(Shape{});
    ASSERT_EQ(WriteDefinition(*file_, kTable, Expanded(d)), kNoError);
    // Closing commits and releases the file, so the comparison reads what was stored. It also
    // replaces file_, and a reference to the old physical file must not be used afterwards.
    reopen();
    EXPECT_EQ(CompareDefinition(*file_, kTable, Expanded(d)), kDefinitionEqual);
    EXPECT_EQ(VerifyProblems(*file_), "");
}

// ---- Table names ---------------------------------------------------------------------------

TEST_F(TableDefinitionTest, TableNamesAreStoredAndLookedUpInUpperCase) {
    const TableNumber one = NumberFromValue(0x21), other = NumberFromValue(0x22);
    EXPECT_FALSE(LookUpTable(*file_, "one").has_value());
    ASSERT_EQ(WriteTableName(*file_, "one", one), kNoError);
    const StoredRecord key = TableNameKey("ONE");
    EXPECT_TRUE(tree::find(*file_, key.Key()));
    EXPECT_EQ(LookUpTable(*file_, "ONE"), one);
    EXPECT_EQ(LookUpTable(*file_, "One"), one);
    // The start of a stored name is no match; the lookup wants the whole name.
    EXPECT_FALSE(LookUpTable(*file_, "ON").has_value());

    ASSERT_EQ(WriteTableName(*file_, "ONE", other), kNoError);  // replaces
    EXPECT_EQ(LookUpTable(*file_, "one"), other);

    EXPECT_TRUE(DeleteTableName(*file_, "oNe"));
    EXPECT_FALSE(LookUpTable(*file_, "ONE").has_value());
    EXPECT_FALSE(DeleteTableName(*file_, "ONE"));
}

TEST_F(TableDefinitionTest, DamagedOrOverlongNamesAreNotTables) {
    const Bytes key = {kTableNamePrefix, 'B', 'A', 'D'};
    // The key is that of a table named BAD, but its data has 3 bytes where a table number has 4.
    // The lookup answers that there is no such table.
    tree::insert(*file_, StoredRecord::FromParts(key, Bytes{1, 2, 3}));
    EXPECT_FALSE(LookUpTable(*file_, "BAD").has_value());

    const std::string huge(20000, 'X');
    EXPECT_EQ(WriteTableName(*file_, huge, NumberFromValue(5)), kInvalidFilename);
    EXPECT_FALSE(LookUpTable(*file_, huge).has_value());
    EXPECT_FALSE(DeleteTableName(*file_, huge));
    // The key is one prefix byte and the name, the data a number of 4 bytes: 1 + 15089 + 4 =
    // 15094, a size that is already refused. The name of 1000 characters below is accepted.
    const std::string tooLong(15094 - 1 - 4, 'Y');  // the record would be 15094 bytes
    EXPECT_EQ(WriteTableName(*file_, tooLong, NumberFromValue(5)), kInvalidFilename);
    const std::string longName(1000, 'Y');
    EXPECT_EQ(WriteTableName(*file_, longName, NumberFromValue(6)), kNoError);
    EXPECT_EQ(LookUpTable(*file_, longName), NumberFromValue(6));
}

// ---- Two tables in one file ----------------------------------------------------------------

// Some records of every kind of a table.
void AddTableRecords(PhysicalFile& file, const TableNumber& table) {
    // Three records for each of 40 numbers make the 120 that the test counts on.
    for (std::uint32_t r = 1; r <= 40; ++r) {
        const RecordNumber number = NumberFromValue(r);
        StoredRecord data = MakeDataRecord(table, number, 94);
        data.DataPart()[0] = static_cast<std::uint8_t>(r);
        tree::insert(file, std::move(data));
        tree::insert(file, MakeMemoBlock(table, number, 0, 0, 10));
        // Values repeat after 26 numbers: 1 and 27 both give 'B'. Their index entries then differ
        // only in the record number.
        const Bytes value(20, static_cast<std::uint8_t>('A' + r % 26));
        tree::insert(file, MakeIndexEntry(table, 0, value, number, true));
    }
}

std::map<Bytes, Bytes> RecordsOf(PhysicalFile& file, const TableNumber& table) {
    std::map<Bytes, Bytes> all;
    // The length is tested before the first 4 bytes are compared with the table number. The record
    // of the table's name is not found this way, which is why the counts below don't include it.
    for (auto& [key, data] : ReadAll(file))
        if (key.size() >= 4 && std::equal(table.begin(), table.end(), key.begin())) all[key] = data;
    return all;
}

TEST_F(TableDefinitionTest, DeletingOneTablesRecordsLeavesTheOtherTable) {
    Shape twoShape;
    twoShape.nameA = "TWO:A";
    ShapedDeclaration oneDecl(Shape{}), twoDecl(twoShape);
    const TableDescriptors oneTable = Expanded(oneDecl), twoTable = Expanded(twoDecl);

    const TableNumber one = IssueTableNumber(*file_);
    const TableNumber two = IssueTableNumber(*file_);
    // The two numbers are neighbours, so the records of both tables lie side by side in key order.
    // A deletion that runs one step too far would hit the second table.
    EXPECT_EQ(NumberValue(two), NumberValue(one) + 1);
    ASSERT_EQ(WriteTableName(*file_, "ONE", one), kNoError);
    ASSERT_EQ(WriteDefinition(*file_, one, oneTable), kNoError);
    ASSERT_EQ(WriteTableName(*file_, "TWO", two), kNoError);
    ASSERT_EQ(WriteDefinition(*file_, two, twoTable), kNoError);
    AddTableRecords(*file_, one);
    AddTableRecords(*file_, two);
    const auto twoBefore = RecordsOf(*file_, two);
    ASSERT_EQ(twoBefore.size(), 120u + 1 + 3);  // records, definition, statistics
    ASSERT_EQ(RecordsOf(*file_, one).size(), 124u);

    // CREATE of ONE over the existing table.
    const auto found = LookUpTable(*file_, "one");
    ASSERT_EQ(found, one);
    // The name has to be deleted by a call of its own, as it isn't stored under the table's
    // number.
    ASSERT_TRUE(DeleteTableName(*file_, "ONE"));
    DeleteTableRecords(*file_, *found);
    EXPECT_TRUE(RecordsOf(*file_, one).empty());
    EXPECT_EQ(CompareDefinition(*file_, one, oneTable), kDefinitionStructural);
    // The new table gets a fresh number instead of the old one, so nothing stored under the old
    // number could be taken for its own.
    const TableNumber renewed = IssueTableNumber(*file_);
    ASSERT_EQ(WriteTableName(*file_, "ONE", renewed), kNoError);
    ASSERT_EQ(WriteDefinition(*file_, renewed, oneTable), kNoError);
    commit();

    EXPECT_EQ(RecordsOf(*file_, two), twoBefore);
    EXPECT_EQ(LookUpTable(*file_, "TWO"), two);
    EXPECT_EQ(LookUpTable(*file_, "ONE"), renewed);
    EXPECT_EQ(CompareDefinition(*file_, two, twoTable), kDefinitionEqual);
    EXPECT_EQ(CompareDefinition(*file_, renewed, oneTable), kDefinitionEqual);
    // The two shapes differ only in the name of field A, so the wrong declaration is a descriptive
    // mismatch, not a structural one.
    EXPECT_EQ(CompareDefinition(*file_, renewed, twoTable), kDefinitionDescriptive);
    // One definition block and three statistics records; none of the 120 records of the deleted
    // table has come back.
    EXPECT_EQ(RecordsOf(*file_, renewed).size(), 4u);
    EXPECT_EQ(VerifyProblems(*file_), "");
}

}  // namespace
