// Keys without duplicates: ADD and PUT of a duplicate value change nothing, blank values of an
// optional key are not entered, and DUPLICATE answers for each key and for a key of another file.
#include <gtest/gtest.h>

#include "tests/support/change_catalog.h"

namespace tps::change_catalog {
namespace {

class UniqueKeyTest : public ChangeTest {
  protected:
    UniqueKeyTest() : ChangeTest(true) {}
};

TEST_F(UniqueKeyTest, AddOfADuplicateValueChangesNothing) {
    addSongs();
    const Recs before = AllRecords(cat_);
    // Case is ignored: "f3" is the value of F3. Keys 0 to 3 take the entry before key 4
    // refuses it, so they are put back.
    Song twin{"Zelmo", "Pelvard", "Hob Tarn", "LP", "f3", 0, "memo"};
    Fill(cat_, twin);
    f::Add(cat_.declaration);
    EXPECT_EQ(rt::ErrorCode(), 40);
    EXPECT_EQ(rt::ErrorText(), "Creates Duplicate Key");
    EXPECT_EQ(AllRecords(cat_), before);
    EXPECT_EQ(f::Records(cat_.declaration), 6u);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(f::Records(cat_.key(k)), 6u);
    // The record that was current stays current.
    EXPECT_EQ(f::Pointer(cat_.declaration), number(5));
}

TEST_F(UniqueKeyTest, PutOfADuplicateValueChangesNothing) {
    addSongs();
    Call(cat_, op::kHold);
    Get(cat_, number(0));
    const Recs before = AllRecords(cat_);
    PutText(cat_.buffer, 0, 20, "Adda and friends");
    PutText(cat_.buffer, 80, 10, "F4");
    std::memcpy(cat_.memo().data(), "changed", 7);
    f::Put(cat_.declaration);
    EXPECT_EQ(rt::ErrorCode(), 40);
    EXPECT_EQ(AllRecords(cat_), before);
    EXPECT_FALSE(Held(cat_));
    EXPECT_TRUE(LockFree(cat_, number(0)));
}

TEST_F(UniqueKeyTest, BlankValuesOfAnOptionalKeyAreNotEntered) {
    addSongs();
    Fill(cat_, Song{"A", "B", "C", "D", ""});
    f::Add(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    Fill(cat_, Song{"A", "B", "C", "D", ""});
    f::Add(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(f::Records(cat_.key(kByFileNumber)), 6u);
    EXPECT_EQ(f::Records(cat_.key(kByArtist)), 8u);
    EXPECT_EQ(Entries(cat_, kByFileNumber).size(), 6u);
}

struct DuplicateCase {
    const char* name;
    int current;  // kSongs index made current, -1 none
    const char* fileNumber;
    int key;
    uint32_t answer;
    uint32_t fileAnswer;  // DUPLICATE (file)
};

class DuplicateTest : public UniqueKeyTest, public ::testing::WithParamInterface<DuplicateCase> {};

TEST_P(DuplicateTest, Answers) {
    const DuplicateCase& c = GetParam();
    addSongs();
    Get(cat_, c.current >= 0 ? number(c.current) : 0);
    Song s = kSongs[0];
    s.fileNumber = c.fileNumber;
    Fill(cat_, s);
    const Recs before = AllRecords(cat_);
    EXPECT_EQ(f::Duplicate(cat_.key(c.key)), c.answer);
    EXPECT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(f::Duplicate(cat_.declaration), c.fileAnswer);
    EXPECT_EQ(AllRecords(cat_), before);
}

const DuplicateCase kDuplicateCases[] = {
    // Artist and title of F1 and F3 in a key with duplicates: never a duplicate.
    {"DuplicatesAllowed", 1, "F7", kByArtist, 0, 0},
    {"DuplicatesAllowedOtherKeyBroken", 1, "F1", kByArtist, 0, 1},
    {"NewValue", 1, "F7", kByFileNumber, 0, 0},
    {"ValueOfAnotherRecord", 1, "F1", kByFileNumber, 1, 1},
    {"ValueOfAnotherRecordCaseIgnored", 1, "f1", kByFileNumber, 1, 1},
    {"ValueOfTheCurrentRecord", 0, "F1", kByFileNumber, 0, 0},
    {"NoRecordCurrent", -1, "F1", kByFileNumber, 1, 1},
    {"NoRecordCurrentNewValue", -1, "F7", kByFileNumber, 0, 0},
    {"BlankOptionalValue", 1, "", kByFileNumber, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, DuplicateTest, ::testing::ValuesIn(kDuplicateCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(UniqueKeyTest, DuplicateOfAKeyOfAnotherFile) {
    addSongs();
    Catalog elsewhere("ELSEWHERE");
    DriverArgument foreign = K(elsewhere.key(0));
    EXPECT_EQ(DriverEntry(op::kDuplicateKey, cat_.declaration, &foreign), 0u);
    EXPECT_EQ(rt::ErrorCode(), 38);
}

// ---- Character set -----------------------------------------------------------------------

}  // namespace
}  // namespace tps::change_catalog
