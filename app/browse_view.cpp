// The browse's view: the catalog's key SET (from its start or from the record buffer), then a
// runtime view opened on that order with the browse's filter (none for the plain browse), read
// with access code 0x22.
#include "app/browse_view.h"

#include "runtime/error_state.h"
#include "tps/entry/file_statements.h"

namespace cantabox {
namespace {

constexpr std::uint32_t kViewAccess = 0x22;

tps::KeyDeclaration& KeyOf(BrowseOrder order) {
    return Catalog().key(KeyOfOrder(order));
}

}  // namespace

BrowseView::BrowseView() : view_(Catalog().file()) {}

bool BrowseView::Open() {
    view_.SetFilter(filter_);
    view_.Open(kViewAccess);
    return rt::ErrorCode() == 0;
}

bool BrowseView::Set(BrowseOrder order) {
    view_.Close();
    tps::files::Set(KeyOf(order));
    return Open();
}

bool BrowseView::SetFromRecord(BrowseOrder order) {
    view_.Close();
    tps::files::SetFromBuffer(KeyOf(order));
    return Open();
}

void BrowseView::Close() {
    view_.Close();
}

int BrowseView::Next() {
    view_.Next();
    return rt::ErrorCode();
}

int BrowseView::Previous() {
    view_.Previous();
    return rt::ErrorCode();
}

std::string BrowseView::Position() {
    return view_.Position();
}

int BrowseView::Reset(const std::string& position) {
    view_.Reset(position);
    return rt::ErrorCode();
}

int BrowseView::WatchReget(const std::string& position) {
    view_.Watch();
    view_.Reget(position);
    return rt::ErrorCode();
}

}  // namespace cantabox
