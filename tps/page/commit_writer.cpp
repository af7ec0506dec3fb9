// The commit of a physical file in two phases over its shadow area, and the recovery of a commit
// left unfinished.
#include "tps/page/commit_writer.h"

#include <algorithm>
#include <array>
#include <vector>

#include "tps/base/internal_error.h"
#include "tps/os/os_error.h"
#include "tps/page/page_image.h"

namespace tps {
namespace {

uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Get32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The change count goes up by one at every commit. It wraps after 2^31 commits (computed
// unsigned), skipping 0, which marks a file that never had a commit.
int32_t NextChangeCount(int32_t count) {
    const auto next = static_cast<int32_t>(static_cast<uint32_t>(count) + 1);
    return next == 0 ? 1 : next;
}

// The length of the image a dirty page is written with (built, or kept packed).
size_t ImageLength(const CachedPage* p) {
    return p->isPacked() ? PageCache::packedImageLength(p) : p->image.size();
}

}  // namespace

CommitWriter::CommitWriter(OsFile& os, FileHeader& header, PageCache& cache, PageSpace& space)
    : os_(os), header_(header), cache_(cache), space_(space) {}

void CommitWriter::headerLoaded() {
    committed_ = header_;
    headerOnDisk_ = true;
}

void CommitWriter::headerNew() {
    // The state on disk of a new file: the first commit's switch writes it at offset 0 with the
    // new ends, and it must carry the signature to be read back.
    committed_ = header_;
    headerOnDisk_ = false;
}

void CommitWriter::writeHeader(const FileHeader& h, int64_t offset) {
    os_.write(offset, h.bytes().data(), kHeaderSize);
}

void CommitWriter::readHeaderAt(int64_t offset, FileHeader& into) {
    std::array<uint8_t, kHeaderSize> buffer;
    os_.readExact(offset, buffer.data(), kHeaderSize);
    into.assign(buffer);
}

// ---- the commit ----

int CommitWriter::phase0() {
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
    std::vector<CachedPage*> changed(cache_.dirtyPages().begin(), cache_.dirtyPages().end());
    // A packed page's image is the one built here, already made: it stays packed (or spilled)
    // until it is written.
    for (CachedPage* p : changed) {
        if (!p->isPacked()) p->image = BuildPageImage(p->records, p->level, p->sizeBound);
        int k = static_cast<int>(ImageLength(p) / kUnit);
        space_.resize(p->address, k);
    }
    space_.compact();

    // Pages made dirty by the moves get their images now; then the whole commit is measured
    // before anything is written.
    std::vector<CachedPage*> order(cache_.dirtyPages().begin(), cache_.dirtyPages().end());
    int64_t shadowBytes = kHeaderSize;
    for (CachedPage* p : order) {
        if (p->image.empty() && !p->isPacked()) {
            p->image = BuildPageImage(p->records, p->level, p->sizeBound);
            if (header_.sectionOf(p->address) * kUnit != static_cast<int>(p->image.size())) {
                InternalError(1683);
            }
        }
        if (PageOffset(p->address) < shadowThreshold_) {
            shadowBytes += static_cast<int64_t>(ImageLength(p));
        }
    }
    const int64_t end = std::max(header_.pageAreaEnd(), shadowThreshold_);
    // The header's ends and the pages' home offsets are 32-bit file offsets: a file that would
    // grow past them is refused, as a full disk is, before its first byte is written.
    // (Sections lie in increasing order: the last one ends highest.)
    if (header_.sectionEnd(kMaxSizeClass) > kMaxPageAddress || end + shadowBytes > kMaxFileEnd) {
        return kErrorDiskFull;
    }
    int64_t shadowEnd = end;
    header_.setCommittedEnd(static_cast<uint32_t>(end));
    header_.setChangeCount(NextChangeCount(header_.changeCount()));
    os_.clearStickyError();

    for (CachedPage* p : order) {
        if (p->isPacked()) {
            // Its child table is current: any change of it would have unpacked the page.
            if (int error = cache_.takePackedImage(p)) {
                os_.clearStickyError();
                return error;
            }
        } else {
            RefillChildTable(p->image, p->records);
        }
        int64_t home = PageOffset(p->address);
        WritePageHomeOffset(p->image.data(), static_cast<uint32_t>(home));
        if (home < shadowThreshold_) {
            os_.write(shadowEnd, p->image.data(), static_cast<uint32_t>(p->image.size()));
            shadowEnd += static_cast<int64_t>(p->image.size());
        } else {
            cache_.forgetImage(p->address);
            os_.write(home, p->image.data(), static_cast<uint32_t>(p->image.size()));
            cache_.remove(p);
        }
    }
    // The header goes to the shadow area last, with the area's final end in it.
    int64_t headerCopy = shadowEnd;
    shadowEnd += kHeaderSize;
    header_.setShadowEnd(static_cast<uint32_t>(shadowEnd));
    writeHeader(header_, headerCopy);

    if (int error = os_.stickyError()) {
        os_.clearStickyError();
        return error;
    }
    // The switch: the old header with the new ends. From here the new state is the file's.
    // A flush that fails sets the sticky error, which stops the switch write and is answered
    // below.
    static_cast<void>(os_.flush());
    snapshot.setCommittedEnd(header_.committedEnd());
    snapshot.setShadowEnd(header_.shadowEnd());
    writeHeader(snapshot, 0);
    static_cast<void>(os_.flush());
    if (int error = os_.stickyError()) {
        // The switch may or may not have reached the disk; the next load decides.
        os_.clearStickyError();
        return error;
    }
    return 0;
}

// Before the first commit of a new file writes any page: the empty file's header at offset 0,
// flushed. A crash in this commit then leaves either that header (pages beyond its end belong
// to no state) or, when the header write itself was lost, a file with nothing but zeros: both
// open as the empty file. Pages behind a sector of zeros are never this engine's.
int CommitWriter::claimNewFile() {
    if (headerOnDisk_) return 0;
    FileHeader empty = committed_;
    empty.setCommittedEnd(kHeaderSize);
    empty.setShadowEnd(kHeaderSize);
    writeHeader(empty, 0);
    static_cast<void>(os_.flush());  // a failure is the sticky error, answered below
    if (int error = os_.stickyError()) {
        os_.clearStickyError();
        return error;
    }
    committed_ = empty;
    headerOnDisk_ = true;
    return 0;
}

void CommitWriter::phase1() {
    while (!cache_.dirtyPages().empty()) {
        CachedPage* p = cache_.dirtyPages().front();
        cache_.forgetImage(p->address);
        os_.write(PageOffset(p->address), p->image.data(), static_cast<uint32_t>(p->image.size()));
        cache_.remove(p);
    }
    writeHeader(header_, 0);
    finish();
}

void CommitWriter::finish() {
    // A flush that fails sets the sticky error, which stops the header write below: the header
    // on the disk keeps its shadow area, and a later load completes the commit from it again.
    static_cast<void>(os_.flush());
    FileHeader onDisk;
    readHeaderAt(0, onDisk);
    // Within 32 bits: the commit refuses a larger page area, and a load refuses such tables.
    uint32_t end = static_cast<uint32_t>(onDisk.pageAreaEnd());
    onDisk.setCommittedEnd(end);
    onDisk.setShadowEnd(end);
    writeHeader(onDisk, 0);
    // Whether or not this header reaches the disk, the one there names the same state.
    static_cast<void>(os_.flush());
    header_.setCommittedEnd(end);
    header_.setShadowEnd(end);
    committed_ = onDisk;
}

// ---- recovery ----

bool CommitWriter::walkShadowArea() {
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
    walkedSwitch_ = header_;
    return true;
}

bool CommitWriter::walkedSwitchIs(const FileHeader& read) const {
    return read.bytes() == walkedSwitch_.bytes();
}

void CommitWriter::loadNewHeader() {
    auto home = redirections_.find(0);
    readHeaderAt(home == redirections_.end() ? 0 : home->second, header_);
}

void CommitWriter::keepOldState() {
    redirections_.clear();
    readHeaderAt(0, header_);
}

void CommitWriter::copyBackShadowArea() {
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
    redirections_.clear();
}

}  // namespace tps
