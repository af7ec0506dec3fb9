// Test support: starts one of the helper programs as another process with its standard input
// and output on pipes, for the clients that drive stations line by line.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace testing_support {

// Starts the helper program `name` (from the tests' helper directory). On success `pid` is the
// child, `in` writes to its standard input and `out` reads its standard output; otherwise pid
// is -1. A child that has ended never kills the test through SIGPIPE.
inline void SpawnHelper(const std::string& name, pid_t& pid, int& in, int& out) {
    ::signal(SIGPIPE, SIG_IGN);
    pid = -1;
    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0) return;
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::string program = std::string(CANTABOX_HELPER_DIR) + "/" + name;
    char* argv[] = {program.data(), nullptr};
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    in = toChild[1];
    out = fromChild[0];
}

}  // namespace testing_support
