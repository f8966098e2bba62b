/*
 * Checks the pure span arithmetic behind viewer navigation against tables of cases: zooming about
 * a point, panning, picking a span by its two edges, the least width a run allows, the wheel's
 * zoom factor, and zooming and panning the volts axis. Each table row goes through one function,
 * with kRun or the volts limits, and is compared with the span expected; the case's name is
 * streamed into any failure.
 */
#include "viewer/Navigation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pellomir::view;

namespace {

// A run of rows 0 to 1000, a span of at least 5 rows.
constexpr XBounds kRun {0, 1000, 5};

// Compares both edges within 1e-9 rather than exactly, since the spans come from scaling and
// division.
void ExpectRange(const XRange& got, const XRange& expected, const char* name)
{
    EXPECT_NEAR(got.Left, expected.Left, 1e-9) << name;
    EXPECT_NEAR(got.Right, expected.Right, 1e-9) << name;
}

// In each case At stays at the same fraction of the width before and after. In InAtAQuarter, 450
// is a quarter of the way from 400 to 600; the width halves to 100, so the left edge is 450 − 25 =
// 425. In InStopsAtTheLeastWidth, the width 10 × 0.1 = 1 is raised to kRun's 5 rows about 495,
// giving 492.5 to 497.5.
TEST(ZoomedAround, KeepsThePointWhereItWasWithinTheRun)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct {
        const char* Name;
        XRange Shown;
        double At, Factor;
        XRange Expected;
    } const cases[] = {
        {"InAtTheMiddle", {400, 600}, 500, 0.5, {450, 550}},
        {"InAtAQuarter", {400, 600}, 450, 0.5, {425, 525}},
        {"OutAtAQuarter", {400, 600}, 450, 2, {350, 750}},
        {"InAtTheLeftEdge", {400, 600}, 400, 0.5, {400, 500}},
        {"NoPointZoomsAtTheMiddle", {400, 600}, nan, 0.5, {450, 550}},
        {"PointOutsideZoomsAtTheMiddle", {400, 600}, 900, 0.5, {450, 550}},
        // Never narrower than a few rows, never wider than the run.
        {"InStopsAtTheLeastWidth", {490, 500}, 495, 0.1, {492.5, 497.5}},
        {"OutStopsAtTheWholeRun", {100, 900}, 500, 4, {0, 1000}},
        // Out at an end of the run moves the span back inside it.
        {"OutPastTheStart", {0, 200}, 50, 2, {0, 400}},
        {"OutPastTheEnd", {800, 1000}, 950, 2, {600, 1000}},
        // A followed span reaching past the last row is brought inside first.
        {"FromASpanPastTheRun", {900, 1100}, 950, 0.5, {875, 975}},
        {"NoFactor", {400, 600}, 500, 0, {400, 600}},
    };
    for (const auto& c : cases)
        ExpectRange(ZoomedAround(c.Shown, c.At, c.Factor, kRun), c.Expected, c.Name);
}

TEST(Panned, MovesBySoMuchAndStopsAtTheEnds)
{
    struct {
        const char* Name;
        XRange Shown;
        double By;
        XRange Expected;
    } const cases[] = {
        {"Right", {400, 600}, 50, {450, 650}},
        {"Left", {400, 600}, -50, {350, 550}},
        {"PastTheStart", {100, 300}, -500, {0, 200}},
        {"PastTheEnd", {700, 900}, 500, {800, 1000}},
        {"WiderThanTheRun", {-100, 1200}, 10, {0, 1000}},
        {"NotANumber", {400, 600}, std::nan(""), {400, 600}},
    };
    for (const auto& c : cases)
        ExpectRange(Panned(c.Shown, c.By, kRun), c.Expected, c.Name);
}

// In TooNarrowWidensAboutItsMiddle, 500 to 501 has its middle at 500.5 and is widened to 5 rows,
// giving 498 to 503. At the start the widening cannot go below 0, so 0 to 1 becomes 0 to 5.
TEST(Picked, IsTheRangeWithinTheRunAndNoNarrowerThanAFewRows)
{
    struct {
        const char* Name;
        double From, To;
        XRange Expected;
    } const cases[] = {
        {"LeftToRight", 200, 300, {200, 300}},
        {"RightToLeft", 300, 200, {200, 300}},
        {"TooNarrowWidensAboutItsMiddle", 500, 501, {498, 503}},
        {"NarrowAtTheStart", 0, 1, {0, 5}},
        {"PastTheEnd", 900, 1300, {900, 1000}},
        {"BeforeTheStart", -50, 100, {0, 100}},
    };
    for (const auto& c : cases)
        ExpectRange(Picked(c.From, c.To, kRun), c.Expected, c.Name);
}

// The expected widths are five times the pace between rows, which is First to Last spread over
// Rows − 1 gaps: 1998 / 999 = 2 gives 10, 49.5 / 99 = 0.5 gives 2.5, and 99,900 over 999 gives
// 500. With one row or none the table expects 5, 0.5 or 500 by mode.
TEST(Bounds, AFewRowsAtTheRunsPaceOrTheWindows)
{
    struct {
        const char* Name;
        XMode Mode;
        std::optional<double> First, Last;
        std::size_t Rows;
        double Expected;
    } const cases[] = {
        {"Rows", XMode::Row, 0.0, 999.0, 1000, 5},
        {"RowsWithGaps", XMode::Row, 0.0, 1998.0, 1000, 10},
        {"SecondsAtHalfASecond", XMode::Elapsed, 0.0, 49.5, 100, 2.5},
        {"ClockMilliseconds", XMode::Clock, 1e12, 1e12 + 99'900, 1000, 500},
        {"OneRow", XMode::Row, 7.0, 7.0, 1, 5},
        {"OneTime", XMode::Elapsed, 0.0, 0.0, 1, 0.5},
        {"NoRowsAgainstTheClock", XMode::Clock, {}, {}, 0, 500},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(LeastWidth(c.Mode, c.First, c.Last, c.Rows), c.Expected) << c.Name;

    // A run shorter than a few rows still has room for a span of them.
    ExpectRange(Clamped({0, 100}, BoundsOf(XMode::Row, 0, 2, 3)), {0, 5}, "ShortRun");
    // Rows 0 to 2 are narrower than 5 rows, so both clamping and zooming in leave 0 to 5, reaching
    // past the last row rather than shrinking below the least width.
    ExpectRange(ZoomedAround({0, 5}, 1, 0.5, BoundsOf(XMode::Row, 0, 2, 3)), {0, 5}, "ShortRunZoomedIn");
}

// The expectations fit kZoomStep raised to the wheel amount: two half steps multiply to one step,
// and zero gives 1.
TEST(WheelFactor, AwayZoomsInAndStepsAddUp)
{
    EXPECT_DOUBLE_EQ(WheelFactor(1), kZoomStep);
    EXPECT_DOUBLE_EQ(WheelFactor(-1), 1 / kZoomStep);
    EXPECT_DOUBLE_EQ(WheelFactor(0.5) * WheelFactor(0.5), kZoomStep);
    EXPECT_DOUBLE_EQ(WheelFactor(0), 1);
}

TEST(VoltsNavigation, ZoomsAroundAPointAndPansWithinWhatTheBoxesTake)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct {
        const char* Name;
        YRange Shown;
        double At, Factor, By;
        YRange Expected;
    } const cases[] = {
        {"InAtTheMiddle", {-10, 10}, 0, 0.5, 0, {-5, 5}},
        {"InAtAQuarter", {-10, 10}, 5, 0.5, 0, {-2.5, 7.5}},
        {"OutAtTheTop", {-10, 10}, 10, 2, 0, {-30, 10}},
        {"NoPointZoomsAtTheMiddle", {0, 4}, nan, 0.5, 0, {1, 3}},
        {"PointOutsideZoomsAtTheMiddle", {0, 4}, 9, 0.5, 0, {1, 3}},
        {"InStopsAtTheLeastWidth", {1, 1.02}, 1.01, 0.1, 0, {1.005, 1.015}},
        {"OutStopsAtAllTheBoxesTake", {-600, 600}, 0, 4, 0, {-1000, 1000}},
        {"OutPastTheTopMovesBackInside", {900, 1000}, 1000, 4, 0, {600, 1000}},
        {"Up", {-1, 1}, nan, 1, 0.5, {-0.5, 1.5}},
        {"DownStopsAtTheBottom", {-999, -990}, nan, 1, -100, {-1000, -991}},
        {"NoWayToPan", {-1, 1}, nan, 1, nan, {-1, 1}},
    };
    for (const auto& c : cases) {
        const YRange zoomed = VoltsZoomedAround(c.Shown, c.At, c.Factor);
        // A NaN By compares unequal to 0, so NoWayToPan does reach VoltsPanned and expects the
        // span unchanged.
        const YRange got = c.By != 0 ? VoltsPanned(zoomed, c.By) : zoomed;
        EXPECT_NEAR(got.Least, c.Expected.Least, 1e-9) << c.Name;
        EXPECT_NEAR(got.Greatest, c.Expected.Greatest, 1e-9) << c.Name;
    }
}

} // namespace
