// Test support: fatal reports as exceptions.
#include "tests/support/fatal_trap.h"

#include "runtime/fatal.h"
#include "tps/base/internal_error.h"

namespace testing_support {

FatalTrap::FatalTrap() {
    // The throw unwinds out of the observer through the reporting code, so nothing after the
    // report runs.
    rt::SetFatalObserver(
        [](const std::string&, const std::string& text) { throw FatalReported(text); });
}

// Clears the observer instead of restoring an earlier one: don't nest traps.
FatalTrap::~FatalTrap() { rt::SetFatalObserver(nullptr); }

std::string InternalErrorText(int check) {
    return std::string(tps::InternalErrorPrefix()) + std::to_string(check);
}

}  // namespace testing_support
