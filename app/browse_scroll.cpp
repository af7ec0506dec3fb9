// The list's scroll events: the highlight moves inside the page, or the page reads on at its
// edge; to the top or bottom the page is read afresh; a thumb drag locates by a key sample.
#include <algorithm>

#include "app/browse_state.h"

namespace cantabox {

// Moves the highlight within the page and reads on only at its edge, then ends here: the highlight
// is clamped to the rows present (0 for none), the page shown and a new selection posted, whose
// handling fills the record buffer and places the thumb. Dragging and typing instead put a key
// value in the record buffer and locate from it.
void BrowseState::ShowSelection() {
    selected_ = page_.Empty() ? 0 : std::clamp(selected_, 1, page_.Count());
    port_.ShowPage(selected_);
    PostNewSelection();
}

void BrowseState::ScrollUp() {
    if (page_.Empty()) return;
    if (selected_ > 1) {
        --selected_;
    } else {
        // The highlight stays at row 1, which is now the song just read, or the same song at the
        // start of the file.
        FillPage(1, FillDirection::kBackward);
    }
    ShowSelection();
}

void BrowseState::ScrollDown() {
    if (page_.Empty()) return;
    if (selected_ < page_.Count()) {
        ++selected_;
    } else {
        FillPage(1, FillDirection::kForward);
    }
    ShowSelection();
}

void BrowseState::PageUp() {
    if (page_.Empty()) return;
    const int missing = FillPage(Rows(), FillDirection::kBackward);
    // A short read moves the highlight by the rows that were missing: with 10 asked for and 4
    // read, row 8 becomes row 2.
    if (missing > 0) selected_ = std::max(1, selected_ - missing);
    ShowSelection();
}

void BrowseState::PageDown() {
    if (page_.Empty()) return;
    const int missing = FillPage(Rows(), FillDirection::kForward);
    // Likewise downwards, capped at the last row: row 5 with 7 missing would be 12, so a page of
    // 10 highlights row 10.
    if (missing > 0) selected_ = std::min(page_.Count(), selected_ + missing);
    ShowSelection();
}

void BrowseState::ScrollTop() {
    if (page_.Empty()) return;
    page_.Free();
    SetView();
    FillPage(Rows(), FillDirection::kForward);
    selected_ = 1;
    ShowSelection();
}

void BrowseState::ScrollBottom() {
    if (page_.Empty()) return;
    page_.Free();
    SetView();
    // A freshly set view reads the last record first when going backward, so the same SetView
    // serves both ends.
    FillPage(Rows(), FillDirection::kBackward);
    selected_ = page_.Count();
    ShowSelection();
}

void BrowseState::ScrollDrag(int thumb) {
    if (thumb <= 1) {
        port_.Post(rt::EventKind::ScrollTop, kBrowseList);
        return;
    }
    if (thumb >= kKeySampleCount) {
        port_.Post(rt::EventKind::ScrollBottom, kBrowseList);
        return;
    }
    if (order_ == kNoOrder) return;  // no page yet: nothing to locate in
    const KeySamples& samples = samples_[order_ - 1];
    CatalogRecord record(Catalog().record());
    // Thumb positions count from 1 and samples from 0: thumb 5 takes samples[4]. The ends were
    // handled above, so the index stays inside the array.
    record.SetText(FirstKeyField(order_), samples.samples[thumb - 1]);
    LocateFromRecord();
}

void BrowseState::TypeAhead(char c) {
    if (page_.Empty()) return;
    if (c != ' ' && c != '\0') {
        CatalogRecord record(Catalog().record());
        record.SetText(FirstKeyField(order_), std::string_view(&c, 1));
        // A leftover artist would skip songs: in title order, typing M with artist Z still in the
        // buffer would pass over a song titled M by artist A.
        for (CatalogField field : OtherKeyFields(order_)) record.SetText(field, "");
        LocateFromRecord();
    }
    PostNewSelection();
}

}  // namespace cantabox
