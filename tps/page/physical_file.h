// PhysicalFile: one open TPS file path in the process, shared by all its open instances. It keeps
// the in-memory header, its users, its reader or writer mode and the header lock between
// processes; its pages are held by its page cache and written by its commit writer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "tps/os/os_file.h"
#include "tps/page/cached_page.h"
#include "tps/page/commit_writer.h"
#include "tps/page/file_header.h"
#include "tps/page/page_cache.h"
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

// Unless a method says otherwise, it REQUIRES: the run token, and the calling thread's operation
// claim of the file (PhysicalFile::Open takes it).
class PhysicalFile : public PageSpaceHost {
  public:
    // Opens `path` for one more user: the path's PhysicalFile when the process has it open
    // already, else a new one opened with the access mode and owner text. Answers 0 and sets
    // `file`, or an error code: the system's open error (5 for a sharing conflict), 36 when the
    // file is not a TPS file. REQUIRES: the run token.
    [[nodiscard]] static int Open(const std::string& path, uint32_t accessMode,
                                  const std::string& owner, PhysicalFile*& file);

    // The path as the process's files are told apart: the real path of an existing file, else
    // the absolute path.
    static std::string CanonicalPath(const std::string& path);

    // Decides at a header load whether the new state belongs to a transaction that is still
    // pending (and so must not be used). Installed by the transaction layer; none: never pending.
    using PendingCheck = std::function<bool(PhysicalFile&)>;
    static void SetTransactionPendingCheck(PendingCheck check);

    // Takes a release of a file whose changes wait for a transaction: true when it has done what
    // the release needs (the user then only leaves), false when the file is in no transaction.
    // Installed by the transaction layer; none: no file is ever in a transaction.
    using TransactionRelease = std::function<bool(PhysicalFile&)>;
    static void SetTransactionRelease(TransactionRelease release);

    // One user less: outside a transaction its changes are committed and the header lock given
    // up; the last one empties the cache and closes the file.
    void release();

    // The header refresh that starts every operation: takes the header lock and reads the header
    // again when another process may have changed it (completing or giving up a commit it left
    // unfinished). False for an unreadable or foreign header.
    bool refresh();

    // Fetches a page through the cache and counts it among the pages used under the header
    // lock. The page stays valid while it is dirty, and a clean page until 19 other pages have
    // been used after it. REQUIRES: the header lock (refresh).
    CachedPage* page(int32_t address) {
        CachedPage* fetched = cache_.fetch(address, false);
        if (fetched->lockTerm != lockTerm_) {
            fetched->lockTerm = lockTerm_;
            ++pagesUsedUnderLock_;
        }
        return fetched;
    }
    // Refresh, then the root page (made as a leaf with the lead record in a new file).
    CachedPage* root();
    // REQUIRES: the header lock, writer mode.
    void markDirty(CachedPage* page);
    // Takes a page out of the cache (its cursors keep a copy of their key parts).
    void dropPage(CachedPage* page) { cache_.remove(page); }
    // A new, empty page with the next temporary address, dirty. REQUIRES: the header lock,
    // writer mode.
    CachedPage* newPage(uint8_t level);

    // The next table or record number, in its stored byte order. REQUIRES: writer mode.
    std::array<uint8_t, 4> issueNumber();
    void setLastNumber(const std::array<uint8_t, 4>& stored);

    // Writes the update under way (both phases); 0 when there is none. A failure forgets it and
    // answers the error. REQUIRES, with an update in progress: the header lock, writer mode.
    [[nodiscard]] int commit();
    // The first phase of a commit over several files: the shadow area and the switch. A failure
    // forgets the update. REQUIRES: the header lock, writer mode.
    [[nodiscard]] int commitPhase0();
    // The second phase, after a successful first one. REQUIRES: the header lock.
    void commitPhase1();
    // Declares the shadow area empty: the header at offset 0 is the current state. REQUIRES:
    // the header lock, writer mode.
    void finish() { writer_.finish(); }
    // Between operations of an update: lets the dirty pages no walk uses take their packed
    // form, and spills past the memory bound (PageCache::settle).
    void settleDirtyPages() {
        if (updateInProgress_ && !readerMode_) cache_.settle();
    }
    // Forgets every change since the last commit.
    void abandon();
    // Cuts the file after the end of the page area.
    void truncate();

    // Reader and writer modes and the header lock between processes. Neither writes anything:
    // the update under way is committed (or abandoned) first.
    // REQUIRES: no update in progress.
    void giveUpHeaderLock();
    // REQUIRES: no update in progress.
    void toReaderMode();
    // From reader mode the header lock is given up, to be taken again as a writer's at the next
    // refresh. REQUIRES: no update in progress.
    void toWriterMode();

    // A streaming run keeps the header lock across operations while fewer than this many pages
    // wait to be written and, with nothing to write, while it has used fewer than this many
    // pages since it took the lock: other processes wait for no more work than that.
    static constexpr size_t kStreamPageLimit = 40;
    // True when a streaming run may keep the header lock after an operation (see above).
    bool streamKeepsHeaderLock() const;
    // The distinct pages fetched since the header lock was last taken.
    size_t pagesUsedUnderLock() const { return pagesUsedUnderLock_; }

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
    size_t dirtyCount() const { return cache_.dirtyCount(); }
    size_t users() const { return users_; }
    const std::string& path() const { return path_; }
    OsFile& os() { return os_; }
    PageCache& cache() { return cache_; }
    // The redirections of an unfinished commit that this process reads through (reader mode).
    const Redirections& redirections() const { return writer_.redirections(); }

    ~PhysicalFile() override;

  private:
    explicit PhysicalFile(std::string path);
    [[nodiscard]] int openOs(uint32_t accessMode, const std::string& owner);
    bool takeHeaderLock();
    bool onlyZerosFrom(int64_t offset);
    void makeRootIfNew();

    OsFile os_;
    std::string path_;
    std::string registryKey_;  // the canonical path it was registered under at open
    bool sharedForWriting_ = false;
    bool othersReadOnly_ = false;
    bool readerMode_ = false;
    bool openSucceeded_ = false;
    bool updateInProgress_ = false;
    bool headerLockHeld_ = false;
    uint32_t lockTerm_ = 1;  // counts the takings of the header lock; pages start at term 0
    size_t pagesUsedUnderLock_ = 0;
    int32_t temporaryCounter_ = 0;
    FileHeader header_;
    // The writer is made before the cache, whose loads read through the writer's redirections;
    // both only keep references at their making.
    PageSpace space_{*this};
    CommitWriter writer_{os_, header_, cache_, space_};
    PageCache cache_{*this, os_, header_, writer_.redirections()};
    size_t users_ = 0;
};

}  // namespace tps
