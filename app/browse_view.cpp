// The browse's view, read straight through the engine entry: the browse has no filter, so every
// record of the key in key order is what it reads.
#include "app/browse_view.h"

#include "runtime/error_state.h"
#include "tps/file_statements.h"

namespace cantabox {
namespace {

tps::KeyDeclaration& KeyOf(BrowseOrder order) {
    return Catalog().key(KeyOfOrder(order));
}

// A read on a view that is not set finds nothing.
constexpr int kRecordNotAvailable = 33;

}  // namespace

bool BrowseView::Set(BrowseOrder order) {
    order_ = order;
    tps::files::Set(KeyOf(order));
    open_ = rt::ErrorCode() == 0;
    return open_;
}

bool BrowseView::SetFromRecord(BrowseOrder order) {
    order_ = order;
    tps::files::SetFromBuffer(KeyOf(order));
    open_ = rt::ErrorCode() == 0;
    return open_;
}

void BrowseView::Close() {
    open_ = false;
}

int BrowseView::Next() {
    if (!open_) return kRecordNotAvailable;
    tps::files::Next(Catalog().file());
    return rt::ErrorCode();
}

int BrowseView::Previous() {
    if (!open_) return kRecordNotAvailable;
    tps::files::Previous(Catalog().file());
    return rt::ErrorCode();
}

std::string BrowseView::Position() {
    if (!open_) return {};
    return tps::files::Position(KeyOf(order_));
}

int BrowseView::Reset(const std::string& position) {
    if (order_ == kNoOrder) return kRecordNotAvailable;
    tps::files::Reset(KeyOf(order_), position);
    return rt::ErrorCode();
}

int BrowseView::WatchReget(const std::string& position) {
    if (order_ == kNoOrder) return kRecordNotAvailable;
    tps::files::Watch(Catalog().file());
    tps::files::Reget(KeyOf(order_), position);
    return rt::ErrorCode();
}

}  // namespace cantabox
