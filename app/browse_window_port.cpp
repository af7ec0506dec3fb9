// The browse window's list, buttons, cursor and events for the page logic.
#include "app/browse_window_port.h"

#include "runtime/wait_cursor.h"
#include "runtime/window.h"

namespace cantabox {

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

}  // namespace cantabox
