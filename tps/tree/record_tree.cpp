// Search, insertion, page splits and deletion in the record tree.
#include "tps/tree/record_tree.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tps/base/internal_error.h"
#include "tps/page/physical_file.h"
#include "tps/record/record_stream.h"
#include "tps/tree/tree_cursor.h"

namespace tps {
namespace {

// A child page whose level is not its parent's minus one: the tree is damaged (also catches
// cycles, since levels strictly fall on the way down).
constexpr int kBadChildLevel = 1011;

uint32_t Cost(const StoredRecord& r, uint8_t level) {
    return static_cast<uint32_t>(RecordBoundCost(r, level > 0));
}

// The child of `parent` chosen by entry `h`, checked to be one level lower.
CachedPage* ChildPage(PhysicalFile& file, CachedPage* parent, RecordSet::Handle h) {
    CachedPage* child = file.page(static_cast<int32_t>(parent->records.Child(h)));
    if (child->level + 1 != parent->level) InternalError(kBadChildLevel);
    return child;
}

// The entry of a page above the leaves to follow for `key`: the greatest not above it.
RecordSet::Handle Route(CachedPage* page, Key key) {
    RecordSet::Handle h = page->records.AtOrBefore(key);
    if (h == RecordSet::kNone) h = page->records.First();
    if (h == RecordSet::kNone) InternalError(1899);
    return h;
}

// Descends from the root to the page at `level` where `key` belongs.
CachedPage* Descend(PhysicalFile& file, Key key, int level) {
    CachedPage* page = file.root();
    while (page->level > level) page = ChildPage(file, page, Route(page, key));
    return page;
}

bool NeedsSplit(const CachedPage* page) {
    return page->sizeBound > kSplitBound ||
           (page->sizeBound > kSplitBoundMany && page->records.Size() > kSplitCountMany);
}

uint32_t Bound(const CachedPage* page) {
    return static_cast<uint32_t>(PageSizeBound(page->records, page->level));
}

StoredRecord Separator(const CachedPage* page) {
    return CopyKeyPart(page->records.Record(page->records.First()));
}

void InsertAtLevel(PhysicalFile& file, StoredRecord record, int level, int32_t child);
void CheckSplit(PhysicalFile& file, CachedPage* page);

// Splits a page that is over the hard size limit where the larger half is smallest. Splitting
// such a page of few huge records by count can leave a half as large as the whole, and the
// separators of huge keys then overflow every new upper level in turn: the tree would grow
// without end.
void SplitByBytes(CachedPage* page, CachedPage* fresh) {
    std::vector<uint32_t> children;
    std::vector<StoredRecord> all = page->records.TakeAll(&children);
    const size_t n = all.size();
    std::vector<size_t> prefix(n + 1, 0);
    for (size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + Cost(all[i], page->level);
    size_t best = 1, bestLarger = SIZE_MAX;
    for (size_t s = 1; s < n; ++s) {
        size_t larger = std::max(prefix[s], prefix[n] - prefix[s]);
        if (larger < bestLarger) bestLarger = larger, best = s;
    }
    std::vector<StoredRecord> upper(std::make_move_iterator(all.begin() + best),
                                    std::make_move_iterator(all.end()));
    all.resize(best);
    std::vector<uint32_t> upperChildren;
    if (!children.empty()) {
        upperChildren.assign(children.begin() + best, children.end());
        children.resize(best);
    }
    page->records.Build(std::move(all), children);
    fresh->records.Build(std::move(upper), upperChildren);
}

// Splits `page` (not the root) into itself and `fresh` (at the root of its record set, or by
// bytes when it is over the hard limit), then files the separator one level up and checks both
// halves.
void SplitInto(PhysicalFile& file, CachedPage* page, CachedPage* fresh) {
    if (page->sizeBound > kSplitBound) {
        SplitByBytes(page, fresh);
    } else {
        fresh->records = page->records.SplitAtRoot();
    }
    page->sizeBound = Bound(page);
    fresh->sizeBound = Bound(fresh);
    InsertAtLevel(file, Separator(fresh), page->level + 1, fresh->address);
    CheckSplit(file, page);
    CheckSplit(file, fresh);
}

void CheckSplit(PhysicalFile& file, CachedPage* page) {
    if (!NeedsSplit(page)) return;
    if (page->records.Size() <= 1) InternalError(1369);
    PagePin pinPage(page);
    DetachCursors(*page);
    CachedPage* fresh = file.newPage(page->level);
    PagePin pinFresh(fresh);
    file.markDirty(page);
    if (page->address == file.header().rootAddress()) {
        // The root keeps its address and grows a level: its records move to the new page.
        if (page->level == UINT8_MAX) InternalError(1369);
        fresh->records = std::move(page->records);
        page->records = RecordSet();
        fresh->sizeBound = page->sizeBound;
        page->level += 1;
        page->sizeBound = kSizeBoundBase;
        StoredRecord separator = Separator(fresh);
        page->sizeBound += Cost(separator, page->level);
        page->records.Insert(std::move(separator), static_cast<uint32_t>(fresh->address));
        CachedPage* second = file.newPage(fresh->level);
        PagePin pinSecond(second);
        SplitInto(file, fresh, second);
        return;
    }
    SplitInto(file, page, fresh);
}

void InsertAtLevel(PhysicalFile& file, StoredRecord record, int level, int32_t child) {
    CachedPage* page = Descend(file, record.Key(), level);
    PagePin pin(page);
    if (page->level != level) InternalError(kBadChildLevel);
    uint32_t cost = Cost(record, page->level);
    page->records.Insert(std::move(record), static_cast<uint32_t>(child));
    file.markDirty(page);
    page->sizeBound += cost;
    CheckSplit(file, page);
}

// Takes a record out of a page's set, keeping the size bound and the cursors right.
void RemoveFromPage(PhysicalFile& file, CachedPage* page, RecordSet::Handle h) {
    uint32_t cost = Cost(page->records.Record(h), page->level);
    DetachCursors(*page);
    page->records.Remove(h);
    file.markDirty(page);
    page->sizeBound -= cost;
}

// The entry of a page's parent that names the page (not the root), found from the root by a key
// that lies in the page's range. During a delete an entry may lag behind its child's first key
// (it is mended level by level, bottom up), but it is never above it, so the route stays right.
struct ParentEntry {
    CachedPage* parent;
    RecordSet::Handle handle;
};

ParentEntry FindParentEntry(PhysicalFile& file, const CachedPage* page, Key inRange) {
    CachedPage* parent = Descend(file, inRange, page->level + 1);
    RecordSet::Handle h = Route(parent, inRange);
    if (parent->level != page->level + 1 ||
        parent->records.Child(h) != static_cast<uint32_t>(page->address)) {
        InternalError(770);
    }
    return {parent, h};
}

bool IsRoot(PhysicalFile& file, const CachedPage* page) {
    return page->address == file.header().rootAddress();
}

// After a page's first key part went up, replaces its entry one level up by a copy of the new
// one, and so on upward while the replaced entry was the first of its page. Each level's entry
// is found again from the root: the separator insert of the level below may have split pages
// above it, the root included, and moved the entry elsewhere.
void MendSeparators(PhysicalFile& file, CachedPage* page) {
    while (!IsRoot(file, page)) {
        StoredRecord separator = Separator(page);
        ParentEntry entry = FindParentEntry(file, page, separator.Key());
        if (CompareKeyParts(separator.Key(), entry.parent->records.Record(entry.handle).Key()) <=
            0) {
            return;
        }
        PagePin pin(entry.parent);
        const int level = entry.parent->level;
        const bool wasFirst = entry.handle == entry.parent->records.First();
        const std::vector<uint8_t> key(separator.Key().begin(), separator.Key().end());
        RemoveFromPage(file, entry.parent, entry.handle);
        InsertAtLevel(file, std::move(separator), level, page->address);
        if (!wasFirst) return;
        page = Descend(file, key, level);
    }
}

// After the last record of a page (not the root) went, frees the page and removes its entry one
// level up, and so on upward while that empties the parent too. `key` is the removed record's
// key part, which lies in the range of every page on its way.
void FreeEmptied(PhysicalFile& file, CachedPage* page, Key key) {
    while (page->records.Empty() && !IsRoot(file, page)) {
        ParentEntry entry = FindParentEntry(file, page, key);
        PagePin pin(entry.parent);
        // The emptied page goes; the last page of its section moves into its place. That page
        // may be this very parent, so the parent gives up its entry only afterwards: a page
        // without records cannot be moved (its parent is found by its first key).
        int32_t address = page->address;
        file.dropPage(page);
        file.space().free(address);
        const bool wasFirst = entry.handle == entry.parent->records.First();
        RemoveFromPage(file, entry.parent, entry.handle);
        page = entry.parent;
        if (!page->records.Empty() && wasFirst) MendSeparators(file, page);
    }
}

// The smallest record above `key` in the subtree of `page`.
TreePosition NextIn(PhysicalFile& file, CachedPage* page, Key key) {
    if (page->isLeaf()) return {page, page->records.After(key)};
    PagePin pin(page);
    RecordSet::Handle h = page->records.AtOrBefore(key);
    if (h != RecordSet::kNone) {
        TreePosition found = NextIn(file, ChildPage(file, page, h), key);
        if (found) return found;
        h = page->records.Next(h);
    } else {
        h = page->records.First();
    }
    for (; h != RecordSet::kNone; h = page->records.Next(h)) {
        TreePosition found = NextIn(file, ChildPage(file, page, h), key);
        if (found) return found;
    }
    return {};
}

}  // namespace

namespace tree {

TreePosition findAt(PhysicalFile& file, Key key) {
    CachedPage* leaf = Descend(file, key, 0);
    return {leaf, leaf->records.AtOrBefore(key)};
}

TreePosition find(PhysicalFile& file, Key key) {
    TreePosition at = findAt(file, key);
    if (!at || CompareKeyParts(at.record().Key(), key) != 0) return {};
    return at;
}

TreePosition next(PhysicalFile& file, Key key) {
    return NextIn(file, file.root(), key);
}

TreePosition previous(PhysicalFile& file, Key key) {
    CachedPage* page = file.root();
    while (!page->isLeaf()) {
        RecordSet::Handle h = page->records.Before(key);
        if (h == RecordSet::kNone) return {};
        page = ChildPage(file, page, h);
    }
    RecordSet::Handle h = page->records.Before(key);
    if (h == RecordSet::kNone || page->records.Record(h).KeyLength() == 0) return {};
    return {page, h};
}

void insert(PhysicalFile& file, StoredRecord record) {
    if (file.readerMode()) InternalError(1199);
    InsertAtLevel(file, std::move(record), 0, 0);
}

void remove(PhysicalFile& file, Key key) {
    if (file.readerMode()) InternalError(1208);
    file.setUpdateInProgress();
    CachedPage* leaf = Descend(file, key, 0);
    RecordSet::Handle h = leaf->records.Find(key);
    if (h == RecordSet::kNone) InternalError(770);
    const bool wasFirst = h == leaf->records.First();
    // The key part goes with the record; the walk upward needs it.
    const std::vector<uint8_t> removed(key.begin(), key.end());
    RemoveFromPage(file, leaf, h);
    if (leaf->records.Empty()) {
        FreeEmptied(file, leaf, removed);
    } else if (wasFirst) {
        MendSeparators(file, leaf);
    }
}

TreePosition insertInto(PhysicalFile& file, CachedPage* page, StoredRecord record) {
    PagePin pin(page);
    uint32_t cost = Cost(record, page->level);
    RecordSet::Handle h = page->records.Insert(std::move(record));
    file.markDirty(page);
    page->sizeBound += cost;
    if (!NeedsSplit(page)) return {page, h};
    CheckSplit(file, page);
    return {};
}

void removeFrom(PhysicalFile& file, TreePosition at) {
    if (file.readerMode()) InternalError(1208);
    RemoveFromPage(file, at.page, at.handle);
}

void changedInPlace(PhysicalFile& file, CachedPage* page, int check) {
    if (file.readerMode()) InternalError(check);
    file.markDirty(page);
}

}  // namespace tree
}  // namespace tps
