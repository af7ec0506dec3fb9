// The browse window's list, buttons, cursor and events for the page logic, and the notice of
// fills that read far.
#include "app/browse_window_port.h"

#include "runtime/events.h"
#include "runtime/wait_cursor.h"
#include "runtime/window.h"

namespace cantabox {
namespace {

// Records passed over between two looks for Escape (each also keeps the wait cursor shown).
constexpr std::uint64_t kLookEvery = 1024;
// Records passed over before the status bar says that the fill goes on, and between renewals.
constexpr std::uint64_t kNoticeAfter = 8 * kLookEvery;
constexpr std::uint64_t kNoticeEvery = 64 * kLookEvery;

constexpr int kStatusZone = 1;

bool IsStopKey(const rt::Event& event) {
    return event.kind == rt::EventKind::AlertKey && event.field == kBrowseList &&
           event.input != nullptr && event.input->key_code == rt::kEscKey;
}

}  // namespace

std::string SearchingNotice(std::uint64_t read) {
    return "Searching: " + std::to_string(read) + " songs read so far (Esc stops)";
}

std::string SearchStoppedNotice(std::uint64_t read) {
    return "Search stopped after " + std::to_string(read) + " songs: the list shows what was found";
}

int BrowseWindowPort::VisibleRows() {
    return rt::PropNumber(kBrowseList, rt::Prop::kVisibleRows);
}

void BrowseWindowPort::ShowPage(int selected) {
    rt::Redisplay(kBrowseList, kBrowseList);
    rt::SetProp(kBrowseList, rt::Prop::kSelected, selected);
}

void BrowseWindowPort::SetScrollBar(bool shown, int thumb) {
    rt::SetProp(kBrowseList, rt::Prop::kScrollBar, shown ? 1 : 0);
    rt::SetProp(kBrowseList, rt::Prop::kThumb, thumb);
}

void BrowseWindowPort::EnableChangeDelete(bool enabled) {
    if (enabled) {
        rt::Enable(kBrowseChange);
        rt::Enable(kBrowseDelete);
    } else {
        rt::Disable(kBrowseChange);
        rt::Disable(kBrowseDelete);
    }
}

void BrowseWindowPort::SetWaitCursor(bool on) {
    rt::SetWaitCursor(on);
}

void BrowseWindowPort::Post(rt::EventKind kind, int field) {
    rt::PostEvent(kind, field);
}

bool BrowseWindowPort::PassingOver(std::uint64_t /*refused*/) {
    std::fprintf(stderr, "passing %llu\n", (unsigned long long)passed_);
    if (stopped_) return false;
    ++passed_;
    if (passed_ % kLookEvery != 0) return true;
    // The page fill's own wait cursor ends with each rebuild; a long read shows it throughout.
    rt::SetWaitCursor(true);
    if (rt::TakeQueuedEvent(IsStopKey)) {
        stopped_ = true;
        if (!noticeShown_) statusBefore_ = rt::StatusZoneText(kStatusZone);
        noticeShown_ = true;
        rt::SetStatusZoneText(kStatusZone, SearchStoppedNotice(passed_));
        return false;
    }
    if (passed_ == kNoticeAfter || (passed_ > kNoticeAfter && passed_ % kNoticeEvery == 0)) {
        if (!noticeShown_) statusBefore_ = rt::StatusZoneText(kStatusZone);
        noticeShown_ = true;
        rt::SetStatusZoneText(kStatusZone, SearchingNotice(passed_));
    }
    return true;
}

void BrowseWindowPort::WorkDone() {
    if (passed_ >= kLookEvery) rt::SetWaitCursor(false);
    // A stopped search leaves its notice in the status bar (until a control's or menu item's
    // text replaces it); one that finished gives the status bar back.
    if (noticeShown_ && !stopped_) rt::SetStatusZoneText(kStatusZone, statusBefore_);
    noticeShown_ = false;
    passed_ = 0;
    stopped_ = false;
}

}  // namespace cantabox
