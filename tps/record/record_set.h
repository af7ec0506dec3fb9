// RecordSet: the ordered records of one page in memory, a binary search tree by key part in
// which every node knows the number of records in its subtree. Its root is where a page splits.
// A page read from the file starts as a shared sorted array, a tree from its first change on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include "tps/record/stored_record.h"

namespace tps {

// A page's records as read from the file, shared by every record set of that page and never
// changed: views of one block in strictly ascending key order, with their child addresses
// (none at the leaves). Prepare fills in the rest before the first Share.
struct SharedRecords {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::vector<StoredRecord> records;
    std::vector<std::uint32_t> children;
    std::size_t totalBytes = 0;  // the sum of the records' total lengths
    // For the search: the length of the key prefix every record shares, and for each record the
    // 8 key bytes after it (0 past the key's end) as one big-endian number, so that most
    // comparisons are of numbers in one small array.
    std::uint16_t common = 0;
    std::vector<std::uint64_t> windows;
    // The first bytes of that prefix, here so that a search need not reach a record for them.
    static constexpr std::size_t kCommonHead = 24;
    std::uint8_t commonHead[kCommonHead] = {};

    // Checks the order (internal error 696 unless strictly ascending, as Build) and fills in
    // totalBytes, common and windows.
    void Prepare();
};

// Records live in nodes of a per-set arena and are named by handles (node indexes).
//
// Handle rules:
// - A handle stays valid, and names the same record, for as long as that record is in the set:
//   inserts, removals of other records, in-place data changes and SplitAtRoot (for the records
//   that stay) never move a record to another handle.
// - Removing a record (Remove, the moved-out part of SplitAtRoot, TakeAll, Clear, Build)
//   invalidates its handle; the slot may be reused by a later insert.
// - Handles belong to one set; the set answered by SplitAtRoot has handles of its own.
// - Moving a set moves its handles with it.
//
// Shared form: a set made by Share answers every lookup and walk from the shared records by
// binary search, with handle i naming the record at position i, and reports the shape that Build
// would have made. Its first change (Insert, Remove, MutableDataPart, SetChild, SplitAtRoot)
// first builds that very tree with the same handles, so the shared form is never seen.
//
// Shape rules (the page split depends on them):
// - Build makes a perfectly balanced tree: of n records the one at position n / 2 is the root,
//   the ones before and after form its subtrees, built the same way.
// - Insert descends to an empty place and, on the way back up, at each node with a records on
//   the left and b on the right, rotates left when b > a and the right child's right subtree
//   holds at least a records, or right when a > b and the left child's left subtree holds at
//   least b records.
// - Remove replaces a node by its other subtree when its lighter subtree (the left one unless it
//   holds more records) is empty; otherwise by its key-order neighbour from the heavier subtree
//   (the left one only when it holds more records). No rotations.
class RecordSet {
  public:
    using Handle = std::uint32_t;
    static constexpr Handle kNone = 0xFFFFFFFF;

    RecordSet() = default;
    RecordSet(RecordSet&&) noexcept = default;
    RecordSet& operator=(RecordSet&&) noexcept = default;
    RecordSet(const RecordSet&) = delete;
    RecordSet& operator=(const RecordSet&) = delete;

    // Replaces the contents by `records`, which must be in strictly ascending key order
    // (internal error 696 otherwise: equal key parts cannot share a page), as a perfectly
    // balanced tree. Child addresses start at 0.
    void Build(std::vector<StoredRecord> records);
    // The same with child addresses in record order (pages above the leaves); records beyond
    // the end of `children` get 0.
    void Build(std::vector<StoredRecord> records, std::span<const std::uint32_t> children);
    // The tree's shape as one number per record in key order: the position of its parent, or
    // kNoParent for the root. With BuildShaped it carries a set's shape across a packed form.
    static constexpr std::uint16_t kNoParent = 0xFFFF;
    std::vector<std::uint16_t> ParentPositions() const;
    // Build, with the shape that ParentPositions gave (handle i for the record at position i).
    // A shape that is not a search tree of the records' order is internal error 770.
    void BuildShaped(std::vector<StoredRecord> records, std::span<const std::uint32_t> children,
                     std::span<const std::uint16_t> parents);
    // Takes over the block that the records just built are views of (a page read from the
    // file); it lives until the set is cleared or built again. A record that leaves the set
    // (Remove, SplitAtRoot, TakeAll) leaves as a copy of its own.
    void AdoptBytes(std::unique_ptr<std::uint8_t[]> bytes) noexcept { bytes_ = std::move(bytes); }
    // The same for a block shared with others (the page image cache), which must not change: a
    // record changed in place becomes a copy of its own first.
    void ShareBytes(std::shared_ptr<const void> owner) noexcept { shared_ = std::move(owner); }
    // Replaces the contents by the shared records, prepared (SharedRecords::Prepare); no record
    // is copied and no node made until a change.
    void Share(std::shared_ptr<const SharedRecords> records) noexcept;

    std::size_t Size() const noexcept {
        if (flat_ != nullptr) return flat_->records.size();
        return root_ == kNone ? 0 : nodes_[root_].count;
    }
    bool Empty() const noexcept { return Size() == 0; }
    // Sum of the records' total lengths.
    std::size_t TotalBytes() const noexcept {
        return flat_ != nullptr ? flat_->totalBytes : totalBytes_;
    }

    // Inserts a record; an equal key part already in the set is internal error 696 (the record
    // is then dropped). Answers the new record's handle.
    Handle Insert(StoredRecord record, std::uint32_t child = 0);
    // Takes the record out and answers it. The record is found by comparison from the root and
    // must be the one named by `h`; a handle that names no record of the set is internal
    // error 770.
    StoredRecord Remove(Handle h);
    // Drops every record.
    void Clear() noexcept;

    // Lookups by key part; each answers kNone when there is no such record.
    Handle Find(std::span<const std::uint8_t> key) const noexcept;        // equal
    Handle AtOrBefore(std::span<const std::uint8_t> key) const noexcept;  // greatest <= key
    Handle Before(std::span<const std::uint8_t> key) const noexcept;      // greatest < key
    Handle After(std::span<const std::uint8_t> key) const noexcept;       // smallest > key

    // Key order.
    Handle First() const noexcept;
    Handle Last() const noexcept;
    Handle Next(Handle h) const noexcept;      // kNone after the last
    Handle Previous(Handle h) const noexcept;  // kNone before the first
    // The record at position `index` (from 0) in key order, kNone when index >= Size().
    Handle At(std::size_t index) const noexcept;
    // The position of a record in key order.
    std::size_t IndexOf(Handle h) const noexcept;

    const StoredRecord& Record(Handle h) const noexcept {
        return flat_ != nullptr ? flat_->records[h] : nodes_[h].record;
    }
    // The record's data part, for changes in place (statistics counters). Its length is fixed
    // and the key part is out of reach, so the order cannot break.
    std::span<std::uint8_t> MutableDataPart(Handle h) {
        Unshare();
        StoredRecord& r = nodes_[h].record;
        if (shared_ != nullptr && r.IsView()) r = CopyRecord(r);
        return r.DataPart();
    }
    // Child page address of a record of a page above the leaves.
    std::uint32_t Child(Handle h) const noexcept {
        if (flat_ != nullptr) return h < flat_->children.size() ? flat_->children[h] : 0;
        return nodes_[h].child;
    }
    void SetChild(Handle h, std::uint32_t child) {
        Unshare();
        nodes_[h].child = child;
    }

    // Splits at the root: the records before the root stay, the ones after it move to the
    // answered set (perfectly balanced, child addresses kept), and the root record goes with
    // the half that has fewer records, to the answered set when both are equal. The records
    // that stay keep their handles and are relinked into a perfectly balanced tree.
    RecordSet SplitAtRoot();

    // Moves every record out in key order and leaves the set empty; with `children`, their
    // child addresses are answered there in the same order.
    std::vector<StoredRecord> TakeAll(std::vector<std::uint32_t>* children = nullptr);

    // The tree's shape, for checks: root, links and subtree counts (0 for kNone).
    Handle Root() const noexcept;
    Handle Left(Handle h) const noexcept;
    Handle Right(Handle h) const noexcept;
    Handle Parent(Handle h) const noexcept;
    std::uint32_t SubtreeCount(Handle h) const noexcept;
    // The set answers from shared records (no tree built yet).
    bool IsShared() const noexcept { return flat_ != nullptr; }

    // In-order iteration over the records.
    class ConstIterator {
      public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = StoredRecord;
        using difference_type = std::ptrdiff_t;
        using pointer = const StoredRecord*;
        using reference = const StoredRecord&;

        ConstIterator() = default;
        reference operator*() const noexcept { return set_->Record(h_); }
        pointer operator->() const noexcept { return &set_->Record(h_); }
        ConstIterator& operator++() noexcept {
            h_ = set_->Next(h_);
            return *this;
        }
        ConstIterator operator++(int) noexcept {
            ConstIterator old = *this;
            ++*this;
            return old;
        }
        ConstIterator& operator--() noexcept {
            h_ = h_ == kNone ? set_->Last() : set_->Previous(h_);
            return *this;
        }
        ConstIterator operator--(int) noexcept {
            ConstIterator old = *this;
            --*this;
            return old;
        }
        Handle handle() const noexcept { return h_; }
        friend bool operator==(const ConstIterator& a, const ConstIterator& b) noexcept {
            return a.h_ == b.h_;
        }

      private:
        friend class RecordSet;
        ConstIterator(const RecordSet* set, Handle h) : set_(set), h_(h) {}
        const RecordSet* set_ = nullptr;
        Handle h_ = kNone;
    };
    ConstIterator begin() const noexcept { return {this, First()}; }
    ConstIterator end() const noexcept { return {this, kNone}; }

  private:
    struct Node {
        StoredRecord record;
        std::uint32_t child = 0;
        Handle left = kNone;
        Handle right = kNone;
        Handle parent = kNone;
        std::uint32_t count = 0;  // records in the subtree; 0 marks a free slot
    };

    // A node's place in the tree Build makes over the shared records.
    struct Place {
        Handle parent = kNone;
        Handle left = kNone;
        Handle right = kNone;
        std::uint32_t count = 0;
    };
    Place SharedPlace(Handle h) const noexcept;
    // Builds the tree over the shared records (handle i for record i), keeping them alive as the
    // block the nodes are views of; nothing when the set is a tree already.
    void Unshare() {
        if (flat_ != nullptr) BuildFromShared();
    }
    void BuildFromShared();

    Handle NewNode(StoredRecord record, std::uint32_t child);
    StoredRecord FreeNode(Handle h);
    std::uint32_t Count(Handle h) const noexcept { return h == kNone ? 0 : nodes_[h].count; }
    void Recount(Handle h) noexcept;
    void ReplaceChild(Handle parent, Handle from, Handle to) noexcept;
    Handle RotateLeft(Handle n) noexcept;
    Handle RotateRight(Handle n) noexcept;
    Handle Leftmost(Handle h) const noexcept;
    Handle Rightmost(Handle h) const noexcept;
    // Sets the subtree counts under h from the links; answers the count (kNone: 0).
    std::uint32_t CountFromLinks(Handle h, std::size_t depth);
    // Links handles[lo, hi) into a perfectly balanced subtree under `parent`; answers its root.
    Handle Link(const Handle* handles, std::size_t lo, std::size_t hi, Handle parent) noexcept;
    // All handles in key order, into order_.
    void CollectInOrder();

    std::vector<Node> nodes_;
    Handle root_ = kNone;
    Handle freeList_ = kNone;  // free slots, chained through `right`
    std::size_t totalBytes_ = 0;
    std::vector<Handle> order_;                  // scratch for Build and SplitAtRoot
    std::unique_ptr<std::uint8_t[]> bytes_;      // the block of the records that are views
    std::shared_ptr<const void> shared_;         // or the shared block they are views of
    std::shared_ptr<const SharedRecords> flat_;  // the shared form, while no tree is built
};

}  // namespace tps
