// RecordSet: the count-balanced search tree of a page's records, with its exact insert, remove
// and split rules, and its shared form (binary search over a page's records as read).
#include "tps/record/record_set.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "tps/base/internal_error.h"

namespace tps {

// The node comes out unlinked, with count 1: the caller must hang it in the tree and recount above
// it. Adding a slot can move the whole array, so a Node reference held across this call may
// dangle, while handles, being indexes, stay good.
RecordSet::Handle RecordSet::NewNode(StoredRecord record, std::uint32_t child) {
    Handle h;
    if (freeList_ != kNone) {
        h = freeList_;
        freeList_ = nodes_[h].right;
    } else {
        h = static_cast<Handle>(nodes_.size());
        nodes_.emplace_back();
    }
    Node& n = nodes_[h];
    // Read before the move below, which may leave `record` without its length.
    totalBytes_ += record.TotalLength();
    n.record = std::move(record);
    n.child = child;
    n.left = n.right = n.parent = kNone;
    n.count = 1;
    return h;
}

// Takes the record out and puts the slot on the free list. Nothing here mends the links of the
// parent or the children: Remove relinks them beforehand, SplitAtRoot afterwards.
StoredRecord RecordSet::FreeNode(Handle h) {
    Node& n = nodes_[h];
    StoredRecord record = std::move(n.record);
    // A view of the set's block leaves as a copy: the block goes with the set.
    if (record.IsView()) record = CopyRecord(record);
    totalBytes_ -= record.TotalLength();
    // Count 0 marks a free slot, since a node in the tree counts at least itself. Remove relies on
    // this to refuse a stale handle.
    n.count = 0;
    n.left = n.parent = kNone;
    // While a slot is free, `right` holds the next free slot, not a child.
    n.right = freeList_;
    freeList_ = h;
    return record;
}

// Both children's counts must be right already, so callers work from the bottom up.
void RecordSet::Recount(Handle h) noexcept {
    nodes_[h].count = Count(nodes_[h].left) + Count(nodes_[h].right) + 1;
}

// `from` must be the root (parent kNone) or a child of `parent`: when it is not the left child it
// is taken to be the right one without a check. Counts and `from`'s own links stay as they were.
void RecordSet::ReplaceChild(Handle parent, Handle from, Handle to) noexcept {
    if (parent == kNone)
        root_ = to;
    else if (nodes_[parent].left == from)
        nodes_[parent].left = to;
    else
        nodes_[parent].right = to;
    if (to != kNone) nodes_[to].parent = parent;
}

// `n` must have a right child, which takes its place. The records between the two (`inner`) change
// sides, so key order holds: n < inner < r. With a left subtree of 1 and a right child whose
// subtrees hold 1 and 1, n goes from 5 to 3 and r from 3 to 5.
RecordSet::Handle RecordSet::RotateLeft(Handle n) noexcept {
    const Handle r = nodes_[n].right;
    const Handle inner = nodes_[r].left;
    ReplaceChild(nodes_[n].parent, n, r);
    nodes_[n].right = inner;
    if (inner != kNone) nodes_[inner].parent = n;
    nodes_[r].left = n;
    nodes_[n].parent = r;
    // `n` first, as it is now below `r` and part of its count.
    Recount(n);
    Recount(r);
    return r;
}

// The mirror of RotateLeft: `n` must have a left child, and the answer is the new top of the
// subtree.
RecordSet::Handle RecordSet::RotateRight(Handle n) noexcept {
    const Handle l = nodes_[n].left;
    const Handle inner = nodes_[l].right;
    ReplaceChild(nodes_[n].parent, n, l);
    nodes_[n].left = inner;
    if (inner != kNone) nodes_[inner].parent = n;
    nodes_[l].right = n;
    nodes_[n].parent = l;
    Recount(n);
    Recount(l);
    return l;
}

RecordSet::Handle RecordSet::Leftmost(Handle h) const noexcept {
    if (h == kNone) return kNone;
    while (nodes_[h].left != kNone) h = nodes_[h].left;
    return h;
}

RecordSet::Handle RecordSet::Rightmost(Handle h) const noexcept {
    if (h == kNone) return kNone;
    while (nodes_[h].right != kNone) h = nodes_[h].right;
    return h;
}

// Makes a tree of handles[lo, hi), which must be in key order. Parent, left, right and count of
// every node in the range are overwritten, so whatever links they had do not matter. With 4
// handles the root is position 2, with two records on its left and one on its right. SharedPlace
// and Root compute this same shape without nodes, so the midpoint rule must be the same in all
// three.
RecordSet::Handle RecordSet::Link(const Handle* handles, std::size_t lo, std::size_t hi,
                                  Handle parent) noexcept {
    if (lo >= hi) return kNone;
    // The root of n records is the one at position n / 2 of the range.
    const std::size_t mid = lo + (hi - lo) / 2;
    const Handle h = handles[mid];
    Node& n = nodes_[h];
    n.parent = parent;
    n.left = Link(handles, lo, mid, h);
    n.right = Link(handles, mid + 1, hi, h);
    nodes_[h].count = static_cast<std::uint32_t>(hi - lo);
    return h;
}

// Walks the tree by its links, so it has to run before any node is freed or relinked.
void RecordSet::CollectInOrder() {
    order_.clear();
    order_.reserve(Size());
    for (Handle h = First(); h != kNone; h = Next(h)) order_.push_back(h);
}

void RecordSet::Build(std::vector<StoredRecord> records) {
    Build(std::move(records), {});
}

// children[i] goes with records[i]; records beyond the end of `children` get child 0. The shape
// depends only on the number of records, not on how an earlier tree stood.
void RecordSet::Build(std::vector<StoredRecord> records, std::span<const std::uint32_t> children) {
    Clear();
    // A page's records are strictly ascending; anything else would break every search.
    for (std::size_t i = 1; i < records.size(); ++i)
        if (CompareKeys(records[i - 1], records[i]) >= 0) InternalError(696);
    nodes_.reserve(records.size());
    order_.clear();
    order_.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        order_.push_back(NewNode(std::move(records[i]), i < children.size() ? children[i] : 0));
    root_ = Link(order_.data(), 0, order_.size(), kNone);
}

// Writes the shape down in the form BuildShaped reads: for each record in key order the position
// of its parent, kNoParent for the root. Three records linked by Build give 1, kNoParent, 1.
std::vector<std::uint16_t> RecordSet::ParentPositions() const {
    std::vector<std::uint16_t> parents;
    parents.reserve(Size());
    for (Handle h = First(); h != kNone; h = Next(h)) {
        const Handle p = Parent(h);
        parents.push_back(p == kNone ? kNoParent : static_cast<std::uint16_t>(IndexOf(p)));
    }
    return parents;
}

// Sets the counts below `h` from the links alone, as BuildShaped hangs nodes in position order,
// where counts cannot be kept up on the way.
std::uint32_t RecordSet::CountFromLinks(Handle h, std::size_t depth) {
    if (h == kNone) return 0;
    // A shape of n records that is a tree is at most n deep.
    if (depth > nodes_.size()) InternalError(770);
    Node& n = nodes_[h];
    n.count = CountFromLinks(n.left, depth + 1) + CountFromLinks(n.right, depth + 1) + 1;
    return n.count;
}

// Rebuilds a tree in a given shape instead of the one Link would choose. The shape is checked to
// be one search tree over all records, but no rotation is made, however uneven it is.
void RecordSet::BuildShaped(std::vector<StoredRecord> records,
                            std::span<const std::uint32_t> children,
                            std::span<const std::uint16_t> parents) {
    Clear();
    const std::size_t n = records.size();
    // A position equal to kNoParent could not be told from the root's mark, so n must stay below
    // it.
    if (parents.size() != n || n >= kNoParent) InternalError(770);
    for (std::size_t i = 1; i < n; ++i)
        if (CompareKeys(records[i - 1], records[i]) >= 0) InternalError(696);
    // After Clear there is no free list, so NewNode hands out 0, 1, 2, ... and a handle equals its
    // record's position. The loops below index nodes_ by position because of this.
    nodes_.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        NewNode(std::move(records[i]), i < children.size() ? children[i] : 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t p = parents[i];
        const Handle h = static_cast<Handle>(i);
        if (p == kNoParent) {
            if (root_ != kNone) InternalError(770);
            root_ = h;
            continue;
        }
        if (p >= n || p == i) InternalError(770);
        // Positions follow key order, so a record before its parent belongs on the left and one
        // after it on the right. A link already taken means two children on one side.
        Handle& link = i < p ? nodes_[p].left : nodes_[p].right;
        if (link != kNone) InternalError(770);
        link = h;
        nodes_[i].parent = p;
    }
    // Also catches records that are each other's parents and hang from no root: parents 1, 0,
    // kNoParent pass the loop above, but the root then counts 1, not 3.
    if (n != 0 && (root_ == kNone || CountFromLinks(root_, 0) != n)) InternalError(770);
    // Every node is reached once; in key order it must give the positions 0, 1, 2, ...
    Handle expected = 0;
    // A single tree may still be out of order. With parents 2, kNoParent, 1 record 0 hangs left of
    // 2, which is right of root 1; the walk gives 1, 0, 2 and stops at the first step.
    for (Handle h = First(); h != kNone; h = Next(h), ++expected)
        if (h != expected) InternalError(770);
}

// The records must have been through SharedRecords::Prepare, since searches read its windows and
// common prefix. From here on handles are positions in the shared array and no nodes exist. The
// pointer is taken by value, so Clear cannot release the last hold on these records.
void RecordSet::Share(std::shared_ptr<const SharedRecords> records) noexcept {
    Clear();
    flat_ = std::move(records);
}

// Turns the shared form into nodes before a change. nodes_ is still empty from Share, so each
// handle equals the record's position, and Link gives the shape SharedPlace reported: handles
// taken before the switch stay valid.
void RecordSet::BuildFromShared() {
    std::shared_ptr<const SharedRecords> from = std::move(flat_);
    flat_.reset();
    const std::vector<StoredRecord>& records = from->records;
    nodes_.reserve(records.size());
    order_.clear();
    order_.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const StoredRecord& r = records[i];
        // The shared records are never written through these views: a change in place copies.
        StoredRecord view =
            StoredRecord::View(const_cast<std::uint8_t*>(r.Data()), r.KeyLength(), r.TotalLength());
        order_.push_back(
            NewNode(std::move(view), i < from->children.size() ? from->children[i] : 0));
    }
    root_ = Link(order_.data(), 0, order_.size(), kNone);
    // The nodes are views into these records, so the set must hold on to them as long as any view
    // is left.
    shared_ = std::move(from);
}

// Works out the links node `h` would have, without storing any. With 5 records and h = 3 the
// middles are 2, then 4, then 3: parent 4, count 1, no children. For h = 4 the range is [3, 5):
// parent 2, left 3, count 2.
RecordSet::Place RecordSet::SharedPlace(Handle h) const noexcept {
    // Descend the ranges Link would split, from the whole array to the one whose middle is h.
    Place place;
    std::size_t lo = 0;
    std::size_t hi = flat_->records.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (h == mid) {
            if (lo < mid) place.left = static_cast<Handle>(lo + (mid - lo) / 2);
            if (mid + 1 < hi) place.right = static_cast<Handle>(mid + 1 + (hi - mid - 1) / 2);
            place.count = static_cast<std::uint32_t>(hi - lo);
            return place;
        }
        // The last middle passed before reaching `h` is its parent; the root is met at once and
        // keeps the default.
        place.parent = static_cast<Handle>(mid);
        if (h < mid)
            hi = mid;
        else
            lo = mid + 1;
    }
    return Place{};
}

RecordSet::Handle RecordSet::Root() const noexcept {
    // The middle of the whole range, as in Link.
    if (flat_ != nullptr) return Empty() ? kNone : static_cast<Handle>(Size() / 2);
    return root_;
}
// In the shared form each call of Left, Right, Parent or SubtreeCount descends from the top again;
// Next and Previous step by position and avoid that.
RecordSet::Handle RecordSet::Left(Handle h) const noexcept {
    return flat_ != nullptr ? SharedPlace(h).left : nodes_[h].left;
}
RecordSet::Handle RecordSet::Right(Handle h) const noexcept {
    return flat_ != nullptr ? SharedPlace(h).right : nodes_[h].right;
}
RecordSet::Handle RecordSet::Parent(Handle h) const noexcept {
    return flat_ != nullptr ? SharedPlace(h).parent : nodes_[h].parent;
}
std::uint32_t RecordSet::SubtreeCount(Handle h) const noexcept {
    if (h == kNone) return 0;
    return flat_ != nullptr ? SharedPlace(h).count : nodes_[h].count;
}

// Ends both forms and makes every handle invalid. The nodes go before shared_, because those from
// BuildFromShared point into its bytes. order_ is left alone: it is scratch space that its users
// refill.
void RecordSet::Clear() noexcept {
    flat_.reset();
    nodes_.clear();
    bytes_.reset();
    shared_.reset();
    root_ = kNone;
    freeList_ = kNone;
    totalBytes_ = 0;
}

// Adds a record whose key must not be present yet; an equal key is internal error 696. Only the
// path from the new leaf to the root is recounted and, where the rule below says so, rotated.
RecordSet::Handle RecordSet::Insert(StoredRecord record, std::uint32_t child) {
    Unshare();
    // Descend to the empty place.
    Handle parent = kNone;
    bool toLeft = false;
    for (Handle n = root_; n != kNone;) {
        const auto c = CompareKeyParts(record.Key(), nodes_[n].record.Key());
        if (c == 0) InternalError(696);
        parent = n;
        toLeft = c < 0;
        n = toLeft ? nodes_[n].left : nodes_[n].right;
    }
    const Handle h = NewNode(std::move(record), child);
    nodes_[h].parent = parent;
    if (parent == kNone)
        root_ = h;
    else if (toLeft)
        nodes_[parent].left = h;
    else
        nodes_[parent].right = h;

    // Back up: recount, then at most one rotation per level.
    for (Handle n = parent; n != kNone;) {
        // Every node on the path gains one record, so the climb goes on to the root even where
        // nothing rotates.
        Recount(n);
        const std::uint32_t a = Count(nodes_[n].left);
        const std::uint32_t b = Count(nodes_[n].right);
        Handle top = n;
        // Rotates when the right side is heavier and its outer subtree alone is at least as large
        // as the whole left side. Inserting 1, then 2: at node 1 a = 0, b = 1 and the outer count
        // is 0, so 2 goes on top with 1 at its left. b > a also ensures that there is a right
        // child to index.
        if (b > a && Count(nodes_[nodes_[n].right].right) >= a)
            top = RotateLeft(n);
        else if (a > b && Count(nodes_[nodes_[n].left].left) >= b)
            top = RotateRight(n);
        // Goes on above `top`: after a rotation the old `n` is one level lower, and both nodes are
        // already recounted.
        n = nodes_[top].parent;
    }
    return h;
}

// Answers the removed record, which the caller then owns. Counts are brought up to date on the way
// up, but unlike Insert no rotation follows.
StoredRecord RecordSet::Remove(Handle h) {
    Unshare();
    if (h >= nodes_.size() || nodes_[h].count == 0) InternalError(770);
    // Find the record by comparison: it must be this very node.
    const std::span<const std::uint8_t> key = nodes_[h].record.Key();
    Handle n = root_;
    while (n != kNone && n != h) {
        const auto c = CompareKeyParts(key, nodes_[n].record.Key());
        if (c == 0) break;
        n = c < 0 ? nodes_[n].left : nodes_[n].right;
    }
    if (n != h) InternalError(770);

    Node& node = nodes_[h];
    const std::uint32_t a = Count(node.left);
    const std::uint32_t b = Count(node.right);
    const bool leftIsLighter = a <= b;
    Handle fixFrom;  // lowest node whose count changed
    // Either subtree being empty leads here, as an empty one is always the lighter or equal side.
    // With a = 0 and b = 3 the right subtree moves up whole.
    if ((leftIsLighter ? node.left : node.right) == kNone) {
        // The other subtree (possibly empty) takes the node's place.
        fixFrom = node.parent;
        ReplaceChild(node.parent, h, leftIsLighter ? node.right : node.left);
    } else {
        // Both subtrees are non-empty: the neighbour from the heavier one takes the place.
        const bool fromLeft = a > b;
        const Handle m = fromLeft ? Rightmost(node.left) : Leftmost(node.right);
        const Handle mParent = nodes_[m].parent;
        // Being the outermost of its subtree, `m` has at most this one child, which can take its
        // place directly.
        const Handle mChild = fromLeft ? nodes_[m].left : nodes_[m].right;
        // Has to come before the copies below: when `m` is a direct child of `h`, this changes
        // node.left or node.right, and `m` would otherwise be linked to itself.
        ReplaceChild(mParent, m, mChild);
        // If `m` hung directly under `h`, the recount starts at `m`, as `h` is leaving. Otherwise
        // it starts at the old parent and passes through `m` on its way up.
        fixFrom = mParent == h ? m : mParent;
        Node& mn = nodes_[m];
        mn.left = node.left;
        mn.right = node.right;
        if (mn.left != kNone) nodes_[mn.left].parent = m;
        if (mn.right != kNone) nodes_[mn.right].parent = m;
        ReplaceChild(node.parent, h, m);
    }
    for (Handle p = fixFrom; p != kNone; p = nodes_[p].parent) Recount(p);
    return FreeNode(h);
}

namespace {

// The 8 key bytes from `from` on, 0 past the end, as a big-endian number. Two keys that share
// their first `from` bytes and have different numbers are in the order of their numbers: where
// the numbers first differ, both bytes are the keys' own, or one key has ended (its 0 is below
// the other's byte, which is not 0), and a key that ends first sorts first.
std::uint64_t WindowOf(std::span<const std::uint8_t> key, std::size_t from) noexcept {
    std::uint8_t bytes[8] = {};
    if (key.size() > from) {
        const std::size_t n = std::min<std::size_t>(8, key.size() - from);
        std::memcpy(bytes, key.data() + from, n);
    }
    std::uint64_t w = 0;
    for (std::uint8_t b : bytes) w = w << 8 | b;
    return w;
}

// Where `key` stands among the shared records: the first position whose key part is not below
// it (lower bound) or, with `above`, the first whose key part is above it (upper bound).
std::size_t Bound(const SharedRecords& s, std::span<const std::uint8_t> key, bool above) noexcept {
    const std::size_t n = s.records.size();
    if (n == 0) return 0;
    // Against the prefix every record shares: outside it, the key is before or after them all.
    const std::size_t c = s.common;
    if (c != 0) {
        const std::size_t m = std::min(c, key.size());
        // The start of the prefix is compared with the copy in `s` itself; only a longer prefix
        // needs the bytes of a record, and the first one serves for all.
        const std::size_t head = std::min(m, SharedRecords::kCommonHead);
        int r = head == 0 ? 0 : std::memcmp(key.data(), s.commonHead, head);
        if (r == 0 && m > head)
            r = std::memcmp(key.data() + head, s.records[0].Data() + head, m - head);
        // A key that ends inside the common prefix is a beginning of every record's key, and the
        // shorter sorts first.
        if (r < 0 || (r == 0 && key.size() < c)) return 0;
        if (r > 0) return n;
    }
    // Starts after the common prefix, so the 8 bytes are spent where the records can differ.
    const std::uint64_t w = WindowOf(key, c);
    std::size_t lo = 0;
    std::size_t hi = n;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const std::uint64_t m = s.windows[mid];
        int cmp;  // the record at mid against the key
        if (m != w)
            cmp = m < w ? -1 : 1;
        else
            cmp = CompareKeyParts(s.records[mid].Key(), key);
        if (cmp < 0 || (above && cmp == 0))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}
std::size_t LowerBound(const SharedRecords& s, std::span<const std::uint8_t> key) noexcept {
    return Bound(s, key, false);
}
std::size_t UpperBound(const SharedRecords& s, std::span<const std::uint8_t> key) noexcept {
    return Bound(s, key, true);
}

}  // namespace

// Has to run once `records` is filled and before any search; a later change to the records would
// leave `common` and `windows` wrong.
void SharedRecords::Prepare() {
    for (std::size_t i = 1; i < records.size(); ++i)
        if (CompareKeys(records[i - 1], records[i]) >= 0) InternalError(696);
    totalBytes = 0;
    for (const StoredRecord& r : records) totalBytes += r.TotalLength();
    // Sorted keys share what the first and the last share.
    common = 0;
    // Because of the order checked above, a key between the first and the last cannot depart from
    // what those two share. With a single record the prefix is its whole key and its window is 0.
    if (!records.empty()) {
        const std::span<const std::uint8_t> a = records.front().Key();
        const std::span<const std::uint8_t> b = records.back().Key();
        const std::size_t n = std::min(a.size(), b.size());
        while (common < n && a[common] == b[common]) ++common;
        if (common != 0)
            std::memcpy(commonHead, a.data(), std::min<std::size_t>(common, kCommonHead));
    }
    windows.resize(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        windows[i] = WindowOf(records[i].Key(), common);
}

// Only an exact match counts; a key that is just the beginning of a record's key gives kNone.
RecordSet::Handle RecordSet::Find(std::span<const std::uint8_t> key) const noexcept {
    if (flat_ != nullptr) {
        const std::size_t i = LowerBound(*flat_, key);
        if (i < flat_->records.size() && CompareKeyParts(flat_->records[i].Key(), key) == 0)
            return static_cast<Handle>(i);
        return kNone;
    }
    for (Handle n = root_; n != kNone;) {
        const auto c = CompareKeyParts(key, nodes_[n].record.Key());
        if (c == 0) return n;
        n = c < 0 ? nodes_[n].left : nodes_[n].right;
    }
    return kNone;
}

// Among 10, 20, 30: 20 and 25 both give the record 20, and 5 gives kNone.
RecordSet::Handle RecordSet::AtOrBefore(std::span<const std::uint8_t> key) const noexcept {
    if (flat_ != nullptr) {
        const std::size_t i = UpperBound(*flat_, key);
        return i == 0 ? kNone : static_cast<Handle>(i - 1);
    }
    Handle best = kNone;
    for (Handle n = root_; n != kNone;) {
        const auto c = CompareKeyParts(nodes_[n].record.Key(), key);
        if (c == 0) return n;
        if (c < 0) {
            // The best so far: every node still ahead on this path has a larger key, so a later
            // hit simply replaces it.
            best = n;
            n = nodes_[n].right;
        } else {
            n = nodes_[n].left;
        }
    }
    return best;
}

// Strictly below the key, hence the lower bound: among 10, 20, 30 the key 20 gives 10, where
// AtOrBefore gives 20.
RecordSet::Handle RecordSet::Before(std::span<const std::uint8_t> key) const noexcept {
    if (flat_ != nullptr) {
        const std::size_t i = LowerBound(*flat_, key);
        return i == 0 ? kNone : static_cast<Handle>(i - 1);
    }
    Handle best = kNone;
    for (Handle n = root_; n != kNone;) {
        if (CompareKeyParts(nodes_[n].record.Key(), key) < 0) {
            best = n;
            n = nodes_[n].right;
        } else {
            n = nodes_[n].left;
        }
    }
    return best;
}

// Strictly above the key, whether or not the key is present: among 10, 20, 30 the key 20 gives 30,
// and 30 gives kNone.
RecordSet::Handle RecordSet::After(std::span<const std::uint8_t> key) const noexcept {
    if (flat_ != nullptr) {
        const std::size_t i = UpperBound(*flat_, key);
        return i == flat_->records.size() ? kNone : static_cast<Handle>(i);
    }
    Handle best = kNone;
    for (Handle n = root_; n != kNone;) {
        if (CompareKeyParts(nodes_[n].record.Key(), key) > 0) {
            best = n;
            n = nodes_[n].left;
        } else {
            n = nodes_[n].right;
        }
    }
    return best;
}

RecordSet::Handle RecordSet::First() const noexcept {
    if (flat_ != nullptr) return Empty() ? kNone : 0;
    return Leftmost(root_);
}

RecordSet::Handle RecordSet::Last() const noexcept {
    if (flat_ != nullptr) return Empty() ? kNone : static_cast<Handle>(Size() - 1);
    return Rightmost(root_);
}

// Uses links only, never the records, so TakeAll can move records out during the walk.
RecordSet::Handle RecordSet::Next(Handle h) const noexcept {
    if (h == kNone) return kNone;
    if (flat_ != nullptr) return h + 1 < Size() ? h + 1 : kNone;
    if (nodes_[h].right != kNone) return Leftmost(nodes_[h].right);
    // Without a right subtree the next record is the first ancestor reached from its left side.
    // From the last record the climb runs past the root and gives kNone.
    Handle p = nodes_[h].parent;
    while (p != kNone && nodes_[p].right == h) {
        h = p;
        p = nodes_[p].parent;
    }
    return p;
}

RecordSet::Handle RecordSet::Previous(Handle h) const noexcept {
    if (h == kNone) return kNone;
    if (flat_ != nullptr) return h == 0 ? kNone : h - 1;
    if (nodes_[h].left != kNone) return Rightmost(nodes_[h].left);
    Handle p = nodes_[h].parent;
    while (p != kNone && nodes_[p].left == h) {
        h = p;
        p = nodes_[p].parent;
    }
    return p;
}

RecordSet::Handle RecordSet::At(std::size_t index) const noexcept {
    // Also what ends the loop below: an index under the count always meets a node before the links
    // run out.
    if (index >= Size()) return kNone;
    if (flat_ != nullptr) return static_cast<Handle>(index);
    Handle n = root_;
    for (;;) {
        const std::size_t left = Count(nodes_[n].left);
        if (index < left) {
            n = nodes_[n].left;
        } else if (index == left) {
            return n;
        } else {
            // Skips the left subtree and the node itself: index 4 with 2 records on the left
            // becomes index 1 of the right subtree.
            index -= left + 1;
            n = nodes_[n].right;
        }
    }
}

// The inverse of At: the records left of `h`, plus, for each ancestor left through its right side,
// that ancestor and its left subtree. `h` must be a node of the set, as no check is made.
std::size_t RecordSet::IndexOf(Handle h) const noexcept {
    if (flat_ != nullptr) return h;
    std::size_t index = Count(nodes_[h].left);
    for (Handle p = nodes_[h].parent; p != kNone; h = p, p = nodes_[p].parent)
        if (nodes_[p].right == h) index += Count(nodes_[p].left) + 1;
    return index;
}

// Keeps the lower records here and answers the upper ones as a new set. Both are linked afresh by
// count, so neither keeps its old shape. An empty set gives an empty one.
RecordSet RecordSet::SplitAtRoot() {
    Unshare();
    RecordSet out;
    if (root_ == kNone) return out;
    const std::uint32_t a = Count(nodes_[root_].left);
    const std::uint32_t b = Count(nodes_[root_].right);
    // The root (position a) goes with the half of fewer records, out when they are equal.
    const std::size_t stay = b <= a ? a : a + 1;

    // The subtree sizes give 3 and 1: 3 stay, 2 leave; 1 and 3: 2 stay, 3 leave. A lone record has
    // 0 and 0, so it leaves and this set ends up empty.
    CollectInOrder();
    std::vector<StoredRecord> moved;
    std::vector<std::uint32_t> children;
    moved.reserve(order_.size() - stay);
    children.reserve(order_.size() - stay);
    for (std::size_t i = stay; i < order_.size(); ++i) {
        children.push_back(nodes_[order_[i]].child);
        moved.push_back(FreeNode(order_[i]));
    }
    // The nodes that stay may still link to freed ones; linking them again replaces all of that.
    // Their handles do not change, whereas the moved records get new ones in `out`.
    root_ = Link(order_.data(), 0, stay, kNone);
    out.Build(std::move(moved), children);
    return out;
}

// Answers the records in key order and leaves the set empty. `children` may be null; otherwise its
// old contents are replaced and entry i belongs to record i.
std::vector<StoredRecord> RecordSet::TakeAll(std::vector<std::uint32_t>* children) {
    std::vector<StoredRecord> records;
    records.reserve(Size());
    if (children != nullptr) {
        children->clear();
        children->reserve(Size());
    }
    // Other sets may be reading the same shared records, so they are copied, not moved out.
    if (flat_ != nullptr) {
        for (std::size_t i = 0; i < flat_->records.size(); ++i) {
            if (children != nullptr) children->push_back(Child(static_cast<Handle>(i)));
            records.push_back(CopyRecord(flat_->records[i]));
        }
        Clear();
        return records;
    }
    for (Handle h = First(); h != kNone; h = Next(h)) {
        if (children != nullptr) children->push_back(nodes_[h].child);
        StoredRecord& r = nodes_[h].record;
        // Clear lets go of the memory that views point into, so a view has to leave as a copy.
        records.push_back(r.IsView() ? CopyRecord(r) : std::move(r));
    }
    Clear();
    return records;
}

}  // namespace tps
