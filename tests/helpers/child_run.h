// Test support: runs one of the helper programs as a child process to its end and collects
// its standard output, standard error and exit code.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/helpers/temp_dir.h"

extern char** environ;

namespace testing_support {

struct ChildOutcome {
    int exitCode = -1;  // 128 + the signal for a child killed by one
    std::string out, err;
};

inline std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadRaw(path);
    return std::string(bytes.begin(), bytes.end());
}

// This process's environment without the variables that name a display, so that a child
// with the Qt backend has none and its boxes go to stderr.
inline std::vector<std::string> EnvironmentWithoutDisplay() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
            env.push_back(entry);
    }
    return env;
}

// Runs helper program `name` with `args` and waits for it to end; the child gets `env` when
// it is given, this process's environment otherwise.
inline ChildOutcome RunChild(const std::string& name, const std::vector<std::string>& args,
                             const std::vector<std::string>* env = nullptr) {
    TempDir logs;
    const std::string outPath = logs.file("out"), errPath = logs.file("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT, 0644);
    std::string program = std::string(CANTABOX_HELPER_DIR) + "/" + name;
    std::vector<std::string> words = args;
    std::vector<char*> argv = {program.data()};
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> entries = env != nullptr ? *env : std::vector<std::string>();
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char** childEnv = env != nullptr ? envp.data() : environ;
    ChildOutcome outcome;
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), childEnv) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    outcome.out = ReadText(outPath);
    outcome.err = ReadText(errPath);
    return outcome;
}

}  // namespace testing_support
