// TreeCursor: a place in the record tree. It stands on a record of a cached page while that page
// stays unchanged, and otherwise keeps a copy of the record's key part and finds its place again
// on its next use.
#pragma once

#include <optional>

#include "tps/page/cached_page.h"
#include "tps/record/stored_record.h"

namespace tps {

class PhysicalFile;

class TreeCursor {
  public:
    explicit TreeCursor(PhysicalFile* file) : file_(file) {}
    ~TreeCursor() { leavePage(); }
    TreeCursor(const TreeCursor&) = delete;
    TreeCursor& operator=(const TreeCursor&) = delete;

    // Refresh, then the cursor's record (found again by key part when detached), or null when
    // there is none (also when the record has gone or is the lead record).
    const StoredRecord* current();
    // Stands on a record of a page.
    void set(CachedPage* page, RecordSet::Handle handle);
    // Holds a copy of a key part (detached).
    void setCopy(StoredRecord key);
    // Inserts the record into the tree and keeps a copy of its key part.
    void setInserting(StoredRecord record);
    // Holds nothing.
    void clear();
    // Inserts a record that sorts right after the cursor's one (the next of a sequence) and
    // stands on it.
    void insertAt(StoredRecord record);
    // Deletes the cursor's record; the cursor then stands before its place.
    void deleteAt();

    // Leaves the page, keeping a copy of the record's key part.
    void detach();

    bool onPage() const { return page_ != nullptr; }
    CachedPage* page() const { return page_; }
    RecordSet::Handle handle() const { return handle_; }
    PhysicalFile* file() const { return file_; }

  private:
    friend void DetachCursors(CachedPage& page);
    void attach(CachedPage* page, RecordSet::Handle handle);
    void leavePage();

    PhysicalFile* file_;
    CachedPage* page_ = nullptr;
    RecordSet::Handle handle_ = RecordSet::kNone;
    TreeCursor* nextOnPage_ = nullptr;
    std::optional<StoredRecord> copy_;  // kept key part while detached
};

// Detaches every cursor standing on the page.
void DetachCursors(CachedPage& page);

}  // namespace tps
