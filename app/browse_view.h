// The browse's view of the catalog: the thread's catalog read through a view of the runtime in
// one key order, with no filter or the one its browse was given, one record at a time into the
// record buffer. Each read answers the error code it left.
#pragma once

#include <string>

#include "app/browse_order.h"
#include "runtime/view.h"

namespace cantabox {

class BrowseView {
  public:
    BrowseView();

    // The record filter every later Set applies (empty: none), and who is told of the records
    // it passes over (rt::View::SetPassOverWatcher).
    void SetFilter(std::string filter) { filter_ = std::move(filter); }
    const std::string& filter() const { return filter_; }
    void SetPassOverWatcher(rt::View::PassOverWatcher watcher) {
        view_.SetPassOverWatcher(std::move(watcher));
    }

    // Sets the view on `order`'s key from its start: NEXT then reads the first record and
    // PREVIOUS the last. False when the view cannot be opened.
    bool Set(BrowseOrder order);
    // Sets the view on `order`'s key at the record buffer's key value: NEXT then reads the first
    // record whose key is not less. False when the view cannot be opened.
    bool SetFromRecord(BrowseOrder order);
    // Ends reading: the view reads nothing until it is set again.
    void Close();
    bool IsOpen() const { return view_.IsOpen(); }

    int Next();
    int Previous();
    // The position of the record read last, which Reset and Reget take back.
    std::string Position();
    // The next NEXT reads the record at `position` (or the nearest one after it).
    int Reset(const std::string& position);
    // Reads the record at `position` again, watched, so that a later change of it fails when
    // another station changed it meanwhile.
    int WatchReget(const std::string& position);

  private:
    bool Open();

    rt::View view_;
    std::string filter_;
};

}  // namespace cantabox
