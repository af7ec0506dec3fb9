// RebuildPage: the page read again from the file, around the record the view stands on, around
// the highlighted row, or from the end, with the highlight on the remembered record.
#include <cstring>

#include "app/browse_state.h"

namespace cantabox {

// Refills the browse's page and then brings the highlight, the record buffer and the Change and
// Delete actions in line with it. The position to return to is copied out before the page is
// freed, because the rows hold it. An empty page clears the record instead; the memo has a buffer
// of its own and is blanked separately.
void BrowseState::ClearRecord() {
    CatalogRecord(Catalog().record()).Clear();
    const std::span<std::uint8_t> notes = Catalog().notesBuffer();
    std::memset(notes.data(), ' ', notes.size());
}

void BrowseState::RebuildPage(RebuildMode mode) {
    port_.SetWaitCursor(true);
    bool remembered = false;
    std::string position;
    if (mode == RebuildMode::kAtViewRecord) {
        position = view_.Position();
        remembered = true;
        view_.Reset(position);
    } else if (!page_.Empty()) {
        // A highlight outside the page falls back to the last row.
        const int row = selected_ >= 1 && selected_ <= page_.Count() ? selected_ : page_.Count();
        position = page_.Row(row).Position();
        remembered = true;
        view_.Reset(page_.First().Position());
    } else {
        SetView();
    }

    page_.Free();
    const bool fromEnd = mode == RebuildMode::kFromEnd;
    const int missing =
        FillPage(Rows(), fromEnd ? FillDirection::kBackward : FillDirection::kForward);
    // If 4 of 10 rows were found, 6 are missing and are looked for in the other direction.
    if (remembered && missing > 0) {
        if (page_.Empty()) SetView();
        FillPage(missing, fromEnd ? FillDirection::kForward : FillDirection::kBackward);
    }

    if (!page_.Empty()) {
        if (remembered) {
            const int found = page_.Find(position);
            // The remembered record may no longer be among the rows; the last row then takes the
            // highlight.
            selected_ = found != 0 ? found : page_.Count();
        } else {
            selected_ = fromEnd ? page_.Count() : 1;
        }
        CatalogRecord record(Catalog().record());
        page_.Row(selected_).ToRecord(record);
        port_.EnableChangeDelete(true);
    } else {
        ClearRecord();
        selected_ = 0;
        port_.EnableChangeDelete(false);
    }
    port_.ShowPage(selected_);
    port_.SetWaitCursor(false);
}

}  // namespace cantabox
