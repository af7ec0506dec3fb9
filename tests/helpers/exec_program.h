// Test support: in a forked child, becomes one of the built programs with the given arguments.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

namespace testing_support {

// Replaces the child with `path` run with `args`; exit code 122 when it cannot be started.
[[noreturn]] inline void ExecProgram(const char* path, const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(path)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(path, argv.data());
    ::_exit(122);
}

}  // namespace testing_support
