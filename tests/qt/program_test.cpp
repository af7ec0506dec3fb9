// The program body: without a display `cantabox` says so in one line and ends; with one, the
// program ends when Main returns, every other procedure's windows closed first (or given up
// after a few seconds), with the exit procedures run and exit code 0.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/helpers/temp_dir.h"

namespace {

// The code stays -1 when the command could not be started or its shell did not exit normally, so
// it matches no expected exit code. The output holds stdout and stderr together.
struct Outcome {
    int code = -1;
    std::string output;
};

// Runs the command through the shell and blocks until it ends.
Outcome RunCommand(const std::string& command) {
    Outcome outcome;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return outcome;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) outcome.output += buffer;
    // The pipe is read to its end before this call, so a command with much output cannot stall on
    // a full pipe while pclose waits for it.
    const int status = pclose(pipe);
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// A file that cannot be opened reads as an empty string, so a mark that was never written fails
// the comparison in the test.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ProgramTest, WithoutADisplayCantaboxSaysSoInOneLine) {
    // The three variables are removed so that the result does not depend on the display the tests
    // themselves run under.
    const Outcome outcome =
        RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " CANTABOX_PATH);
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(std::count(outcome.output.begin(), outcome.output.end(), '\n'), 1) << outcome.output;
    EXPECT_NE(outcome.output.find("no display"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("xvfb-run"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("tpstool"), std::string::npos) << outcome.output;
}

TEST(ProgramTest, TheProgramEndsWhenMainReturns) {
    struct Case {
        const char* mode;
        int most_seconds;
    };
    const Case cases[] = {{"plain", 10}, {"others", 10}, {"stuck", 15}};
    for (const Case& c : cases) {
        testing_support::TempDir dir;
        const std::string mark = dir.path() + "/mark";
        const auto start = std::chrono::steady_clock::now();
        // If the helper hangs, timeout ends it after 60 seconds and returns 124, which fails the
        // code check instead of blocking the test run.
        const Outcome outcome = RunCommand(std::string("QT_QPA_PLATFORM=offscreen timeout 60 ") +
                                           HELPER_PATH + " " + c.mode + " " + mark);
        // The cast drops fractions: 10.9 seconds count as 10 and still meet a limit of 10.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
        EXPECT_EQ(outcome.code, 0) << c.mode << ": " << outcome.output;
        EXPECT_EQ(ReadFile(mark), "exit procedures ran\n") << c.mode;
        EXPECT_LE(seconds, c.most_seconds) << c.mode;
    }
}

}  // namespace
