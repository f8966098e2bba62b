// The progress line on a clock the test moves: its words, and that a row
// never draws it more than four times a second.
#include "logger/ProgressLine.h"

#include <gtest/gtest.h>

using namespace pellomir::logger;
using namespace std::chrono_literals;

namespace {

TEST(ProgressLine, DrawsAtFirstThenAtMostFourTimesASecond)
{
    const Clock::time_point start {};
    ProgressLine line(start);
    EXPECT_FALSE(line.Shown());
    ASSERT_TRUE(line.Update(1, 0, start));
    EXPECT_EQ(line.Draw(start), "1 rows  00:00:00  - rows/s  0 missed");
    EXPECT_TRUE(line.Shown());
    EXPECT_FALSE(line.Update(2, 0, start + 100ms));
    EXPECT_FALSE(line.Update(3, 0, start + 249ms));
    ASSERT_TRUE(line.Update(4, 1, start + 250ms));
    EXPECT_EQ(line.Draw(start + 250ms), "4 rows  00:00:00  - rows/s  1 missed");
    // The counts of the latest row, not of the row that was drawn last.
    EXPECT_FALSE(line.Update(5, 2, start + 400ms));
    EXPECT_EQ(line.Draw(start + 2h + 3min + 4s), "5 rows  02:03:04  0.00 rows/s  2 missed");
    line.Ended();
    EXPECT_TRUE(line.Update(6, 2, start + 2h + 3min + 4s));
}

TEST(ProgressLine, TheRateCountsFromTheStart)
{
    const Clock::time_point start {};
    ProgressLine line(start);
    line.Update(25, 0, start + 2500ms);
    EXPECT_EQ(line.Draw(start + 2500ms), "25 rows  00:00:02  10.00 rows/s  0 missed");
}

} // namespace
