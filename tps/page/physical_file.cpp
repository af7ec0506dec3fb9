// The physical file: opening and the registry, the header refresh, modes and the header lock.
#include "tps/page/physical_file.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "tps/base/errors.h"
#include "tps/base/internal_error.h"
#include "tps/base/operation_claim.h"
#include "tps/os/file_locks.h"
#include "tps/os/file_system.h"

namespace tps {
namespace {

std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, PhysicalFile*>& Registry() {
    static std::map<std::string, PhysicalFile*> files;
    return files;
}
PhysicalFile::PendingCheck& PendingCheckHook() {
    static PhysicalFile::PendingCheck check;
    return check;
}
PhysicalFile::TransactionRelease& TransactionReleaseHook() {
    static PhysicalFile::TransactionRelease release;
    return release;
}

// The change count goes up by one at every commit and wraps (the commit writer counts it on):
// "later" is judged on the difference, as it is for any count that wraps.
bool ChangeCountAfter(int32_t read, int32_t held) {
    return static_cast<int32_t>(static_cast<uint32_t>(read) - static_cast<uint32_t>(held)) > 0;
}

}  // namespace

// ---- opening and the registry ----

std::string PhysicalFile::CanonicalPath(const std::string& path) {
    FileSystem& files = CurrentFileSystem();
    std::string real;
    if (files.realPath(path, real)) return real;
    if (!path.empty() && path[0] == '/') return path;
    std::string cwd;
    if (files.currentFolder(cwd) != 0) return path;
    return cwd + "/" + path;
}

void PhysicalFile::SetTransactionPendingCheck(PendingCheck check) {
    PendingCheckHook() = std::move(check);
}

void PhysicalFile::SetTransactionRelease(TransactionRelease release) {
    TransactionReleaseHook() = std::move(release);
}

PhysicalFile::PhysicalFile(std::string path) : path_(std::move(path)) {}

PhysicalFile::~PhysicalFile() {
    cache_.dropAll();
}

int PhysicalFile::Open(const std::string& path, uint32_t accessMode, const std::string& owner,
                       PhysicalFile*& file) {
    std::string canonical = CanonicalPath(path);
    std::unique_lock<std::mutex> guard(RegistryMutex());
    auto found = Registry().find(canonical);
    if (found != Registry().end()) {
        file = found->second;
        ++file->users_;
        guard.unlock();
        ClaimForOperation(*file);
        return 0;
    }
    guard.unlock();
    std::unique_ptr<PhysicalFile> made(new PhysicalFile(path));
    if (int error = made->openOs(accessMode, owner)) return error;
    // A file just created has a real path now; later opens look it up by that.
    canonical = CanonicalPath(path);
    guard.lock();
    found = Registry().find(canonical);
    if (found != Registry().end()) {
        // Another thread opened the path while this open waited for its header lock: the path
        // keeps its one PhysicalFile, and this one goes again.
        file = found->second;
        ++file->users_;
        guard.unlock();
        made->giveUpHeaderLock();
        made->os_.close();
        ClaimForOperation(*file);
        return 0;
    }
    made->users_ = 1;
    file = made.release();
    file->registryKey_ = canonical;
    Registry()[canonical] = file;
    guard.unlock();
    ClaimForOperation(*file);
    return 0;
}

int PhysicalFile::openOs(uint32_t accessMode, const std::string& owner) {
    sharedForWriting_ = (accessMode & 0x30) == 0;
    othersReadOnly_ = (accessMode & 0x70) == access::kDenyWrite;
    readerMode_ = (accessMode & 0x03) == 0 && (accessMode & access::kCreate) == 0;
    if (accessMode & access::kCreate) sharedForWriting_ = othersReadOnly_ = false;
    if (int error = os_.open(path_, accessMode, owner)) return error;
    if (!refresh()) {
        if (headerLockHeld_) giveUpHeaderLock();
        os_.close();
        header_.clear();
        return kInvalidDataFile;
    }
    openSucceeded_ = true;
    return 0;
}

void PhysicalFile::release() {
    // A transaction's changes wait for its COMMIT: the transaction layer decides what a release
    // of its file does.
    const TransactionRelease& inTransaction = TransactionReleaseHook();
    if (!inTransaction || !inTransaction(*this)) {
        // A failure abandons the update; a caller that wants the error commits first (the
        // close step does).
        static_cast<void>(commit());
        giveUpHeaderLock();
    }
    std::unique_lock<std::mutex> guard(RegistryMutex());
    if (--users_ > 0) return;
    // The key it was registered under: the path may no longer resolve the same way (the file
    // removed or renamed meanwhile), and a stale entry would be handed to the next open.
    Registry().erase(registryKey_);
    guard.unlock();
    cache_.dropAll();
    writer_.forgetRedirections();
    os_.close();
    delete this;
}

// ---- header refresh ----

bool PhysicalFile::takeHeaderLock() {
    if (headerLockHeld_) return true;
    if (sharedForWriting_) {
        if (Lock(os_, 0, readerMode_, true) != 0) return false;
    }
    headerLockHeld_ = true;
    // A new term: every page counts again as used under this taking of the lock.
    ++lockTerm_;
    pagesUsedUnderLock_ = 0;
    return true;
}

bool PhysicalFile::refresh() {
    // An abandoned header (signature cleared) is read again even while the lock is held.
    if (headerLockHeld_ && header_.loaded()) return true;
    if (!takeHeaderLock()) return false;
    if (!sharedForWriting_ && header_.loaded()) return true;

    std::array<uint8_t, kHeaderSize> buffer;
    uint32_t got = os_.read(0, buffer.data(), kHeaderSize);
    // A first sector of zeros is a new file whose header write was lost: the first commit of a
    // new file writes and flushes the empty file's header before any page (the commit writer's
    // claimNewFile), so such a loss leaves nothing behind it. Anything but zeros after it is not
    // this engine's doing (a foreign file, or a file whose first sector was wiped): no TPS file,
    // and never written over.
    const bool zeroSector =
        got == static_cast<uint32_t>(kHeaderSize) &&
        std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0; });
    if (got == 0 || zeroSector) {
        if (!header_.loaded()) {
            if (zeroSector && !onlyZerosFrom(kHeaderSize)) return false;
            header_.clear();
            header_.setSignature();
            writer_.headerNew();
        }
        return true;
    }
    FileHeader read;
    read.assign(buffer);
    if (got < static_cast<uint32_t>(kHeaderSize) || !read.signatureValid()) return false;
    // Damaged section tables are never written over; a reader may still look (the verifier
    // reports them).
    if (!readerMode_ && !read.sectionsValid()) return false;
    if (header_.loaded() && !ChangeCountAfter(read.changeCount(), header_.changeCount())) {
        // The switch of a commit keeps the old change count, so the count alone does not show
        // a commit that another process left unfinished when it died.
        const bool unfinished = read.committedEnd() != read.shadowEnd();
        if (!unfinished && writer_.redirections().empty()) return true;
        // A reader goes on reading the same unfinished commit through its shadow area. A writer
        // completes it first; reading through an area that has since been copied back (and
        // may be cut off) stops.
        if (unfinished && readerMode_ && writer_.walkedSwitchIs(read)) return true;
    }

    // First load, another process has committed, or an unfinished commit to complete: nothing
    // cached is current.
    cache_.dropAll();
    cache_.forgetImages();
    writer_.forgetRedirections();
    header_ = read;
    if (header_.committedEnd() != header_.shadowEnd()) {
        if (!writer_.walkShadowArea()) return false;
        writer_.loadNewHeader();
        if (!header_.signatureValid() || (!readerMode_ && !header_.sectionsValid())) return false;

        const PendingCheck& pending = PendingCheckHook();
        if (pending && pending(*this)) {
            // The new state belongs to a transaction that is still pending: keep the old one.
            cache_.dropAll();
            writer_.keepOldState();
            if (!readerMode_) writer_.finish();
        } else if (!readerMode_) {
            cache_.dropAll();
            // Waits until granted; an error of the file itself shows in the writes that follow.
            if (othersReadOnly_) static_cast<void>(Lock(os_, 0, false, true));
            writer_.copyBackShadowArea();
            writer_.finish();
            if (othersReadOnly_) Unlock(os_, 0, false);
        }
        // The images read meanwhile may be of a state given up or copied back.
        cache_.forgetImages();
    }
    writer_.headerLoaded();
    return true;
}

// True when the file holds only zero bytes from `offset` to its end.
bool PhysicalFile::onlyZerosFrom(int64_t offset) {
    std::vector<uint8_t> chunk(64 * 1024);
    for (;;) {
        const uint32_t got = os_.read(offset, chunk.data(), static_cast<uint32_t>(chunk.size()));
        if (!std::all_of(chunk.begin(), chunk.begin() + got, [](uint8_t b) { return b == 0; })) {
            return false;
        }
        if (got < chunk.size()) return true;
        offset += got;
    }
}

// ---- pages ----

CachedPage* PhysicalFile::newPage(uint8_t level) {
    CachedPage* made = cache_.fetch(nextTemporaryAddress(), true);
    made->level = level;
    made->sizeBound = 13;
    markDirty(made);
    return made;
}

void PhysicalFile::makeRootIfNew() {
    if (header_.changeCount() != 0) return;
    header_.setChangeCount(1);
    int32_t address = nextTemporaryAddress();
    header_.setRootAddress(address);
    CachedPage* root = cache_.fetch(address, true);
    root->records.Insert(StoredRecord());
    root->sizeBound = 13 + 5;
    // A reader sees the new file as the empty tree without making it an update: nothing of a
    // file opened for reading is ever written.
    if (!readerMode_) markDirty(root);
}

CachedPage* PhysicalFile::root() {
    if (!refresh()) InternalError(1003);
    makeRootIfNew();
    return page(header_.rootAddress());
}

void PhysicalFile::markDirty(CachedPage* page) {
    updateInProgress_ = true;
    cache_.markDirty(page);
}

void PhysicalFile::movePage(int32_t from, int32_t to) {
    if (from == to) return;
    // A packed page moves as it is: only its first key is needed, to find its parent.
    CachedPage* moved = cache_.fetch(from, false, true);
    if (moved->lockTerm != lockTerm_) {
        moved->lockTerm = lockTerm_;
        ++pagesUsedUnderLock_;
    }
    if (!moved->isPacked() && moved->records.Empty()) InternalError(1896);
    markDirty(moved);
    cache_.readdress(moved, to);
    if (header_.rootAddress() == from) {
        header_.setRootAddress(to);
        return;
    }
    std::span<const uint8_t> first = moved->isPacked()
                                         ? moved->packedFirstKey.Key()
                                         : moved->records.Record(moved->records.First()).Key();
    std::vector<uint8_t> key(first.begin(), first.end());
    CachedPage* at = page(header_.rootAddress());
    for (;;) {
        if (at->isLeaf()) InternalError(1899);
        RecordSet::Handle h = at->records.AtOrBefore(key);
        if (h == RecordSet::kNone) InternalError(1899);
        int32_t child = static_cast<int32_t>(at->records.Child(h));
        if (child == from) {
            at->records.SetChild(h, static_cast<uint32_t>(to));
            markDirty(at);
            return;
        }
        at = page(child);
    }
}

// ---- numbers ----

std::array<uint8_t, 4> PhysicalFile::issueNumber() {
    if (readerMode_) InternalError(1168);
    if (!refresh()) InternalError(1169);
    updateInProgress_ = true;
    std::array<uint8_t, 4> n = header_.lastNumber();
    for (int i = 3; i >= 0; --i) {
        if (++n[i] != 0) break;
    }
    if (n[0] >= 0xFE) InternalError(1178);
    header_.setLastNumber(n);
    return n;
}

void PhysicalFile::setLastNumber(const std::array<uint8_t, 4>& stored) {
    updateInProgress_ = true;
    header_.setLastNumber(stored);
}

// ---- commit ----

int PhysicalFile::commit() {
    int error = commitPhase0();
    if (error == 0 && updateInProgress_) commitPhase1();
    return error;
}

int PhysicalFile::commitPhase0() {
    if (!updateInProgress_) return 0;
    if (!openSucceeded_) {
        int error = os_.stickyError();
        abandon();
        return error;
    }
    // A dirty page that could not be spilled is still in memory, but the failed write is
    // answered as any failed write of the commit.
    if (int error = cache_.spillError()) {
        abandon();
        return error;
    }
    if (int error = writer_.phase0()) {
        abandon();
        return error;
    }
    return 0;
}

void PhysicalFile::commitPhase1() {
    // Waits until granted; an error of the file itself shows in the writes that follow.
    if (othersReadOnly_) static_cast<void>(Lock(os_, 0, false, true));
    writer_.phase1();
    if (othersReadOnly_) Unlock(os_, 0, false);
    updateInProgress_ = false;
}

void PhysicalFile::abandon() {
    updateInProgress_ = false;
    cache_.forgetImages();
    header_.clearSignature();
    cache_.dropAll();
    temporaryCounter_ = 0;
}

void PhysicalFile::truncate() {
    if (!refresh()) InternalError(1147);
    // A file that never had a commit stays empty: cutting it at the end of its (empty) page
    // area would leave 512 zero bytes that no longer open as a TPS file.
    if (header_.changeCount() == 0) return;
    // While an unfinished commit is read through its shadow area (reader mode repairs nothing),
    // that area lies beyond the page area and must stay.
    if (!writer_.redirections().empty()) return;
    // A file opened for reading is not cut (5), and a cut that fails loses nothing: what lies
    // beyond the page area belongs to no state.
    static_cast<void>(os_.setEnd(header_.pageAreaEnd()));
}

// ---- modes and the header lock ----

void PhysicalFile::giveUpHeaderLock() {
    // Without the lock another process may change the file: nothing uncommitted is kept.
    assert(!updateInProgress_);
    if (headerLockHeld_) {
        headerLockHeld_ = false;
        if (sharedForWriting_) Unlock(os_, 0, readerMode_);
    }
}

bool PhysicalFile::streamKeepsHeaderLock() const {
    if (dirtyCount() >= kStreamPageLimit) return false;
    // Changes wait until enough of them are pending; the lock goes with their commit.
    if (updateInProgress_) return true;
    return pagesUsedUnderLock_ < kStreamPageLimit;
}

void PhysicalFile::toReaderMode() {
    giveUpHeaderLock();
    readerMode_ = true;
}

void PhysicalFile::toWriterMode() {
    if (readerMode_) {
        giveUpHeaderLock();
        readerMode_ = false;
    }
}

}  // namespace tps
