// The engine's internal-error report: a broken invariant ends the program through the runtime's
// fatal report with "Internal error : tpsbt line " and the check's fixed number.
#pragma once

namespace tps {

// Reports check number `check` and ends the program (tests may observe it instead).
[[noreturn]] void InternalError(int check);

// The text of the report for a check number.
const char* InternalErrorPrefix();

}  // namespace tps
