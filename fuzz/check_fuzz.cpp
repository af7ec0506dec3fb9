// libFuzzer target for tpstool's check, called in-process on a file made from the input.
// Internal errors that escape the check are caught outcomes; a crash or a held file is a finding.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/fatal.h"
#include "tools/tpstool/commands.h"
#include "tps/physical_file.h"

namespace {

struct InternalErrorSeen {
    std::string text;
};

[[noreturn]] void Finding(const std::string& what) {
    std::fprintf(stderr, "check_fuzz: %s\n", what.c_str());
    std::abort();
}

// The directory is made once and removed when the fuzzer exits.
const std::string& FilePath() {
    static const std::string path = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "check_fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) Finding("no temporary directory");
        static std::string dir = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });
        return pattern + "/FUZZ.TPS";
    }();
    return path;
}

// The check's report goes to standard output, which the fuzzer does not need.
void Setup() {
    static const bool done = [] {
        rt::SetFatalObserver(
            [](const std::string&, const std::string& text) { throw InternalErrorSeen{text}; });
        if (std::freopen("/dev/null", "w", stdout) == nullptr) Finding("cannot silence stdout");
        (void)FilePath();
        return true;
    }();
    (void)done;
}

void WriteInput(const uint8_t* data, size_t size) {
    int fd = ::open(FilePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Finding("cannot write the input file");
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) Finding("cannot write the input file");
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

// A physical file the registry still holds would hand its stale state to the next run.
void CheckReleased() {
    tps::PhysicalFile* physical = nullptr;
    int error = 0;
    try {
        error = tps::PhysicalFile::Open(FilePath(), 0x40, "", physical);
    } catch (const InternalErrorSeen&) {
        return;
    }
    if (error != 0) return;
    if (physical->users() != 1) Finding("the registry still held the file after the check");
    try {
        physical->abandon();
        physical->release();
    } catch (const InternalErrorSeen& e) {
        Finding("an abandoned file cannot be released: " + e.text);
    }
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
    CheckReleased();
    return 0;
}
