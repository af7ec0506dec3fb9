// FillPage: reading records at one edge of the page and adding them as rows, dropping rows at
// the other edge so the page never holds more than the list shows.
#include <algorithm>

#include "app/browse_state.h"
#include "app/warnings.h"

namespace cantabox {
namespace {

constexpr int kRecordNotAvailable = 33;

}  // namespace

// Never less than 1: with 0 rows the first record added to an empty page would first have a row
// dropped.
int BrowseState::Rows() {
    return std::max(1, port_.VisibleRows());
}

// The flag lets the warning and the close request through once, however many reads fail; from then
// on FillPage returns at once.
void BrowseState::ReadFailed() {
    if (failed_) return;
    failed_ = true;
    ShowWarning(WarnRecordRetrievalError, kCatalogLabel);
    port_.Post(rt::EventKind::CloseWindow, 0);
}

// Answers how many of the count records were not read, so 0 means all were; LocateFromRecord tells
// from this that the end was reached.
int BrowseState::FillPage(int count, FillDirection direction, bool addRows) {
    if (failed_) return count;
    const bool forward = direction == FillDirection::kForward;
    if (!page_.Empty()) {
        view_.Reset(forward ? page_.Last().Position() : page_.First().Position());
        // This read is neither counted nor added: it takes up the view at the edge row again
        // before the loop reads beyond it.
        const int code = view_.Next();
        if (code == kRecordNotAvailable) return count;
        if (code != 0) {
            ReadFailed();
            return count;
        }
    }
    const int rows = Rows();
    while (count > 0) {
        const int code = forward ? view_.Next() : view_.Previous();
        if (code == kRecordNotAvailable) break;
        if (code != 0) {
            ReadFailed();
            break;
        }
        // Without addRows the records are only read and counted: the view moves and the page stays
        // as it is.
        if (addRows) {
            CatalogRecord record(Catalog().record());
            PageEntry entry = PageEntry::FromRecord(record, view_.Position());
            if (page_.Count() >= rows) {
                if (forward) {
                    page_.DropFirst();
                } else {
                    page_.DropLast();
                }
            }
            if (forward) {
                page_.AddLast(std::move(entry));
            } else {
                page_.AddFirst(std::move(entry));
            }
        }
        --count;
    }
    return count;
}

}  // namespace cantabox
