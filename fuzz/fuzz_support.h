// What the fuzz targets share: internal errors as exceptions and the report of a finding; for the
// targets that work on whole files, one input file in a temporary directory of the process and
// the check that the file was let go of.
#pragma once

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
#include "tps/page/physical_file.h"

// Each target names itself, for its reports.
extern const char kFuzzTarget[];

namespace fuzz_support {

// An internal error: an expected end for damaged input.
struct InternalErrorSeen {
    std::string text;
};

// Something the engine must never do: ends the run so that libFuzzer keeps the input.
[[noreturn]] inline void Finding(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", kFuzzTarget, what.c_str());
    std::abort();
}

// Fatal reports throw InternalErrorSeen from the first call on.
inline void TrapInternalErrors() {
    static const bool installed = [] {
        rt::SetFatalObserver(
            [](const std::string&, const std::string& text) { throw InternalErrorSeen{text}; });
        return true;
    }();
    (void)installed;
}

// The path of the input file, `name` in a directory made at the first call and removed when the
// process exits.
inline const std::string& InputPath(const char* name) {
    static const std::string path = [name] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(kFuzzTarget) + "-XXXXXX"))
                .string();
        if (::mkdtemp(pattern.data()) == nullptr) Finding("no temporary directory");
        static std::string dir = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });
        return pattern + "/" + name;
    }();
    return path;
}

// Writes the input as the whole file at `path`.
inline void WriteInput(const std::string& path, const uint8_t* data, size_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Finding("cannot write the input file");
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) Finding("cannot write the input file");
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

// A physical file the registry still holds after the run would hand its stale state to the
// next one: a finding, named by `after` (what should have let go of it).
inline void ExpectReleased(const std::string& path, const std::string& after) {
    tps::PhysicalFile* physical = nullptr;
    int error = 0;
    try {
        error = tps::PhysicalFile::Open(path, 0x40, "", physical);  // read only, deny none
    } catch (const InternalErrorSeen&) {
        return;
    }
    if (error != 0) return;
    if (physical->users() != 1) Finding("the registry still held the file after " + after);
    try {
        physical->abandon();
        physical->release();
    } catch (const InternalErrorSeen& e) {
        Finding("an abandoned file cannot be released: " + e.text);
    }
}

}  // namespace fuzz_support
