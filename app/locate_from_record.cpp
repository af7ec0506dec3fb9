// LocateFromRecord: the page moved to the first record whose key in the active order is not
// less than the record buffer's (or to the end when there is none).
#include "app/browse_state.h"
#include "app/warnings.h"

namespace cantabox {

void BrowseState::SetView() {
    if (!view_.Set(order_)) ShowWarning(WarnViewOpenError);
}

void BrowseState::LocateFromRecord() {
    view_.Close();
    if (!view_.SetFromRecord(order_)) ShowWarning(WarnViewOpenError);
    page_.Free();
    const int missing = FillPage(1, FillDirection::kForward, false);
    RebuildPage(missing > 0 ? RebuildMode::kFromEnd : RebuildMode::kAtViewRecord);
    PostNewSelection();
}

void BrowseState::PostNewSelection() {
    if (newSelectionPosted_) return;
    newSelectionPosted_ = true;
    port_.Post(rt::EventKind::NewSelection, kBrowseList);
}

}  // namespace cantabox
