// PhysicalFile: one open TPS file path in the process, shared by all its open instances. It
// keeps the in-memory header and the page cache, reads pages (through the shadow copies of an
// unfinished commit), and commits changed pages crash-safely: new copies first into the shadow
// area, one header write that switches to the new state, then the pages in place.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "tps/page/cached_page.h"
#include "tps/page/file_header.h"
#include "tps/os/os_file.h"
#include "tps/page/page_image_cache.h"
#include "tps/page/page_space.h"

namespace tps {

// Access mode bits (DOS style).
namespace access {
constexpr uint32_t kRead = 0x00;
constexpr uint32_t kWrite = 0x01;
constexpr uint32_t kReadWrite = 0x02;
constexpr uint32_t kDenyAll = 0x10;
constexpr uint32_t kDenyWrite = 0x20;
constexpr uint32_t kDenyRead = 0x30;
constexpr uint32_t kDenyNone = 0x40;
constexpr uint32_t kCreate = 0x100;
}  // namespace access

class PhysicalFile : public PageSpaceHost {
  public:
    // Opens `path` for one more user: the path's PhysicalFile when the process has it open
    // already, else a new one opened with the access mode and owner text. Answers 0 and sets
    // `file`, or an error code: the system's open error (5 for a sharing conflict), 36 when the
    // file is not a TPS file.
    static int Open(const std::string& path, uint32_t accessMode, const std::string& owner,
                    PhysicalFile*& file);

    // The path as the process's files are told apart: the real path of an existing file, else
    // the absolute path.
    static std::string CanonicalPath(const std::string& path);

    // Decides at a header load whether the new state belongs to a transaction that is still
    // pending (and so must not be used). Installed by the transaction layer.
    using PendingCheck = std::function<bool(PhysicalFile&)>;
    static void SetTransactionPendingCheck(PendingCheck check);

    // One user less; the last one commits, gives up the header lock, empties the cache and
    // closes the file.
    void release();

    // The header refresh that starts every operation; false for an unreadable or foreign header.
    bool refresh();

    // Fetches a page through the cache. The page stays valid while it is dirty, and a clean page
    // until 19 other pages have been used after it.
    CachedPage* page(int32_t address);
    // Refresh, then the root page (made as a leaf with the lead record in a new file).
    CachedPage* root();
    void markDirty(CachedPage* page);
    // Takes a page out of the cache (its cursors keep a copy of their key parts).
    void dropPage(CachedPage* page);
    // A new, empty page with the next temporary address, dirty.
    CachedPage* newPage(uint8_t level);

    // The next table or record number, in its stored byte order.
    std::array<uint8_t, 4> issueNumber();
    void setLastNumber(const std::array<uint8_t, 4>& stored);

    int commit();
    int commitPhase0();
    void commitPhase1();
    // Declares the shadow area empty: the header at offset 0 is the current state.
    void finish();
    // Forgets every change since the last commit.
    void abandon();
    // Cuts the file after the end of the page area.
    void truncate();

    // Reader and writer modes and the header lock between processes.
    int giveUpHeaderLock();
    int toReaderMode();
    int toWriterMode();

    // Page placement (PageSpaceHost).
    FileHeader& header() override { return header_; }
    void movePage(int32_t from, int32_t to) override;
    int32_t nextTemporaryAddress() override { return --temporaryCounter_; }
    PageSpace& space() { return space_; }

    void setUpdateInProgress() { updateInProgress_ = true; }
    bool updateInProgress() const { return updateInProgress_; }
    bool readerMode() const { return readerMode_; }
    bool sharedForWriting() const { return sharedForWriting_; }
    bool othersReadOnly() const { return othersReadOnly_; }
    bool headerLockHeld() const { return headerLockHeld_; }
    size_t dirtyCount() const { return dirtyCount_; }
    size_t cleanCount() const { return clean_.size(); }
    size_t users() const { return users_; }
    const std::string& path() const { return path_; }
    OsFile& os() { return os_; }
    // The redirections of an unfinished commit that this process reads through (reader mode).
    const std::map<int64_t, int64_t>& redirections() const { return redirections_; }

    // Drops every cached page, clean and dirty.
    void dropCache();

    // The cached page at an address, or null (no fetch, no trimming).
    CachedPage* cached(int32_t address) const;

    ~PhysicalFile() override;

  private:
    explicit PhysicalFile(std::string path);
    int openOs(uint32_t accessMode, const std::string& owner);
    bool takeHeaderLock();
    // The page at an address through the cache; `make` lets a temporary address that is not
    // cached yet become a new, empty page.
    CachedPage* fetch(int32_t address, bool make);
    void loadPage(CachedPage* page);
    void trimCleanList();
    // What this file has in the page image cache is never answered again.
    void forgetImages();
    void removeFromCache(CachedPage* page);
    void insertIntoTable(CachedPage* page);
    void eraseFromTable(CachedPage* page);
    bool walkShadowArea();
    void copyBackShadowArea();
    void writeHeader(const FileHeader& h, int64_t offset);
    bool readHeaderAt(int64_t offset, FileHeader& into, bool exact);
    bool onlyZerosFrom(int64_t offset);
    int claimNewFile();
    void makeRootIfNew();

    size_t dirtyCount_ = 0;
    OsFile os_;
    std::string path_;
    std::string registryKey_;  // the canonical path it was registered under at open
    bool sharedForWriting_ = false;
    bool othersReadOnly_ = false;
    bool readerMode_ = false;
    bool openSucceeded_ = false;
    bool updateInProgress_ = false;
    bool headerLockHeld_ = false;
    bool headerOnDisk_ = false;  // false: the file holds no header yet (a new file)
    int64_t shadowThreshold_ = 0;
    int32_t temporaryCounter_ = 0;
    FileHeader header_;
    FileHeader committed_;     // the header as last loaded or committed: the state on disk
    FileHeader walkedSwitch_;  // the switch header of the unfinished commit last walked
    // Every cached page by address; the table grows with the pages held (a transaction may
    // hold many thousands of dirty pages).
    std::unordered_map<int32_t, CachedPage*> byAddress_;
    uint64_t imageTag_ = image_cache::NewTag();  // this file's part of the page image cache
    std::map<int64_t, int64_t> redirections_;  // home offset -> offset of its copy
    uint32_t accessClock_ = 0;
    std::list<CachedPage*> clean_;  // least recently used first
    std::list<CachedPage*> dirty_;  // in the order the pages became dirty
    PageSpace space_{*this};
    size_t users_ = 0;
};

}  // namespace tps
