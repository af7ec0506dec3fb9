// The report's percentage: exact decimal arithmetic, the fraction dropped, at most 100, and the
// text the progress window shows for it.
#include "app/report_progress.h"

#include <gtest/gtest.h>

namespace {

TEST(ReportProgressTest, PercentOfTheCountedRecordsRead) {
    const struct {
        std::int32_t read, total;
        int percent;
    } cases[] = {
        {0, 3, 0},
        {1, 3, 33},
        {2, 3, 66},
        {3, 3, 100},
        {4, 3, 100},
        {1, 1, 100},
        {1, 250, 0},
        {3, 250, 1},
        {249, 250, 99},
        {250, 250, 100},
        {99999, 100000, 99},
        {7, 700, 1},
        // 29 / 100 × 100 is 28.999... in binary floating point; exactly 29 here.
        {29, 100, 29},
        {57, 100, 57},
        {2147483646, 2147483647, 99},
        // Nothing counted, records read afterwards: all of them past the count.
        {1, 0, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.read) + " of " + std::to_string(c.total));
        EXPECT_EQ(cantabox::ProgressPercent(c.read, c.total), c.percent);
    }
}

TEST(ReportProgressTest, TheTextIsTheNumberPictureAndCompleted) {
    EXPECT_EQ(cantabox::ProgressText(0), "0% Completed");
    EXPECT_EQ(cantabox::ProgressText(33), "33% Completed");
    EXPECT_EQ(cantabox::ProgressText(100), "100% Completed");
}

}  // namespace
