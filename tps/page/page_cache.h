// PageCache: the pages of one physical file in memory. Pages are fetched by address (through the
// process's page image cache), clean ones are let go least recently used first unless pinned, and
// dirty ones stay, in the order they changed, until the commit writes them. Between operations a
// dirty page that no walk uses may be packed into its image, and past the memory bound spilled
// to a temporary file: it is still kept, and comes back exactly when fetched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <list>
#include <map>
#include <unordered_map>
#include <vector>

#include "tps/os/os_file.h"
#include "tps/page/cached_page.h"
#include "tps/page/dirty_spill.h"
#include "tps/page/file_header.h"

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

    // Dirty leaf pages kept with their records between operations (the ones used last): the
    // pages a run of changes comes back to soon stay parsed. For every cache of the process;
    // answers the number before. Off by default (no page is packed): packing each random index
    // leaf again after every change costs more time than a bulk load may spend (see
    // docs/performance.md); 1024 is the setting measured there.
    static constexpr size_t kDefaultParsedKeep = std::numeric_limits<size_t>::max();
    static size_t SetParsedKeep(size_t pages);

    // The page at an address, read when not cached; `make` lets a temporary address that is not
    // cached yet become a new, empty page. Trims the clean list first. The page stays valid
    // while it is dirty or pinned, and a clean page until 19 other pages have been used after it.
    // With `keepPacked` a packed dirty page is answered as it is (see CachedPage::form).
    CachedPage* fetch(int32_t address, bool make, bool keepPacked = false);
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

    // Between operations: packs the least recently used dirty pages beyond the ones kept parsed
    // (none pinned or with a cursor), then spills the oldest packed ones past the memory bound.
    // A spill that fails keeps its page in memory and is answered by spillError.
    void settle();
    // The first spill write that failed since the dirty pages were last emptied, or 0. The
    // commit answers it (nothing is lost: the update is then forgotten as after a failed write).
    int spillError() const { return spillError_; }
    // The length of the image the commit writes for a packed page.
    static size_t packedImageLength(const CachedPage* page) { return page->packedImageLength; }
    // For the commit: puts a packed page's image into `image` and lets its packed form go (the
    // page leaves the cache once written). Answers 0 or the spill file's read error.
    int takePackedImage(CachedPage* page);
    // How many dirty pages are packed in memory and spilled, and the packed bytes in memory.
    size_t packedCount() const { return packed_.size(); }
    size_t spilledCount() const { return spilledCount_; }
    size_t packedBytes() const { return packedBytes_; }

    // The dirty pages in the order they became dirty.
    const std::list<CachedPage*>& dirtyPages() const { return dirty_; }
    size_t dirtyCount() const { return dirty_.size(); }
    size_t cleanCount() const { return clean_.size(); }

  private:
    void load(CachedPage* page);
    void touchDirty(CachedPage* page);
    void pack(CachedPage* page);
    void unpack(CachedPage* page);
    int takeForm(CachedPage* page, std::vector<uint8_t>& bytes);
    void spillPastLimit();
    void forgetForm(CachedPage* page);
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
    std::list<CachedPage*> parsed_;  // dirty pages with their records, least recently used first
    std::list<CachedPage*> packed_;  // dirty pages packed in memory, oldest first
    size_t packedBytes_ = 0;
    size_t spilledCount_ = 0;
    DirtySpill spill_;
    int spillError_ = 0;
};

}  // namespace tps
