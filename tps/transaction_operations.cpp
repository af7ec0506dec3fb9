// LOGOUT, COMMIT and ROLLBACK of one file.
#include "tps/operations.h"

namespace tps {

// Not carried out yet: answered 80 (Unsupported File Driver Function).
int TransactionOperation(OpenFile&, OperationCall&) { return 80; }

}  // namespace tps
