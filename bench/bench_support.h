// What the benchmark programs share: the work directory (a new temporary one unless given,
// removed at the end unless kept), the failure report that also removes it, and the clock.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

namespace detail {
struct Run {
    const char* program = "bench";
    std::string madeDirectory;  // removed at the end and on failure
    pid_t maker = 0;            // the process that made it (children leave it alone)
};
inline Run& State() {
    static Run run;
    return run;
}
}  // namespace detail

// Removes the directory this run made, if any (only in the process that made it).
inline void RemoveWorkDirectory() {
    detail::Run& run = detail::State();
    if (run.madeDirectory.empty() || run.maker != ::getpid()) return;
    std::error_code ignored;
    std::filesystem::remove_all(run.madeDirectory, ignored);
    run.madeDirectory.clear();
}

// Prints "PROGRAM: what" on stderr, removes the work directory this run made, exits with 1.
[[noreturn]] inline void Fail(const std::string& what) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", detail::State().program, what.c_str());
    std::fflush(stderr);
    RemoveWorkDirectory();
    std::_Exit(1);
}

// The directory to work in: `given`, else a new temporary one named after the program, which
// RemoveWorkDirectory removes unless `keep`.
inline std::string WorkDirectory(const char* program, const std::string& given, bool keep) {
    detail::Run& run = detail::State();
    run.program = program;
    if (!given.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(given, ignored);
        return given;
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(program) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make a temporary directory");
    if (!keep) {
        run.madeDirectory = pattern;
        run.maker = ::getpid();
    }
    return pattern;
}

}  // namespace bench
