// Tests of RecordSet: the exact shape rules (balanced build, insert rotations, neighbour
// removal, split point) against an independent model, lookups against std::map, errors.
#include "tps/record/record_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/fatal_trap.h"
#include "tests/support/record_set_helpers.h"

namespace {

using namespace record_set_test;
using record_set_test::Shape;  // beside the model's Shape below

// An independent model of the shape rules, written recursively on plain nodes.
struct ModelNode {
    // Sort key, compared as a byte vector: byte by byte, with a prefix before the longer key.
    Bytes key;
    // Each link owns the subtree below it, so relinking is done by moving pointers, and dropping a
    // link frees everything under it.
    std::unique_ptr<ModelNode> left, right;
    // Size of the subtree including this node. A new leaf is therefore right from the start and
    // needs no Fix.
    std::uint32_t count = 1;
};
using Ptr = std::unique_ptr<ModelNode>;
// An empty link counts as 0, which lets the shape rules compare both sides without testing for
// null first.
std::uint32_t Cnt(const Ptr& p) {
    return p ? p->count : 0;
}
// Recomputes one node from its direct children. The children must be right already, so callers
// work from the bottom up. The link must not be empty.
void Fix(Ptr& p) {
    p->count = Cnt(p->left) + Cnt(p->right) + 1;
}
// Lifts the right child into the place of n; the caller has checked that it exists. Since n is the
// parent's own link, the last assignment hooks the new top into the tree without the parent
// knowing.
void RotL(Ptr& n) {
    Ptr r = std::move(n->right);
    n->right = std::move(r->left);
    // The old top is recounted before r, because it becomes a child of r and the count of r is
    // built from it.
    Fix(n);
    r->left = std::move(n);
    Fix(r);
    n = std::move(r);
}
// Mirror image of RotL: the left child, which must exist, rises, and its right subtree crosses
// over to the old top.
void RotR(Ptr& n) {
    Ptr l = std::move(n->left);
    n->left = std::move(l->right);
    Fix(n);
    l->right = std::move(n);
    Fix(l);
    n = std::move(l);
}
// Inserts at a leaf, then applies the weight rule at each node on the way back up, at most one
// rotation per level. An equal key would go to the right; the random test filters those out before
// calling.
void ModelInsert(Ptr& n, const Bytes& key) {
    if (!n) {
        n = std::make_unique<ModelNode>();
        n->key = key;
        return;
    }
    // The child link is passed by reference, so a new node or a rotation further down lands
    // directly in this node.
    ModelInsert(key < n->key ? n->left : n->right, key);
    Fix(n);
    const std::uint32_t a = Cnt(n->left), b = Cnt(n->right);
    // Rotate towards the lighter side when the outer grandchild alone weighs at least as much as
    // that side. With 0 to 3 inserted, the root 1 has 1 and 2 records and the outer grandchild is
    // empty: 0 >= 1 fails. Inserting 4 makes it 1 and 3 with an outer weight of 1, so 3 becomes
    // the root. The strict b > a also guarantees that n->right exists.
    if (b > a && Cnt(n->right->right) >= a)
        RotL(n);
    else if (a > b && Cnt(n->left->left) >= b)
        RotR(n);
}
// Detaches the rightmost node of a non-empty subtree. Its left child takes its place, and the
// counts are repaired as the recursion returns. The node comes back with both links empty and a
// stale count, which ModelRemove then sets.
Ptr TakeMax(Ptr& n) {
    if (!n->right) {
        Ptr m = std::move(n);
        n = std::move(m->left);
        return m;
    }
    Ptr m = TakeMax(n->right);
    Fix(n);
    return m;
}
// Mirror image of TakeMax for the smallest node, whose right child moves up into the gap.
Ptr TakeMin(Ptr& n) {
    if (!n->left) {
        Ptr m = std::move(n);
        n = std::move(m->right);
        return m;
    }
    Ptr m = TakeMin(n->left);
    Fix(n);
    return m;
}
// Removes a key that must be present, since the descent does not test for an empty link. There is
// no rotation on the way back, just new counts.
void ModelRemove(Ptr& n, const Bytes& key) {
    if (key < n->key) {
        ModelRemove(n->left, key);
        Fix(n);
        return;
    }
    if (n->key < key) {
        ModelRemove(n->right, key);
        Fix(n);
        return;
    }
    const std::uint32_t a = Cnt(n->left), b = Cnt(n->right);
    // If the lighter side is empty, the other child replaces the node. A leaf has 0 and 0, so the
    // empty right link is moved in and the leaf vanishes. The move empties the child link before
    // the old node is freed, so the surviving subtree is not freed with it.
    if (a <= b ? !n->left : !n->right) {
        n = std::move(a <= b ? n->right : n->left);
        return;
    }
    // Both sides hold records here. The replacement comes from the heavier side, and on a tie from
    // the right: with 2 and 2 the smallest of the right side moves up.
    Ptr m = a > b ? TakeMax(n->left) : TakeMin(n->right);
    m->left = std::move(n->left);
    m->right = std::move(n->right);
    // The replacement still carries the count from its old place, so it is recounted once it has
    // both subtrees.
    Fix(m);
    n = std::move(m);
}
// Builds the half-open range [lo, hi) of ascending keys. With an even count the middle falls to
// the right, leaving the left side one heavier: 4 keys give the root at index 2, with 2 keys on
// the left and 1 on the right.
Ptr ModelBuild(const std::vector<Bytes>& keys, std::size_t lo, std::size_t hi) {
    if (lo >= hi) return nullptr;
    const std::size_t mid = lo + (hi - lo) / 2;
    Ptr n = std::make_unique<ModelNode>();
    n->key = keys[mid];
    n->left = ModelBuild(keys, lo, mid);
    n->right = ModelBuild(keys, mid + 1, hi);
    Fix(n);
    return n;
}
// Writes a tree as (left key right) with "-" for an empty link. The text must match the format of
// the helper's Shape for a RecordSet, because the tests compare the two strings directly.
std::string Shape(const Ptr& n) {
    if (!n) return "-";
    return "(" + Shape(n->left) + " " + KeyText(n->key) + " " + Shape(n->right) + ")";
}

// --- Build ------------------------------------------------------------------------------------

TEST(RecordSetBuild, RootIsRecordAtHalfTheCountAtEveryLevel) {
    // Covers the empty set, the smallest trees, full trees (1, 3, 7) and uneven counts, where the
    // rounding of the middle shows.
    for (int n : {0, 1, 2, 3, 4, 7, 10, 33}) {
        RecordSet s;
        s.Build(Sorted(n));
        CheckStructure(s);
        std::vector<Bytes> keys;
        for (int i = 0; i < n; ++i) keys.push_back(KeyOf(i));
        EXPECT_EQ(Shape(s), Shape(ModelBuild(keys, 0, keys.size()))) << n;
    }
    RecordSet s;
    s.Build(Sorted(4));  // root 2, left 1 over 0, right 3
    EXPECT_EQ(Shape(s), "(((- 0.0. -) 0.1. -) 0.2. (- 0.3. -))");
}

TEST(RecordSetBuild, KeepsChildAddressesInOrder) {
    RecordSet s;
    const std::vector<std::uint32_t> children = {10, 11, 12};
    s.Build(Sorted(3), children);
    std::vector<std::uint32_t> got;
    // The walk runs in key order, so the addresses must come back in the order given, although the
    // tree's root is the middle record.
    for (auto h = s.First(); h != RecordSet::kNone; h = s.Next(h)) got.push_back(s.Child(h));
    EXPECT_EQ(got, children);
}

// Build wants strictly ascending key parts. Both a step down and a repeat are refused with the
// same error number.
TEST(RecordSetBuild, RecordsOutOfOrderAreRefused) {
    {
        std::vector<StoredRecord> v;
        v.push_back(Rec({2}));
        v.push_back(Rec({1}));
        RecordSet s;
        EXPECT_INTERNAL_ERROR(s.Build(std::move(v)), 696);
    }
    {
        std::vector<StoredRecord> v;
        v.push_back(Rec({1}, {7}));
        v.push_back(Rec({1}, {8}));  // equal key parts, different data
        RecordSet s;
        // Different data does not make two records distinct: order is decided by the key part
        // alone.
        EXPECT_INTERNAL_ERROR(s.Build(std::move(v)), 696);
    }
}

// --- Insert -----------------------------------------------------------------------------------

TEST(RecordSetInsert, RotatesExactlyAsTheRuleSays) {
    // Ascending inserts: 0, then 1 rotates left, ... 4 rotates at the root.
    RecordSet s;
    // Entry i is the shape after key i has been inserted.
    const char* shapes[] = {
        "(- 0.0. -)",
        "((- 0.0. -) 0.1. -)",
        "((- 0.0. -) 0.1. (- 0.2. -))",
        "((- 0.0. -) 0.1. ((- 0.2. -) 0.3. -))",
        "(((- 0.0. -) 0.1. (- 0.2. -)) 0.3. (- 0.4. -))",
    };
    for (int i = 0; i < 5; ++i) {
        s.Insert(Rec(KeyOf(i)));
        EXPECT_EQ(Shape(s), shapes[i]) << i;
        CheckStructure(s);
    }
    // A single left child rotates right into a right child.
    RecordSet t;
    t.Insert(Rec(KeyOf(5)));
    // Key 5 now has 1 record on the left and 0 on the right. The outer grandchild's weight 0 >= 0
    // satisfies the rule, so 3 rises.
    t.Insert(Rec(KeyOf(3)));
    EXPECT_EQ(Shape(t), "(- 0.3. (- 0.5. -))");
}

TEST(RecordSetInsert, EqualKeyPartIsInternalError696AndLeavesTheSetAlone) {
    RecordSet s;
    s.Build(Sorted(5));
    const std::string before = Shape(s);
    // The data differs from that of the stored record, yet the insert is refused. It must be
    // refused before any link or count changes, which the comparison with the earlier shape
    // proves.
    EXPECT_INTERNAL_ERROR(s.Insert(Rec(KeyOf(3), {99, 99})), 696);
    EXPECT_EQ(Shape(s), before);
    CheckStructure(s);
    // The empty key part (the lead record) is a key part like any other.
    RecordSet lead;
    lead.Insert(Rec({}));
    EXPECT_INTERNAL_ERROR(lead.Insert(Rec({})), 696);
}

// Inserted out of order on purpose: the walk has to produce the lexicographic order, with the
// empty key first and {1, 2, 3, 0} after {1, 2, 3}.
TEST(RecordSetInsert, PrefixSortsBeforeLongerKey) {
    RecordSet s;
    s.Insert(Rec({1, 2, 3}));
    s.Insert(Rec({1, 2}));
    s.Insert(Rec({}));
    s.Insert(Rec({1, 2, 3, 0}));
    std::vector<Bytes> got;
    for (const StoredRecord& r : s) got.emplace_back(r.Key().begin(), r.Key().end());
    EXPECT_EQ(got, (std::vector<Bytes>{{}, {1, 2}, {1, 2, 3}, {1, 2, 3, 0}}));
}

// --- Remove -----------------------------------------------------------------------------------

TEST(RecordSetRemove, FollowsTheNeighbourRule) {
    struct Case {
        int n;       // built balanced from 0..n-1
        int remove;  // key removed
        const char* shape;
    };
    const Case cases[] = {
        // Root of 0..4 is 2 with 2 + 2 records: left is not heavier, smallest of the right (3).
        {5, 2, "(((- 0.0. -) 0.1. -) 0.3. (- 0.4. -))"},
        // Root of 0..3 is 2 with 2 + 1: left heavier, greatest of the left (1) moves up.
        {4, 2, "((- 0.0. -) 0.1. (- 0.3. -))"},
        // Node 1 of 0..3 has only a left child: its lighter (right) side is empty.
        {4, 1, "((- 0.0. -) 0.2. (- 0.3. -))"},
        // A leaf just goes.
        {4, 3, "(((- 0.0. -) 0.1. -) 0.2. -)"},
        // Root of 0..6 is 3; neighbour 4 is a leaf under 5.
        {7, 3, "(((- 0.0. -) 0.1. (- 0.2. -)) 0.4. (- 0.5. (- 0.6. -)))"},
    };
    for (const Case& c : cases) {
        RecordSet s;
        s.Build(Sorted(c.n));
        // Each case starts from a fresh balanced build, so the shape depends on this single
        // removal.
        StoredRecord r = s.Remove(s.Find(KeyOf(c.remove)));
        EXPECT_EQ(Bytes(r.Key().begin(), r.Key().end()), KeyOf(c.remove));
        EXPECT_EQ(r.DataPart()[0], c.remove);  // the record itself comes back
        EXPECT_EQ(Shape(s), c.shape) << c.n << " " << c.remove;
        CheckStructure(s);
    }
}

// Covers a handle whose record has gone, the none value, a number beyond the slots, and slot 0 of
// a set that has had no records. None of them may disturb the two records left.
TEST(RecordSetRemove, ARecordNotInTheSetIsInternalError770) {
    RecordSet s;
    s.Build(Sorted(3));
    const RecordSet::Handle h = s.Find(KeyOf(1));
    s.Remove(h);
    EXPECT_INTERNAL_ERROR(s.Remove(h), 770);  // already removed
    EXPECT_INTERNAL_ERROR(s.Remove(RecordSet::kNone), 770);
    EXPECT_INTERNAL_ERROR(s.Remove(1000), 770);
    RecordSet empty;
    EXPECT_INTERNAL_ERROR(empty.Remove(0), 770);
    EXPECT_EQ(s.Size(), 2u);
    CheckStructure(s);
}

TEST(RecordSetRemove, RemovingTheLastRecordEmptiesTheSet) {
    RecordSet s;
    const auto h = s.Insert(Rec({9}, {1, 2, 3}));
    // One key byte plus three data bytes.
    EXPECT_EQ(s.TotalBytes(), 4u);
    s.Remove(h);
    EXPECT_TRUE(s.Empty());
    EXPECT_EQ(s.Root(), RecordSet::kNone);
    EXPECT_EQ(s.First(), RecordSet::kNone);
    EXPECT_EQ(s.TotalBytes(), 0u);
    // A freed slot is reused, and the set works as before.
    s.Insert(Rec({8}));
    s.Insert(Rec({7}));
    CheckStructure(s);
    EXPECT_EQ(s.Size(), 2u);
}

// --- Lookups and iteration --------------------------------------------------------------------

TEST(RecordSetLookup, NeighboursOfPresentAndAbsentKeys) {
    RecordSet s;
    for (int i : {10, 20, 30}) s.Insert(Rec(KeyOf(i)));
    struct Case {
        Bytes key;
        int find, atOrBefore, before, after;  // -1: none
    };
    // Columns are Find, AtOrBefore, Before and After. For a present key such as 20 they would be
    // 20, 20, 10, 30; for an absent one Find gives none, and AtOrBefore and Before agree.
    const Case cases[] = {
        {KeyOf(5), -1, -1, -1, 10},   {KeyOf(10), 10, 10, -1, 20}, {KeyOf(15), -1, 10, 10, 20},
        {KeyOf(30), 30, 30, 20, -1},  {KeyOf(31), -1, 30, 30, -1}, {{}, -1, -1, -1, 10},
        {{0, 10, 0}, -1, 10, 10, 20},  // longer than 10's key, same prefix
        {{0}, -1, -1, -1, 10},         // a prefix of every key sorts first
    };
    // Turns a handle into the low byte of its two-byte key. A byte is 0 to 255, so -1 cannot be
    // confused with a record.
    auto name = [&](RecordSet::Handle h) {
        return h == RecordSet::kNone ? -1 : static_cast<int>(KeyBytes(s, h)[1]);
    };
    for (const Case& c : cases) {
        EXPECT_EQ(name(s.Find(c.key)), c.find) << KeyText(c.key);
        EXPECT_EQ(name(s.AtOrBefore(c.key)), c.atOrBefore) << KeyText(c.key);
        EXPECT_EQ(name(s.Before(c.key)), c.before) << KeyText(c.key);
        EXPECT_EQ(name(s.After(c.key)), c.after) << KeyText(c.key);
    }
    RecordSet empty;
    EXPECT_EQ(empty.Find(KeyOf(1)), RecordSet::kNone);
    EXPECT_EQ(empty.AtOrBefore(KeyOf(1)), RecordSet::kNone);
    EXPECT_EQ(empty.At(0), RecordSet::kNone);
    EXPECT_EQ(empty.begin(), empty.end());
}

TEST(RecordSetLookup, IteratesBothWaysAndByPosition) {
    RecordSet s;
    s.Build(Sorted(6));
    // The extra insert and removal move the tree away from its balanced build, so that walks and
    // positions are tested on a changed tree.
    s.Insert(Rec(KeyOf(100)));
    s.Remove(s.Find(KeyOf(2)));
    const std::vector<int> expected = {0, 1, 3, 4, 5, 100};
    std::vector<int> forward, backward, byIterator, reverseIterator;
    for (auto h = s.First(); h != RecordSet::kNone; h = s.Next(h))
        forward.push_back(KeyBytes(s, h)[1]);
    for (auto h = s.Last(); h != RecordSet::kNone; h = s.Previous(h))
        backward.insert(backward.begin(), KeyBytes(s, h)[1]);
    for (const StoredRecord& r : s) byIterator.push_back(r.Key()[1]);
    // The end iterator refers to no record, so each round steps back first and reads afterwards.
    for (auto it = s.end(); it != s.begin();) {
        --it;
        reverseIterator.insert(reverseIterator.begin(), it->Key()[1]);
    }
    EXPECT_EQ(forward, expected);
    EXPECT_EQ(backward, expected);
    EXPECT_EQ(byIterator, expected);
    EXPECT_EQ(reverseIterator, expected);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto h = s.At(i);
        // Stops the test here if there is no record, since the next line reads the key through the
        // handle.
        ASSERT_NE(h, RecordSet::kNone);
        EXPECT_EQ(KeyBytes(s, h)[1], expected[i]);
        EXPECT_EQ(s.IndexOf(h), i);
    }
    EXPECT_EQ(s.At(expected.size()), RecordSet::kNone);
}

TEST(RecordSetData, ChangesTheDataPartInPlace) {
    RecordSet s;
    s.Build(Sorted(3));
    const auto h = s.Find(KeyOf(1));
    const std::size_t bytes = s.TotalBytes();
    auto data = s.MutableDataPart(h);
    ASSERT_EQ(data.size(), 1u);
    data[0] = 0xAB;
    // Looks the record up again instead of reading through the span, to show that the write
    // reached the record held by the set.
    EXPECT_EQ(s.Record(s.Find(KeyOf(1))).DataPart()[0], 0xAB);
    EXPECT_EQ(s.TotalBytes(), bytes);
}

TEST(RecordSetTake, TakeAllAnswersRecordsAndChildrenInOrder) {
    RecordSet s;
    // Key i gets child 40 + i, so a record separated from its address by rotations or by TakeAll
    // would show up.
    for (int i : {4, 1, 3, 0, 2}) s.Insert(Rec(KeyOf(i), {static_cast<std::uint8_t>(i)}), 40 + i);
    std::vector<std::uint32_t> children;
    std::vector<StoredRecord> all = s.TakeAll(&children);
    ASSERT_EQ(all.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Bytes(all[i].Key().begin(), all[i].Key().end()), KeyOf(i));
        EXPECT_EQ(all[i].DataPart()[0], i);
        EXPECT_EQ(children[i], 40u + i);
    }
    EXPECT_TRUE(s.Empty());
    EXPECT_EQ(s.TotalBytes(), 0u);
}

// A set built from views of one block, as a page read from the file is, and owning it.
RecordSet SetOfViews(int n) {
    // Three bytes per record: a two-byte key, high byte first, and one data byte.
    auto block = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(3 * n));
    std::vector<StoredRecord> views;
    for (int i = 0; i < n; ++i) {
        std::uint8_t* at = block.get() + 3 * i;
        at[0] = static_cast<std::uint8_t>(i >> 8);
        at[1] = static_cast<std::uint8_t>(i);
        at[2] = static_cast<std::uint8_t>(i);
        // The arguments are the start, the key length and the full length, so the data part is the
        // last byte.
        views.push_back(StoredRecord::View(at, 2, 3));
    }
    RecordSet s;
    s.Build(std::move(views));
    // The block is handed over after Build because a build lets go of the block held before.
    // Moving the pointer does not move the bytes, so the views stay valid.
    s.AdoptBytes(std::move(block));
    return s;
}

TEST(RecordSetViews, RecordsThatLeaveASetOfViewsAreCopiesThatOutliveIt) {
    // Each way out of the set, then the set (and its block) gone: the records that left must
    // hold their own bytes.
    std::vector<StoredRecord> left;
    {
        RecordSet s = SetOfViews(9);
        RecordSet moved = std::move(s);  // the block moves with the set
        // Removing the root 4 of 0 to 8 leaves 4 records on each side, so 5 moves up. That leaves
        // 4 and 3, and the split below sends out 5 to 8 and keeps 0 to 3.
        left.push_back(moved.Remove(moved.Find(KeyOf(4))));
        RecordSet out = moved.SplitAtRoot();
        for (const StoredRecord& r : out) EXPECT_FALSE(r.IsView());
        for (StoredRecord& r : out.TakeAll()) left.push_back(std::move(r));
        for (StoredRecord& r : moved.TakeAll()) left.push_back(std::move(r));
        EXPECT_TRUE(moved.Empty());
    }
    ASSERT_EQ(left.size(), 9u);
    // The records were collected as 4, then 5 to 8, then 0 to 3, so they are sorted before being
    // checked by position.
    std::sort(left.begin(), left.end(), tps::KeyLess{});
    for (int i = 0; i < 9; ++i) {
        EXPECT_FALSE(left[i].IsView());
        EXPECT_EQ(Bytes(left[i].Key().begin(), left[i].Key().end()), KeyOf(i));
        EXPECT_EQ(left[i].DataPart()[0], i);
    }
}

TEST(RecordSetViews, ViewsAndOwnRecordsMixAndChangeInPlace) {
    RecordSet s = SetOfViews(4);
    s.Insert(Rec(KeyOf(10), {10}));
    s.MutableDataPart(s.Find(KeyOf(2)))[0] = 0xEE;
    // The set owns this block by itself, so the write goes into the block and the record remains a
    // view. Compare the shared block in the next test, where a write makes a copy.
    EXPECT_TRUE(s.Record(s.Find(KeyOf(2))).IsView());
    EXPECT_FALSE(s.Record(s.Find(KeyOf(10))).IsView());
    EXPECT_EQ(s.Record(s.Find(KeyOf(2))).DataPart()[0], 0xEE);
    CheckStructure(s);
    s.Build(Sorted(2));  // a new build lets go of the old block
    EXPECT_EQ(s.Size(), 2u);
    EXPECT_EQ(s.Find(KeyOf(2)), RecordSet::kNone);
}

TEST(RecordSetViews, AChangeInPlaceLeavesASharedBlockAlone) {
    // Two sets on one shared block, as two loads of one cached page image: a change in one is a
    // copy of its own and is seen neither in the block nor in the other set.
    auto block = std::make_shared<std::vector<std::uint8_t>>(Bytes{0, 1, 7, 0, 2, 8});
    RecordSet sets[2];
    for (RecordSet& s : sets) {
        std::vector<StoredRecord> views;
        views.push_back(StoredRecord::View(block->data(), 2, 3));
        views.push_back(StoredRecord::View(block->data() + 3, 2, 3));
        s.Build(std::move(views));
        // Each set holds its own reference to the block, which keeps the views valid after the
        // test drops its pointer.
        s.ShareBytes(block);
    }
    const auto h = sets[0].Find(KeyOf(2));
    sets[0].MutableDataPart(h)[0] = 0x55;
    // The record has changed from a view to its own copy, but the handle taken before the write
    // still names it.
    EXPECT_FALSE(sets[0].Record(h).IsView());
    EXPECT_EQ(sets[0].Record(h).DataPart()[0], 0x55);
    // Offset 5 is the data byte of key 2, the second record starting at offset 3.
    EXPECT_EQ((*block)[5], 8);
    EXPECT_EQ(sets[1].Record(sets[1].Find(KeyOf(2))).DataPart()[0], 8);
    // Just the changed record was copied; its neighbour still points into the block.
    EXPECT_TRUE(sets[0].Record(sets[0].Find(KeyOf(1))).IsView());
    std::weak_ptr<std::vector<std::uint8_t>> watch = block;
    // Drops the test's own reference, leaving the two sets as the holders.
    block.reset();
    sets[0].Clear();
    EXPECT_FALSE(watch.expired());  // the other set still holds it
    sets[1].Clear();
    EXPECT_TRUE(watch.expired());
}

// --- Split ------------------------------------------------------------------------------------

std::vector<int> Names(const RecordSet& s) {
    std::vector<int> v;
    for (const StoredRecord& r : s) v.push_back(r.Key()[1]);
    return v;
}

TEST(RecordSetSplit, RootGoesToTheSmallerHalfAndToTheNewSetWhenEqual) {
    struct Case {
        std::vector<int> inserts;  // empty: built from 0..n-1
        int n;
        std::vector<int> stay, out;
    };
    const Case cases[] = {
        {{}, 5, {0, 1}, {2, 3, 4}},         // root 2 with 2 + 2: equal, root moves out
        {{}, 4, {0, 1}, {2, 3}},            // root 2 with 2 + 1: right smaller, root moves out
        {{0, 1, 2, 3}, 0, {0, 1}, {2, 3}},  // root 1 with 1 + 2: left smaller, root stays
        {{}, 1, {}, {0}},
        {{}, 0, {}, {}},
    };
    for (const Case& c : cases) {
        RecordSet s;
        // An empty insert list selects the balanced build. Ascending inserts give a root with a
        // heavier right side, the case in which the root stays.
        if (c.inserts.empty())
            s.Build(Sorted(c.n));
        else
            for (int i : c.inserts) s.Insert(Rec(KeyOf(i), {static_cast<std::uint8_t>(i)}));
        RecordSet out = s.SplitAtRoot();
        EXPECT_EQ(Names(s), c.stay);
        EXPECT_EQ(Names(out), c.out);
        CheckStructure(s);
        CheckStructure(out);
    }
}

TEST(RecordSetSplit, BothHalvesAreBalancedAndStayingHandlesSurvive) {
    RecordSet s;
    std::map<int, RecordSet::Handle> handles;
    std::mt19937 rng(7);
    std::vector<int> order(40);
    for (int i = 0; i < 40; ++i) order[i] = i;
    // The result of std::shuffle may differ between standard libraries even with a fixed seed, so
    // the expectations below are derived from the root found at run time.
    std::shuffle(order.begin(), order.end(), rng);
    for (int i : order) handles[i] = s.Insert(Rec(KeyOf(i), {static_cast<std::uint8_t>(i)}), i);
    const int rootKey = KeyBytes(s, s.Root())[1];
    // Both weights must be read before the split, which takes this tree apart.
    const std::uint32_t a = s.SubtreeCount(s.Left(s.Root()));
    const std::uint32_t b = s.SubtreeCount(s.Right(s.Root()));
    const std::size_t bytes = s.TotalBytes();

    RecordSet out = s.SplitAtRoot();
    // The keys are 0 to 39, so the root key equals the number of records on its left. Root 20 has
    // 20 and 19 and moves out, so 20 is the first key out; root 15 has 15 and 24 and stays, so 16
    // is the first out.
    const int firstOut = b <= a ? rootKey : rootKey + 1;
    EXPECT_EQ(s.Size(), static_cast<std::size_t>(firstOut));
    EXPECT_EQ(out.Size(), 40u - firstOut);
    EXPECT_EQ(s.TotalBytes() + out.TotalBytes(), bytes);
    for (int i = 0; i < firstOut; ++i) {
        // Handles of staying records must survive although that half is rebuilt as a balanced
        // tree, as the shape check below requires.
        EXPECT_EQ(KeyBytes(s, handles[i]), KeyOf(i));
        EXPECT_EQ(s.Child(handles[i]), static_cast<std::uint32_t>(i));
    }
    std::vector<Bytes> stayKeys, outKeys;
    for (int i = 0; i < firstOut; ++i) stayKeys.push_back(KeyOf(i));
    for (int i = firstOut; i < 40; ++i) outKeys.push_back(KeyOf(i));
    EXPECT_EQ(Shape(s), Shape(ModelBuild(stayKeys, 0, stayKeys.size())));
    EXPECT_EQ(Shape(out), Shape(ModelBuild(outKeys, 0, outKeys.size())));
    for (auto h = out.First(); h != RecordSet::kNone; h = out.Next(h))
        EXPECT_EQ(out.Child(h), KeyBytes(out, h)[1]);
    // Both halves go on working.
    s.Insert(Rec(KeyOf(1000)));
    out.Remove(out.First());
    CheckStructure(s);
    CheckStructure(out);
}

// --- Randomized model test --------------------------------------------------------------------

Bytes RandomKey(std::mt19937& rng) {
    // Short keys over few byte values: many collisions and prefixes.
    static const std::uint8_t alphabet[] = {0x00, 0x01, 0x7F, 0xFF};
    // Length 0 to 4 over 4 byte values gives at most 341 different keys, so in 6000 steps the same
    // keys are inserted and removed repeatedly.
    Bytes k(rng() % 5);
    for (auto& b : k) b = alphabet[rng() % 4];
    return k;
}

TEST(RecordSetModel, RandomOperationsAgreeWithMapAndModelShape) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        RecordSet s;
        Ptr model;
        std::map<Bytes, std::pair<Bytes, RecordSet::Handle>> map;  // key -> data, handle
        for (int step = 0; step < 6000; ++step) {
            // 0 to 49 inserts, 50 to 84 removes, 85 to 87 splits a non-empty set, and the
            // remaining values change nothing and go straight to the lookups.
            const unsigned op = rng() % 100;
            const Bytes key = RandomKey(rng);
            if (op < 50) {
                // The model would accept a second equal key, while the set refuses it. Skipping
                // also leaves out this step's checks, as nothing has changed.
                if (map.count(key)) continue;  // equal keys are tested on their own
                Bytes data(rng() % 6, static_cast<std::uint8_t>(step));
                const auto h = s.Insert(Rec(key, data));
                ModelInsert(model, key);
                map[key] = {data, h};
            } else if (op < 85) {
                auto it = map.find(key);
                if (it == map.end()) continue;
                const auto h = s.Find(key);
                // The handle must be the one returned at insertion, whatever rotations, removals
                // and splits have happened since.
                ASSERT_EQ(h, it->second.second);
                StoredRecord r = s.Remove(h);
                EXPECT_EQ(Bytes(r.DataPart().begin(), r.DataPart().end()), it->second.first);
                ModelRemove(model, key);
                map.erase(it);
            } else if (op < 88 && !map.empty()) {
                // A split, compared with the stated rule, then continue with the staying half.
                const std::uint32_t a = s.SubtreeCount(s.Left(s.Root()));
                const std::uint32_t b = s.SubtreeCount(s.Right(s.Root()));
                // The left side stays in either case, joined by the root when the right side is
                // heavier.
                const std::size_t stay = b <= a ? a : a + 1;
                RecordSet out = s.SplitAtRoot();
                ASSERT_EQ(s.Size(), stay);
                ASSERT_EQ(out.Size(), map.size() - stay);
                auto it = map.begin();
                std::advance(it, stay);
                for (const StoredRecord& r : out) {
                    ASSERT_EQ(Bytes(r.Key().begin(), r.Key().end()), it->first);
                    // Erasing returns the next entry, so the map is walked in step with the
                    // records that left and ends up holding the staying half.
                    it = map.erase(it);
                }
                std::vector<Bytes> keys;
                for (auto& [k, v] : map) keys.push_back(k);
                // A split leaves a balanced tree, so the model is built afresh from the remaining
                // keys instead of imitating the split.
                model = ModelBuild(keys, 0, keys.size());
            }
            // Lookups of a random key against the map.
            const Bytes probe = RandomKey(rng);
            // First key not below the probe, and next the first key above it; they differ exactly
            // when the probe is present. The four expected answers follow: Find and After are
            // these positions, Before and AtOrBefore the entries preceding them.
            auto lower = map.lower_bound(probe);
            auto upper = map.upper_bound(probe);
            auto keyAt = [&](RecordSet::Handle h) {
                return h == RecordSet::kNone ? Bytes{0xEE, 0xEE} : KeyBytes(s, h);
            };
            const Bytes none = {0xEE, 0xEE};
            EXPECT_EQ(keyAt(s.Find(probe)),
                      lower != map.end() && lower->first == probe ? probe : none);
            EXPECT_EQ(keyAt(s.After(probe)), upper == map.end() ? none : upper->first);
            EXPECT_EQ(keyAt(s.Before(probe)),
                      lower == map.begin() ? none : std::prev(lower)->first);
            EXPECT_EQ(keyAt(s.AtOrBefore(probe)),
                      upper == map.begin() ? none : std::prev(upper)->first);

            // Stops at the first difference, since later shapes build on this one. Seed and step
            // identify the failing operation.
            ASSERT_EQ(Shape(s), Shape(model)) << "seed " << seed << " step " << step;
            CheckStructure(s);
            ASSERT_EQ(s.Size(), map.size());
            std::size_t i = 0;
            for (auto h = s.First(); h != RecordSet::kNone; h = s.Next(h), ++i) {
                auto it = map.find(KeyBytes(s, h));
                ASSERT_NE(it, map.end());
                EXPECT_EQ(it->second.second, h);  // handles stay with their records
                EXPECT_EQ(s.IndexOf(h), i);
                EXPECT_EQ(s.At(i), h);
            }
        }
    }
}

}  // namespace
