// Tests of the fatal report: what an observer sees, and without one the text on stderr, the exit
// procedures last registered first and exit code 2.
#include "runtime/fatal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/fatal_trap.h"
#include "tps/base/internal_error.h"

namespace {

struct Seen {
    std::string caption, text;
};

TEST(FatalTest, ObserverSeesTheCaptionAndTheInternalErrorText) {
    Seen seen;
    // The observer that was installed is kept and put back at the end. This one captures the local
    // `seen` by reference, so a report made after the test returned would write through a dangling
    // reference.
    rt::FatalObserver previous =
        rt::SetFatalObserver([&](const std::string& c, const std::string& t) {
            seen = {c, t};
            // Throwing is what keeps the process alive: it leaves InternalError from inside the
            // observer. An observer that returned would let the report go on to stderr and to the
            // exit with code 2.
            throw testing_support::FatalReported(t);
        });
    EXPECT_THROW(tps::InternalError(814), testing_support::FatalReported);
    rt::SetFatalObserver(previous);
    EXPECT_EQ(seen.caption, "Runtime error");
    EXPECT_EQ(seen.text, "Internal error : tpsbt line 814");
}

TEST(FatalTest, InternalErrorTrapSeesTheCheckNumber) {
    EXPECT_EQ(testing_support::InternalErrorText(7), "Internal error : tpsbt line 7");
    EXPECT_INTERNAL_ERROR(tps::InternalError(814), 814);
}

TEST(FatalTest, SetFatalObserverAnswersThePreviousOne) {
    int calls = 0;
    rt::SetFatalObserver([&](const std::string&, const std::string&) {
        ++calls;
        // An int is thrown because none of the trap helpers throws one, so catching it from
        // `previous` below shows that the function handed back is this very lambda.
        throw 1;
    });
    rt::FatalObserver previous = rt::SetFatalObserver(nullptr);
    ASSERT_TRUE(static_cast<bool>(previous));
    EXPECT_THROW(previous("c", "t"), int);
    EXPECT_EQ(calls, 1);
    // The observer was already taken out by the first nullptr, so the second call hands back an
    // empty function.
    EXPECT_FALSE(static_cast<bool>(rt::SetFatalObserver(nullptr)));
}

// Reports throw while the scope lives, nested scopes included, and the observer that was there
// before takes over again at its end.
TEST(FatalTest, FatalAsExceptionThrowsInItsScopeAndRestoresTheObserverBefore) {
    // The trap is the observer that both scopes must finally give way to. It throws FatalReported
    // while the scopes throw FatalReportThrown, so the exception type tells which observer took a
    // report.
    testing_support::FatalTrap outer;
    {
        rt::FatalAsException scope;
        {
            rt::FatalAsException inner;
            EXPECT_THROW(tps::InternalError(1), rt::FatalReportThrown);
        }
        // The inner scope has ended here, and the report must reach the outer scope's observer,
        // not the trap's.
        try {
            tps::InternalError(1607);
            ADD_FAILURE() << "no report";
        } catch (const rt::FatalReportThrown& e) {
            EXPECT_STREQ(e.what(), "Internal error : tpsbt line 1607");
        }
    }
    EXPECT_THROW(tps::InternalError(814), testing_support::FatalReported);
}

TEST(FatalDeathTest, WithoutObserverPrintsRunsExitProceduresLastFirstAndExitsWith2) {
    // In this style the child process runs the test binary afresh, so only the exit procedures
    // registered inside the statement are there to run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            rt::AddExitProcedure([] { std::fputs("exit procedure one\n", stderr); });
            rt::AddExitProcedure([] { std::fputs("exit procedure two\n", stderr); });
            tps::InternalError(814);
        },
        ::testing::ExitedWithCode(2),
        "^Runtime error: Internal error : tpsbt line 814\nexit procedure two\nexit procedure "
        "one\n$");
}

TEST(FatalDeathTest, AnObserverThatReturnsDoesNotStopTheReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is anchored at both ends and so covers all of stderr: the observer's line comes
    // first, then the ordinary report, and the exit code is still 2.
    EXPECT_EXIT(
        {
            rt::SetFatalObserver(
                [](const std::string&, const std::string&) { std::fputs("observed\n", stderr); });
            rt::FatalError("broken");
        },
        ::testing::ExitedWithCode(2), "^observed\nRuntime error: broken\n$");
}

TEST(FatalDeathTest, APresenterShowsTheReportInsteadOfStderr) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            rt::SetFatalPresenter([](const std::string& caption, const std::string& text) {
                // The brackets mark the presenter's own output. If the usual "Runtime error:
                // shown" line were printed as well, the anchored pattern would not match.
                std::fprintf(stderr, "[%s|%s]\n", caption.c_str(), text.c_str());
            });
            rt::FatalError("shown");
        },
        ::testing::ExitedWithCode(2), "^\\[Runtime error\\|shown\\]\n$");
}

TEST(FatalDeathTest, ExitProgramRunsTheExitProceduresAndExitsWithItsCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An ordinary exit shares the last-registered-first order with the fatal report but prints no
    // report text and keeps the caller's code, here 7.
    EXPECT_EXIT(
        {
            rt::AddExitProcedure([] { std::fputs("first\n", stderr); });
            rt::AddExitProcedure([] { std::fputs("second\n", stderr); });
            rt::ExitProgram(7);
        },
        ::testing::ExitedWithCode(7), "^second\nfirst\n$");
}

}  // namespace
