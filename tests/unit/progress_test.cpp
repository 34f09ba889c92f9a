// The progress indicator: its texts, and the bulk form that windowed reads
// use for the rows they pass over.
#include "driver/progress.h"

#include <climits>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

TEST(Progress, TextsForEachRange)
{
    const struct {
        int n;
        const char* text;
    } cases[] = {{101, "Busy "}, {999, "Busy "}, {100, "100% "}, {5, "  5% "},
                 {1, "  1% "},   {0, "Idle "},   {-3, "Idle "},  {INT_MAX, "Busy "}};
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        show_progress(c.n);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(c.text) + "\b\b\b\b\b")
            << c.n;
    }
}

TEST(Progress, EveryPercentageIsRightAlignedInThreeColumns)
{
    for (int n = 1; n <= 100; n++) {
        char want[16];
        snprintf(want, sizeof want, "%3d%% \b\b\b\b\b", n);
        testing::internal::CaptureStdout();
        show_progress(n);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), want) << n;
    }
}

TEST(Progress, RowsInBulkWriteWhatARowLoopWrites)
{
    const struct {
        int64_t first, end, rows;
    } cases[] = {{0, 10, 10},     {0, 1, 1},    {3, 97, 100},     {0, 1000, 1000},
                 {17, 3001, 4000}, {0, 0, 5},   {4, 2, 5},        {0, 250, 7},
                 {0, 12345, 12345}, {5, 7, 3},  {99999, 100001, 200000}};
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        for (int64_t r = c.first; r < c.end; r++)
            show_progress(progress_percent(r, c.rows));
        const std::string want = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        show_progress_rows(c.first, c.end, c.rows);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), want)
            << c.first << ".." << c.end << " of " << c.rows;
    }
}
