// The main of the tests that call the engine on their main thread: it holds the run token for
// the whole run, as the program's procedure threads do while they run, and gives it up only
// where a test waits for another thread.
#include <gtest/gtest.h>

#include "runtime/run_token.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    rt::AcquireRunToken();
    const int result = RUN_ALL_TESTS();
    rt::ReleaseRunToken();
    return result;
}
