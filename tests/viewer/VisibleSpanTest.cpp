#include "viewer/VisibleSpan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

using namespace pellomir::view;

namespace {

constexpr double kT0 = 1'767'261'600'000; // a UTC millisecond, for the clock

struct SpanCase {
    const char* Name;
    XMode Mode;
    bool WholeRun;
    double Seconds;
    std::optional<double> FirstX, LastX;
    XSpan Expected;
    friend std::ostream& operator<<(std::ostream& out, const SpanCase& c) { return out << c.Name; }
};

class VisibleSpanTest : public testing::TestWithParam<SpanCase> { };

TEST_P(VisibleSpanTest, ShowsTheLastSecondsInStepsOrTheWholeRun)
{
    const SpanCase& c = GetParam();
    const XSpan span = VisibleSpan(c.Mode, c.WholeRun, c.Seconds, c.FirstX, c.LastX, kT0);
    EXPECT_DOUBLE_EQ(span.Left, c.Expected.Left);
    EXPECT_DOUBLE_EQ(span.Right, c.Expected.Right);
    EXPECT_EQ(span.Cut, c.Expected.Cut);
}

INSTANTIATE_TEST_SUITE_P(Cases, VisibleSpanTest,
    testing::Values(
        // No row yet: an empty span of the chosen length, now against the clock.
        SpanCase {"NoRowsLastSeconds", XMode::Row, false, 10, {}, {}, {0, 100, false}},
        SpanCase {"NoRowsWholeRun", XMode::Row, true, 10, {}, {}, {0, 1, false}},
        SpanCase {"NoRowsAgainstTheClock", XMode::Clock, false, 10, {}, {}, {kT0, kT0 + 10'000, false}},
        SpanCase {"NoTimedRowAgainstElapsed", XMode::Elapsed, false, 10, 0.0, {}, {0, 10, false}},
        // Fewer rows than the span: it starts at the first row.
        SpanCase {"FewRows", XMode::Row, false, 10, 0.0, 50.0, {0, 100, true}},
        SpanCase {"FewRowsFromALaterRow", XMode::Row, false, 10, 40.0, 60.0, {40, 140, true}},
        // More: the right end moves on in tenths of the span, past the last row.
        SpanCase {"PastTheSpan", XMode::Row, false, 10, 0.0, 999.0, {900, 1000, true}},
        SpanCase {"OnAStep", XMode::Row, false, 10, 0.0, 1000.0, {900, 1000, true}},
        SpanCase {"JustPastAStep", XMode::Row, false, 10, 0.0, 1001.0, {910, 1010, true}},
        SpanCase {"ElapsedSeconds", XMode::Elapsed, false, 10, 0.0, 49.5, {40, 50, true}},
        SpanCase {"ClockMilliseconds", XMode::Clock, false, 10, kT0, kT0 + 25'500, {kT0 + 16'000, kT0 + 26'000, true}},
        // The whole run, never narrower than a row or a thousandth of the span.
        SpanCase {"WholeRun", XMode::Row, true, 10, 0.0, 999.0, {0, 999, false}},
        SpanCase {"WholeRunOfOneRow", XMode::Row, true, 10, 5.0, 5.0, {5, 6, false}},
        SpanCase {"WholeRunOfOneTime", XMode::Elapsed, true, 10, 0.0, 0.0, {0, 0.01, false}}),
    [](const testing::TestParamInfo<SpanCase>& info) { return info.param.Name; });

// Rows that come faster than the window writes them step by a second's rows,
// never by more than half the span.
TEST(VisibleSpan, FastRowsStepByASecondsRows)
{
    struct {
        const char* Name;
        double LastX, LeastStep;
        XSpan Expected;
    } const cases[] = {
        {"SlowerThanATenth", 1001.0, 4, {910, 1010, true}},
        {"ASecondsRows", 1001.0, 25, {925, 1025, true}},
        {"AtMostHalfTheSpan", 1001.0, 5000, {950, 1050, true}},
    };
    for (const auto& c : cases) {
        const XSpan span = VisibleSpan(XMode::Row, false, 10, 0.0, c.LastX, kT0, c.LeastStep); // 100 rows
        EXPECT_DOUBLE_EQ(span.Left, c.Expected.Left) << c.Name;
        EXPECT_DOUBLE_EQ(span.Right, c.Expected.Right) << c.Name;
    }
}

// A long log's end is shown before the rows before it are read: the last
// seconds must stand where they will once those rows are there.
TEST(VisibleSpan, StepsCountedFromTheRunsStartWhateverRowsAreRead)
{
    for (const XMode mode : {XMode::Row, XMode::Elapsed, XMode::Clock}) {
        const double span = SpanInUnits(mode, 10);
        const double last = 1000 * span + span * 0.37;
        const XSpan whole = VisibleSpan(mode, false, 10, 0.0, last, kT0, 0, 0.0);
        for (const double first : {span * 3.3, span * 917.61, last - span}) {
            const XSpan end = VisibleSpan(mode, false, 10, first, last, kT0, 0, 0.0);
            EXPECT_DOUBLE_EQ(end.Left, whole.Left) << first;
            EXPECT_DOUBLE_EQ(end.Right, whole.Right) << first;
        }
        EXPECT_GE(whole.Right, last);
        EXPECT_LT(whole.Right - last, span / kSpanSteps);
    }
}

TEST(SpanInUnits, RowsAtTheWindowsPaceSecondsOrMilliseconds)
{
    EXPECT_EQ(SpanInUnits(XMode::Row, 60), 600);
    EXPECT_EQ(SpanInUnits(XMode::Row, 1), 10);
    EXPECT_EQ(SpanInUnits(XMode::Elapsed, 60), 60);
    EXPECT_EQ(SpanInUnits(XMode::Clock, 60), 60'000);
}

struct RangeCase {
    const char* Name;
    YRange Shown;
    double Least, Greatest;
    std::optional<YChange> Expected;
    friend std::ostream& operator<<(std::ostream& out, const RangeCase& c) { return out << c.Name; }
};

class AutoscaledRangeTest : public testing::TestWithParam<RangeCase> { };

TEST_P(AutoscaledRangeTest, KeepsARangeThatHoldsAndFillsOrFitsTheValues)
{
    const RangeCase& c = GetParam();
    const std::optional<YChange> change = AutoscaledRange(c.Shown, c.Least, c.Greatest);
    ASSERT_EQ(change.has_value(), c.Expected.has_value());
    if (!change)
        return;
    EXPECT_DOUBLE_EQ(change->Range.Least, c.Expected->Range.Least);
    EXPECT_DOUBLE_EQ(change->Range.Greatest, c.Expected->Range.Greatest);
}

INSTANTIATE_TEST_SUITE_P(Cases, AutoscaledRangeTest,
    testing::Values(RangeCase {"NoValues", {0, 5}, 1, -1, YChange {{-1, 1}}},
        RangeCase {"HeldAndFilled", {-1, 1}, -0.9, 0.9, std::nullopt},
        RangeCase {"FilledJustEnough", {0, 10}, 0, 4, std::nullopt},
        RangeCase {"FilledTooLittle", {0, 10}, 0, 3, YChange {{-0.15, 3.15}}},
        RangeCase {"AboveTheRange", {-1, 1}, 0, 2, YChange {{-0.1, 2.1}}},
        RangeCase {"BelowTheRange", {-1, 1}, -2, 0, YChange {{-2.1, 0.1}}},
        RangeCase {"OneValue", {-1, 1}, 3, 3, YChange {{2.99, 3.01}}}),
    [](const testing::TestParamInfo<RangeCase>& info) { return info.param.Name; });

TEST(FixedRange, IsTheUsersRangeButNeverEmpty)
{
    EXPECT_EQ(FixedRange(-1, 2.5), (YRange {-1, 2.5}));
    EXPECT_EQ(FixedRange(2, 2), (YRange {2, 2.001}));
    EXPECT_EQ(FixedRange(2, -5), (YRange {2, 2.001}));
}

TEST(TicksFor, LabelsEveryRoundStepThatLeavesFourToNine)
{
    const struct {
        double Width;
        double Step;
        int Decimals;
    } cases[] = {
        {22, 5, 1},       // a ±10 V board's clipped values with their margin: -10, -5, 0, 5, 10
        {20, 5, 1},       // -10 to 10: five labels, not eleven
        {40, 5, 1},       // eight parts
        {41, 10, 1},      // nine would be too many
        {1.1, 0.2, 1},    // 0 to 1 with its margin
        {0.662, 0.1, 1},  // ±0.3 V
        {0.3, 0.05, 2},   // the step's own decimals
        {0.02, 0.005, 3}, // 5 mV steps around one value
        {1000, 200, 1},
    };
    for (const auto& c : cases) {
        const YTicks ticks = TicksFor(c.Width);
        EXPECT_NEAR(ticks.Step, c.Step, c.Step * 1e-9) << c.Width;
        EXPECT_EQ(ticks.Decimals, c.Decimals) << c.Width;
        EXPECT_LE(c.Width / ticks.Step, 8 + 1e-9) << c.Width;
        EXPECT_GE(c.Width / ticks.Step, 3 - 1e-9) << c.Width;
    }
    for (const double none : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_EQ(TicksFor(none).Step, 0) << none;
}

TEST(TimesBelongToLog, OnlyTimesThatKeptUpWithTheLog)
{
    constexpr std::int64_t kLog = 1'000'000'000'000;
    struct {
        const char* Name;
        std::size_t Count;
        std::int64_t Log, Times;
        bool Expected;
    } const cases[] = {
        {"TimesAsNewAsTheLog", 10, kLog, kLog, true},
        {"TimesNewerThanTheLog", 10, kLog, kLog + 5'000'000'000, true},
        {"TwoSecondsBehind", 10, kLog, kLog - kStaleTimesNs, true},
        {"MoreThanTwoSecondsBehind", 10, kLog, kLog - kStaleTimesNs - 1, false},
        {"NoTimesRead", 0, kLog, kLog, false},
        {"NoLogFollowed", 10, 0, kLog, false},
        {"NoTimesFileFollowed", 10, kLog, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimesBelongToLog(c.Count, c.Log, c.Times), c.Expected) << c.Name;
}

// A side file is the log's run's by what the files hold, whatever their
// last-change times: one that did not start over with the log, or holds
// rows the log has not, is an earlier run's.
TEST(TimesBelongToLog, ByWhatTheFilesHold)
{
    constexpr std::int64_t kNow = 1'000'000'000'000;
    struct {
        const char* Name;
        std::optional<std::int64_t> LogLastRow, TimesLastRow;
        bool LogStartedOverAlone;
        std::int64_t TimesModifiedNs;
        bool Expected;
    } const cases[] = {
        {"InStep", 500, 499, false, kNow, true},
        {"TimesAFewRowsAhead", 500, 500 + kTimesAheadRows, false, kNow, true},
        // A new run in the log while the side file still holds the old one's
        // rows, written a moment ago.
        {"TimesBeyondTheLog", 12, 9'000, false, kNow, false},
        {"LogStartedOverAlone", 12, 11, true, kNow, false},
        // A long log read a slice at a time: its last row is not known yet.
        {"LogStillBeingRead", std::nullopt, 9'000, false, kNow, true},
        // The times' own age still tells when the side file stopped.
        {"TimesStoppedLongAgo", 500, 100, false, kNow - 10 * kStaleTimesNs, false},
    };
    for (const auto& c : cases) {
        TimesAndLog files;
        files.TimesCount = 10;
        files.LogModifiedNs = kNow;
        files.TimesModifiedNs = c.TimesModifiedNs;
        files.LogLastRow = c.LogLastRow;
        files.TimesLastRow = c.TimesLastRow;
        files.LogStartedOverAlone = c.LogStartedOverAlone;
        EXPECT_EQ(TimesBelongToLog(files), c.Expected) << c.Name;
    }
}

} // namespace
