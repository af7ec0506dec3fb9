// Framing a catalog write in a transaction, and the warning when the frame cannot be made.
#include "app/catalog_transaction.h"

#include "app/catalog_declaration.h"
#include "app/warnings.h"
#include "runtime/error_state.h"
#include "tps/base/errors.h"
#include "tps/entry/transaction_statements.h"

namespace cantabox {

bool BeginCatalogTransaction(std::string_view operation) {
    tps::files::Logout(kCatalogLogoutSeconds, {&Catalog().file()});
    if (rt::ErrorCode() == tps::kNoError) return true;
    RollBackKeepingTheError();
    ShowWarning(WarnTransactionFrameError, operation, kCatalogLabel);
    return false;
}

void RollBackKeepingTheError() {
    const rt::SavedErrorState failure = rt::SaveErrorState();
    tps::files::Rollback();
    rt::RestoreErrorState(failure);
}

}  // namespace cantabox
