// Deleting the catalog's current record (the one the browse re-read with WATCH) inside a
// transaction of its own, with the standard warnings when that fails.
#pragma once

namespace cantabox {

// Answers 0 when the record was deleted, 1 when not (a warning has then been shown and the
// transaction rolled back).
int DeleteCatalogRecord();

}  // namespace cantabox
