// Internal-error report of the engine.
#include "tps/base/internal_error.h"

#include <string>

#include "runtime/fatal.h"

namespace tps {

const char* InternalErrorPrefix() { return "Internal error : tpsbt line "; }

void InternalError(int check) { rt::FatalError(InternalErrorPrefix() + std::to_string(check)); }

}  // namespace tps
