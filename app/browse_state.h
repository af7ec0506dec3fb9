// The state of one browse window and what it does with it: the page of rows, the active order,
// the highlight, the thumb and the key samples, with the fills, rebuilds and locates that keep
// the page in step with the file. One BrowseState per open browse, on the browse's thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/browse_order.h"
#include "app/browse_port.h"
#include "app/browse_view.h"
#include "app/key_samples.h"
#include "app/page_queue.h"

namespace cantabox {

enum class FillDirection { kForward, kBackward };
enum class RebuildMode { kAtViewRecord, kNormal, kFromEnd };

class BrowseState {
  public:
    explicit BrowseState(BrowsePort& port) : port_(port) {
        view_.SetPassOverWatcher(
            [this](std::uint64_t refused) { return port_.PassingOver(refused); });
    }

    // RefreshBrowseWindow's page work for the sheet's tab `tab`: on a new order or with the
    // force flag, the page is located again (or built, the first time) and the order's key
    // samples made; then the thumb is shown. The caller redisplays the window.
    void Refresh(int tab);

    // Reads up to `count` records past the page's last row (forward) or before its first
    // (backward) and adds them as rows, dropping rows at the other edge of a full page. Answers
    // how many could not be read. With `addRows` false, only the view moves.
    int FillPage(int count, FillDirection direction, bool addRows = true);
    // Builds the page again around the view's record, the highlighted row or from the end.
    void RebuildPage(RebuildMode mode);
    // Moves the page to the first record whose key is not less than the record buffer's.
    void LocateFromRecord();
    // Makes the active order's key samples from its first and last record.
    void ComputeKeySamples();

    // The list's scroll events; ScrollDrag with the thumb the user dragged to.
    void ScrollUp();
    void ScrollDown();
    void PageUp();
    void PageDown();
    void ScrollTop();
    void ScrollBottom();
    void ScrollDrag(int thumb);
    // A character typed on the list: the page moves to the first song whose first key field
    // starts with it or sorts after it.
    void TypeAhead(char c);

    // The user highlighted row `row` of the list (new selection): it goes to the record buffer
    // and the thumb follows it.
    void SelectRow(int row);
    // Shows or hides the scroll bar and places the thumb for the highlighted row.
    void UpdateThumb();
    // Posts EVENT:NewSelection for the list unless one is waiting; NewSelectionTaken when it
    // arrives.
    void PostNewSelection();
    void NewSelectionTaken() { newSelectionPosted_ = false; }

    // The highlighted row's fields into the record buffer; then the record itself read again
    // with WATCH by its position.
    void CopyHighlightedToRecord();
    void WatchHighlighted();
    // Sets the view on the active order's key from its start.
    void SetView();
    // The record and memo buffers cleared.
    static void ClearRecord();

    // The highlighted row is removed from the page (after its song was deleted).
    void RemoveHighlighted();

    BrowseOrder activeOrder() const { return order_; }
    int selectedRow() const { return selected_; }
    int thumb() const { return thumb_; }
    PageQueue& page() { return page_; }
    const KeySamples& samples(BrowseOrder order) const { return samples_[order - 1]; }
    BrowseView& view() { return view_; }
    void setForce() { force_ = true; }
    bool force() const { return force_; }
    void setRequest(std::int32_t request) { request_ = request; }
    // True once a record could not be read: the window has been asked to close.
    bool failed() const { return failed_; }

  private:
    int Rows();
    // The warning for a read that failed with `code`, and the window's close.
    void ReadFailed();
    // The highlight back into 1 to the row count (0 for an empty page), shown with the page.
    void ShowSelection();

    BrowsePort& port_;
    BrowseView view_;
    PageQueue page_;
    BrowseOrder order_ = kNoOrder;
    int selected_ = 0;
    int thumb_ = 0;
    std::array<KeySamples, kBrowseOrderCount> samples_{};
    std::int32_t request_ = 0;
    bool force_ = false;
    bool newSelectionPosted_ = false;
    bool failed_ = false;
};

}  // namespace cantabox
