// Test support: turns the fatal report into a C++ exception, so a test can see an internal
// error (or any fatal report) instead of the process ending.
#pragma once

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace testing_support {

struct FatalReported : std::runtime_error {
    explicit FatalReported(const std::string& text) : std::runtime_error(text) {}
};

// While alive, fatal reports throw FatalReported instead of ending the process.
class FatalTrap {
public:
    FatalTrap();
    ~FatalTrap();
    FatalTrap(const FatalTrap&) = delete;
    FatalTrap& operator=(const FatalTrap&) = delete;
};

// The text of an internal error report with this check number.
std::string InternalErrorText(int check);

}  // namespace testing_support

// Runs `statement` and expects it to end in the engine's internal error `check`.
#define EXPECT_INTERNAL_ERROR(statement, check)                                                \
    do {                                                                                       \
        ::testing_support::FatalTrap trap_;                                                    \
        try {                                                                                  \
            statement;                                                                         \
            ADD_FAILURE() << "expected internal error " << (check) << ", none was reported";  \
        } catch (const ::testing_support::FatalReported& e_) {                                 \
            EXPECT_EQ(std::string(e_.what()), ::testing_support::InternalErrorText(check));    \
        }                                                                                      \
    } while (0)
