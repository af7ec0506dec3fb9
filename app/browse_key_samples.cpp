// The active order's key samples, made from the first key field of its first and last record.
#include "app/browse_state.h"
#include "app/warnings.h"

namespace cantabox {
namespace {

constexpr int kRecordNotAvailable = 33;

}  // namespace

void BrowseState::ComputeKeySamples() {
    // A page that is not full shows no thumb. With a filter, reading the first and last song
    // found for samples nobody sees may read the whole file once more (twice when none match).
    if (order_ == kNoOrder || failed_ || page_.Empty()) return;
    if (!view_.filter().empty() && page_.Count() < Rows()) return;
    const CatalogField field = FirstKeyField(order_);
    CatalogRecord record(Catalog().record());
    SetView();
    int code = view_.Previous();
    if (code == kRecordNotAvailable) return;  // an empty file keeps the samples it had
    if (code != 0) {
        ReadFailed();
        return;
    }
    const std::string last = record.Text(field);
    SetView();
    code = view_.Next();
    if (code != 0) {
        if (code != kRecordNotAvailable) ReadFailed();
        return;
    }
    MakeKeySamples(record.Text(field), last, samples_[order_ - 1]);
}

}  // namespace cantabox
