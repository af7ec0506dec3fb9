// libFuzzer target for opening damaged files. Input: the bytes of a TPS file. It is written to a
// file in a temporary directory (made once) and opened with PhysicalFile::Open in reader mode,
// then in writer mode (which repairs an unfinished commit); each time the verifier runs and
// every record is walked with tree::next. Internal errors (the fatal report, turned into an
// exception here) and open errors are the expected ends of a damaged file; a crash, a sanitizer
// report, a leak or a hang is a finding, and so is a physical file that the registry still holds
// after its release (the next iteration would reuse its stale state).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "runtime/fatal.h"
#include "tps/page/physical_file.h"
#include "tps/page/verifier.h"
#include "tps/tree/record_tree.h"

const char kFuzzTarget[] = "open_file_fuzz";

namespace {

using fuzz_support::Finding;
using fuzz_support::InternalErrorSeen;

const std::string& FilePath() {
    return fuzz_support::InputPath("FUZZ.TPS");
}

void Setup() {
    static const bool done = [] {
        fuzz_support::TrapInternalErrors();
        return true;
    }();
    (void)done;
}

void WriteInput(const uint8_t* data, size_t size) {
    fuzz_support::WriteInput(FilePath(), data, size);
}

// Every record in key order; keys strictly increase, so a walk that does not end is a finding.
void Walk(tps::PhysicalFile& file) {
    std::vector<uint8_t> key;
    for (size_t n = 0;; ++n) {
        tps::TreePosition at = tps::tree::next(file, key);
        if (!at) return;
        std::span<const uint8_t> found = at.record().Key();
        if (!std::lexicographical_compare(key.begin(), key.end(), found.begin(), found.end())) {
            Finding("tree::next answered a key not above the one given");
        }
        key.assign(found.begin(), found.end());
        if (n > 1000000) Finding("the walk does not end");
    }
}

// Whether the release may commit what the walk left in memory. A walk changes nothing, except
// that root() on a header with change count 0 makes a new root as in a new file, which the
// release then commits into whatever section tables the header holds. That commit places pages
// with the arithmetic of page_space.cpp over damaged tables, which overflows (undefined
// behaviour, a finding of its own); it is left out unless OPEN_FILE_FUZZ_COMMIT is set.
bool ReleaseCommits() {
    static const bool commits = std::getenv("OPEN_FILE_FUZZ_COMMIT") != nullptr;
    return commits;
}

// The release, also after an internal error in the middle of an operation. release() commits
// what is in memory, so the file is abandoned first: after an internal error a half-done
// operation must not reach the disk. A release that commits and ends in an internal error
// itself (its commit met the damage) leaves the file in the registry: it is then abandoned and
// released once more, which must work.
void Release(tps::PhysicalFile* file, bool afterInternalError) {
    if (ReleaseCommits() && !afterInternalError) {
        try {
            file->release();
            return;
        } catch (const InternalErrorSeen&) {
        }
    }
    try {
        file->abandon();
        file->release();
    } catch (const InternalErrorSeen& e) {
        Finding("an abandoned file cannot be released: " + e.text);
    }
}

void Exercise(uint32_t access) {
    tps::PhysicalFile* file = nullptr;
    int error = 0;
    try {
        error = tps::PhysicalFile::Open(FilePath(), access, "", file);
    } catch (const InternalErrorSeen&) {
        return;  // the open met the damage (an unreadable shadow area, say)
    }
    if (error != 0) return;
    if (file->users() != 1) Finding("the registry still held the file of an earlier open");
    bool internalError = false;
    try {
        tps::VerifyFile(*file);
        Walk(*file);
    } catch (const InternalErrorSeen&) {
        internalError = true;
    }
    Release(file, internalError);
}

}  // namespace

// Undefined behaviour is a finding: stop at the first report (the fuzz build lets the
// sanitizer recover otherwise, and the report would only scroll by in the log).
extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    WriteInput(data, size);
    Exercise(tps::access::kDenyNone | tps::access::kRead);  // 0x40: reader mode
    WriteInput(data, size);
    Exercise(tps::access::kDenyNone | tps::access::kReadWrite);  // 0x42: writer mode
    return 0;
}
