// The delete helper: note the record's place, frame the transaction, read the record afresh,
// delete it and commit; a failed commit counts as a failed delete, and after a failure the
// record is current again for a retry.
#include "app/delete_catalog_record.h"

#include <string>

#include "app/catalog_declaration.h"
#include "app/catalog_transaction.h"
#include "app/warnings.h"
#include "runtime/error_state.h"
#include "tps/base/errors.h"
#include "tps/entry/file_statements.h"
#include "tps/entry/transaction_statements.h"

namespace cantabox {
namespace {

// After a delete that did not reach the file the record is made current again, as it stands
// there, so that a retry deletes it (the engine lets go of a record it deleted, even when the
// delete is rolled back). Nothing is current when it is gone meanwhile.
void CurrentAgain(tps::KeyDeclaration& key, const std::string& position) {
    tps::files::Reget(key, position);
}

}  // namespace

int DeleteCatalogRecord() {
    CatalogDeclaration& catalog = Catalog();
    tps::KeyDeclaration& byArtist = catalog.key(kSongsByArtist);
    const std::string position = tps::files::Position(byArtist);
    if (!BeginCatalogTransaction("Delete")) return 1;
    // The record as it stands now; should it be gone, DELETE says so.
    tps::files::Reget(byArtist, position);
    tps::files::Delete(catalog.file());
    if (rt::ErrorCode() != tps::kNoError) {
        RollBackKeepingTheError();
        ShowWarning(WarnDeleteError, kCatalogLabel);
        CurrentAgain(byArtist, position);
        return 1;
    }
    // A commit that fails has dropped the delete: the record is still there.
    tps::files::Commit();
    if (rt::ErrorCode() != tps::kNoError) {
        ShowWarning(WarnDeleteError, kCatalogLabel);
        CurrentAgain(byArtist, position);
        return 1;
    }
    return 0;
}

}  // namespace cantabox
