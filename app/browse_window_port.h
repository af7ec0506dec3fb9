// The browse's page logic acting on the browse window through the window runtime, and what the
// window shows while a fill of a filtered view reads far: the wait cursor, a status-bar line
// counting the songs read, and Escape on the list to stop.
#pragma once

#include <cstdint>
#include <string>

#include "app/browse_port.h"

namespace cantabox {

// Status-bar texts of a fill that reads far, with the number of songs read so far.
std::string SearchingNotice(std::uint64_t read);
std::string SearchStoppedNotice(std::uint64_t read);

class BrowseWindowPort : public BrowsePort {
  public:
    int VisibleRows() override;
    void ShowPage(int selected) override;
    void SetScrollBar(bool shown, int thumb) override;
    void EnableChangeDelete(bool enabled) override;
    void SetWaitCursor(bool on) override;
    void Post(rt::EventKind kind, int field) override;
    bool PassingOver(std::uint64_t refused) override;
    void WorkDone() override;

  private:
    std::uint64_t passed_ = 0;  // records passed over since the last event was handled
    bool stopped_ = false;      // Escape came meanwhile
    bool noticeShown_ = false;
    std::string statusBefore_;
};

}  // namespace cantabox
