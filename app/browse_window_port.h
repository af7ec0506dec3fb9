// The browse's page logic acting on the browse window through the window runtime.
#pragma once

#include "app/browse_port.h"

namespace cantabox {

class BrowseWindowPort : public BrowsePort {
  public:
    int VisibleRows() override;
    void ShowPage(int selected) override;
    void SetScrollBar(bool shown, int thumb) override;
    void EnableChangeDelete(bool enabled) override;
    void SetWaitCursor(bool on) override;
    void Post(rt::EventKind kind, int field) override;
};

}  // namespace cantabox
