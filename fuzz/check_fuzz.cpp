// libFuzzer target for tpstool's check, called in-process on a file made from the input.
// Internal errors that escape the check are caught outcomes; a crash or a held file is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "runtime/fatal.h"
#include "tools/tpstool/commands.h"

const char kFuzzTarget[] = "check_fuzz";

namespace {

using fuzz_support::Finding;
using fuzz_support::InternalErrorSeen;

const std::string& FilePath() {
    return fuzz_support::InputPath("FUZZ.TPS");
}

// The check's report goes to standard output, which the fuzzer does not need.
void Setup() {
    static const bool done = [] {
        fuzz_support::TrapInternalErrors();
        if (std::freopen("/dev/null", "w", stdout) == nullptr) Finding("cannot silence stdout");
        (void)FilePath();
        return true;
    }();
    (void)done;
}

void WriteInput(const uint8_t* data, size_t size) {
    fuzz_support::WriteInput(FilePath(), data, size);
}

}  // namespace

extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    WriteInput(data, size);
    try {
        (void)tpstool::CheckCommand({FilePath()});
    } catch (const InternalErrorSeen&) {
        // an internal error outside the logical checks (the verifier or the open met the damage)
    }
    fuzz_support::ExpectReleased(FilePath(), "the check");
    return 0;
}
