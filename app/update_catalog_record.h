// Writing the record buffer over the catalog's current record inside a transaction of its own,
// with the standard warnings when that fails (also when another user changed the record since
// it was read with WATCH).
#pragma once

namespace cantabox {

// Answers 0 when the record was written, 1 when not (a warning has then been shown and the
// transaction rolled back).
int UpdateCatalogRecord();

}  // namespace cantabox
