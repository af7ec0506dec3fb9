// What the browse's page logic does to its window: the list's row count, its rows and highlight,
// its scroll bar, the Change and Delete buttons, the wait cursor and posted events. The browse
// procedure answers it with the window runtime; tests and the benchmark with a window of none.
#pragma once

#include <cstdint>

#include "runtime/events.h"

namespace cantabox {

// Field numbers of the browse window's controls.
enum BrowseField : int {
    kBrowseList = 1,
    kBrowseInsert = 2,
    kBrowseChange = 3,
    kBrowseDelete = 4,
    kBrowseSheet = 5,
    kBrowseClose = 6,
    kBrowseHelp = 7,
};

class BrowsePort {
  public:
    virtual ~BrowsePort() = default;
    // Rows the list shows (at least 1).
    virtual int VisibleRows() = 0;
    // The list shows the page again with row `selected` highlighted (0: none).
    virtual void ShowPage(int selected) = 0;
    virtual void SetScrollBar(bool shown, int thumb) = 0;
    virtual void EnableChangeDelete(bool enabled) = 0;
    virtual void SetWaitCursor(bool on) = 0;
    // Posts an event to the browse window (after the events waiting now).
    virtual void Post(rt::EventKind kind, int field) = 0;
    // A read of a filtered view has passed over `refused` records so far without finding one:
    // the port may show that the work goes on. False gives the read up, as if it found nothing.
    virtual bool PassingOver(std::uint64_t /*refused*/) { return true; }
    // The browse has handled an event: what PassingOver showed for it ends.
    virtual void WorkDone() {}
};

}  // namespace cantabox
