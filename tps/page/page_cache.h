// PageCache: the pages of one physical file in memory. Pages are fetched by address (through the
// process's page image cache), clean ones are let go least recently used first unless pinned, and
// dirty ones stay, in the order they changed, until the commit writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <unordered_map>

#include "tps/page/cached_page.h"
#include "tps/page/file_header.h"
#include "tps/os/os_file.h"

namespace tps {

class PhysicalFile;

// Told of every page that leaves a page cache, just before it goes: the cursor layer detaches
// the cursors that stand on it. One listener for the process.
class PageDropListener {
  public:
    virtual ~PageDropListener() = default;
    virtual void pageDropped(CachedPage& page) = 0;
};

// The home offset of a page -> the offset of its copy in the shadow area of an unfinished commit.
using Redirections = std::map<int64_t, int64_t>;

// Every method REQUIRES: the run token, and the calling thread's operation claim of the file.
// What the cache holds is current only while the file's header lock is held (the file's refresh
// drops it otherwise).
class PageCache {
  public:
    // The pages of `owner`, read from `os` at the places that `header` gives them, or from their
    // copies when `redirections` names one.
    PageCache(PhysicalFile& owner, OsFile& os, const FileHeader& header,
              const Redirections& redirections);
    ~PageCache();
    PageCache(const PageCache&) = delete;
    PageCache& operator=(const PageCache&) = delete;

    // Installs the listener told of every page drop (null: none); answers the one before.
    static PageDropListener* SetDropListener(PageDropListener* listener);

    // The page at an address, read when not cached; `make` lets a temporary address that is not
    // cached yet become a new, empty page. Trims the clean list first. The page stays valid
    // while it is dirty or pinned, and a clean page until 19 other pages have been used after it.
    CachedPage* fetch(int32_t address, bool make);
    // The cached page at an address, or null (no fetch, no trimming).
    CachedPage* cached(int32_t address) const;
    // Moves a page to the dirty list (once).
    void markDirty(CachedPage* page);
    // Files a cached page under another address.
    void readdress(CachedPage* page, int32_t to);
    // Takes a page out of the cache (the listener hears of it first) and deletes it.
    void remove(CachedPage* page);
    // Removes every page, clean and dirty.
    void dropAll();

    // What this file has in the page image cache is never answered again.
    void forgetImages();
    // Forgets the image of one page (its place on the disk is being written).
    void forgetImage(int32_t address);

    // The dirty pages in the order they became dirty.
    const std::list<CachedPage*>& dirtyPages() const { return dirty_; }
    size_t dirtyCount() const { return dirty_.size(); }
    size_t cleanCount() const { return clean_.size(); }

  private:
    void load(CachedPage* page);
    void trimCleanList();
    void insertIntoTable(CachedPage* page);
    void eraseFromTable(CachedPage* page);

    PhysicalFile& owner_;
    OsFile& os_;
    const FileHeader& header_;
    const Redirections& redirections_;
    // Every cached page by address; the table grows with the pages held (a transaction may
    // hold many thousands of dirty pages).
    std::unordered_map<int32_t, CachedPage*> byAddress_;
    uint64_t imageTag_;  // this file's part of the page image cache
    uint32_t accessClock_ = 0;
    std::list<CachedPage*> clean_;  // least recently used first
    std::list<CachedPage*> dirty_;  // in the order the pages became dirty
};

}  // namespace tps
