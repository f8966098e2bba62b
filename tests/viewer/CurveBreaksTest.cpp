#include "viewer/CurveBreaks.h"
#include "viewer/RunCurves.h"
#include "viewer/RunData.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pellomir;
using namespace pellomir::view;

namespace {

// The times as a run's data keeps them; `elapsed` is empty or one for each.
TimeColumns Columns(const std::vector<std::int64_t>& rows, const std::vector<std::int64_t>& ms,
    const std::vector<std::int64_t>& elapsed = {})
{
    TimeColumns times;
    for (std::size_t i = 0; i < rows.size(); ++i)
        times.Append({rows[i], ms[i], elapsed.empty() ? std::nullopt : std::optional<std::int64_t>(elapsed[i])});
    return times;
}

TEST(CurveBreaks, BreaksBetweenTwoRows)
{
    struct Case {
        TimedRow Before, After;
        double Usual;
        bool Breaks;
    };
    for (const Case& c : {
             Case {{0, 0}, {1, 100}, 100, false}, Case {{0, 0}, {1, 160}, 100, false}, // a late tick
             Case {{0, 0}, {1, 400}, 100, false},                                      // four steps long, not more
             Case {{0, 0}, {1, 401}, 100, true},                                       // a gap
             Case {{0, 0}, {1, 0}, 100, false},                                        // two rows in one millisecond
             Case {{0, 1000}, {1, 999}, 100, true},                                    // the clock set back
             Case {{7, 0}, {9, 200}, 100, true},                                       // a row missing
             Case {{7, 0}, {7, 100}, 100, true},                                       // the same row again
             Case {{0, 0}, {1, 9'000'000}, 0, false},                                  // no pace known yet
             Case {{0, 0}, {1, 25'000}, 10'000, false},                                // a slow run
         }) {
        SCOPED_TRACE(testing::Message() << c.Before.Row << "@" << c.Before.Time << " -> " << c.After.Row << "@"
                                        << c.After.Time << ", usual " << c.Usual);
        EXPECT_EQ(TimesBreak(c.Before, c.After, c.Usual), c.Breaks);
    }
    EXPECT_FALSE(RowsBreak(41, 42));
    EXPECT_TRUE(RowsBreak(41, 43));
    EXPECT_TRUE(RowsBreak(41, 0)); // numbered from 0 again
    EXPECT_TRUE(RowsBreak(41, 41));

    EXPECT_EQ(UsualStep({}), 0);
    EXPECT_EQ(UsualStep({100}), 100);
    EXPECT_EQ(UsualStep({100, 3000}), 100);
    EXPECT_EQ(UsualStep({3000, 100, 100, 5, 100, 99'000}), 100);
}

// The pace is learnt from the first steps; a stall that came before it was
// known is found once it is.
TEST(CurveBreaks, GapsFollowThePaceAsItIsLearnt)
{
    CurveBreaks breaks;
    TimeColumns times = Columns({0, 1}, {0, 3000});
    breaks.AddTimes(times, 0);
    EXPECT_EQ(breaks.UsualStepMs(), 3000);
    EXPECT_TRUE(breaks.BeforeTimedRows().empty());
    for (std::int64_t row = 2; row < 10; ++row) {
        times.Append({row, times.UtcMs(times.Size() - 1) + (row == 6 ? 1000 : 100)});
        breaks.AddTimes(times, times.Size() - 1);
    }
    EXPECT_EQ(breaks.UsualStepMs(), 100);
    EXPECT_EQ(breaks.BeforeTimedRows(), (std::vector<std::int64_t> {1, 6}));

    // Read whole at once, the same.
    CurveBreaks whole;
    whole.AddTimes(times, 0);
    EXPECT_EQ(whole.BeforeTimedRows(), breaks.BeforeTimedRows());
}

TEST(CurveBreaks, StepsOfTheWallClockAgainstTheSteadyOne)
{
    struct Case {
        const char* Name;
        RowTime Before, After;
        std::optional<std::int64_t> Step;
    };
    for (const Case& c : {
             Case {"in step", {0, 1000, 0}, {1, 1100, 100'000}, {}},
             Case {"a late tick", {0, 1000, 0}, {1, 1250, 250'000}, {}},
             Case {"drifting within the bound", {0, 1000, 0}, {1, 1200, 100'000}, {}},
             Case {"forward", {0, 1000, 0}, {1, 3100, 100'000}, 2000},
             Case {"back an hour", {0, 3'601'000, 0}, {1, 1100, 100'000}, -3'600'000},
             Case {"a stall on both", {0, 1000, 0}, {1, 31'000, 30'000'000}, {}},
             Case {"no elapsed time", {0, 1000, {}}, {1, 9000, {}}, {}},
         }) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ClockStepBetween(c.Before, c.After), c.Step);
    }
}

// Rows 0..19 at 100 ms with elapsed times: the wall clock set back an hour
// before row 5 and forward 2 s before row 8, and a real stall of 3 s before
// row 12 that both clocks saw.
TEST(CurveBreaks, TheSteadyClockTellsAGapFromAStep)
{
    std::vector<std::int64_t> rows, ms, elapsed;
    std::int64_t wall = 1'000'000, steady = 0;
    for (std::int64_t row = 0; row < 20; ++row) {
        if (row > 0) {
            const std::int64_t step = row == 12 ? 3000 : 100;
            wall += step + (row == 5 ? -3'600'000 : row == 8 ? 2000 : 0);
            steady += step * 1000;
        }
        rows.push_back(row);
        ms.push_back(wall);
        elapsed.push_back(steady);
    }
    CurveBreaks breaks;
    breaks.AddTimes(Columns(rows, ms, elapsed), 0);
    EXPECT_EQ(breaks.BeforeElapsedRows(), (std::vector<std::int64_t> {12}));
    EXPECT_EQ(breaks.BeforeTimedRows(), (std::vector<std::int64_t> {5, 8, 12}));
    EXPECT_EQ(breaks.ClockSteps(), (std::vector<ClockStep> {{5, -3'600'000}, {8, 2000}}));

    // Without the elapsed times, the same wall clock breaks where it jumps.
    CurveBreaks wallOnly;
    wallOnly.AddTimes(Columns(rows, ms), 0);
    EXPECT_EQ(wallOnly.BeforeTimedRows(), (std::vector<std::int64_t> {5, 8, 12}));
    EXPECT_TRUE(wallOnly.ClockSteps().empty());
}

// The x ranges of a curve's unbroken pieces; one drawn on from another may
// start with a break.
std::vector<std::pair<double, double>> Pieces(const QList<QPointF>& points, bool continues = false)
{
    std::vector<std::pair<double, double>> pieces;
    bool open = continues && !points.isEmpty() && std::isnan(points.front().y());
    for (const QPointF& point : points) {
        if (std::isnan(point.y())) {
            EXPECT_TRUE(open) << "a break starts no curve";
            open = false;
            continue;
        }
        if (!open)
            pieces.emplace_back(point.x(), point.x());
        EXPECT_GE(point.x(), pieces.back().second) << "x rises within a piece";
        pieces.back().second = point.x();
        open = true;
    }
    EXPECT_TRUE(points.isEmpty() || !std::isnan(points.back().y())) << "a break ends no curve";
    return pieces;
}

// Rows 0..99 and 200..399, the rows between lost. Against time, rows 40..44
// have no time, row 250 came after a 2 s stall, and the clock was set back an
// hour before row 300.
RunData GappedRun()
{
    RunData data;
    std::vector<LogSample> rows;
    std::vector<RowTime> times;
    for (std::int64_t number = 0; number < 400; ++number) {
        if (number >= 100 && number < 200)
            continue;
        LogSample row;
        row.RowNumber = number;
        row.Volts.fill(std::sin(static_cast<double>(number)));
        rows.push_back(row);
        std::int64_t ms = 100 * number;
        if (number >= 250)
            ms += 2000;
        if (number >= 300)
            ms -= 3'600'000;
        if (number < 40 || number >= 45)
            times.push_back({number, ms, {}});
    }
    data.Append(rows);
    data.AppendTimes(times);
    return data;
}

TEST(RunData, CurvesBreakWhereTheRunDoes)
{
    const RunData data = GappedRun();
    using Ranges = std::vector<std::pair<double, double>>;
    const RowScale byTime {true, 0, 1};
    struct Case {
        const char* Name;
        RowScale Scale;
        int Columns;
        Ranges Expected; // the first and last row's x of each piece
    };
    for (const Case& c : {
             Case {"rows", {}, 1000, {{0, 99}, {200, 399}}},
             Case {"rows, decimated", {}, 20, {{0, 99}, {200, 399}}},
             Case {"times", byTime, 1000,
                 {{0, 3900}, {4500, 9900}, {20'000, 24'900}, {27'000, 31'900}, {-3'568'000, -3'558'100}}},
             Case {"times, decimated", byTime, 20,
                 {{0, 3900}, {4500, 9900}, {20'000, 24'900}, {27'000, 31'900}, {-3'568'000, -3'558'100}}},
         }) {
        SCOPED_TRACE(c.Name);
        QList<QPointF> points;
        RunCurves(data).Curve(3, 0, data.Size(), c.Columns, points, c.Scale);
        const Ranges pieces = Pieces(points);
        ASSERT_EQ(pieces.size(), c.Expected.size());
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(pieces[i].first, c.Expected[i].first);
            // A decimated column stands at its first row.
            EXPECT_LE(pieces[i].second, c.Expected[i].second);
            if (c.Columns == 1000) {
                EXPECT_EQ(pieces[i].second, c.Expected[i].second);
            }
        }
        if (c.Columns == 20) {
            EXPECT_LE(points.size(), 2 * c.Columns + 2 * static_cast<qsizetype>(pieces.size()));
        }
    }

    // Drawn on from a curve that ends at row 99, the first point is across a
    // break; from row 200, not.
    QList<QPointF> points;
    RunCurves(data).Curve(3, 100, 110, 1000, points, {}, true);
    ASSERT_FALSE(points.isEmpty());
    EXPECT_TRUE(std::isnan(points.front().y()));
    EXPECT_EQ(points.front().x(), 200);
    EXPECT_EQ(Pieces(points, true), Ranges({{200, 209}}));
    RunCurves(data).Curve(3, 101, 110, 1000, points, {}, true);
    EXPECT_EQ(points.size(), 9);
    RunCurves(data).Curve(3, 100, 110, 1000, points);
    EXPECT_EQ(points.size(), 10);

    // The log read again from its start, the side file not: its gaps stay.
    RunData again = GappedRun();
    std::vector<LogSample> rows(again.Size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].RowNumber = again.RowNumber(i);
    again.Clear();
    again.Append(rows);
    RunCurves(again).Curve(3, 0, again.Size(), 1000, points, byTime);
    EXPECT_EQ(Pieces(points).size(), 5u);
}

// Every other row missing over a long run, then rows 30000.. after a long
// gap: drawn in 100 columns, only the gap that spans columns breaks.
TEST(RunData, BreaksNarrowerThanAColumnAreLeftOut)
{
    RunData data;
    std::vector<LogSample> rows;
    for (std::int64_t number = 0; number < 40'000; number += number < 20'000 ? 2 : 1) {
        if (number >= 20'000 && number < 30'000)
            continue;
        LogSample row;
        row.RowNumber = number;
        rows.push_back(row);
    }
    data.Append(rows);
    ASSERT_EQ(RunCurves(data).Breaks().BeforeIndices().size(), 10'000u);
    QList<QPointF> points;
    RunCurves(data).Curve(0, 0, data.Size(), 100, points);
    const std::vector<std::pair<double, double>> pieces = Pieces(points);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].first, 0);
    EXPECT_LT(pieces[0].second, 20'000); // a decimated column stands at its first row
    EXPECT_EQ(pieces[1].first, 30'000);
    EXPECT_LE(points.size(), 2 * 100 + 1);

    // Drawn row by row, every one of them shows.
    RunCurves(data).Curve(0, 0, 200, 1000, points);
    EXPECT_EQ(Pieces(points).size(), 200u);
}

} // namespace
