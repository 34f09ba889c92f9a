// The progress indicator: its texts, and the bulk form that windowed reads
// use for the rows they pass over.
#include "driver/progress.h"

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

TEST(Progress, TextsForEachRange)
{
    const struct {
        int n;
        const char* text;
    } cases[] = {{101, "Busy "}, {999, "Busy "}, {100, "100% "}, {5, "  5% "},
                 {1, "  1% "},   {0, "Idle "},   {-3, "Idle "},  {INT_MAX, "Busy "}};
    for (const auto& c : cases) {
        capture_stdout();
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
        capture_stdout();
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
                 {0, 12345, 12345}, {5, 7, 3},  {99999, 100001, 200000},
                 {0, 500000, 500000}};
    for (const auto& c : cases) {
        capture_stdout();
        for (int64_t r = c.first; r < c.end; r++)
            show_progress(progress_percent(r, c.rows));
        const std::string want = testing::internal::GetCapturedStdout();
        capture_stdout();
        show_progress_rows(c.first, c.end, c.rows);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), want)
            << c.first << ".." << c.end << " of " << c.rows;
    }
}

// A text equal to the one on show is not written again: a loop over any
// number of rows writes each percentage once, and a loop that starts with
// the text the one before ended with drops it.
TEST(Progress, WritesATextOnlyWhenItChanges)
{
    std::vector<std::string> want = {"Idle "};
    for (int n = 1; n < 100; n++) {
        char text[8];
        snprintf(text, sizeof text, "%3d%% ", n);
        want.push_back(text);
    }
    want.push_back("Idle ");
    for (const int64_t rows : {100, 12345, 5000000}) {
        capture_stdout();
        for (int64_t r = 0; r < rows; r++)
            show_progress(progress_percent(r, rows));
        show_progress(0);
        show_progress(0);
        EXPECT_EQ(progress_texts(testing::internal::GetCapturedStdout()), want) << rows;
    }
    capture_stdout();
    show_progress(PROGRESS_BUSY);
    show_progress(PROGRESS_BUSY);
    show_progress(0);
    show_progress_rows(0, 3, 4);
    EXPECT_EQ(progress_texts(testing::internal::GetCapturedStdout()),
              (std::vector<std::string>{"Busy ", "Idle ", " 25% ", " 50% "}));
}

// The codecs' calls go to whichever indicator is installed, the bulk form
// once per percentage it passes; with none installed they show nothing.
TEST(Progress, CallsGoToTheInstalledIndicator)
{
    static std::vector<int> seen;
    seen.clear();
    capture_stdout();
    progress_install([](int n) { seen.push_back(n); });
    show_progress(PROGRESS_BUSY);
    show_progress_rows(0, 7, 200);
    show_progress_rows(150, 200, 200);
    show_progress(0);
    EXPECT_EQ(seen, (std::vector<int>{PROGRESS_BUSY, 0, 1, 2, 3, 75, 76, 77, 78, 79, 80, 81, 82,
                                      83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97,
                                      98, 99, 0}));
    seen.clear();
    progress_install(nullptr);
    show_progress(5);
    show_progress_rows(0, 100, 100);
    progress_install(progress_console);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(seen.empty());
}
