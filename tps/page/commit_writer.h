// CommitWriter: writes the changed pages of a physical file crash-safely, and completes or gives
// up what a commit left unfinished. Phase 0 puts the new copies of pages that hold the old state
// into the shadow area beyond the page area, the new header last; one header write at offset 0
// (the switch) makes the new state the file's; phase 1 writes the pages in place and `finish`
// declares the shadow area empty.
#pragma once

#include <cstdint>

#include "tps/os/os_file.h"
#include "tps/page/file_header.h"
#include "tps/page/page_cache.h"
#include "tps/page/page_space.h"

namespace tps {

// Every method REQUIRES: the run token, the calling thread's operation claim of the file, and the
// file's header lock. The in-memory header and the cache are the file's; the writer keeps what it
// knows of the state on disk.
class CommitWriter {
  public:
    CommitWriter(OsFile& os, FileHeader& header, PageCache& cache, PageSpace& space);
    CommitWriter(const CommitWriter&) = delete;
    CommitWriter& operator=(const CommitWriter&) = delete;

    // The in-memory header has just been loaded from the disk: it is the state on disk.
    void headerLoaded();
    // The in-memory header is that of a new file whose header is not on the disk yet.
    void headerNew();

    // Phase 0: builds and places every dirty page, writes the shadow area and the switch. Pages
    // written straight to their home offsets (beyond the old state) leave the cache. Answers 0,
    // or an error after which the caller abandons the update (the sticky error is cleared).
    [[nodiscard]] int phase0();
    // Phase 1: the dirty pages in place (they leave the cache), the new header, then `finish`.
    // REQUIRES: a successful phase 0 since the last load.
    void phase1();
    // Declares the shadow area empty: the header at offset 0 is the current state.
    void finish();

    // Recovery of an unfinished commit, with its switch header loaded into the in-memory header.
    // Records where each block of the shadow area belongs; false when the area is damaged.
    bool walkShadowArea();
    // True when `read` is the switch header of the unfinished commit last walked.
    bool walkedSwitchIs(const FileHeader& read) const;
    // Loads the new state's header (its copy in the shadow area) into the in-memory header.
    void loadNewHeader();
    // Goes back to the old state: no redirections, the header at offset 0 loaded again.
    void keepOldState();
    // Completes the commit: every shadow block goes to its home offset; no redirections after.
    void copyBackShadowArea();
    // Reads nothing through the shadow area any more.
    void forgetRedirections() { redirections_.clear(); }

    // The redirections of an unfinished commit that the file reads through (reader mode).
    const Redirections& redirections() const { return redirections_; }

  private:
    [[nodiscard]] int claimNewFile();
    void writeHeader(const FileHeader& h, int64_t offset);
    void readHeaderAt(int64_t offset, FileHeader& into);

    OsFile& os_;
    FileHeader& header_;
    PageCache& cache_;
    PageSpace& space_;
    bool headerOnDisk_ = false;  // false: the file holds no header yet (a new file)
    int64_t shadowThreshold_ = 0;
    FileHeader committed_;     // the header as last loaded or committed: the state on disk
    FileHeader walkedSwitch_;  // the switch header of the unfinished commit last walked
    Redirections redirections_;
};

}  // namespace tps
