// The highlight and the thumb: a new selection copies the highlighted row into the record
// buffer, and the thumb is placed by the active order's key samples.
#include "app/browse_state.h"

namespace cantabox {

void BrowseState::SelectRow(int row) {
    if (page_.Empty()) {
        selected_ = 0;
        UpdateThumb();
        return;
    }
    if (row >= 1 && row <= page_.Count()) selected_ = row;
    CopyHighlightedToRecord();
    UpdateThumb();
}

void BrowseState::UpdateThumb() {
    if (!page_.Empty() && page_.Count() >= Rows() && order_ != kNoOrder) {
        const int row = selected_ >= 1 && selected_ <= page_.Count() ? selected_ : 1;
        thumb_ = ThumbForValue(samples_[order_ - 1], page_.Row(row).Field(FirstKeyField(order_)));
        port_.SetScrollBar(true, thumb_);
    } else {
        port_.SetScrollBar(false, thumb_);
    }
}

void BrowseState::CopyHighlightedToRecord() {
    if (selected_ < 1 || selected_ > page_.Count()) return;
    CatalogRecord record(Catalog().record());
    page_.Row(selected_).ToRecord(record);
}

void BrowseState::WatchHighlighted() {
    if (selected_ < 1 || selected_ > page_.Count()) return;
    // The row's own fields stay in the buffer when the record has gone meanwhile.
    CopyHighlightedToRecord();
    view_.WatchReget(page_.Row(selected_).Position());
}

void BrowseState::RemoveHighlighted() {
    if (selected_ < 1 || selected_ > page_.Count()) return;
    page_.Delete(selected_);
}

}  // namespace cantabox
