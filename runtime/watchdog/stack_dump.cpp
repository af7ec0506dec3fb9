// Every thread's stack from within the process: each thread in turn is sent a signal whose
// handler writes its backtrace into a pipe, read back by the thread that asked.
#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/watchdog/watchdog.h"

namespace rt::watchdog {
namespace {

std::atomic<int> gPipeWrite{-1};
std::atomic<bool> gDone{false};

// Async-signal-safe apart from backtrace's first call, which is made before any signal.
void WriteStack(int) {
    void* frames[64];
    const int n = backtrace(frames, 64);
    const int fd = gPipeWrite.load();
    if (fd >= 0) backtrace_symbols_fd(frames, n, fd);
    gDone.store(true);
}

std::vector<int> ThreadIds() {
    std::vector<int> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') ids.push_back(std::atoi(entry->d_name));
        }
        closedir(dir);
    }
    return ids;
}

std::string ThreadName(int tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

std::string Drain(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

}  // namespace

std::string AllThreadStacks(const std::function<std::string(int tid)>& marks) {
    void* warm[2];
    backtrace(warm, 2);  // loads the unwinder outside a signal handler
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return "(no pipe for the stacks)\n";
    const int signal = SIGRTMIN + 5;
    struct sigaction action {
    }, previous{};
    action.sa_handler = WriteStack;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, &previous);
    gPipeWrite.store(fds[1]);
    std::string report;
    const int self = static_cast<int>(::syscall(SYS_gettid));
    for (int tid : ThreadIds()) {
        report += "--- thread " + std::to_string(tid) + " (" + ThreadName(tid) + ")";
        if (marks) report += marks(tid);
        if (tid == self) report += " [asks for the stacks]";
        report += "\n";
        gDone.store(false);
        if (tid == self) {
            WriteStack(0);
        } else if (::syscall(SYS_tgkill, ::getpid(), tid, signal) != 0) {
            report += "(ended meanwhile)\n";
            continue;
        }
        // A thread blocked in the kernel still runs its handler at once; one that does not
        // within a second is reported so.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!gDone.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        report += Drain(fds[0]);
        if (!gDone.load()) report += "(gave no stack within a second)\n";
    }
    gPipeWrite.store(-1);
    sigaction(signal, &previous, nullptr);
    ::close(fds[0]);
    ::close(fds[1]);
    return report;
}

}  // namespace rt::watchdog
