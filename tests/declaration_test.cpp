// Tests of expanding a file declaration: the field walk (groups, dimensions, overlays, types),
// keys, memos, every limit and its code, and that a failed expansion leaves nothing behind.
#include "tps/table/declaration.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "tps/base/errors.h"

// Allocation failure on demand: while `allocationsLeft` is 0 every allocation of this thread
// fails; a positive value lets that many succeed first.
namespace {
// A negative value means no limit: it passes both tests in operator new and is not counted down.
// The counter is per thread, so allocations on other threads go on undisturbed while a test sets
// it.
thread_local long allocationsLeft = -1;
}  // namespace

// The replacements pair malloc with free, which the compiler cannot see through.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    // Testing for 0 before counting down lets a value of 2 give two allocations and fail the
    // third. The counter then stays at 0, so later attempts fail too until a test resets it.
    if (allocationsLeft == 0) throw std::bad_alloc();
    if (allocationsLeft > 0) --allocationsLeft;
    // malloc(0) may return null, which would look like exhausted memory here, so a request for 0
    // bytes asks for 1.
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
// The sized form must be replaced along with the plain one, since a delete expression may call
// either, and both have to return malloc's memory to free.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

using namespace tps;
using Bytes = std::vector<std::uint8_t>;

// A declaration and the storage it refers to.
struct TestDeclaration {
    // Tests replace or resize this vector freely after construction; Get() points the declaration
    // at its current contents.
    Bytes fieldTable;
    // A deque, because emplacing at the end leaves the existing elements where they are. Each key
    // refers to its own entry here, and a vector of vectors would move the entries as it grew.
    std::deque<std::vector<std::int32_t>> components;
    // The key list holds pointers to these elements, so they must not move when more keys are
    // added. For the same reason a copied TestDeclaration would still point at the keys of its
    // source.
    std::deque<KeyDeclaration> keyDeclarations;
    std::vector<KeyDeclaration*> keyList;
    std::deque<MemoDeclaration> memoDeclarations;
    std::vector<MemoDeclaration*> memoList;
    Bytes record;
    FileDeclaration file;

    // The buffer starts exactly as long as the record. A case that changes one has to change the
    // other, unless the mismatch is what it tests.
    explicit TestDeclaration(Bytes table, std::uint32_t recordLength = 64) {
        fieldTable = std::move(table);
        record.assign(recordLength, 0);
        file.name = "TEST";
        file.recordLength = recordLength;
    }
    // Parts are field numbers counted from 1, and a negative number makes that component
    // descending: {1, -3} is the first field ascending, then the third descending. The label is
    // kept as a view, so its text must outlive the declaration; the tests pass literals.
    TestDeclaration& Key(std::vector<std::int32_t> parts, std::uint32_t attributes = 0,
                         std::string_view label = "K") {
        // The parts are stored first so that the key refers to the deque's copy and not to the
        // parameter, which ends with this call.
        components.push_back(std::move(parts));
        KeyDeclaration& k = keyDeclarations.emplace_back();
        k.label = label;
        k.attributes = attributes;
        k.components = components.back();
        keyList.push_back(&k);
        return *this;
    }
    TestDeclaration& Memo(std::uint32_t size, std::uint8_t flags = 0,
                          std::string_view label = "M") {
        MemoDeclaration& m = memoDeclarations.emplace_back();
        m.label = label;
        m.size = size;
        m.flags = flags;
        memoList.push_back(&m);
        return *this;
    }
    // The references are set afresh on each call, because the vectors may have been reallocated
    // since the last one by a resize or a further Key() or Memo(). Reading the file member without
    // calling this first could use stale views.
    FileDeclaration& Get() {
        file.fieldTable = fieldTable;
        file.keys = keyList;
        file.memos = memoList;
        file.recordBuffer = record;
        return file;
    }
    // No slot of the declaration refers to anything.
    bool Unbound() const {
        // The deques are walked instead of the pointer lists, because a test may put a null
        // pointer into the key list.
        for (const KeyDeclaration& k : keyDeclarations)
            if (k.engine != nullptr) return false;
        for (const MemoDeclaration& m : memoDeclarations)
            if (m.engine != nullptr || m.buffer != nullptr) return false;
        return true;
    }
};

// Two STRING fields and a LONG: 0..19, 20..29, 30..33.
Bytes SimpleTable() {
    // The fields end at byte 34, so the usual record of 40 bytes leaves 6 spare. Key components
    // name them 1, 2 and 3, while their places in the expanded vector are 0, 1 and 2.
    return FieldTableBuilder()
        .Text(0, "T:A", field_type::kString, 20, "@s20")
        .Text(20, "T:B", field_type::kString, 10)
        .Field(30, "T:C", field_type::kLong)
        .Build();
}

// Going through Get() means that whatever a test changed in the declaration since the last call
// takes effect.
int Expand(TestDeclaration& d, TableDescriptors& out) {
    return ExpandDeclaration(d.Get(), out);
}

// ---- A successful expansion ---------------------------------------------------------------

TEST(ExpandDeclaration, FillsFieldsKeysMemosAndTheDeclarationSlots) {
    TestDeclaration d(SimpleTable(), 40);
    // The trailing blanks here and in the owner are there to be cut; the expected texts below lack
    // them.
    d.file.name = "DATA\\!one   ";
    d.file.owner = "secret ";
    d.file.text3 = "x";
    // 0x3C is 0x04 + 0x08 + 0x10 + 0x20. Three of these bits have an engine counterpart and 0x10
    // is dropped, which gives the three attributes expected below.
    d.file.attributes = 0x3C;
    d.Key({1, -3}, 0x05, "T:KEY").Memo(100, 0x01, "T:MEMO");
    TableDescriptors t;
    ASSERT_EQ(Expand(d, t), kNoError);

    EXPECT_EQ(t.name, "DATA\\!one");
    EXPECT_EQ(t.owner, "secret");
    EXPECT_EQ(t.text3, "x");
    EXPECT_EQ(t.attributes,
              table_attribute::kCreate | table_attribute::kKept04 | table_attribute::kOem);
    EXPECT_EQ(t.recordLength, 40u);

    ASSERT_EQ(t.fields.size(), 3u);
    const FieldDescriptor& a = t.fields[0];
    EXPECT_EQ(a.type, field_type::kString);
    EXPECT_EQ(a.offset, 0u);
    EXPECT_EQ(a.name, "T:A");
    EXPECT_EQ(a.elementCount, 1u);
    EXPECT_EQ(a.totalSize, 20u);
    EXPECT_FALSE(a.overlay);
    EXPECT_EQ(a.textSize, 20u);
    EXPECT_EQ(a.picture, "@s20");
    // A field declared without a picture has an empty one, not an absent one.
    EXPECT_EQ(t.fields[1].picture, "");
    EXPECT_EQ(t.fields[2].offset, 30u);
    EXPECT_EQ(t.fields[2].totalSize, 4u);
    // Field numbers in the descriptors count from 0, unlike the key components of the declaration,
    // which count from 1.
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(t.fields[i].fieldNumber, i);

    ASSERT_EQ(t.keys.size(), 1u);
    const KeyDescriptor& k = t.keys[0];
    EXPECT_EQ(k.number, 0);
    EXPECT_EQ(k.label, "T:KEY");
    EXPECT_FALSE(k.externalName.has_value());
    EXPECT_EQ(k.flags, 0x05);
    ASSERT_EQ(k.components.size(), 2u);
    // Components are pointers into the field vector of the same descriptors, so that vector must
    // not reallocate once the keys are expanded.
    EXPECT_EQ(k.components[0].field, &t.fields[0]);
    EXPECT_FALSE(k.components[0].descending);
    EXPECT_EQ(k.components[1].field, &t.fields[2]);
    EXPECT_TRUE(k.components[1].descending);
    EXPECT_EQ(k.declaration, &d.keyDeclarations[0]);

    ASSERT_EQ(t.memos.size(), 1u);
    const MemoDescriptor& m = t.memos[0];
    EXPECT_EQ(m.label, "T:MEMO");
    EXPECT_EQ(m.size, 100u);
    EXPECT_EQ(m.flags, 1u);
    EXPECT_EQ(m.buffer, Bytes(100, ' '));
    EXPECT_EQ(m.declaration, &d.memoDeclarations[0]);

    // The binding goes both ways: a descriptor points to its declaration, and the declaration's
    // slots point back to the descriptor and to the memo's buffer. The slots are valid as long as
    // the descriptors live.
    EXPECT_EQ(d.keyDeclarations[0].engine, &t.keys[0]);
    EXPECT_EQ(d.memoDeclarations[0].engine, &t.memos[0]);
    EXPECT_EQ(d.memoDeclarations[0].buffer, t.memos[0].buffer.data());
}

TEST(ExpandDeclaration, AttributeBitsMoveToTheEnginePositions) {
    // Each bit is tried alone first, then in combination. 0xFF gives 0x17 because 0x01, 0x10, 0x40
    // and 0x80 have no engine position and drop out.
    struct Case {
        std::uint8_t declared;
        std::uint8_t engine;
    } cases[] = {
        {0x04, table_attribute::kCreate},
        {0x20, table_attribute::kOem},
        {0x02, table_attribute::kKept01},
        {0x08, table_attribute::kKept04},
        {0x10, 0x00},  // per thread: the runtime's
        {0x3C, 0x16},
        {0xFF, 0x17},
    };
    // The cast makes the message show a number, as a std::uint8_t would be streamed as a
    // character.
    for (const Case& c : cases) EXPECT_EQ(TableAttributes(c.declared), c.engine) << int(c.declared);
}

TEST(ExpandDeclaration, DeclaredTextsLoseTrailingBlanksAndAnEmptyViewIsAbsent) {
    // Absence depends on the length and not on the pointer: a view without data and a view of 0
    // characters of "abc" are both absent. Three blanks are a text that was given, so they come
    // back as a present, empty string.
    EXPECT_FALSE(CopyDeclaredText({}).has_value());
    EXPECT_FALSE(CopyDeclaredText(std::string_view("abc", 0)).has_value());
    EXPECT_EQ(CopyDeclaredText("   "), std::string());
    EXPECT_EQ(CopyDeclaredText("ab  "), "ab");
    EXPECT_EQ(CopyDeclaredText(" a b "), " a b");
    // The text ends at the first NUL even though the view goes on for 5 characters.
    EXPECT_EQ(CopyDeclaredText(std::string_view("ab\0cd", 5)), "ab");
}

// ---- Limits and codes; a failure leaves nothing behind -------------------------------------

struct LimitCase {
    const char* name;
    // Applied to a new Baseline() just before it is expanded, so a case states only how it differs
    // from a declaration that succeeds.
    std::function<void(TestDeclaration&)> change;
    int expected;
};

// One key and one memo are already present. The failing cases therefore have slots that could be
// left bound, and the cases that count keys or memos start from 1.
TestDeclaration Baseline() {
    TestDeclaration d(SimpleTable(), 40);
    d.Key({1}, 0x01).Memo(50);
    return d;
}

// T:A occupies bytes 0 to 19. A field added at offset 20 therefore gets storage of its own, and
// one added at 0 is an overlay; many cases below differ in nothing else.
Bytes TableWith(const std::function<void(FieldTableBuilder&)>& add) {
    FieldTableBuilder b;
    b.Text(0, "T:A", field_type::kString, 20);
    add(b);
    return b.Build();
}

void SetTable(TestDeclaration& d, Bytes table) {
    d.fieldTable = std::move(table);
}

TEST(ExpandDeclaration, EveryLimitGivesItsCodeAndLeavesNothingBehind) {
    const LimitCase cases[] = {
        {"record length 64000",
         [](TestDeclaration& d) {
             // Buffer and length grow together, so that the length alone decides the result. A
             // buffer left at 40 bytes would be refused as shorter than the record.
             d.record.resize(64000);
             d.file.recordLength = 64000;
         },
         kNoError},
        {"record length 64001",
         [](TestDeclaration& d) {
             d.record.resize(64001);
             d.file.recordLength = 64001;
         },
         kInvalidRecordDeclaration},
        {"record buffer shorter than the record", [](TestDeclaration& d) { d.record.resize(39); },
         kInvalidRecordDeclaration},
        {"240 keys",
         [](TestDeclaration& d) {
             // Baseline() has the first key, so 239 more make 240.
             for (int i = 1; i < 240; ++i) d.Key({1});
         },
         kNoError},
        {"241 keys",
         [](TestDeclaration& d) {
             for (int i = 1; i < 241; ++i) d.Key({1});
         },
         kInvalidRecordDeclaration},
        {"255 memos",
         [](TestDeclaration& d) {
             // The first memo comes from Baseline(), so 254 more make 255.
             for (int i = 1; i < 255; ++i) d.Memo(1);
         },
         kNoError},
        {"256 memos",
         [](TestDeclaration& d) {
             for (int i = 1; i < 256; ++i) d.Memo(1);
         },
         kInvalidRecordDeclaration},
        {"memo of 64000", [](TestDeclaration& d) { d.Memo(64000); }, kNoError},
        {"memo of 64001", [](TestDeclaration& d) { d.Memo(64001); }, kInvalidRecordDeclaration},
        {"text field of 64000",
         [](TestDeclaration& d) {
             // The record is still 40 bytes long, yet a field reaching to byte 64020 is accepted.
             // The field walk limits the size of a text, and a field is held against the record
             // length when a key uses it.
             SetTable(d, TableWith([](FieldTableBuilder& b) {
                          b.Text(20, "T:BIG", field_type::kCString, 64000);
                      }));
         },
         kNoError},
        {"text field of 64001",
         [](TestDeclaration& d) {
             SetTable(d, TableWith([](FieldTableBuilder& b) {
                          b.Text(20, "T:BIG", field_type::kPString, 64001);
                      }));
         },
         kInvalidRecordDeclaration},
        {"text field of 64001 as an overlay",
         [](TestDeclaration& d) {
             // At offset 0 the text lies over T:A and is an overlay, which is exempt from the size
             // limit.
             SetTable(d, TableWith([](FieldTableBuilder& b) {
                          b.Text(0, "T:BIG", field_type::kString, 64001);
                      }));
         },
         kNoError},
        {"4 dimensions",
         [](TestDeclaration& d) {
             SetTable(d, TableWith([](FieldTableBuilder& b) {
                          b.Field(20, "T:ARR", field_type::kByte, {1, 2, 1, 2});
                      }));
         },
         kNoError},
        {"5 dimensions",
         [](TestDeclaration& d) {
             SetTable(d, TableWith([](FieldTableBuilder& b) {
                          b.Field(20, "T:ARR", field_type::kByte, {1, 2, 1, 2, 1});
                      }));
         },
         kInvalidRecordDeclaration},
        {"5 dimensions as an overlay",
         [](TestDeclaration& d) {
             // The limit of 4 dimensions does not apply here either, as the array shares the
             // storage of T:A.
             SetTable(d, TableWith([](FieldTableBuilder& b) {
                          b.Field(0, "T:ARR", field_type::kByte, {1, 2, 1, 2, 1});
                      }));
         },
         kNoError},
        {"5 dimensions on a group",
         [](TestDeclaration& d) {
             // The dimension limit holds for the group itself; its member has no dimensions at
             // all.
             SetTable(d, TableWith([](FieldTableBuilder& b) {
                          b.Group(20, "T:G", {1, 1, 1, 1, 1}).Field(0, "T:X", field_type::kByte);
                      }));
         },
         kInvalidRecordDeclaration},
        {"element count beyond 32 bits",
         [](TestDeclaration& d) {
             // The product of the dimensions is 2^30 elements, which still fits. Times the 4 bytes
             // of a LONG it makes 2^32, which would wrap to 0 in 32 bits and pass for a tiny
             // field.
             SetTable(d, TableWith([](FieldTableBuilder& b) {
                          b.Field(20, "T:ARR", field_type::kLong, {0x10000, 0x4000});
                      }));
         },
         kInvalidRecordDeclaration},
        {"field table not starting with a group",
         [](TestDeclaration& d) { d.fieldTable[0] = field_table::kEntry; },
         kInvalidFieldTypeDescriptor},
        {"empty field table", [](TestDeclaration& d) { d.fieldTable.clear(); },
         kInvalidFieldTypeDescriptor},
        {"entry not starting with 0x18",
         [](TestDeclaration& d) { d.fieldTable[1] = field_table::kDimension; },
         kInvalidFieldTypeDescriptor},
        {"field table cut short", [](TestDeclaration& d) { d.fieldTable.resize(8); },
         kInvalidFieldTypeDescriptor},
        {"field table without its end", [](TestDeclaration& d) { d.fieldTable.pop_back(); },
         kInvalidFieldTypeDescriptor},
        {"key on an array field",
         [](TestDeclaration& d) {
             SetTable(d, TableWith([](FieldTableBuilder& b) {
                          b.Field(20, "T:ARR", field_type::kByte, {2});
                      }));
             // Component 2 is T:ARR, since T:A is field 1.
             d.Key({2});
         },
         kInvalidFieldTypeDescriptor},
        {"key on an array of one element",
         [](TestDeclaration& d) {
             // What counts is the number of elements, not whether a dimension was declared: an
             // array of 1 can be a key component.
             SetTable(d, TableWith([](FieldTableBuilder& b) {
                          b.Field(20, "T:ARR", field_type::kByte, {1});
                      }));
             d.Key({2});
         },
         kNoError},
        {"DATE as a stored field",
         [](TestDeclaration& d) {
             SetTable(
                 d, TableWith([](FieldTableBuilder& b) { b.Field(20, "T:D", field_type::kDate); }));
         },
         kUnsupportedDataTypeInFile},
        {"DATE over another field",
         [](TestDeclaration& d) {
             // The same type as in the case before, accepted because offset 0 makes it an overlay
             // of T:A.
             SetTable(
                 d, TableWith([](FieldTableBuilder& b) { b.Field(0, "T:D", field_type::kDate); }));
         },
         kNoError},
        {"TIME as a stored field",
         [](TestDeclaration& d) {
             SetTable(
                 d, TableWith([](FieldTableBuilder& b) { b.Field(20, "T:T", field_type::kTime); }));
         },
         kUnsupportedDataTypeInFile},
        {"PDECIMAL as a stored field",
         [](TestDeclaration& d) {
             SetTable(d, TableWith([](FieldTableBuilder& b) { b.PDecimal(20, "T:P", 4); }));
         },
         kUnsupportedDataTypeInFile},
        {"BASIC float as a stored field",
         [](TestDeclaration& d) {
             SetTable(d, TableWith([](FieldTableBuilder& b) {
                          b.Field(20, "T:F", field_type::kBasicSingle);
                      }));
         },
         kUnsupportedDataTypeInFile},
        {"8-byte BASIC float as a stored field",
         [](TestDeclaration& d) {
             SetTable(d, TableWith([](FieldTableBuilder& b) {
                          b.Field(20, "T:F", field_type::kBasicDouble);
                      }));
         },
         kUnsupportedDataTypeInFile},
        {"unknown type code 0x0C",
         [](TestDeclaration& d) {
             SetTable(d, TableWith([](FieldTableBuilder& b) { b.Field(20, "T:U", 0x0C); }));
         },
         kUnsupportedDataTypeInFile},
        {"unknown type code 0x15 over a field",
         [](TestDeclaration& d) {
             // Unlike DATE, a code that is not known at all is refused even over other storage.
             SetTable(d, TableWith([](FieldTableBuilder& b) { b.Field(0, "T:U", 0x15); }));
         },
         kUnsupportedDataTypeInFile},
        {"key component 0", [](TestDeclaration& d) { d.Key({0}); }, kInvalidRecordDeclaration},
        {"key component beyond the fields",
         [](TestDeclaration& d) {
             // The sign is put aside before the range check, so -4 asks for a fourth field where
             // there are three. The valid component before it makes the key fail halfway through.
             d.Key({1, -4});
         },
         kInvalidRecordDeclaration},
        {"key component outside the record",
         [](TestDeclaration& d) {
             // T:C takes bytes 30 to 33 and needs a record of 34. The buffer is cut to the same 33
             // bytes so that its length is not what fails.
             d.record.resize(33);
             d.file.recordLength = 33;
             d.Key({3});
         },
         kInvalidRecordDeclaration},
        {"key value too long for an entry",
         [](TestDeclaration& d) {
             SetTable(d, TableWith([](FieldTableBuilder& b) {
                          b.Text(20, "T:LONG", field_type::kString, 15065);
                      }));
             // T:LONG ends at byte 15085, so the record is enlarged to hold it. Otherwise the key
             // would be refused for lying outside the record, with the same code.
             d.record.resize(20000);
             d.file.recordLength = 20000;
             d.Key({1, 2});  // entry of 9 + 20 + 15065 = 15094 bytes
         },
         kInvalidRecordDeclaration},
        {"key value of the longest entry",
         [](TestDeclaration& d) {
             // One byte less than in the case before: 9 + 20 + 15064 = 15093, the longest entry
             // accepted.
             SetTable(d, TableWith([](FieldTableBuilder& b) {
                          b.Text(20, "T:LONG", field_type::kString, 15064);
                      }));
             d.record.resize(20000);
             d.file.recordLength = 20000;
             d.Key({1, 2}, 0x01);  // entry of 15093 bytes
         },
         kNoError},
        {"null key in the list", [](TestDeclaration& d) { d.keyList.push_back(nullptr); },
         kInvalidRecordDeclaration},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The declaration is created before the descriptors and so is destroyed after them. That
        // order matters, because destroying bound descriptors writes to the declaration's slots.
        TestDeclaration d = Baseline();
        c.change(d);
        TableDescriptors t;
        const int result = Expand(d, t);
        EXPECT_EQ(result, c.expected);
        // A code alone is not enough: neither side of the binding may keep anything of the
        // attempt, whichever step failed.
        if (result != kNoError) {
            EXPECT_TRUE(d.Unbound());
            EXPECT_TRUE(t.fields.empty() && t.keys.empty() && t.memos.empty());
            EXPECT_EQ(t.declaration, nullptr);
        } else {
            EXPECT_EQ(d.keyDeclarations[0].engine, &t.keys[0]);
        }
    }
}

TEST(ExpandDeclaration, AFailedExpansionKeepsTheEarlierDescriptorsAndALaterOneSucceeds) {
    TestDeclaration d = Baseline();
    TableDescriptors t;
    ASSERT_EQ(Expand(d, t), kNoError);
    const KeyDescriptor* bound = d.keyDeclarations[0].engine;

    // One byte over the memo limit, with everything else still valid. The same descriptors are
    // passed again, so the result has to be complete before it replaces what they hold.
    d.memoDeclarations[0].size = 64001;
    EXPECT_EQ(Expand(d, t), kInvalidRecordDeclaration);
    EXPECT_EQ(d.keyDeclarations[0].engine, bound);  // the old descriptors stay in place
    EXPECT_EQ(t.memos[0].size, 50u);

    // The declaration can be used again after the failure. Expanding it into other descriptors
    // moves the slots to those, while the first ones are still alive.
    d.memoDeclarations[0].size = 60;
    TableDescriptors fresh;
    ASSERT_EQ(Expand(d, fresh), kNoError);
    EXPECT_EQ(fresh.memos[0].size, 60u);
    EXPECT_EQ(d.memoDeclarations[0].engine, &fresh.memos[0]);
}

TEST(ExpandDeclaration, MemoryExhaustedAtAnyStepGives8AndLeavesNothingBehind) {
    // The group, the picture and the nested member are there to give the expansion many places
    // where it allocates, so that the loop below meets many points of failure.
    TestDeclaration d(FieldTableBuilder()
                          .Text(0, "T:A", field_type::kString, 20, "@s20")
                          .Group(20, "T:G")
                          .Field(0, "T:X", field_type::kLong)
                          .End()
                          .Build(),
                      40);
    // The group counts as field 2, so component 3 is its member T:X and the second key is on the
    // group itself.
    d.Key({1, 3}, 0x05, "T:KEY").Key({2}).Memo(1000, 0x01, "T:NOTES");
    // Too long for a string to hold without allocating, so that copying the name is one of the
    // steps that can fail.
    d.file.name = "A FILE NAME LONGER THAN SHORT STRINGS";
    int failures = 0;
    // Each round lets one more allocation succeed, which moves the failure one step further until
    // the expansion gets through. The bound of 1000 keeps the loop finite.
    for (long allowed = 0; allowed < 1000; ++allowed) {
        TableDescriptors t;
        // The limit is set right around the expansion and lifted before any check, because the
        // test framework allocates too and would fail in its own code.
        allocationsLeft = allowed;
        const int result = Expand(d, t);
        allocationsLeft = -1;
        if (result == kNoError) {
            EXPECT_EQ(t.fields.size(), 3u);
            EXPECT_EQ(d.memoDeclarations[0].buffer, t.memos[0].buffer.data());
            break;
        }
        ++failures;
        ASSERT_EQ(result, kInsufficientMemory) << allowed;
        ASSERT_TRUE(d.Unbound()) << allowed;
        ASSERT_TRUE(t.fields.empty() && t.keys.empty() && t.memos.empty());
    }
    // Proves that the limit took effect. If the replaced operator new were not in use, the first
    // round would succeed and the loop would have tested nothing.
    EXPECT_GT(failures, 5);
    EXPECT_TRUE(d.Unbound());  // the successful one was destroyed with its descriptors
}

// ---- Groups and overlays -------------------------------------------------------------------

TEST(ExpandFields, AFieldOverAnotherIsAnOverlayAndAddsNoStorage) {
    std::vector<FieldDescriptor> f;
    // An offset at or below the largest one so far makes a field an overlay. The largest offset is
    // 0 after A, 4 after C and 10 after E, so B at 0, D at 2 and F at 6 are overlays. D and F also
    // rely on this for their types, which are refused as stored fields.
    ASSERT_EQ(ExpandFields(FieldTableBuilder()
                               .Field(0, "A", field_type::kLong)       // first: never an overlay
                               .Field(0, "B", field_type::kULong)      // same offset
                               .Field(4, "C", field_type::kShort)      // beyond: storage of its own
                               .Field(2, "D", field_type::kDate)       // below the largest offset
                               .Text(10, "E", field_type::kString, 8)  // beyond
                               .Field(6, "F", field_type::kTime)
                               .Build(),
                           f),
              kNoError);
    ASSERT_EQ(f.size(), 6u);
    const bool overlay[] = {false, true, false, true, false, true};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(f[i].overlay, overlay[i]) << f[i].name;
}

TEST(ExpandFields, PartialOverlapBeyondTheLargestOffsetIsNotAnOverlay) {
    std::vector<FieldDescriptor> f;
    // DATE at 10 lies inside the 20 bytes at 0, but beyond the largest offset so far (0).
    EXPECT_EQ(ExpandFields(FieldTableBuilder()
                               .Text(0, "A", field_type::kString, 20)
                               .Field(10, "D", field_type::kDate)
                               .Build(),
                           f),
              kUnsupportedDataTypeInFile);
}

TEST(ExpandFields, AFieldAfterOnlyEmptyStorageIsNotAnOverlay) {
    // A declares a text of 0 bytes, so there is nothing for D to lie over although the offsets are
    // equal. D counts as stored and its type is refused.
    std::vector<FieldDescriptor> f;
    EXPECT_EQ(ExpandFields(FieldTableBuilder()
                               .Text(0, "A", field_type::kString, 0)
                               .Field(0, "D", field_type::kDate)
                               .Build(),
                           f),
              kUnsupportedDataTypeInFile);
}

TEST(ExpandFields, GroupMembersAreFieldsOfTheirOwnNumberedAfterTheGroup) {
    std::vector<FieldDescriptor> f;
    // Member offsets are relative to their group: G:H at 8 inside G at 4 starts at byte 12, and
    // H:C at 1 inside that at 13. G:H holds 2 bytes for each of 3 elements, 6 in all, and G holds
    // 6 + 2 + 6 = 14, so Z follows at 18.
    ASSERT_EQ(ExpandFields(FieldTableBuilder()
                               .Field(0, "A", field_type::kLong)
                               .Group(4, "G")
                               .Text(0, "G:S", field_type::kString, 6)
                               .Field(6, "G:N", field_type::kShort)
                               .Group(8, "G:H", {3})
                               .Field(0, "H:B", field_type::kByte)
                               .Field(1, "H:C", field_type::kByte)
                               .End()
                               .End()
                               .Field(18, "Z", field_type::kLong)
                               .Build(),
                           f),
              kNoError);
    ASSERT_EQ(f.size(), 8u);
    struct Expect {
        const char* name;
        std::uint8_t type;
        // The offset is counted from the start of the record, and the size covers all elements.
        std::uint32_t offset, count, size;
    } expect[] = {
        {"A", field_type::kLong, 0, 1, 4},     {"G", field_type::kGroup, 4, 1, 14},
        {"G:S", field_type::kString, 4, 1, 6}, {"G:N", field_type::kShort, 10, 1, 2},
        {"G:H", field_type::kGroup, 12, 3, 6}, {"H:B", field_type::kByte, 12, 1, 1},
        {"H:C", field_type::kByte, 13, 1, 1},  {"Z", field_type::kLong, 18, 1, 4},
    };
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(expect[i].name);
        EXPECT_EQ(f[i].name, expect[i].name);
        EXPECT_EQ(f[i].type, expect[i].type);
        EXPECT_EQ(f[i].offset, expect[i].offset);
        EXPECT_EQ(f[i].elementCount, expect[i].count);
        EXPECT_EQ(f[i].totalSize, expect[i].size);
        EXPECT_EQ(f[i].fieldNumber, i);
        EXPECT_FALSE(f[i].overlay);
    }
}

TEST(ExpandFields, AGroupOverOtherFieldsMakesAllItsMembersOverlays) {
    std::vector<FieldDescriptor> f;
    // G:H at 4 and H:T at 8 lie beyond the offset of S, so by the offset rule alone they would be
    // stored. They are overlays because the group around them is one, and this passes down through
    // both levels.
    ASSERT_EQ(ExpandFields(FieldTableBuilder()
                               .Text(0, "S", field_type::kString, 12)
                               .Group(0, "G")
                               .Field(0, "G:D", field_type::kDate)  // accepted: an overlay
                               .Group(4, "G:H")
                               .Field(4, "H:T", field_type::kTime)
                               .End()
                               .End()
                               .Field(12, "N", field_type::kLong)
                               .Build(),
                           f),
              kNoError);
    ASSERT_EQ(f.size(), 6u);
    for (std::size_t i = 1; i <= 4; ++i) EXPECT_TRUE(f[i].overlay) << f[i].name;
    EXPECT_FALSE(f[0].overlay);
    // The overlay ends with the group: N at 12 follows it and has storage of its own.
    EXPECT_FALSE(f[5].overlay);
    EXPECT_EQ(f[4].offset, 8u);     // 0 + 4 + 4
    EXPECT_EQ(f[1].totalSize, 8u);  // the group's size is what its members hold
}

TEST(ExpandFields, ATypeOnlyAllowedOverOtherStorageIsRefusedInsideAStoredGroup) {
    // A member at the same offset as its group does not lie over it. G is stored, so G:D is stored
    // as well and its type is refused.
    std::vector<FieldDescriptor> f;
    EXPECT_EQ(
        ExpandFields(
            FieldTableBuilder().Group(0, "G").Field(0, "G:D", field_type::kDate).End().Build(), f),
        kUnsupportedDataTypeInFile);
}

TEST(ExpandFields, AGroupMemberErrorComesBeforeTheGroupsOwn) {
    std::vector<FieldDescriptor> f;
    // The group has 5 dimensions (47), but its member's type is refused first (79).
    EXPECT_EQ(
        ExpandFields(
            FieldTableBuilder().Group(0, "G", {1, 1, 1, 1, 1}).Field(0, "G:U", 0x11).End().Build(),
            f),
        kUnsupportedDataTypeInFile);
}

TEST(ExpandFields, TypeBytesGiveSizesPlacesAndPictures) {
    std::vector<FieldDescriptor> f;
    // DEC takes 5 bytes for each of 2 x 3 elements, bytes 0 to 29, and the fields after it are
    // packed from 30 on. PDEC at 0 and F8 at 65 have types refused as stored fields; they are
    // accepted for sharing the offsets of DEC and B.
    ASSERT_EQ(ExpandFields(FieldTableBuilder()
                               .Decimal(0, "DEC", 5, 2, {2, 3})
                               .PDecimal(0, "PDEC", 7)
                               .Text(30, "CS", field_type::kCString, 9, "@s8")
                               .Text(39, "PS", field_type::kPString, 4, "", {2})
                               .Field(47, "R", field_type::kReal)
                               .Field(55, "SR", field_type::kSReal)
                               .Field(59, "US", field_type::kUShort)
                               .Field(61, "UL", field_type::kULong)
                               .Field(65, "B", field_type::kByte)
                               .Field(65, "F8", field_type::kBasicDouble)
                               .Build(),
                           f),
              kNoError);
    ASSERT_EQ(f.size(), 10u);
    EXPECT_EQ(f[0].decimalSize, 5);
    EXPECT_EQ(f[0].decimalPlaces, 2);
    EXPECT_EQ(f[0].elementCount, 6u);
    EXPECT_EQ(f[0].totalSize, 30u);
    EXPECT_EQ(f[1].totalSize, 7u);
    EXPECT_TRUE(f[1].overlay);
    EXPECT_EQ(f[1].decimalSize, 0);  // kept for DECIMAL only
    EXPECT_EQ(f[2].textSize, 9u);
    EXPECT_EQ(f[2].picture, "@s8");
    // The length given for a text is that of one element: 4 bytes times 2 elements.
    EXPECT_EQ(f[3].totalSize, 8u);
    // The totals of the last six fields, from R at index 4 to F8 at index 9.
    const std::uint32_t sizes[] = {8, 4, 2, 4, 1, 8};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(f[4 + i].totalSize, sizes[i]) << f[4 + i].name;
}

TEST(ExpandFields, DeepNestingIsWalkedWithoutRecursion) {
    FieldTableBuilder b;
    // A walk that called itself for each group would go 20000 calls deep here and could run out of
    // stack.
    for (int i = 0; i < 20000; ++i) b.Group(0, "G");
    b.Field(0, "X", field_type::kByte);
    std::vector<FieldDescriptor> f;
    ASSERT_EQ(ExpandFields(b.Build(), f), kNoError);
    EXPECT_EQ(f.size(), 20001u);
    // The single byte of X has to be passed up through every level to reach the outermost group.
    EXPECT_EQ(f[0].totalSize, 1u);
}

// ---- Keys ----------------------------------------------------------------------------------

TEST(ExpandKeys, FlagsComeFromTheAttributes) {
    // The low five bits are taken over as they are, 0x20 and 0x100 are dropped, and 0x4000 becomes
    // 0x20. With 0x4000 and no components 0x40 is added, so 0x4000 | 0x05 gives 0x05 + 0x20 + 0x40
    // = 0x65. No components without 0x4000 adds nothing.
    struct Case {
        std::uint32_t attributes;
        std::vector<std::int32_t> components;
        std::uint8_t flags;
    } cases[] = {
        {0x01, {1}, 0x01},   {0x02, {1}, 0x02},         {0x04, {1}, 0x04},
        {0x18, {1}, 0x18},   {0x1F, {1}, 0x1F},         {0x20 | 0x100, {1}, 0x00},
        {0x4000, {1}, 0x20}, {0x4000 | 0x05, {}, 0x65}, {0x00, {}, 0x00},
    };
    for (const Case& c : cases) {
        TestDeclaration d(SimpleTable(), 40);
        d.Key(c.components, c.attributes);
        TableDescriptors t;
        ASSERT_EQ(Expand(d, t), kNoError);
        EXPECT_EQ(t.keys[0].flags, c.flags) << std::hex << c.attributes;
    }
}

TEST(ExpandKeys, AnArrayComponentFillsItsKeyButNotTheKeysAfterIt) {
    TestDeclaration d(TableWith([](FieldTableBuilder& b) {
                          b.Field(20, "T:ARR", field_type::kByte, {4});
                          b.Field(24, "T:N", field_type::kLong);
                      }),
                      40);
    // The second key has the array as its middle component, with a good one on each side, and a
    // valid third key follows.
    d.Key({1}).Key({1, 2, -3}).Key({3});
    std::vector<FieldDescriptor> fields;
    // The steps are called directly because ExpandDeclaration drops everything on an error, and
    // the partly filled keys would not be visible.
    ASSERT_EQ(ExpandFields(d.fieldTable, fields), kNoError);
    std::vector<KeyDescriptor> keys;
    EXPECT_EQ(ExpandKeys(d.Get(), fields, keys), kInvalidFieldTypeDescriptor);
    // The error is returned after the key with the array is complete, including the component
    // behind the array. The third key is not added.
    ASSERT_EQ(keys.size(), 2u);
    ASSERT_EQ(keys[1].components.size(), 3u);
    EXPECT_EQ(keys[1].components[1].field, &fields[1]);
    EXPECT_EQ(keys[1].components[2].field, &fields[2]);
    EXPECT_TRUE(keys[1].components[2].descending);
}

TEST(ExpandKeys, AFileWithoutAKeyListHasNoKeys) {
    TestDeclaration d(SimpleTable(), 40);
    TableDescriptors t;
    ASSERT_EQ(Expand(d, t), kNoError);
    EXPECT_TRUE(t.keys.empty());
    EXPECT_TRUE(t.memos.empty());
}

// ---- Ownership -----------------------------------------------------------------------------

TEST(TableDescriptors, MovingKeepsComponentsAndSlotsValidAndDestroyingEmptiesTheSlots) {
    // Baseline() supplies key 0 and the memo, so the key added next is number 1.
    TestDeclaration d = Baseline();
    d.Key({3, 1});
    TableDescriptors* moved = nullptr;
    {
        TableDescriptors first;
        ASSERT_EQ(Expand(d, first), kNoError);
        std::vector<TableDescriptors> owners;
        owners.push_back(std::move(first));
        for (int i = 0; i < 20; ++i) owners.emplace_back();  // reallocates the owner list
        // Taken after the owner list has stopped growing, since each reallocation moves the owners
        // to new addresses.
        moved = &owners[0];
        // Moved-from descriptors no longer name a declaration, which is what keeps their
        // destructor away from slots that now belong to another owner.
        EXPECT_EQ(first.declaration, nullptr);
        // Moving a vector hands over its storage without moving the elements, so pointers to
        // fields, keys and memo buffers stay valid although their owner has changed address.
        EXPECT_EQ(moved->keys[1].components[0].field, &moved->fields[2]);
        EXPECT_EQ(d.keyDeclarations[1].engine, &moved->keys[1]);
        EXPECT_EQ(d.memoDeclarations[0].buffer, moved->memos[0].buffer.data());

        TableDescriptors assigned;
        assigned = std::move(owners[0]);
        EXPECT_EQ(d.keyDeclarations[0].engine, &assigned.keys[0]);
        EXPECT_EQ(assigned.keys[1].components[1].field, &assigned.fields[0]);
        // Destroys the moved-from owner among the others; the pointer taken above must not be used
        // after this.
        owners.clear();
        EXPECT_FALSE(d.Unbound());  // the moved-from owners did not touch the slots
    }
    EXPECT_TRUE(d.Unbound());
}

TEST(TableDescriptors, DestroyingOldDescriptorsLeavesSlotsOfNewerOnes) {
    TestDeclaration d = Baseline();
    // Held by pointer so that it can be destroyed while the newer descriptors, created after it,
    // are still alive.
    auto old = std::make_unique<TableDescriptors>();
    ASSERT_EQ(Expand(d, *old), kNoError);
    TableDescriptors newer;
    ASSERT_EQ(Expand(d, newer), kNoError);
    // The slots were taken over by the second expansion. A destructor may empty a slot only if it
    // still points to its own descriptors; clearing them all would unbind the newer ones.
    old.reset();
    EXPECT_EQ(d.keyDeclarations[0].engine, &newer.keys[0]);
    EXPECT_EQ(d.memoDeclarations[0].buffer, newer.memos[0].buffer.data());
}

// ---- Memos ---------------------------------------------------------------------------------

TEST(ExpandMemos, EachMemoGetsABufferOfSpacesAndKeepsItsFlags) {
    TestDeclaration d(SimpleTable(), 40);
    // A memo of size 0 is valid and has an empty buffer. The bit 0x80 is added to see that flags
    // beyond the named ones are kept, and the label of blanks to see how it is trimmed.
    d.Memo(0).Memo(3, memo_flag::kBinary | 0x80, "B").Memo(10, memo_flag::kBlob, "   ");
    d.memoDeclarations[2].externalName = "EXT ";
    TableDescriptors t;
    ASSERT_EQ(Expand(d, t), kNoError);
    ASSERT_EQ(t.memos.size(), 3u);
    EXPECT_TRUE(t.memos[0].buffer.empty());
    EXPECT_EQ(t.memos[1].buffer, Bytes(3, ' '));
    EXPECT_EQ(t.memos[1].flags, 0x82u);
    EXPECT_TRUE(t.memos[1].IsBinary());
    EXPECT_TRUE(t.memos[2].IsBlob());
    EXPECT_EQ(t.memos[2].externalName, "EXT");
    EXPECT_EQ(t.memos[2].label, "");  // blanks only: present and empty
    // The first memo was given no external name, which stays absent; this differs from the label
    // above, which was given and became empty.
    EXPECT_FALSE(t.memos[0].externalName.has_value());
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(d.memoDeclarations[i].engine, &t.memos[i]);
}

}  // namespace
