// Test support: starts one of the helper programs as another process with its standard input
// and output on pipes, and drives it line by line with time-outs, for the station clients.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

// A helper program running as another process, one command a line in, one answer a line out.
// One still running when this goes is asked to quit (and killed if it does not).
class HelperProcess {
  public:
    explicit HelperProcess(const std::string& name) { SpawnHelper(name, pid_, in_, out_); }
    ~HelperProcess() { quit(); }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Writes the command and its line end; false when the process does not take it.
    bool send(const std::string& command) {
        const std::string text = command + "\n";
        return in_ >= 0 &&
               ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // The next line; "<eof>" when the process has ended, "<timeout>" when nothing comes in
    // time (a hung helper must not hang the test).
    std::string line(int timeoutMs) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                std::string text = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return text;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return "<timeout>";
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "<timeout>";
            char chunk[4096];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return "<eof>";
            pending_.append(chunk, static_cast<size_t>(n));
        }
    }

    // True when the process writes nothing for `ms` milliseconds: it is waiting. What it
    // writes afterwards stays to be read.
    bool silentFor(int ms) {
        if (!pending_.empty()) return false;
        pollfd p{out_, POLLIN, 0};
        return ::poll(&p, 1, ms) == 0;
    }

    // Ends the process at once (SIGKILL) and reaps it.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        wait();
    }

    // Asks the process to quit and answers its exit status (-1 when it did not end normally,
    // or was not running). One that does not answer (stuck in a wait a failed test left
    // behind) is killed; one that has ended already cannot take the command, and its status
    // is what counts.
    int quit() {
        if (pid_ <= 0) {
            closePipes();
            return -1;
        }
        send("quit");
        std::string last;
        do {
            last = line(5000);
        } while (last != "bye" && last != "<eof>" && last != "<timeout>");
        if (last == "<timeout>") ::kill(pid_, SIGKILL);
        return wait();
    }

    // Waits for the process to end and answers its exit status (-1 when it did not end
    // normally).
    int wait() {
        if (pid_ <= 0) return -1;
        closePipes();
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    void closePipes() {
        if (in_ >= 0) ::close(in_);
        if (out_ >= 0) ::close(out_);
        in_ = out_ = -1;
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string pending_;
};

}  // namespace testing_support
