// Adding, changing and deleting records.
#include "tps/operations.h"

namespace tps {

// Not carried out yet: answered 80 (Unsupported File Driver Function).
int ChangeOperation(OpenFile&, OperationCall&) { return 80; }

}  // namespace tps
