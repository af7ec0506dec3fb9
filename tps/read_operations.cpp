// Positioning and reading records.
#include "tps/operations.h"

namespace tps {

// Not carried out yet: answered 80 (Unsupported File Driver Function).
int ReadOperation(OpenFile&, OperationCall&) { return 80; }

}  // namespace tps
