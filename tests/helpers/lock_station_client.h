// Test side of the lock station: starts tests/helpers/lock_station as another process and talks
// to it line by line, so a test can hold files and locks in a second process without sleeps.
#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/helpers/child_process.h"

namespace testing_support {

class LockStation {
  public:
    LockStation() : process_("lock_station") {}

    bool running() const { return process_.running(); }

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
        if (!process_.send(command)) ADD_FAILURE() << "station does not take \"" << command << "\"";
    }

    // The next line from the station; "<eof>" when it has ended, "<timeout>" when it gives no
    // answer for a long time.
    std::string line(int timeoutMs = 60000) { return process_.line(timeoutMs); }

    // Ends the station (if still running) and answers its exit status.
    int quit() { return process_.quit(); }

  private:
    HelperProcess process_;
};

}  // namespace testing_support
