// RefreshBrowseWindow's page work: the order picked by the sheet's tab, and on a new order (or
// when forced) the page located again on the highlighted song and the order's samples made.
#include "app/browse_state.h"
#include "app/call_parameters.h"

namespace cantabox {

void BrowseState::Refresh(int tab) {
    const BrowseOrder order = OrderOfTab(tab);
    if (order != order_ || force_) {
        if (!page_.Empty()) WatchHighlighted();
        const bool firstPage = order_ == kNoOrder;
        order_ = order;
        SetView();
        if (firstPage && request_ != RequestSelect) {
            RebuildPage(RebuildMode::kNormal);
            PostNewSelection();
        } else {
            LocateFromRecord();
        }
        CopyHighlightedToRecord();
        ComputeKeySamples();
    } else {
        CopyHighlightedToRecord();
    }
    port_.SetScrollBar(!page_.Empty() && page_.Count() >= Rows(), thumb_);
    force_ = false;
}

}  // namespace cantabox
