// The page cache of a physical file: fetch, load through the page image cache, trimming, and
// the clean and dirty lists.
#include "tps/page/page_cache.h"

#include <atomic>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "tps/base/internal_error.h"
#include "tps/page/packed_page.h"
#include "tps/page/page_image.h"
#include "tps/page/page_image_cache.h"

namespace tps {
namespace {

// The clean list keeps at least this many pages, and never more than the maximum.
constexpr size_t kCleanKeep = 20;
constexpr size_t kCleanMax = 100;
// The dirty pages kept with their records between operations (PageCache::SetParsedKeep).
std::atomic<size_t> parsedKeep{PageCache::kDefaultParsedKeep};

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

size_t PageCache::SetParsedKeep(size_t pages) {
    return parsedKeep.exchange(pages);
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
        forgetForm(page);
        dirty_.erase(page->link);
    } else {
        clean_.erase(page->link);
    }
    delete page;
}

void PageCache::dropAll() {
    while (!dirty_.empty()) remove(dirty_.front());
    while (!clean_.empty()) remove(clean_.front());
    spill_.reset();
    spillError_ = 0;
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

CachedPage* PageCache::fetch(int32_t address, bool make, bool keepPacked) {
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
    } else if (!keepPacked || !page->isPacked()) {
        touchDirty(page);
    }
    return page;
}

void PageCache::markDirty(CachedPage* page) {
    if (page->dirty) return;
    clean_.erase(page->link);
    page->dirty = true;
    dirty_.push_back(page);
    page->link = std::prev(dirty_.end());
    parsed_.push_back(page);
    page->formLink = std::prev(parsed_.end());
}

// ---- packed dirty pages ----

void PageCache::touchDirty(CachedPage* page) {
    if (page->isPacked()) {
        unpack(page);
    } else {
        parsed_.splice(parsed_.end(), parsed_, page->formLink);
    }
}

void PageCache::forgetForm(CachedPage* page) {
    switch (page->form) {
        case CachedPage::Form::kParsed:
            parsed_.erase(page->formLink);
            break;
        case CachedPage::Form::kPacked:
            packedBytes_ -= page->packedBytes.size();
            packed_.erase(page->formLink);
            std::vector<uint8_t>().swap(page->packedBytes);
            break;
        case CachedPage::Form::kSpilled:
            spill_.release(page->spilled);
            --spilledCount_;
            break;
        case CachedPage::Form::kTaken:
            break;
    }
    page->form = CachedPage::Form::kParsed;
    page->packedFirstKey = StoredRecord();
}

void PageCache::settle() {
    for (size_t turns = parsed_.size(); parsed_.size() > parsedKeep.load() && turns > 0; --turns) {
        CachedPage* page = parsed_.front();
        // Pages above the leaves stay parsed: every walk down their tree comes back to them.
        if (page->pins > 0 || page->cursors != nullptr || !page->isLeaf() ||
            !CanPack(page->records, page->level, page->sizeBound)) {
            parsed_.splice(parsed_.end(), parsed_, page->formLink);
            continue;
        }
        pack(page);
    }
    spillPastLimit();
}

void PageCache::pack(CachedPage* page) {
    page->packedBytes = PackPage(page->records, page->level, page->sizeBound);
    page->packedImageLength = static_cast<uint32_t>(PackedImageLength(page->packedBytes.data()));
    page->packedFirstKey = CopyKeyPart(page->records.Record(page->records.First()));
    page->records = RecordSet();  // every node and block goes
    parsed_.erase(page->formLink);
    page->form = CachedPage::Form::kPacked;
    packed_.push_back(page);
    page->formLink = std::prev(packed_.end());
    packedBytes_ += page->packedBytes.size();
}

void PageCache::spillPastLimit() {
    const size_t limit = DirtyPageMemoryLimit();
    while (packedBytes_ > limit && !packed_.empty() && spillError_ == 0) {
        CachedPage* page = packed_.front();
        if (int error = spill_.write(page->packedBytes, os_.enciphered(), page->spilled)) {
            // The page stays packed in memory: nothing is lost, and the commit answers the error.
            spillError_ = error;
            return;
        }
        packedBytes_ -= page->packedBytes.size();
        std::vector<uint8_t>().swap(page->packedBytes);
        packed_.pop_front();
        page->form = CachedPage::Form::kSpilled;
        ++spilledCount_;
    }
}

int PageCache::takeForm(CachedPage* page, std::vector<uint8_t>& bytes) {
    if (page->form == CachedPage::Form::kSpilled) {
        if (int error = spill_.read(page->spilled, bytes)) return error;
        forgetForm(page);
    } else if (page->form == CachedPage::Form::kPacked) {
        packedBytes_ -= page->packedBytes.size();
        packed_.erase(page->formLink);
        bytes.swap(page->packedBytes);
        page->form = CachedPage::Form::kParsed;
        page->packedFirstKey = StoredRecord();
    } else {
        InternalError(1482);  // parsed, or taken by the commit: never fetched again
    }
    return 0;
}

void PageCache::unpack(CachedPage* page) {
    std::vector<uint8_t> bytes;
    // A page of the update that cannot be read back cannot be worked on: as a refused read of
    // the file itself.
    if (takeForm(page, bytes) != 0) InternalError(2276);
    UnpackPage(bytes.data(), bytes.size(), page->records, page->level, page->sizeBound);
    parsed_.push_back(page);
    page->formLink = std::prev(parsed_.end());
}

int PageCache::takePackedImage(CachedPage* page) {
    std::vector<uint8_t> bytes;
    if (int error = takeForm(page, bytes)) return error;
    bytes.resize(page->packedImageLength);
    page->image = std::move(bytes);
    page->form = CachedPage::Form::kTaken;
    return 0;
}

}  // namespace tps
