// The preview window and its jump dialog. Page numbers are 32-bit: a catalog of a million songs
// has far more pages than a 16-bit counter holds.
#include "app/report_preview.h"

#include <cstdint>
#include <string>

#include "app/call_parameters.h"
#include "runtime/window.h"

namespace cantabox {
namespace {

// Runs a modal window over a report's page images and leaves the user's answer in CallResponse.
// Menu items and clicks on pages arrive as accepted fields, which change the current page or the
// display mode; ShowPages then redraws everything from those two values. It also derives the left
// page of a facing pair and enables Previous and Next, so a change of page or mode must be
// followed by a call to it. The jump dialog runs an event loop of its own inside the preview's.
constexpr std::string_view kPreviewWindow = "REPORTPREVIEW$PREVIEWWINDOW";
constexpr std::string_view kJumpWindow = "REPORTPREVIEW$JUMPWINDOW";

// Menu items of the preview window.
constexpr int kCancelItem = -1;
constexpr int kPrintItem = -2;
constexpr int kZoomItem = -3;
constexpr int kPreviousItem = -4;
constexpr int kNextItem = -5;
constexpr int kJumpItem = -6;
constexpr int kFacingItem = -7;

// Each page place: a frame box, an image and a clickable region on top of each other.
struct PagePlace {
    int box, image, region;
};
// HidePlace and ShowPlace pass the box and the region as the ends of a range, so the three numbers
// of a place must stay consecutive with the image between them.
constexpr PagePlace kLeftPlace = {1, 2, 3};
constexpr PagePlace kRightPlace = {4, 5, 6};
constexpr PagePlace kSinglePlace = {7, 8, 9};
constexpr int kZoomImage = 10;

// Controls of the jump dialog.
constexpr int kJumpSpin = 2;
constexpr int kJumpOk = 3;
constexpr int kJumpCancel = 4;

enum DisplayMode : std::uint8_t { kSinglePage = 0, kZoomed = 1, kFacingPages = 2 };

constexpr std::string_view kZoomInText = "&Zoom In!";
constexpr std::string_view kZoomInStatus = "Zoom in on a page of this report";
constexpr std::string_view kZoomOutText = "&Zoom Out!";
constexpr std::string_view kZoomOutToFacing = "Zoom out to facing page mode";
constexpr std::string_view kZoomOutToSingle = "Zoom out to full page mode";
constexpr std::string_view kFacingText = "&Facing Pages!";
constexpr std::string_view kFacingStatus = "View the report two pages at a time";
constexpr std::string_view kSingleText = "&Single Pages!";
constexpr std::string_view kSingleStatus = "View the report one page at a time";

// Holds the state of one preview, from opening its window to closing it. The page count is taken
// once, so the list must not grow or shrink meanwhile.
class Preview {
  public:
    explicit Preview(PreviewPageList& pages)
        : pages_(pages), pageCount_(static_cast<std::int32_t>(pages.Records())) {}

    void Run() {
        // Set before the window opens, so that every way of closing it other than Print counts as
        // not printing.
        CallResponse = ResponseCancelled;
        rt::CreateWindow(kPreviewWindow, {});
        rt::OpenWindow();
        currentPage_ = 1;
        mode_ = kSinglePage;
        zoomReturn_ = 0;
        // A single page has no second one to stand beside it.
        if (pageCount_ == 1) rt::Disable(kFacingItem);
        ShowPages();
        while (rt::NextWindowEvent()) {
            if (rt::CurrentEvent().kind == rt::EventKind::Accepted) Accepted(rt::AcceptedField());
        }
        rt::CloseWindow();
    }

  private:
    void Accepted(int field) {
        switch (field) {
            // The page in these places is already the current one, so a click is passed on as the
            // Zoom item.
            case kRightPlace.region:
            case kSinglePlace.region:
                rt::PostEvent(rt::EventKind::Accepted, kZoomItem);
                break;
            case kLeftPlace.region:
                // In a pair the current page is the right one; a click on the left one must make
                // that page current before zooming.
                currentPage_ = leftPage_;
                Zoom();
                break;
            case kCancelItem:
                rt::PostEvent(rt::EventKind::CloseWindow);
                break;
            case kPrintItem:
                // The answer is stored before the close is posted, because the loop in Run ends
                // with the window.
                CallResponse = ResponseCompleted;
                rt::PostEvent(rt::EventKind::CloseWindow);
                break;
            case kPreviousItem:
                // A pair moves by two: from 4 and 5 (current 5) to 2 and 3 (current 3).
                currentPage_ -= mode_ == kFacingPages ? 2 : 1;
                ShowPages();
                break;
            case kNextItem:
                currentPage_ += mode_ == kFacingPages ? 2 : 1;
                ShowPages();
                break;
            case kZoomItem:
                Zoom();
                break;
            case kFacingItem:
                SwitchFacing();
                break;
            case kJumpItem:
                Jump();
                break;
            default:
                break;
        }
    }

    // Item 3: zoom in on the current page, or back to the display the zoom came from.
    void Zoom() {
        if (mode_ == kZoomed) {
            rt::Enable(kFacingItem);
            rt::SetProp(kZoomItem, rt::Prop::kText, kZoomInText);
            rt::SetProp(kZoomItem, rt::Prop::kStatusText, kZoomInStatus);
            // Returning to a pair with an even current page is settled in ShowPages, which moves
            // page 4 to the pair 4 and 5.
            mode_ = zoomReturn_ == 1 ? kFacingPages : kSinglePage;
        } else {
            zoomReturn_ = mode_ == kFacingPages ? 1 : 0;
            rt::Disable(kFacingItem);
            mode_ = kZoomed;
            rt::SetProp(kZoomItem, rt::Prop::kText, kZoomOutText);
            rt::SetProp(kZoomItem, rt::Prop::kStatusText,
                        zoomReturn_ == 1 ? kZoomOutToFacing : kZoomOutToSingle);
        }
        ShowPages();
    }

    // Item 7: between single pages and facing pages.
    void SwitchFacing() {
        if (mode_ == kFacingPages) {
            // With 4 pages the last pair has current page 5 and left page 4; single display must
            // fall back to 4, which exists.
            if (currentPage_ > pageCount_) currentPage_ = leftPage_;
            mode_ = kSinglePage;
            rt::SetProp(kFacingItem, rt::Prop::kText, kFacingText);
            rt::SetProp(kFacingItem, rt::Prop::kStatusText, kFacingStatus);
        } else {
            // The right page of a pair is odd, so page 4 is shown by making 5 current, with 4 on
            // its left.
            if (currentPage_ % 2 == 0) {
                ++currentPage_;
                ++leftPage_;
            }
            mode_ = kFacingPages;
            rt::SetProp(kFacingItem, rt::Prop::kText, kSingleText);
            rt::SetProp(kFacingItem, rt::Prop::kStatusText, kSingleStatus);
        }
        ShowPages();
    }

    // Item 6: the jump dialog, modal within the preview.
    void Jump() {
        // When the right side lies past the end, the dialog starts from the left page, the last
        // real one.
        std::int32_t jumpPage = currentPage_ > pageCount_ ? leftPage_ : currentPage_;
        // The spin box writes straight into this local variable, so the window must be closed
        // before Jump returns.
        rt::CreateWindow(kJumpWindow, {rt::UseLong(&jumpPage)});
        rt::SetProp(kJumpSpin, rt::Prop::kSpinHigh, pageCount_);
        rt::OpenWindow();
        while (rt::NextWindowEvent()) {
            if (rt::CurrentEvent().kind != rt::EventKind::Accepted) continue;
            if (rt::AcceptedField() == kJumpOk) {
                // The spin box keeps its number within 1 and the page count.
                if (jumpPage >= 1 && jumpPage <= pageCount_) currentPage_ = jumpPage;
                rt::PostEvent(rt::EventKind::CloseWindow);
            } else if (rt::AcceptedField() == kJumpCancel) {
                rt::PostEvent(rt::EventKind::CloseWindow);
            }
        }
        rt::CloseWindow();
        // In facing mode this also turns an even target into its pair: a jump to 6 shows 6 and 7.
        ShowPages();
    }

    // The region is disabled even if the place was hidden already, so that it takes no clicks.
    void HidePlace(const PagePlace& place) {
        if (!rt::IsHidden(place.box)) rt::Hide(place.box, place.region);
        rt::Disable(place.region);
    }

    void ShowPlace(const PagePlace& place, std::int32_t page) {
        if (rt::IsHidden(place.box)) rt::Unhide(place.box, place.region);
        rt::Enable(place.region);
        Load(place.image, page);
    }

    // Fetches the page's entry into the list's buffer and gives the file name in it to the image
    // control; pages count from 1.
    void Load(int image, std::int32_t page) {
        pages_.Get(static_cast<std::size_t>(page));
        rt::SetProp(image, rt::Prop::kImageFile, rt::PageImageName(pages_.entry));
    }

    std::string Of(std::int32_t page) const {
        return std::to_string(page) + " of " + std::to_string(pageCount_);
    }

    void ShowPages() {
        // Recomputed on each display; 0 means that the current page is the first and has nothing
        // on its left.
        leftPage_ = currentPage_ - 1;
        switch (mode_) {
            case kSinglePage:
                HidePlace(kLeftPlace);
                HidePlace(kRightPlace);
                if (!rt::IsHidden(kZoomImage)) rt::Hide(kZoomImage);
                ShowPlace(kSinglePlace, currentPage_);
                rt::SetStatusZoneText(2, "");
                rt::SetStatusZoneText(3, "Single Page");
                rt::SetStatusZoneText(4, "Page " + Of(currentPage_));
                break;
            case kFacingPages:
                if (currentPage_ % 2 == 0) {
                    ++currentPage_;
                    ++leftPage_;
                }
                if (!rt::IsHidden(kZoomImage)) rt::Hide(kZoomImage);
                HidePlace(kSinglePlace);
                // Page 1 stands alone on the right, as in a book.
                if (leftPage_ == 0)
                    HidePlace(kLeftPlace);
                else
                    ShowPlace(kLeftPlace, leftPage_);
                // With an even count the last page stands alone on the left: of 4 pages, 4 is
                // shown and the place for 5 is hidden.
                if (leftPage_ == pageCount_)
                    HidePlace(kRightPlace);
                else
                    ShowPlace(kRightPlace, currentPage_);
                if (leftPage_ == 0)
                    rt::SetStatusZoneText(4, "Page " + Of(currentPage_));
                else if (leftPage_ == pageCount_)
                    rt::SetStatusZoneText(4, "Page " + Of(leftPage_));
                else
                    rt::SetStatusZoneText(
                        4, "Pages " + std::to_string(leftPage_) + " and " + Of(currentPage_));
                rt::SetStatusZoneText(2, "");
                rt::SetStatusZoneText(3, "Facing Pages");
                break;
            case kZoomed:
                HidePlace(kLeftPlace);
                HidePlace(kRightPlace);
                HidePlace(kSinglePlace);
                Load(kZoomImage, currentPage_);
                rt::Unhide(kZoomImage);
                rt::SetStatusZoneText(2, "ZOOM");
                rt::SetStatusZoneText(3, "Single Page");
                rt::SetStatusZoneText(4, "Page " + Of(currentPage_));
                break;
        }
        if (currentPage_ == 1)
            rt::Disable(kPreviousItem);
        else
            rt::Enable(kPreviousItem);
        // Greater than the count is possible in facing mode, where the last pair of an even count
        // has no right page.
        if (currentPage_ >= pageCount_)
            rt::Disable(kNextItem);
        else
            rt::Enable(kNextItem);
    }

    PreviewPageList& pages_;
    const std::int32_t pageCount_;
    // The page shown, or the right one of a pair; there it is odd and may be one past the page
    // count.
    std::int32_t currentPage_ = 1;
    std::int32_t leftPage_ = 0;
    DisplayMode mode_ = kSinglePage;
    // The display to go back to from zoom: 1 for facing pages, 0 for a single page.
    std::uint8_t zoomReturn_ = 0;
};

}  // namespace

void ReportPreview(PreviewPageList& pages) {
    Preview preview(pages);
    preview.Run();
}

}  // namespace cantabox
