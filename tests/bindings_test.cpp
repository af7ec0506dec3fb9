// Tests of bound names: scopes, case-insensitive lookup, the innermost binding winning, binding
// lists over a record buffer, and references that outlive their scope.
#include "runtime/bindings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Open scopes belong to the thread and outlast a test body, so a scope left open by one test would
// be visible to the next one on the same thread. Closing all of them before and after lets each
// test start at depth 0.
class BindingsTest : public ::testing::Test {
  protected:
    void SetUp() override { rt::CloseAllBindScopes(); }
    void TearDown() override { rt::CloseAllBindScopes(); }
};

// Blanks around a name are ignored, but not inside it. The first character may be a letter or an
// underscore, while digits and colons are accepted only after it. The operator words are refused
// in any case, but only as whole words: "and" fails where "ANDY" passes.
TEST_F(BindingsTest, TellsWhichNamesCanBeBound) {
    const struct {
        const char* name;
        bool bindable;
    } cases[] = {
        {"CBX:ARTIST", true}, {"cbx:artist", true}, {"_x1", true},   {"A", true},
        {"  Title  ", true},  {"ANDY", true},       {"NOTES", true}, {"", false},
        {"   ", false},       {"1ABC", false},      {":A", false},   {"A B", false},
        {"A-B", false},       {"A.B", false},       {"and", false},  {"Or", false},
        {"NOT", false},       {"A'", false},
    };
    for (const auto& c : cases) EXPECT_EQ(rt::IsBindableName(c.name), c.bindable) << c.name;
}

// With no scope open there is nowhere to put a binding, so each call reports failure by its
// result. The list form also fills in the error text, and closing a scope that does not exist
// returns false.
TEST_F(BindingsTest, BindingNeedsAnOpenScope) {
    char text[4] = {'a', 'b', 'c', 'd'};
    std::int32_t number = 5;
    EXPECT_FALSE(rt::BindText("X", text, sizeof text));
    EXPECT_FALSE(rt::BindLong("N", &number));
    const rt::BindingEntry entry{"Y", rt::BoundType::kText, text, 4};
    std::string error;
    EXPECT_FALSE(rt::BindList({&entry, 1}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(rt::FindBoundName("X").has_value());
    EXPECT_FALSE(rt::CloseBindScope());
}

TEST_F(BindingsTest, NamesCompareWithoutRegardToCase) {
    char artist[20] = {};
    rt::OpenBindScope();
    ASSERT_TRUE(rt::BindText(" CBX:Artist ", artist, sizeof artist));
    // Both sides are normalized: the name was bound with blanks around it and in mixed case, and
    // the lookups vary in case and leading blanks.
    for (const char* name : {"CBX:ARTIST", "cbx:artist", "Cbx:aRtIsT", "  cbx:artist"}) {
        const std::optional<rt::BoundVariable> found = rt::FindBoundName(name);
        ASSERT_TRUE(found.has_value()) << name;
        EXPECT_EQ(found->type, rt::BoundType::kText);
        // The binding holds the caller's own address, so the buffer must live as long as the
        // binding is used.
        EXPECT_EQ(found->data, artist);
        EXPECT_EQ(found->size, sizeof artist);
    }
    // One character too few and one too many: a shared prefix is not a match.
    EXPECT_FALSE(rt::FindBoundName("CBX:ARTIS").has_value());
    EXPECT_FALSE(rt::FindBoundName("CBX:ARTISTS").has_value());
}

TEST_F(BindingsTest, RefusesNamesThatCannotBeWrittenInAFilter) {
    char text[2] = {};
    rt::OpenBindScope();
    for (const char* name : {"", "A B", "9LIVES", "not", "X=Y"}) {
        EXPECT_FALSE(rt::BindText(name, text, sizeof text)) << name;
    }
    EXPECT_FALSE(rt::BindText("T", nullptr, 3));  // a size without an address
    // A null address is accepted for text only when the size is 0. A long has a fixed size of 4,
    // so it has no such empty form.
    EXPECT_TRUE(rt::BindText("EMPTY", nullptr, 0));
    EXPECT_FALSE(rt::BindLong("N", nullptr));
}

TEST_F(BindingsTest, InnermostScopeWinsAndClosingRevealsTheOuter) {
    char outer[5] = {};
    std::int32_t inner = 0;
    rt::OpenBindScope();
    ASSERT_TRUE(rt::BindText("VALUE", outer, sizeof outer));
    rt::OpenBindScope();
    // The inner binding differs in type as well as in address, which shows that the innermost
    // entry hides the outer one as a whole.
    ASSERT_TRUE(rt::BindLong("value", &inner));
    EXPECT_EQ(rt::BindScopeDepth(), 2u);
    EXPECT_EQ(rt::FindBoundName("Value")->type, rt::BoundType::kLong);
    EXPECT_EQ(rt::FindBoundName("Value")->data, &inner);
    EXPECT_TRUE(rt::CloseBindScope());
    EXPECT_EQ(rt::FindBoundName("Value")->type, rt::BoundType::kText);
    EXPECT_EQ(rt::FindBoundName("Value")->data, outer);
    EXPECT_TRUE(rt::CloseBindScope());
    EXPECT_FALSE(rt::FindBoundName("Value").has_value());
    EXPECT_EQ(rt::BindScopeDepth(), 0u);
}

TEST_F(BindingsTest, BindingANameAgainInOneScopeReplacesIt) {
    char first[3] = {};
    char second[7] = {};
    rt::OpenBindScope();
    ASSERT_TRUE(rt::BindText("T", first, sizeof first));
    const std::optional<rt::BindingRef> ref = rt::ResolveBoundName("T");
    ASSERT_TRUE(ref.has_value());
    // The name differs only in case, so this replaces the entry for "T" in the same scope: address
    // and size change together, from 3 bytes to 7.
    ASSERT_TRUE(rt::BindText("t", second, sizeof second));
    EXPECT_EQ(rt::FindBoundName("T")->data, second);
    EXPECT_EQ(rt::FindBoundName("T")->size, sizeof second);
    // A reference made before sees the new variable.
    ASSERT_NE(rt::BoundVariableAt(*ref), nullptr);
    EXPECT_EQ(rt::BoundVariableAt(*ref)->data, second);
}

TEST_F(BindingsTest, BindsAListOfFieldsOverARecordBuffer) {
    // The fields take bytes 0 to 19, 21 to 24 and 25 to 29. Byte 20 belongs to none of them, which
    // puts the long at an odd offset; its address must come back exactly as given.
    unsigned char record[30] = {};
    const rt::BindingEntry fields[] = {
        {"CBX:ARTIST", rt::BoundType::kText, record, 20},
        {"CBX:NUMBER", rt::BoundType::kLong, record + 21, 4},  // not aligned
        {"CBX:TITLE", rt::BoundType::kText, record + 25, 5},
    };
    rt::OpenBindScope();
    // Starts non-empty to prove that a successful call clears the text of an earlier error.
    std::string error = "stale";
    ASSERT_TRUE(rt::BindList(fields, &error));
    EXPECT_TRUE(error.empty());
    const std::optional<rt::BoundVariable> number = rt::FindBoundName("cbx:number");
    ASSERT_TRUE(number.has_value());
    EXPECT_EQ(number->type, rt::BoundType::kLong);
    EXPECT_EQ(number->data, record + 21);
    EXPECT_EQ(number->size, 4u);
    EXPECT_EQ(rt::FindBoundName("CBX:TITLE")->data, record + 25);
    EXPECT_EQ(rt::FindBoundName("CBX:ARTIST")->size, 20u);
}

TEST_F(BindingsTest, AListWithOneBadEntryBindsNothing) {
    unsigned char record[16] = {};
    const struct {
        rt::BindingEntry bad;
        const char* mentions;
    } cases[] = {
        {{"BAD NAME", rt::BoundType::kText, record, 4}, "BAD NAME"},
        {{"N", rt::BoundType::kLong, record, 2}, "size 4"},
        {{"N", rt::BoundType::kLong, nullptr, 4}, "no address"},
        {{"T", rt::BoundType::kText, nullptr, 4}, "no address"},
        {{"T", static_cast<rt::BoundType>(9), record, 4}, "unknown type"},
        {{"AND", rt::BoundType::kText, record, 4}, "AND"},
    };
    // One scope serves all the cases, so a "GOOD" left behind by one of them would also show up in
    // the next.
    rt::OpenBindScope();
    for (const auto& c : cases) {
        // The valid entry comes first on purpose: binding entries one by one until the first
        // failure would leave it bound.
        const rt::BindingEntry list[] = {{"GOOD", rt::BoundType::kText, record, 8}, c.bad};
        std::string error;
        EXPECT_FALSE(rt::BindList(list, &error));
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
        EXPECT_FALSE(rt::FindBoundName("GOOD").has_value()) << c.mentions;
    }
}

TEST_F(BindingsTest, AReferenceFailsOnceItsScopeIsClosed) {
    char text[4] = {};
    rt::OpenBindScope();
    ASSERT_TRUE(rt::BindText("T", text, sizeof text));
    const rt::BindingRef ref = *rt::ResolveBoundName("T");
    ASSERT_NE(rt::BoundVariableAt(ref), nullptr);
    EXPECT_EQ(rt::BoundVariableAt(ref)->data, text);
    rt::CloseBindScope();
    EXPECT_EQ(rt::BoundVariableAt(ref), nullptr);
    // A new scope at the same depth is another scope.
    rt::OpenBindScope();
    // Name, buffer and depth all equal those of the closed scope, so a reference that relied on
    // any of these would wrongly come back to life. Only a newly resolved one works.
    ASSERT_TRUE(rt::BindText("T", text, sizeof text));
    EXPECT_EQ(rt::BoundVariableAt(ref), nullptr);
    EXPECT_NE(rt::BoundVariableAt(*rt::ResolveBoundName("T")), nullptr);
}

TEST_F(BindingsTest, ScopeObjectClosesItsScopeAndEveryScopeInsideIt) {
    char text[4] = {};
    rt::OpenBindScope();
    ASSERT_TRUE(rt::BindText("OUTER", text, sizeof text));
    {
        rt::BindScope scope;
        ASSERT_TRUE(rt::BindText("INNER", text, sizeof text));
        rt::OpenBindScope();  // left open by mistake
        ASSERT_TRUE(rt::BindText("DEEPER", text, sizeof text));
        // One scope from the test, one from the object and one opened inside it. Leaving the block
        // must go from 3 back to 1, not just one step down.
        EXPECT_EQ(rt::BindScopeDepth(), 3u);
    }
    EXPECT_EQ(rt::BindScopeDepth(), 1u);
    EXPECT_TRUE(rt::FindBoundName("OUTER").has_value());
    EXPECT_FALSE(rt::FindBoundName("INNER").has_value());
    EXPECT_FALSE(rt::FindBoundName("DEEPER").has_value());
    {
        rt::BindScope scope;
        rt::CloseAllBindScopes();  // closed already: the destructor leaves the others alone
        rt::OpenBindScope();
    }
    // The depth went from 2 to 0 and then to 1 inside the block. A destructor that closed whatever
    // was innermost would have brought it back to 0.
    EXPECT_EQ(rt::BindScopeDepth(), 1u);
}

TEST_F(BindingsTest, EachThreadHasItsOwnScopes) {
    char text[4] = {};
    rt::OpenBindScope();
    ASSERT_TRUE(rt::BindText("MINE", text, sizeof text));
    const rt::BindingRef ref = *rt::ResolveBoundName("MINE");
    // The flags start with the opposite of the expected values, so a thread that never set them
    // would fail the test.
    bool seen_by_other = true;
    bool ref_usable_by_other = true;
    bool other_bound = false;
    std::thread other([&] {
        seen_by_other = rt::FindBoundName("MINE").has_value();
        rt::OpenBindScope();  // a scope at the same depth as the reference's
        other_bound = rt::BindText("THEIRS", text, sizeof text);
        // The other thread is at depth 1 with one binding, just like the owner, yet the reference
        // must not resolve to "THEIRS".
        ref_usable_by_other = rt::BoundVariableAt(ref) != nullptr;
    });
    // The flags are plain variables captured by reference, so they may be read only after the
    // join.
    other.join();
    EXPECT_FALSE(seen_by_other);
    EXPECT_FALSE(ref_usable_by_other);
    EXPECT_TRUE(other_bound);
    EXPECT_FALSE(rt::FindBoundName("THEIRS").has_value());
    EXPECT_EQ(rt::BindScopeDepth(), 1u);
}

}  // namespace
