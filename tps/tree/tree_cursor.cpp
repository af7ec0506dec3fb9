// Tree cursors: attached to a page while it is unchanged, found again by key part otherwise.
#include "tps/tree/tree_cursor.h"

#include "tps/base/internal_error.h"
#include "tps/page/page_cache.h"
#include "tps/page/physical_file.h"
#include "tps/tree/record_tree.h"

namespace tps {
namespace {

// The cursors of a page that leaves its cache keep a copy of their key parts.
class CursorDetacher final : public PageDropListener {
  public:
    void pageDropped(CachedPage& page) override { DetachCursors(page); }
};

// Installed as soon as cursors are linked in: without them no page has any.
struct InstallDetacher {
    InstallDetacher() {
        static CursorDetacher detacher;
        PageCache::SetDropListener(&detacher);
    }
} installDetacher;

}  // namespace

void TreeCursor::attach(CachedPage* page, RecordSet::Handle handle) {
    leavePage();
    copy_.reset();
    page_ = page;
    handle_ = handle;
    nextOnPage_ = page->cursors;
    page->cursors = this;
}

void TreeCursor::leavePage() {
    if (page_ == nullptr) return;
    for (TreeCursor** link = &page_->cursors; *link != nullptr; link = &(*link)->nextOnPage_) {
        if (*link == this) {
            *link = nextOnPage_;
            break;
        }
    }
    page_ = nullptr;
    handle_ = RecordSet::kNone;
    nextOnPage_ = nullptr;
}

void TreeCursor::detach() {
    if (page_ == nullptr) return;
    StoredRecord key = CopyKeyPart(page_->records.Record(handle_));
    leavePage();
    copy_ = std::move(key);
}

void DetachCursors(CachedPage& page) {
    while (page.cursors != nullptr) page.cursors->detach();
}

const StoredRecord* TreeCursor::current() {
    if (!file_->refresh()) InternalError(246);
    if (page_ == nullptr) {
        if (!copy_) return nullptr;
        TreePosition found = tree::find(*file_, copy_->Key());
        copy_.reset();
        if (!found || found.record().KeyLength() == 0) return nullptr;
        attach(found.page, found.handle);
    }
    return &page_->records.Record(handle_);
}

void TreeCursor::set(CachedPage* page, RecordSet::Handle handle) { attach(page, handle); }

void TreeCursor::setCopy(StoredRecord key) {
    leavePage();
    copy_ = CopyKeyPart(key);
}

void TreeCursor::setInserting(StoredRecord record) {
    StoredRecord key = CopyKeyPart(record);
    tree::insert(*file_, std::move(record));
    setCopy(std::move(key));
}

void TreeCursor::clear() {
    leavePage();
    copy_.reset();
}

void TreeCursor::insertAt(StoredRecord record) {
    if (file_->readerMode()) InternalError(221);
    if (!file_->refresh()) InternalError(222);
    if (page_ == nullptr) {
        setInserting(std::move(record));
        return;
    }
    StoredRecord key = CopyKeyPart(record);
    CachedPage* page = page_;
    leavePage();
    TreePosition at = tree::insertInto(*file_, page, std::move(record));
    if (at) {
        attach(at.page, at.handle);
    } else {
        copy_ = std::move(key);
    }
}

void TreeCursor::deleteAt() {
    if (page_ == nullptr) {
        if (current() == nullptr) return;
    }
    CachedPage* page = page_;
    RecordSet::Handle h = handle_;
    RecordSet::Handle before = page->records.Previous(h);
    if (before == RecordSet::kNone) {
        StoredRecord key = CopyKeyPart(page->records.Record(h));
        TreePosition prior = tree::previous(*file_, key.Key());
        StoredRecord kept = prior ? CopyKeyPart(prior.record()) : StoredRecord();
        leavePage();
        tree::remove(*file_, key.Key());
        copy_ = std::move(kept);
        return;
    }
    leavePage();
    tree::removeFrom(*file_, {page, h});
    attach(page, before);
}

}  // namespace tps
