// The page cache of a physical file: fetch, load through the page image cache, trimming, and
// the clean and dirty lists.
#include "tps/page/page_cache.h"

#include <atomic>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "tps/base/internal_error.h"
#include "tps/page/page_image.h"
#include "tps/page/page_image_cache.h"

namespace tps {
namespace {

// The clean list keeps at least this many pages, and never more than the maximum.
constexpr size_t kCleanKeep = 20;
constexpr size_t kCleanMax = 100;

std::atomic<PageDropListener*> dropListener{nullptr};

}  // namespace

PageCache::PageCache(PhysicalFile& owner, OsFile& os, const FileHeader& header,
                     const Redirections& redirections)
    : owner_(owner),
      os_(os),
      header_(header),
      redirections_(redirections),
      imageTag_(image_cache::NewTag()) {}

PageCache::~PageCache() {
    dropAll();
}

PageDropListener* PageCache::SetDropListener(PageDropListener* listener) {
    return dropListener.exchange(listener);
}

void PageCache::insertIntoTable(CachedPage* page) {
    byAddress_.emplace(page->address, page);
}

void PageCache::eraseFromTable(CachedPage* page) {
    auto found = byAddress_.find(page->address);
    if (found != byAddress_.end() && found->second == page) byAddress_.erase(found);
}

CachedPage* PageCache::cached(int32_t address) const {
    auto found = byAddress_.find(address);
    return found == byAddress_.end() ? nullptr : found->second;
}

void PageCache::readdress(CachedPage* page, int32_t to) {
    eraseFromTable(page);
    page->address = to;
    insertIntoTable(page);
}

void PageCache::remove(CachedPage* page) {
    if (PageDropListener* listener = dropListener.load()) listener->pageDropped(*page);
    eraseFromTable(page);
    if (page->dirty) {
        dirty_.erase(page->link);
    } else {
        clean_.erase(page->link);
    }
    delete page;
}

void PageCache::dropAll() {
    while (!dirty_.empty()) remove(dirty_.front());
    while (!clean_.empty()) remove(clean_.front());
}

void PageCache::forgetImages() {
    imageTag_ = image_cache::NewTag();
}

void PageCache::forgetImage(int32_t address) {
    image_cache::Erase(imageTag_, address);
}

void PageCache::trimCleanList() {
    while (clean_.size() >= kCleanKeep) {
        CachedPage* oldest = clean_.front();
        if (oldest->pins > 0) return;  // in use by the walk under way
        // The root of a new file that a reader sees exists only here (it is never written).
        if (oldest->address < 0) return;
        uint32_t sinceUse = accessClock_ - oldest->lastUse;
        uint32_t age = accessClock_ - oldest->created;
        if (clean_.size() < kCleanMax && sinceUse < 4 * (age / clean_.size())) return;
        remove(oldest);
    }
}

void PageCache::load(CachedPage* page) {
    page->loaded = true;
    if (page->address < 0) return;  // made since the last commit: starts empty
    int k = header_.sectionOf(page->address);
    if (k == 0) InternalError(1482);
    ExpandedImage cached = image_cache::Find(imageTag_, page->address);
    if (cached == nullptr) {
        std::vector<uint8_t> image(static_cast<size_t>(k) * kUnit);
        int64_t offset = PageOffset(page->address);
        auto redirected = redirections_.find(offset);
        if (redirected != redirections_.end()) offset = redirected->second;
        os_.readExact(offset, image.data(), static_cast<uint32_t>(image.size()));
        cached = MakeCachedImage(image.data(), image.size());
        image_cache::Put(imageTag_, page->address, cached);
    }
    // The records are the cached ones, shared with the cache until the page changes.
    page->level = cached->level;
    page->sizeBound = cached->sizeBound;
    page->records.Share(std::shared_ptr<const SharedRecords>(cached, &cached->records));
}

CachedPage* PageCache::fetch(int32_t address, bool make) {
    trimCleanList();
    CachedPage* page = cached(address);
    if (page == nullptr) {
        // A temporary page lives in the cache from its making to the commit that places it: a
        // negative address of no cached page comes from damaged data (a child table entry or a
        // root address of 2^31 or more) and names no page.
        if (address < 0 && !make) InternalError(1482);
        page = new CachedPage;
        page->file = &owner_;
        page->address = address;
        page->created = accessClock_;
        page->lastUse = accessClock_;
        insertIntoTable(page);
        clean_.push_back(page);
        page->link = std::prev(clean_.end());
    }
    if (!page->loaded) {
        try {
            load(page);
        } catch (...) {
            remove(page);
            throw;
        }
    }
    if (!page->dirty) {
        clean_.splice(clean_.end(), clean_, page->link);
        page->lastUse = ++accessClock_;
    }
    return page;
}

void PageCache::markDirty(CachedPage* page) {
    if (page->dirty) return;
    clean_.erase(page->link);
    page->dirty = true;
    dirty_.push_back(page);
    page->link = std::prev(dirty_.end());
}

}  // namespace tps
