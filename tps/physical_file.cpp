// The physical file: header refresh, page cache, commit and recovery.
#include "tps/physical_file.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "tps/file_locks.h"
#include "tps/internal_error.h"
#include "tps/operation_claim.h"
#include "tps/os_error.h"
#include "tps/page_image.h"
#include "tps/page_image_cache.h"
#include "tps/transaction_list.h"
#include "tps/transaction_recovery.h"
#include "tps/tree_cursor.h"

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
    static PhysicalFile::PendingCheck check = TransactionPending;
    return check;
}

uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Get32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The change count goes up by one at every commit. It wraps after 2^31 commits (computed
// unsigned), skipping 0, which marks a file that never had a commit; and "later" is judged on the
// difference, as it is for any count that wraps.
int32_t NextChangeCount(int32_t count) {
    const auto next = static_cast<int32_t>(static_cast<uint32_t>(count) + 1);
    return next == 0 ? 1 : next;
}
bool ChangeCountAfter(int32_t read, int32_t held) {
    return static_cast<int32_t>(static_cast<uint32_t>(read) - static_cast<uint32_t>(held)) > 0;
}

constexpr size_t kCleanKeep = 20;
constexpr size_t kCleanMax = 100;

}  // namespace

// ---- opening and the registry ----

std::string PhysicalFile::CanonicalPath(const std::string& path) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        std::string result(real);
        std::free(real);
        return result;
    }
    if (!path.empty() && path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
    return std::string(cwd) + "/" + path;
}

void PhysicalFile::SetTransactionPendingCheck(PendingCheck check) {
    PendingCheckHook() = std::move(check);
}

PhysicalFile::PhysicalFile(std::string path) : path_(std::move(path)) {}

PhysicalFile::~PhysicalFile() {
    LeaveTransactionList(*this);
    dropCache();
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
        return 36;
    }
    openSucceeded_ = true;
    return 0;
}

void PhysicalFile::release() {
    if (InTransactionList(*this)) {
        // The transaction's changes wait for its COMMIT; the last user going drops them.
        if (users_ == 1) {
            abandon();
            LeaveTransactionList(*this);
            giveUpHeaderLock();
        }
    } else {
        commit();
        giveUpHeaderLock();
    }
    std::unique_lock<std::mutex> guard(RegistryMutex());
    if (--users_ > 0) return;
    // The key it was registered under: the path may no longer resolve the same way (the file
    // removed or renamed meanwhile), and a stale entry would be handed to the next open.
    Registry().erase(registryKey_);
    guard.unlock();
    dropCache();
    redirections_.clear();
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
    return true;
}

bool PhysicalFile::readHeaderAt(int64_t offset, FileHeader& into, bool exact) {
    std::array<uint8_t, kHeaderSize> buffer;
    if (exact) {
        os_.readExact(offset, buffer.data(), kHeaderSize);
    } else if (os_.read(offset, buffer.data(), kHeaderSize) != kHeaderSize) {
        return false;
    }
    into.bytes() = buffer;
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
    // new file writes and flushes the empty file's header before any page (claimNewFile), so
    // such a loss leaves nothing behind it. Anything but zeros after it is not this engine's
    // doing (a foreign file, or a file whose first sector was wiped): no TPS file, and never
    // written over.
    const bool zeroSector =
        got == static_cast<uint32_t>(kHeaderSize) &&
        std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0; });
    if (got == 0 || zeroSector) {
        if (!header_.loaded()) {
            if (zeroSector && !onlyZerosFrom(kHeaderSize)) return false;
            header_.clear();
            header_.setSignature();
            // The state on disk of a new file: the first commit's switch writes it at offset 0
            // with the new ends, and it must carry the signature to be read back.
            committed_ = header_;
            headerOnDisk_ = false;
        }
        return true;
    }
    FileHeader read;
    read.bytes() = buffer;
    if (got < static_cast<uint32_t>(kHeaderSize) || !read.signatureValid()) return false;
    // Damaged section tables are never written over; a reader may still look (the verifier
    // reports them).
    if (!readerMode_ && !read.sectionsValid()) return false;
    if (header_.loaded() && !ChangeCountAfter(read.changeCount(), header_.changeCount())) {
        // The switch of a commit keeps the old change count, so the count alone does not show
        // a commit that another process left unfinished when it died.
        const bool unfinished = read.committedEnd() != read.shadowEnd();
        if (!unfinished && redirections_.empty()) return true;
        // A reader goes on reading the same unfinished commit through its shadow area. A writer
        // completes it first; reading through an area that has since been copied back (and
        // may be cut off) stops.
        if (unfinished && readerMode_ && read.bytes() == walkedSwitch_.bytes()) return true;
    }

    // First load, another process has committed, or an unfinished commit to complete: nothing
    // cached is current.
    dropCache();
    forgetImages();
    redirections_.clear();
    header_ = read;
    if (header_.committedEnd() != header_.shadowEnd()) {
        if (!walkShadowArea()) return false;
        walkedSwitch_ = read;
        auto home = redirections_.find(0);
        readHeaderAt(home == redirections_.end() ? 0 : home->second, header_, true);
        if (!header_.signatureValid() || (!readerMode_ && !header_.sectionsValid())) return false;

        const PendingCheck& pending = PendingCheckHook();
        if (pending && pending(*this)) {
            // The new state belongs to a transaction that is still pending: keep the old one.
            dropCache();
            redirections_.clear();
            readHeaderAt(0, header_, true);
            if (!readerMode_) finish();
        } else if (!readerMode_) {
            dropCache();
            if (othersReadOnly_) Lock(os_, 0, false, true);
            copyBackShadowArea();
            redirections_.clear();
            finish();
            if (othersReadOnly_) Unlock(os_, 0, false);
        }
        // The images read meanwhile may be of a state given up or copied back.
        forgetImages();
    }
    committed_ = header_;
    headerOnDisk_ = true;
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

// Records where each block of the shadow area belongs; false when the area is damaged.
bool PhysicalFile::walkShadowArea() {
    const int64_t end = header_.shadowEnd();
    int64_t p = header_.committedEnd();
    if (p < kHeaderSize || end < p) return false;
    std::array<uint8_t, kHeaderSize> block;
    while (p < end) {
        if (os_.read(p, block.data(), kHeaderSize) < kUnit) return false;
        int64_t home = Get32(block.data());
        int64_t size = static_cast<int64_t>(RoundUpToUnit(Get16(block.data() + 4)));
        bool validHome = home == 0 || (home >= kHeaderSize && (home - kHeaderSize) % kUnit == 0);
        if (size < kUnit || p + size > end || !validHome) return false;
        redirections_[home] = p;
        p += size;
    }
    return true;
}

// Completes an interrupted commit: every shadow block goes to its home offset.
void PhysicalFile::copyBackShadowArea() {
    std::vector<uint8_t> block;
    for (const auto& [home, copy] : redirections_) {
        block.resize(kUnit);
        os_.readExact(copy, block.data(), kUnit);
        size_t size = RoundUpToUnit(Get16(block.data() + 4));
        block.resize(size);
        if (size > static_cast<size_t>(kUnit)) {
            os_.readExact(copy + kUnit, block.data() + kUnit, static_cast<uint32_t>(size - kUnit));
        }
        os_.write(home, block.data(), static_cast<uint32_t>(size));
    }
}

// ---- the page cache ----

void PhysicalFile::insertIntoTable(CachedPage* page) {
    byAddress_.emplace(page->address, page);
}

void PhysicalFile::eraseFromTable(CachedPage* page) {
    auto found = byAddress_.find(page->address);
    if (found != byAddress_.end() && found->second == page) byAddress_.erase(found);
}

CachedPage* PhysicalFile::cached(int32_t address) const {
    auto found = byAddress_.find(address);
    return found == byAddress_.end() ? nullptr : found->second;
}

void PhysicalFile::removeFromCache(CachedPage* page) {
    DetachCursors(*page);
    eraseFromTable(page);
    if (page->dirty) {
        dirty_.erase(page->link);
        --dirtyCount_;
    } else {
        clean_.erase(page->link);
    }
    delete page;
}

void PhysicalFile::dropPage(CachedPage* page) {
    removeFromCache(page);
}

void PhysicalFile::dropCache() {
    while (!dirty_.empty()) removeFromCache(dirty_.front());
    while (!clean_.empty()) removeFromCache(clean_.front());
}

void PhysicalFile::forgetImages() { imageTag_ = image_cache::NewTag(); }

void PhysicalFile::trimCleanList() {
    while (clean_.size() >= kCleanKeep) {
        CachedPage* oldest = clean_.front();
        if (oldest->pins > 0) return;  // in use by the walk under way
        // The root of a new file that a reader sees exists only here (it is never written).
        if (oldest->address < 0) return;
        uint32_t sinceUse = accessClock_ - oldest->lastUse;
        uint32_t age = accessClock_ - oldest->created;
        if (clean_.size() < kCleanMax && sinceUse < 4 * (age / clean_.size())) return;
        removeFromCache(oldest);
    }
}

void PhysicalFile::loadPage(CachedPage* page) {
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

CachedPage* PhysicalFile::page(int32_t address) {
    return fetch(address, false);
}

CachedPage* PhysicalFile::fetch(int32_t address, bool make) {
    trimCleanList();
    CachedPage* page = cached(address);
    if (page == nullptr) {
        // A temporary page lives in the cache from its making to the commit that places it: a
        // negative address of no cached page comes from damaged data (a child table entry or a
        // root address of 2^31 or more) and names no page.
        if (address < 0 && !make) InternalError(1482);
        page = new CachedPage;
        page->file = this;
        page->address = address;
        page->created = accessClock_;
        page->lastUse = accessClock_;
        insertIntoTable(page);
        clean_.push_back(page);
        page->link = std::prev(clean_.end());
    }
    if (!page->loaded) {
        try {
            loadPage(page);
        } catch (...) {
            removeFromCache(page);
            throw;
        }
    }
    if (!page->dirty) {
        clean_.splice(clean_.end(), clean_, page->link);
        page->lastUse = ++accessClock_;
    }
    return page;
}

CachedPage* PhysicalFile::newPage(uint8_t level) {
    CachedPage* made = fetch(nextTemporaryAddress(), true);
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
    CachedPage* root = fetch(address, true);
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
    if (page->dirty) return;
    clean_.erase(page->link);
    page->dirty = true;
    dirty_.push_back(page);
    page->link = std::prev(dirty_.end());
    ++dirtyCount_;
}

void PhysicalFile::movePage(int32_t from, int32_t to) {
    if (from == to) return;
    CachedPage* moved = page(from);
    if (moved->records.Empty()) InternalError(1896);
    markDirty(moved);
    eraseFromTable(moved);
    moved->address = to;
    insertIntoTable(moved);
    if (header_.rootAddress() == from) {
        header_.setRootAddress(to);
        return;
    }
    std::span<const uint8_t> first = moved->records.Record(moved->records.First()).Key();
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

void PhysicalFile::writeHeader(const FileHeader& h, int64_t offset) {
    os_.write(offset, h.bytes().data(), kHeaderSize);
}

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
    if (int error = claimNewFile()) return error;
    // The switch write puts the state on disk back at offset 0 with the new ends: the header as
    // last loaded or committed, not the in-memory one whose sections already hold this update's
    // frees (undoing a first phase relies on it). The number counter goes forward all the same.
    FileHeader snapshot = committed_;
    snapshot.setLastNumber(header_.lastNumber());
    // The old state's pages end at the committed end: pages freed since the last commit may have
    // lowered the in-memory end of the page area, but until the switch those places still hold
    // the old state and must not be written (only the shadow area and beyond the old end are).
    shadowThreshold_ = std::max<int64_t>(header_.pageAreaEnd(), header_.committedEnd());

    // Build every changed page and give it its place; moves make more pages dirty.
    std::vector<CachedPage*> changed(dirty_.begin(), dirty_.end());
    for (CachedPage* p : changed) {
        p->image = BuildPageImage(p->records, p->level, p->sizeBound);
        int k = static_cast<int>(p->image.size() / kUnit);
        space_.resize(p->address, k);
    }
    space_.compact();

    // Pages made dirty by the moves get their images now; then the whole commit is measured
    // before anything is written.
    std::vector<CachedPage*> order(dirty_.begin(), dirty_.end());
    int64_t shadowBytes = kHeaderSize;
    for (CachedPage* p : order) {
        if (p->image.empty()) {
            p->image = BuildPageImage(p->records, p->level, p->sizeBound);
            if (header_.sectionOf(p->address) * kUnit != static_cast<int>(p->image.size())) {
                InternalError(1683);
            }
        }
        if (PageOffset(p->address) < shadowThreshold_) {
            shadowBytes += static_cast<int64_t>(p->image.size());
        }
    }
    const int64_t end = std::max(header_.pageAreaEnd(), shadowThreshold_);
    // The header's ends and the pages' home offsets are 32-bit file offsets: a file that would
    // grow past them is refused, as a full disk is, before its first byte is written.
    // (Sections lie in increasing order: the last one ends highest.)
    if (header_.sectionEnd(kMaxSizeClass) > kMaxPageAddress || end + shadowBytes > kMaxFileEnd) {
        abandon();
        return kErrorDiskFull;
    }
    int64_t shadowEnd = end;
    header_.setCommittedEnd(static_cast<uint32_t>(end));
    header_.setChangeCount(NextChangeCount(header_.changeCount()));
    os_.clearStickyError();

    for (CachedPage* p : order) {
        RefillChildTable(p->image, p->records);
        int64_t home = PageOffset(p->address);
        WritePageHomeOffset(p->image.data(), static_cast<uint32_t>(home));
        if (home < shadowThreshold_) {
            os_.write(shadowEnd, p->image.data(), static_cast<uint32_t>(p->image.size()));
            shadowEnd += static_cast<int64_t>(p->image.size());
        } else {
            image_cache::Erase(imageTag_, p->address);
            os_.write(home, p->image.data(), static_cast<uint32_t>(p->image.size()));
            removeFromCache(p);
        }
    }
    // The header goes to the shadow area last, with the area's final end in it.
    int64_t headerCopy = shadowEnd;
    shadowEnd += kHeaderSize;
    header_.setShadowEnd(static_cast<uint32_t>(shadowEnd));
    writeHeader(header_, headerCopy);

    if (int error = os_.stickyError()) {
        abandon();
        os_.clearStickyError();
        return error;
    }
    // The switch: the old header with the new ends. From here the new state is the file's.
    os_.flush();
    snapshot.setCommittedEnd(header_.committedEnd());
    snapshot.setShadowEnd(header_.shadowEnd());
    writeHeader(snapshot, 0);
    os_.flush();
    if (int error = os_.stickyError()) {
        // The switch may or may not have reached the disk; the next load decides.
        abandon();
        os_.clearStickyError();
        return error;
    }
    return 0;
}

// Before the first commit of a new file writes any page: the empty file's header at offset 0,
// flushed. A crash in this commit then leaves either that header (pages beyond its end belong
// to no state) or, when the header write itself was lost, a file with nothing but zeros: both
// open as the empty file. Pages behind a sector of zeros are never this engine's.
int PhysicalFile::claimNewFile() {
    if (headerOnDisk_) return 0;
    FileHeader empty = committed_;
    empty.setCommittedEnd(kHeaderSize);
    empty.setShadowEnd(kHeaderSize);
    writeHeader(empty, 0);
    os_.flush();
    if (int error = os_.stickyError()) {
        abandon();
        os_.clearStickyError();
        return error;
    }
    committed_ = empty;
    headerOnDisk_ = true;
    return 0;
}

void PhysicalFile::commitPhase1() {
    if (othersReadOnly_) Lock(os_, 0, false, true);
    while (!dirty_.empty()) {
        CachedPage* p = dirty_.front();
        image_cache::Erase(imageTag_, p->address);
        os_.write(PageOffset(p->address), p->image.data(), static_cast<uint32_t>(p->image.size()));
        removeFromCache(p);
    }
    writeHeader(header_, 0);
    finish();
    if (othersReadOnly_) Unlock(os_, 0, false);
    updateInProgress_ = false;
}

void PhysicalFile::finish() {
    os_.flush();
    FileHeader onDisk;
    readHeaderAt(0, onDisk, true);
    // Within 32 bits: the commit refuses a larger page area, and a load refuses such tables.
    uint32_t end = static_cast<uint32_t>(onDisk.pageAreaEnd());
    onDisk.setCommittedEnd(end);
    onDisk.setShadowEnd(end);
    writeHeader(onDisk, 0);
    os_.flush();
    header_.setCommittedEnd(end);
    header_.setShadowEnd(end);
    committed_ = onDisk;
}

void PhysicalFile::abandon() {
    updateInProgress_ = false;
    forgetImages();
    header_.bytes()[0x0E] = header_.bytes()[0x0F] = header_.bytes()[0x10] = header_.bytes()[0x11] =
        0;
    dropCache();
    temporaryCounter_ = 0;
}

void PhysicalFile::truncate() {
    if (!refresh()) InternalError(1147);
    // A file that never had a commit stays empty: cutting it at the end of its (empty) page
    // area would leave 512 zero bytes that no longer open as a TPS file.
    if (header_.changeCount() == 0) return;
    // While an unfinished commit is read through its shadow area (reader mode repairs nothing),
    // that area lies beyond the page area and must stay.
    if (!redirections_.empty()) return;
    os_.setEnd(header_.pageAreaEnd());
}

// ---- modes and the header lock ----

int PhysicalFile::giveUpHeaderLock() {
    int result = commit();
    if (headerLockHeld_) {
        headerLockHeld_ = false;
        if (sharedForWriting_) Unlock(os_, 0, readerMode_);
    }
    return result;
}

int PhysicalFile::toReaderMode() {
    int result = giveUpHeaderLock();
    readerMode_ = true;
    return result;
}

int PhysicalFile::toWriterMode() {
    int result = 0;
    if (readerMode_) {
        result = giveUpHeaderLock();
        readerMode_ = false;
    }
    return result;
}

}  // namespace tps
