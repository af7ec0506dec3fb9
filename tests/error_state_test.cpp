// Tests of the per-thread error state, filled through the engine's reports.
#include "runtime/error_state.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "tps/base/errors.h"

namespace {

// Runs on a new thread because the main one may carry an error from an earlier test.
TEST(ErrorStateTest, StartsCleared) {
    std::thread fresh([] {
        EXPECT_EQ(rt::ErrorCode(), 0);
        EXPECT_EQ(rt::ErrorText(), "");
        EXPECT_EQ(rt::ErrorFile(), "");
        EXPECT_EQ(rt::SystemErrorNumber(), 0);
        EXPECT_EQ(rt::FileErrorText(), "");
        EXPECT_EQ(rt::FileErrorCode(), "");
    });
    fresh.join();
}

TEST(ErrorStateTest, EachThreadHasItsOwnErrorState) {
    tps::ReportError(tps::kRecordChangedByAnotherStation, "CANTABOX.TPS");
    // The -1 cannot be taken for a cleared state: a 0 after the join must have been read by the
    // other thread.
    int other_code_before = -1;
    std::thread other([&] {
        other_code_before = rt::ErrorCode();
        tps::ReportError(tps::kFileNotFound, "OTHER.TPS");
    });
    other.join();
    EXPECT_EQ(other_code_before, 0);
    EXPECT_EQ(rt::ErrorCode(), 89);
    EXPECT_EQ(rt::ErrorText(), "Record Changed By Another Station");
    EXPECT_EQ(rt::ErrorFile(), "CANTABOX.TPS");
    // The state belongs to the thread, which later tests share, so it is cleared at the end.
    tps::ClearError();
}

TEST(ErrorStateTest, AnErrorStaysUntilClearedOrReplaced) {
    tps::ReportError(tps::kRecordChangedByAnotherStation, "CANTABOX.TPS");
    // An operation that does not clear (EOF after a failed PUT) leaves it alone.
    EXPECT_EQ(rt::ErrorCode(), 89);
    // A second report overwrites the first without a clear between them: 89 becomes 33, text
    // included.
    tps::ReportError(tps::kRecordNotAvailable, "CANTABOX.TPS");
    EXPECT_EQ(rt::ErrorCode(), 33);
    EXPECT_EQ(rt::ErrorText(), "Record Not Available");
    tps::ClearError();
    EXPECT_EQ(rt::ErrorCode(), 0);
}

TEST(ErrorStateTest, SetErrorStateCutsTheTextAndBlanksDriverTexts) {
    // These two calls fill the fields, driver texts included, so that the blanks checked below are
    // the work of the next SetErrorState. Of its 200 characters the first 79 stay.
    rt::SetErrorState(90, "x", "f", 0);
    rt::SetFileDriverTexts("C1", "driver text");
    rt::SetErrorState(5, std::string(200, 'a'), "file.tps", EACCES);
    EXPECT_EQ(rt::ErrorCode(), 5);
    EXPECT_EQ(rt::ErrorText(), std::string(rt::kErrorTextLength, 'a'));
    EXPECT_EQ(rt::ErrorText().size(), 79u);
    EXPECT_EQ(rt::ErrorFile(), "file.tps");
    EXPECT_EQ(rt::SystemErrorNumber(), EACCES);
    EXPECT_EQ(rt::FileErrorText(), "");
    EXPECT_EQ(rt::FileErrorCode(), "");
    rt::ClearErrorState();
}

}  // namespace
