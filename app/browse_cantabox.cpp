// The browse procedure: its window and event loop, the alert keys, the popup menu, the buttons
// and the update form called for them, and the closing; over every song, or over those that a
// caller's selection filters.
#include "app/browse_cantabox.h"

#include <cstdint>
#include <string_view>

#include "app/browse_state.h"
#include "app/browse_window_port.h"
#include "app/call_parameters.h"
#include "app/catalog_use.h"
#include "app/finish_procedure.h"
#include "app/update_cantabox.h"
#include "app/window_position.h"
#include "runtime/bindings.h"
#include "runtime/window.h"
#include "tps/entry/file_statements.h"

namespace cantabox {
namespace {

// Runs a browse from entry to close in one call: RunBrowse takes the caller's request, opens the
// catalog and drives a BrowseProcedure through Open, Run and Release. Run hands the window's
// events one by one to Handle, which passes the page work to BrowseState; that object holds the
// rows, order and highlight and reaches the window through port_. Alert keys and popup choices are
// posted as Accepted events for the buttons, so keys, menu and buttons meet in Button and then
// CallForm.
constexpr std::string_view kStructure = "BROWSECANTABOX$QUICKWINDOW";
// Both menus keep the same three items in the same order, because ListSelection acts on the number
// of the chosen item.
constexpr std::string_view kPopupWithRows = "&Insert|&Change|&Delete";
constexpr std::string_view kPopupEmpty = "&Insert|~&Change|~&Delete";
constexpr int kAlertKeys[] = {rt::kMouseLeftDouble, rt::kInsertKey, rt::kDeleteKey, rt::kCtrlEnter};

class BrowseProcedure {
  public:
    BrowseProcedure(std::int32_t request, const BrowseSelection* selection)
        : state_(port_), request_(request), requestCopy_(request), selection_(selection) {
        state_.setRequest(request);
        // BrowseView applies the filter each time it opens, so it has to be in place before the
        // first Refresh sets the view.
        if (selection_ != nullptr) state_.view().SetFilter(selection_->filter);
    }

    void Open() {
        rt::CreateWindow(kStructure, {});
        if (selection_ != nullptr && !selection_->title.empty())
            rt::SetProp(0, rt::Prop::kText, selection_->title);
        rt::SetListSource(kBrowseList, state_.page().Source());
        rt::OpenWindow();
        RestoreWindowPosition(kBrowseSection, kPositionFile);
        for (int key : kAlertKeys) rt::AddAlertKey(kBrowseList, key);
        // A filtered fill may read far; Escape on the list stops it (BrowseWindowPort).
        if (selection_ != nullptr) rt::AddAlertKey(kBrowseList, rt::kEscKey);
    }

    // The answer is that of the last form called, unless Close was pressed: after a completed
    // insert it is 1, and the Close button turns it into 2. With no form called it stays at
    // ResponseCancelled.
    std::int32_t Run() {
        while (rt::NextWindowEvent()) {
            Handle(rt::CurrentEvent());
            // Resets the port's count and its stopped flag after each event. Without this, an
            // Escape that stopped one fill would make PassingOver give up the later ones at once.
            port_.WorkDone();
        }
        return response_;
    }

    void Release() { state_.view().Close(); }

  private:
    void Handle(const rt::Event& event) {
        switch (event.kind) {
            case rt::EventKind::OpenWindow:
                // No song has been read yet and the active order is still kNoOrder, so this builds
                // the first page without the force flag.
                Refresh();
                rt::Select(kBrowseList);
                break;
            case rt::EventKind::GainFocus:
            case rt::EventKind::Sized:
                // With the tab unchanged, Refresh would only copy the highlighted row; the flag
                // makes it locate the page again, as a new size can change the number of visible
                // rows.
                state_.setForce();
                Refresh();
                break;
            case rt::EventKind::Rejected:
                // The runtime has beeped; the control shows its value again.
                rt::Redisplay(event.field, event.field);
                break;
            case rt::EventKind::Accepted:
                Accepted(rt::AcceptedField());
                break;
            case rt::EventKind::NewSelection:
                if (event.field == kBrowseList) {
                    ListSelection();
                } else if (event.field == kBrowseSheet) {
                    Refresh();
                }
                break;
            case rt::EventKind::TabChanging:
            case rt::EventKind::Selected:
                if (event.field == kBrowseSheet) Refresh();
                break;
            case rt::EventKind::AlertKey:
                if (event.field == kBrowseList) AlertKey();
                break;
            case rt::EventKind::ScrollUp:
                state_.ScrollUp();
                break;
            case rt::EventKind::ScrollDown:
                state_.ScrollDown();
                break;
            case rt::EventKind::PageUp:
                state_.PageUp();
                break;
            case rt::EventKind::PageDown:
                state_.PageDown();
                break;
            case rt::EventKind::ScrollTop:
                state_.ScrollTop();
                break;
            case rt::EventKind::ScrollBottom:
                state_.ScrollBottom();
                break;
            case rt::EventKind::ScrollDrag:
                state_.ScrollDrag(rt::PropNumber(kBrowseList, rt::Prop::kThumb));
                break;
            default:
                break;
        }
    }

    // RefreshBrowseWindow: nothing while the window checks all its fields.
    void Refresh() {
        if (rt::AcceptAllRunning()) return;
        state_.Refresh(rt::PropNumber(kBrowseSheet, rt::Prop::kSelected));
        rt::Redisplay();
    }

    void Accepted(int field) {
        switch (field) {
            case kBrowseInsert:
            case kBrowseChange:
            case kBrowseDelete:
                Button(field);
                break;
            case kBrowseSheet:
                Refresh();
                break;
            case kBrowseClose:
                response_ = ResponseCancelled;
                rt::PostEvent(rt::EventKind::CloseWindow);
                break;
            default:  // Help: the runtime's standard action only
                break;
        }
    }

    void AlertKey() {
        // Change and Delete need a row to act on, while Insert also works on an empty page.
        const bool rows = !state_.page().Empty();
        switch (rt::LastKeyCode()) {
            case rt::kMouseLeftDouble:
            case rt::kCtrlEnter:
                if (rows) rt::PostEvent(rt::EventKind::Accepted, kBrowseChange);
                break;
            case rt::kInsertKey:
                rt::PostEvent(rt::EventKind::Accepted, kBrowseInsert);
                break;
            case rt::kDeleteKey:
                if (rows) rt::PostEvent(rt::EventKind::Accepted, kBrowseDelete);
                break;
            case rt::kEscKey:  // stops a fill while it reads; nothing to stop now
                break;
            default:
                state_.TypeAhead(rt::LastKeyChar());
                break;
        }
    }

    // A new highlight in the list: the right button opens the popup menu; otherwise the row
    // goes to the record buffer and the thumb follows it.
    void ListSelection() {
        // Must come before anything posts again: while the flag stands, PostNewSelection takes an
        // event to be waiting and posts none.
        state_.NewSelectionTaken();
        const int row = rt::PropNumber(kBrowseList, rt::Prop::kSelected);
        if (rt::LastKeyCode() == rt::kMouseRight) {
            // Taken once: the events the choice leads to are no right clicks.
            rt::SetLastKeyCode(0);
            // The row is taken before the menu opens, so that the choice acts on the song clicked.
            state_.SelectRow(row);
            const bool rows = !state_.page().Empty();
            switch (rt::Popup(rows ? kPopupWithRows : kPopupEmpty)) {
                case 1:
                    rt::PostEvent(rt::EventKind::Accepted, kBrowseInsert);
                    break;
                case 2:
                    if (rows) rt::PostEvent(rt::EventKind::Accepted, kBrowseChange);
                    break;
                case 3:
                    if (rows) rt::PostEvent(rt::EventKind::Accepted, kBrowseDelete);
                    break;
                default:
                    break;
            }
            return;
        }
        state_.SelectRow(row);
    }

    // Insert, Change and Delete: the highlighted song read again with WATCH, then the form.
    void Button(int field) {
        const bool rows = !state_.page().Empty();
        // Checked again because the event was posted earlier and the page may have emptied since.
        if (field != kBrowseInsert && !rows) return;
        state_.WatchHighlighted();
        switch (field) {
            case kBrowseInsert:
                // No current record: the form's ADD starts from a cleared buffer.
                tps::files::Get(Catalog().file(), 0);
                BrowseState::ClearRecord();
                CallForm(RequestInsert);
                break;
            case kBrowseChange:
                CallForm(RequestChange);
                break;
            default:
                CallForm(RequestDelete);
                break;
        }
    }

    // The view is closed while the form runs and has to be set again before the page is rebuilt
    // from the file. The response is read right after the form returns, and it decides how the
    // page is rebuilt.
    void CallForm(std::int32_t request) {
        state_.view().Close();
        CallRequest = request;
        UpdateCantabox();
        response_ = CallResponse;
        state_.SetView();
        if (response_ == ResponseCompleted && request != RequestDelete) {
            // Goes by the key in the record buffer, not by the old row, because an insert or
            // change may put the song elsewhere in the order.
            state_.LocateFromRecord();
        } else if (response_ == ResponseCompleted) {
            // The deleted song's row goes first, so that the rebuild does not start from a song
            // that is no longer there.
            state_.RemoveHighlighted();
            state_.RebuildPage(RebuildMode::kNormal);
        } else {
            state_.RebuildPage(RebuildMode::kNormal);
        }
        // Comes after the page work, since it stops at an empty page and moves the view for its
        // own reads. The form may have given the order a new first or last song.
        state_.ComputeKeySamples();
        state_.PostNewSelection();
        rt::Select(kBrowseList);
        request_ = requestCopy_;
        state_.setRequest(request_);
        Refresh();
    }

    // Declared before state_, which keeps a reference to it, so it is built first and destroyed
    // last.
    BrowseWindowPort port_;
    BrowseState state_;
    std::int32_t request_;
    const std::int32_t requestCopy_;
    std::int32_t response_ = ResponseCancelled;
    const BrowseSelection* selection_;  // null: every song
};

void RunBrowse(const BrowseSelection* selection) {
    // Taken first, because it also clears the pair that CallForm later uses for the form.
    const std::int32_t request = TakeCallRequest();
    // A right click that led here would otherwise make the first NewSelection event open the popup
    // menu.
    if (rt::LastKeyCode() == rt::kMouseRight) rt::SetLastKeyCode(0);
    rt::OpenBindScope();
    OpenCatalogForProcedure();
    BrowseProcedure browse(request, selection);
    browse.Open();
    const std::int32_t response = browse.Run();
    FinishProcedure({.usesCatalog = true,
                     .positionSection = kBrowseSection,
                     .windowOpen = true,
                     .response = response});
    browse.Release();
    rt::CloseBindScope();
}

}  // namespace

void BrowseCantabox() {
    RunBrowse(nullptr);
}

void BrowseSelectedSongs(const BrowseSelection& selection) {
    // The address stays good throughout, as the browse has ended by the time this returns.
    RunBrowse(&selection);
}

}  // namespace cantabox
