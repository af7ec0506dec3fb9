// Test support: runs the box answerer (a helper program with the Qt backend that answers every
// box with its default button) as a child process and collects its output and exit code.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Runs helper program `name` with `args` and waits for it to end.
inline ChildOutcome RunChild(const std::string& name, const std::vector<std::string>& args) {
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
    ChildOutcome outcome;
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    outcome.out = ReadText(outPath);
    outcome.err = ReadText(errPath);
    return outcome;
}

inline ChildOutcome RunBoxChild(const std::vector<std::string>& args) {
    return RunChild("box_answerer", args);
}

}  // namespace testing_support
