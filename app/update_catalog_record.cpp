// The change helper: frame the transaction, PUT the buffer and commit; a failed commit counts
// as a failed change.
#include "app/update_catalog_record.h"

#include "app/catalog_declaration.h"
#include "app/catalog_transaction.h"
#include "app/warnings.h"
#include "runtime/error_state.h"
#include "tps/base/errors.h"
#include "tps/entry/file_statements.h"
#include "tps/entry/transaction_statements.h"

namespace cantabox {

int UpdateCatalogRecord() {
    if (!BeginCatalogTransaction("Update")) return 1;
    tps::files::Put(Catalog().file());
    if (const int error = rt::ErrorCode(); error != tps::kNoError) {
        RollBackKeepingTheError();
        ShowWarning(WarnUpdateError, error == tps::kRecordChangedByAnotherStation
                                         ? "Record Changed by Another Station"
                                         : kCatalogLabel);
        return 1;
    }
    // A commit that fails has dropped the change: the caller must not take it as written.
    tps::files::Commit();
    if (rt::ErrorCode() != tps::kNoError) {
        ShowWarning(WarnUpdateError, kCatalogLabel);
        return 1;
    }
    return 0;
}

}  // namespace cantabox
