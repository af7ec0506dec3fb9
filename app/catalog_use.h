// The catalog's use by the procedures of a thread: the first to need it opens it, the others
// only count in, and the last to finish closes the thread's instance.
#pragma once

#include <cstdint>

namespace cantabox {

// Procedures of the calling thread that use the catalog now.
inline thread_local std::int32_t CatalogUseCount = 0;

// The opening sequence: opens the catalog when the count is 0 (the program ends when it
// cannot), binds the record's fields under their stored names and the memo as "CBX:Notes" in
// the innermost bind scope (a procedure opens one at entry), and counts in.
void OpenCatalogForProcedure();

// The closing sequence: counts out, and closes the catalog when the count reaches 0.
void CloseCatalogForProcedure();

}  // namespace cantabox
