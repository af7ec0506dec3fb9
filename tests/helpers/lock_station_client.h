// Test side of the lock station: starts tests/helpers/lock_station as another process and talks
// to it line by line, so a test can hold files and locks in a second process without sleeps.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/helpers/child_process.h"

namespace testing_support {

class LockStation {
  public:
    LockStation() {
        SpawnHelper("lock_station", pid_, in_, out_);
    }

    ~LockStation() { quit(); }
    LockStation(const LockStation&) = delete;
    LockStation& operator=(const LockStation&) = delete;

    bool running() const { return pid_ > 0; }

    // Sends a command and answers the station's next line.
    std::string ask(const std::string& command) {
        send(command);
        return line();
    }

    // ask, for commands that answer a number.
    int askNumber(const std::string& command) {
        std::string answer = ask(command);
        char* end = nullptr;
        long value = std::strtol(answer.c_str(), &end, 10);
        if (answer.empty() || *end != '\0') {
            ADD_FAILURE() << "station answered \"" << answer << "\" to \"" << command << "\"";
            return -1;
        }
        return static_cast<int>(value);
    }

    void send(const std::string& command) {
        std::string text = command + "\n";
        if (in_ >= 0 &&
            ::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            ADD_FAILURE() << "station does not take \"" << command << "\"";
        }
    }

    // The next line from the station; "<eof>" when it has ended, "<timeout>" when it gives no
    // answer for a long time (a hung station must not hang the test).
    std::string line(int timeoutMs = 60000) {
        std::string text;
        for (;;) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) return "<timeout>";
            char c;
            ssize_t n = ::read(out_, &c, 1);
            if (n <= 0) return "<eof>";
            if (c == '\n') return text;
            text.push_back(c);
        }
    }

    // Ends the station (if still running) and answers its exit status. A station that does not
    // answer (stuck in a wait a failed test left behind) is killed.
    int quit() {
        if (pid_ <= 0) {
            closePipes();
            return -1;
        }
        // A station that has ended already (after a fatal report) cannot take the command; its
        // exit status is what counts then.
        const std::string text = "quit\n";
        if (in_ >= 0) (void)!::write(in_, text.data(), text.size());
        std::string last;
        do {
            last = line(5000);
        } while (last != "bye" && last != "<eof>" && last != "<timeout>");
        if (last == "<timeout>") ::kill(pid_, SIGKILL);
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
};

}  // namespace testing_support
