/*
 * Tests RunData, which keeps log rows and their channel volts in chunks, together with RunCurves,
 * which draws from it. Each check compares against a plain computation: envelope extremes against
 * a walk over every row, row and time lookups against lower_bound over plain lists, and
 * CompactColumn against the values appended. With a FakeRowSource and a resident budget, chunks
 * are let go and read back. The tests then check that the values still match MadeUpVolts, that
 * held chunks stay, that the summary answers without rereads, and that a failing source yields
 * NaN.
 */
#include "viewer/RunData.h"
#include "viewer/RunCurves.h"

#include "FakeRowSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using namespace pellomir;
using namespace pellomir::view;
using namespace pellomir::view::fake;

namespace {

// Builds rows numbered from firstNumber with random volts from a fixed seed, so every run sees the
// same values. In channel 0 it plants NaN at every index where i % 97 == 5 and infinity where i %
// 101 == 7, so the envelope is checked against values it must skip.
RunData Ramp(std::size_t rows, std::int64_t firstNumber = 0)
{
    std::vector<LogSample> samples(rows);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> volts(-10.0, 10.0);
    for (std::size_t i = 0; i < rows; ++i) {
        samples[i].RowNumber = firstNumber + static_cast<std::int64_t>(i);
        for (double& value : samples[i].Volts)
            value = volts(random);
        if (i % 97 == 5)
            samples[i].Volts[0] = std::numeric_limits<double>::quiet_NaN();
        if (i % 101 == 7)
            samples[i].Volts[0] = std::numeric_limits<double>::infinity();
    }
    RunData data;
    // In uneven pieces, as a follower hands them over.
    for (std::size_t at = 0; at < rows; at += 333)
        data.Append(std::vector<LogSample>(samples.begin() + static_cast<std::ptrdiff_t>(at),
            samples.begin() + static_cast<std::ptrdiff_t>(std::min(rows, at + 333))));
    return data;
}

// The drawn envelope must hold exactly the extremes of the rows it stands for,
// whatever the span and however it falls on the blocks.
TEST(RunData, EnvelopeKeepsEveryExtreme)
{
    // Row numbers start at 100, so the x of each point, a row number, differs from the index; the
    // bounds checked later use RowNumber, not the index.
    const RunData data = Ramp(20'000, 100);
    struct Span {
        std::size_t First, Last;
        int Columns;
    };
    // The spans include one column per row (20,000 in 20,000) and more columns than rows (10 rows
    // in 800), besides spans that start and end off any block edge.
    for (const Span span : {Span {0, 20'000, 300}, Span {13, 19'990, 97}, Span {64, 128, 10}, Span {5, 900, 7},
             Span {0, 20'000, 20'000}, Span {19'000, 19'010, 800}}) {
        SCOPED_TRACE(testing::Message() << span.First << ".." << span.Last << " in " << span.Columns);
        for (const std::size_t channel : {std::size_t {0}, std::size_t {15}}) {
            QList<QPointF> points;
            RunCurves(data).Envelope(channel, span.First, span.Last, span.Columns, points);
            ASSERT_FALSE(points.isEmpty());
            // The bound allows at most two points, a least and a greatest, per column.
            EXPECT_LE(points.size(), 2 * span.Columns);

            // Starts the reference at +inf and −inf and lets only finite values in, matching what
            // the drawn curve may hold.
            float least = std::numeric_limits<float>::infinity();
            float greatest = -least;
            for (std::size_t i = span.First; i < span.Last; ++i) {
                const float value = data.Value(channel, i);
                if (std::isfinite(value)) {
                    least = std::min(least, value);
                    greatest = std::max(greatest, value);
                }
            }
            double drawnLeast = points.front().y();
            double drawnGreatest = drawnLeast;
            for (const QPointF& point : points) {
                ASSERT_TRUE(std::isfinite(point.y()));
                ASSERT_GE(point.x(), static_cast<double>(data.RowNumber(span.First)));
                ASSERT_LE(point.x(), static_cast<double>(data.RowNumber(span.Last - 1)));
                drawnLeast = std::min(drawnLeast, point.y());
                drawnGreatest = std::max(drawnGreatest, point.y());
            }
            // Exact equality: the float extremes must reach the points unchanged, not as averages
            // or rounded values.
            EXPECT_EQ(drawnLeast, least);
            EXPECT_EQ(drawnGreatest, greatest);
            for (qsizetype i = 1; i < points.size(); ++i)
                ASSERT_LE(points[i - 1].x(), points[i].x()) << "points run left to right";
        }
    }
}

// Row numbers 0, 1, 5 leave 2 to 4 missing: IndexAtOrAfter(2) lands on 5's index 2, and 6 gives 3,
// one past the end. NearestIndex(2.9) is 1.9 from 1 and 2.1 from 5, so it gives index 1; 3.1 gives
// index 2. Numbers outside clamp to the first or last row.
TEST(RunData, FindsRowsByNumber)
{
    RunData data;
    std::vector<LogSample> rows(3);
    rows[0].RowNumber = 0;
    rows[1].RowNumber = 1;
    rows[2].RowNumber = 5; // a malformed row between was skipped
    data.Append(rows);
    EXPECT_EQ(data.IndexAtOrAfter(2), 2u);
    EXPECT_EQ(data.IndexAtOrAfter(6), 3u);
    EXPECT_EQ(data.NearestIndex(-3.0), 0u);
    EXPECT_EQ(data.NearestIndex(2.9), 1u);
    EXPECT_EQ(data.NearestIndex(3.1), 2u);
    EXPECT_EQ(data.NearestIndex(99.0), 2u);
    data.Clear();
    EXPECT_EQ(data.Size(), 0u);
    // The list starts with a point, so the check shows that Envelope empties it when there are no
    // rows.
    QList<QPointF> points {QPointF(1, 1)};
    RunCurves(data).Envelope(0, 0, 10, 10, points);
    EXPECT_TRUE(points.isEmpty());
}

// Row numbers are kept as runs of consecutive numbers: lookups must answer
// as over the plain list of numbers, for runs as the window writes them,
// rows skipped as malformed, a number repeated, a restart in a hand-joined
// file, and across the columns' chunks.
TEST(RunData, RowNumbersAnswerAsThePlainList)
{
    // Long crosses two chunk edges with consecutive numbers. LongWithGaps uses i + i / 97,
    // skipping one number every 97 rows: index 97 holds 98. Each row's volts are i % 1000, so
    // channel 15 checks that values stay with their index across chunks.
    const std::size_t chunk = RunData::kChunkRows;
    struct Case {
        const char* Name;
        std::vector<std::int64_t> Numbers;
    };
    std::vector<Case> cases = {{"Empty", {}}, {"One", {7}}, {"Gaps", {0, 1, 5, 6, 7, 20}},
        {"Repeated", {3, 3, 4, 4, 4, 5}}, {"Negative", {-5, -4, -3, 0, 1}}, {"Long", {}}, {"LongWithGaps", {}}};
    for (std::size_t i = 0; i < 2 * chunk + 5; ++i)
        cases[5].Numbers.push_back(1000 + static_cast<std::int64_t>(i));
    for (std::size_t i = 0; i < chunk + 300; ++i)
        cases[6].Numbers.push_back(static_cast<std::int64_t>(i + i / 97));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        RunData data;
        std::vector<LogSample> rows(c.Numbers.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows[i].RowNumber = c.Numbers[i];
            rows[i].Volts.fill(static_cast<double>(i % 1000));
        }
        data.Append(rows);
        ASSERT_EQ(data.Size(), c.Numbers.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ASSERT_EQ(data.RowNumber(i), c.Numbers[i]) << i;
            ASSERT_EQ(data.Value(15, i), static_cast<float>(i % 1000)) << i;
        }
        // Probes every number from two below the first to two above the last; an empty list is
        // probed from 0 to 3, and every answer there must be 0.
        const std::int64_t low = c.Numbers.empty() ? 0 : c.Numbers.front() - 2;
        const std::int64_t high = c.Numbers.empty() ? 3 : c.Numbers.back() + 2;
        for (std::int64_t number = low; number <= high; ++number) {
            const auto expected = std::lower_bound(c.Numbers.begin(), c.Numbers.end(), number) - c.Numbers.begin();
            ASSERT_EQ(data.IndexAtOrAfter(number), static_cast<std::size_t>(expected)) << number;
        }
    }
}

// Times join rows by number, whichever file is ahead; the x values are then
// times, and a row without one is left off the plot.
TEST(RunData, RowsTakeTheirTimesByNumber)
{
    // Row i's volts are i, so the y values in the envelope below name the rows drawn.
    RunData data;
    std::vector<LogSample> rows(4);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].RowNumber = static_cast<std::int64_t>(i);
        rows[i].Volts.fill(static_cast<double>(i));
    }
    data.Append(rows);
    EXPECT_EQ(data.TimedEnd(), 0u);
    EXPECT_FALSE(data.FirstTime());

    // Row 2's time is missing; row 5's has come before its row.
    data.AppendTimes({{0, 10'000, {}}, {1, 10'100, {}}, {3, 10'300, {}}, {2, 99'999, {}}, {5, 10'500, {}}});
    EXPECT_EQ(data.TimesCount(), 4u); // the one out of order is dropped
    EXPECT_EQ(data.TimeAt(1), 10'100);
    EXPECT_FALSE(data.TimeAt(2));
    // TimedEnd is the index after the last timed row: row 5 is not in the log, so it is the size,
    // 4.
    EXPECT_EQ(data.TimedEnd(), 4u);
    EXPECT_EQ(data.FirstTime(), 10'000);
    // 10,050 lies between 10,000 and 10,100, so row 1 is the first at or after it. The first time
    // at or after 10,400 is row 5's, which maps to IndexAtOrAfter(5), the end.
    EXPECT_EQ(data.IndexAtOrAfterTime(10'050), 1u);
    EXPECT_EQ(data.IndexAtOrAfterTime(10'400), 4u); // row 5 is not in the log yet
    // 10,140 is 40 from row 1's time and 160 from row 3's, so it gives index 1; 10,260 is 40 from
    // row 3's time, so it gives index 3.
    EXPECT_EQ(data.NearestIndexAtTime(10'140), 1u);
    EXPECT_EQ(data.NearestIndexAtTime(10'260), 3u);

    QList<QPointF> points;
    RunCurves(data).Envelope(0, 0, data.TimedEnd(), 100, points, RowScale {true, 10'000, 1000});
    // The points fit x = (time − 10,000) / 1,000: row 1 at 10,100 gives 0.1. Row 2 has no time and
    // gets no point.
    EXPECT_EQ(points, (QList<QPointF> {{0.0, 0.0}, {0.1, 1.0}, {0.3, 3.0}}));

    data.ClearTimes();
    EXPECT_EQ(data.TimedEnd(), 0u);
    EXPECT_EQ(data.Size(), 4u); // the rows stay
}

// The compact column against the plain numbers it stands for, across chunk
// edges and around the widest offset a chunk keeps in 32 bits.
TEST(TimeColumns, ColumnsKeepEveryValueExactly)
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // The cases set the limit of a compact chunk by INT32_MAX measured from base, the chunk's
    // first value: base + INT32_MAX stays compact, one more makes chunk 1 whole. Downward the
    // limit is base − INT32_MAX − 1, the int32 minimum.
    constexpr std::int64_t kUp = std::numeric_limits<std::int32_t>::max();
    constexpr std::size_t kChunk = CompactColumn::kChunkValues;
    struct Case {
        const char* Name;
        std::vector<std::int64_t> Values;
        std::vector<bool> Whole; // by chunk
    };
    std::vector<std::int64_t> ramp;
    for (std::size_t i = 0; i < 2 * kChunk + 3; ++i)
        ramp.push_back(1'767'225'600'000 + 100 * static_cast<std::int64_t>(i));
    // Copies the ramp with one value replaced, so each case changes a single chunk and its
    // neighbours must stay compact.
    auto with = [&](std::size_t at, std::int64_t value) {
        std::vector<std::int64_t> values = ramp;
        values[at] = value;
        return values;
    };
    const std::int64_t base = ramp[kChunk];
    for (const Case& c : {
             Case {"a steady ramp", ramp, {false, false, false}},
             Case {"the widest offset up", with(kChunk + 5, base + kUp), {false, false, false}},
             Case {"one past it", with(kChunk + 5, base + kUp + 1), {false, true, false}},
             Case {"the widest offset down", with(kChunk + 5, base - kUp - 1), {false, false, false}},
             Case {"one past it down", with(kChunk + 5, base - kUp - 2), {false, true, false}},
             Case {"hours back on a chunk's last value", with(2 * kChunk - 1, base - 3 * 3'600'000'000),
                 {false, true, false}},
             Case {"a chunk's first value far off", with(kChunk, 0), {false, true, false}},
             Case {"the ends of the range", with(2 * kChunk + 1, kMin), {false, false, true}},
             Case {"the ends of the range, from the top", {kMax, kMin, kMax, 0, -1}, {true}},
             Case {"nothing", {}, {}},
         }) {
        SCOPED_TRACE(c.Name);
        CompactColumn column;
        for (std::int64_t value : c.Values)
            column.Append(value);
        ASSERT_EQ(column.Size(), c.Values.size());
        for (std::size_t i = 0; i < c.Values.size(); ++i)
            ASSERT_EQ(column.At(i), c.Values[i]) << "at " << i;
        for (std::size_t chunk = 0; chunk < c.Whole.size(); ++chunk)
            EXPECT_EQ(column.IsWhole(chunk * kChunk), c.Whole[chunk]) << "chunk " << chunk;
        for (double probe : {-1e300, 0.0, static_cast<double>(base), static_cast<double>(base) + 0.5, 1e300})
            EXPECT_EQ(column.LowerBound(probe),
                static_cast<std::size_t>(std::lower_bound(c.Values.begin(), c.Values.end(), probe,
                                             [](std::int64_t v, double p) { return static_cast<double>(v) < p; })
                    - c.Values.begin()));
    }
}

// The side file's times as plain lists, answering as the run's data must.
struct PlainTimes {
    // A reference for the side file's times. Rows holds strictly rising row numbers, Ms the UTC
    // times, and Us the elapsed microseconds, with −1 where a time has none. All turns false for
    // good once any kept time lacks elapsed.
    std::vector<std::int64_t> Rows, Ms, Us;
    bool All = true;

    void Append(const std::vector<RowTime>& times)
    {
        for (const RowTime& time : times) {
            // Drops any time whose row number is not above the last one kept, both repeats and
            // rows that fall back.
            if (!Rows.empty() && time.RowNumber <= Rows.back())
                continue;
            Rows.push_back(time.RowNumber);
            Ms.push_back(time.UtcMs);
            Us.push_back(time.ElapsedUs.value_or(-1));
            All = All && time.ElapsedUs;
        }
    }
    // Finds the time for a log row by binary search of its row number in Rows, which Append keeps
    // rising.
    std::optional<std::size_t> Find(const RunData& data, std::size_t index) const
    {
        const auto found = std::lower_bound(Rows.begin(), Rows.end(), data.RowNumber(index));
        if (found == Rows.end() || *found != data.RowNumber(index))
            return std::nullopt;
        return static_cast<std::size_t>(found - Rows.begin());
    }
    std::optional<double> TimeMsAt(const RunData& data, std::size_t index, bool steady) const
    {
        // Elapsed answers are given only when every kept time has one. The microseconds become
        // milliseconds by dividing by 1000.
        if (steady && (Rows.empty() || !All))
            return std::nullopt;
        const std::optional<std::size_t> at = Find(data, index);
        if (!at)
            return std::nullopt;
        return steady ? static_cast<double>(Us[*at]) / 1000.0 : static_cast<double>(Ms[*at]);
    }
    // The index after the log row with the last timed number, or 0 with no times.
    std::size_t TimedEnd(const RunData& data) const { return Rows.empty() ? 0 : data.IndexAtOrAfter(Rows.back() + 1); }
    std::optional<std::int64_t> FirstTime(const RunData& data) const
    {
        // Walks the log from the first timed number up to TimedEnd and takes the UTC time of the
        // first row that has one, since the log may lack the first timed rows.
        for (std::size_t index = Rows.empty() ? 0 : data.IndexAtOrAfter(Rows.front()); index < TimedEnd(data); ++index)
            if (const std::optional<std::size_t> at = Find(data, index))
                return Ms[*at];
        return std::nullopt;
    }
    std::size_t LowerBound(double ms, bool steady) const
    {
        const std::vector<std::int64_t>& times = steady ? Us : Ms;
        if (steady && !All)
            return times.size();
        // Elapsed probes come in milliseconds and are turned into microseconds to match Us.
        const double at = steady ? ms * 1000.0 : ms;
        return static_cast<std::size_t>(
            std::lower_bound(times.begin(), times.end(), at,
                [](std::int64_t time, double value) { return static_cast<double>(time) < value; })
            - times.begin());
    }
    std::size_t IndexAtOrAfterTime(const RunData& data, double ms, bool steady) const
    {
        const std::size_t j = LowerBound(ms, steady);
        // Maps the j-th time back to a log index through its row number; past the last time it
        // gives the log's size.
        return j == Rows.size() ? data.Size() : data.IndexAtOrAfter(Rows[j]);
    }
    std::size_t NearestIndexAtTime(const RunData& data, double ms, bool steady) const
    {
        if (Rows.empty() || data.Size() == 0 || (steady && !All))
            return data.Size();
        const std::vector<std::int64_t>& times = steady ? Us : Ms;
        const double at = steady ? ms * 1000.0 : ms;
        std::size_t j = LowerBound(ms, steady);
        // Steps back to the earlier time only when it is strictly closer, or when the probe is
        // past every time. With times 100 and 300, a probe of 200 is 100 from each, so the later
        // one is kept.
        if (j == times.size() || (j > 0 && at - static_cast<double>(times[j - 1]) < static_cast<double>(times[j]) - at))
            j = j == 0 ? 0 : j - 1;
        // The timed row may be missing from the log, so the nearest log row by number is taken.
        return data.NearestIndex(static_cast<double>(Rows[j]));
    }
};

void ExpectSameTimes(const RunData& data, const PlainTimes& plain)
{
    ASSERT_EQ(data.TimesCount(), plain.Rows.size());
    // HasElapsed needs at least one time, and every time must have elapsed.
    EXPECT_EQ(data.HasElapsed(), !plain.Rows.empty() && plain.All);
    if (!plain.Rows.empty()) {
        EXPECT_EQ(data.LastTimedRow(), plain.Rows.back());
    }
    EXPECT_EQ(data.TimedEnd(), plain.TimedEnd(data));
    EXPECT_EQ(data.FirstTime(), plain.FirstTime(data));
    for (std::size_t index = 0; index < data.Size(); ++index) {
        const std::optional<std::size_t> at = plain.Find(data, index);
        ASSERT_EQ(data.TimeAt(index), at ? std::optional<std::int64_t>(plain.Ms[*at]) : std::nullopt)
            << "row " << index;
        ASSERT_EQ(data.TimeMsAt(index, false), plain.TimeMsAt(data, index, false)) << "row " << index;
        ASSERT_EQ(data.TimeMsAt(index, true), plain.TimeMsAt(data, index, true)) << "row " << index;
    }
    std::vector<double> probes {-1e18, 1e18};
    // Samples about 300 of the times at most. Each gives probes at its UTC and elapsed
    // milliseconds, just before and just after, beside two probes far past either end.
    for (std::size_t j = 0; j < plain.Rows.size(); j += 1 + plain.Rows.size() / 300) {
        for (double ms : {static_cast<double>(plain.Ms[j]), static_cast<double>(plain.Us[j]) / 1000.0})
            probes.insert(probes.end(), {ms - 0.5, ms, ms + 0.25});
    }
    for (double ms : probes) {
        for (bool steady : {false, true}) {
            ASSERT_EQ(data.IndexAtOrAfterTime(ms, steady), plain.IndexAtOrAfterTime(data, ms, steady))
                << ms << (steady ? " elapsed" : " UTC");
            ASSERT_EQ(data.NearestIndexAtTime(ms, steady), plain.NearestIndexAtTime(data, ms, steady))
                << ms << (steady ? " elapsed" : " UTC");
        }
    }
}

// Awkward logs and side files, read in pieces across the chunks' edges, answer
// as plain lists of the same times would.
TEST(RunData, TimesAnswerAsThePlainLists)
{
    constexpr std::int64_t kStart = 1'767'225'600'000; // 2026-01-01
    constexpr std::int64_t kHour = 3'600'000;
    constexpr std::int64_t kChunk = static_cast<std::int64_t>(CompactColumn::kChunkValues);
    struct Case {
        const char* Name;
        std::int64_t Rows;
        std::function<bool(std::int64_t)> InLog, Timed; // by row number
        std::function<RowTime(std::int64_t)> Time;
        std::size_t Piece; // times handed over at once
    };
    const auto all = [](std::int64_t) { return true; };
    // The steady column is in microseconds: 100,000 per row is 100 ms, the same step as the wall
    // clock.
    const auto inStep = [](std::int64_t row) { return RowTime {row, kStart + 100 * row, 100'000 * row}; };
    const std::vector<Case> cases {
        {"in step", 5000, all, all, inStep, 333},
        {"read whole", 5000, all, all, inStep, 5000},
        {"gaps in both files", 5000, [](std::int64_t row) { return row < 2000 || row > 2100; },
            [](std::int64_t row) { return row % 700 != 3 && (row < kChunk - 2 || row > kChunk + 1); }, inStep, 257},
        {"the clock set back hours, and forward, at a chunk's edge", 5000, all, all,
            [](std::int64_t row) {
                // Wall time jumps two hours on at row 1500 and three hours back from row 2 ×
                // kChunk, while elapsed time rises steadily.
                const std::int64_t wall
                    = kStart + 100 * row - (row >= 2 * kChunk ? 3 * kHour : 0) + (row >= 1500 ? 2 * kHour : 0);
                return RowTime {row, wall, 100'000 * row};
            },
            1000},
        {"two columns", 3000, all, all,
            [](std::int64_t row) {
                return RowTime {row, kStart + 100 * row};
            },
            400},
        {"elapsed stops half way", 3000, all, all,
            [](std::int64_t row) {
                // From row 1500 the times lack elapsed, so HasElapsed must turn false and every
                // elapsed query must answer as if none were given.
                return RowTime {
                    row, kStart + 100 * row, row < 1500 ? std::optional<std::int64_t>(100'000 * row) : std::nullopt};
            },
            700},
        {"a slow run", 3000, all, all,
            [](std::int64_t row) {
                return RowTime {row, kStart + 10'000 * row, 10'000'000 * row};
            },
            1024},
        {"times ahead of the log", 1500, [](std::int64_t row) { return row < 1000; }, all, inStep, 128},
        {"a time far out in each chunk", 4000, all, all,
            [inStep](std::int64_t row) {
                // Every chunk's row 17 gets a UTC time of INT64_MAX or −kStart, depending on the
                // row's parity, so each chunk must fall back to whole values.
                if (row % kChunk == 17)
                    return RowTime {row, row % 2 ? std::numeric_limits<std::int64_t>::max() : -kStart, 0};
                return inStep(row);
            },
            999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        RunData data;
        PlainTimes plain;
        std::vector<LogSample> rows;
        std::vector<RowTime> times;
        for (std::int64_t row = 0; row < c.Rows; ++row) {
            if (c.InLog(row)) {
                rows.emplace_back();
                rows.back().RowNumber = row;
            }
            if (c.Timed(row))
                times.push_back(c.Time(row));
        }
        // Out of order and again: dropped.
        times.insert(
            times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), {times.front(), times[times.size() / 2]});
        data.Append(rows);
        // Times go in pieces of c.Piece, and the count and HasElapsed are compared after every
        // piece, so each piece boundary is checked and not just the end.
        for (std::size_t at = 0; at < times.size(); at += c.Piece) {
            const std::vector<RowTime> piece(times.begin() + static_cast<std::ptrdiff_t>(at),
                times.begin() + static_cast<std::ptrdiff_t>(std::min(times.size(), at + c.Piece)));
            data.AppendTimes(piece);
            plain.Append(piece);
            ASSERT_EQ(data.TimesCount(), plain.Rows.size());
            ASSERT_EQ(data.HasElapsed(), plain.All);
        }
        ExpectSameTimes(data, plain);
        data.ClearTimes();
        // After ClearTimes every answer must equal that of an empty reference, while the rows
        // stay.
        ExpectSameTimes(data, PlainTimes {});
    }
}

// The breaks against time are those of the times, however they fall on the
// chunks: a clock step within a chunk and one at a chunk's edge, and a stall.
TEST(RunData, TimesBreakAcrossChunks)
{
    constexpr std::int64_t kStart = 1'767'225'600'000;
    constexpr std::int64_t kHour = 3'600'000;
    constexpr std::int64_t kEdge = static_cast<std::int64_t>(CompactColumn::kChunkValues) * 2;
    std::vector<RowTime> times;
    std::int64_t wall = kStart, steady = 0;
    for (std::int64_t row = 0; row < 4000; ++row) {
        if (row > 0) {
            // Each row moves both clocks by 100 ms, except at row 3000, where they stall for 5000
            // ms. Wall time alone jumps +2 h at row 1500 and −3 h at kEdge, so only the stall
            // shows in elapsed time.
            const std::int64_t step = row == 3000 ? 5000 : 100;
            wall += step + (row == 1500 ? 2 * kHour : row == kEdge ? -3 * kHour : 0);
            steady += step * 1000;
        }
        times.push_back({row, wall, steady});
    }
    // Handing the times over one at a time, a hundred at a time, or all at once must give the same
    // breaks.
    for (std::size_t piece : {std::size_t {1}, std::size_t {100}, times.size()}) {
        SCOPED_TRACE(piece);
        RunData data;
        for (std::size_t at = 0; at < times.size(); at += piece)
            data.AppendTimes(std::vector<RowTime>(times.begin() + static_cast<std::ptrdiff_t>(at),
                times.begin() + static_cast<std::ptrdiff_t>(std::min(times.size(), at + piece))));
        EXPECT_EQ(
            RunCurves(data).Breaks().ClockSteps(), (std::vector<ClockStep> {{1500, 2 * kHour}, {kEdge, -3 * kHour}}));
        EXPECT_EQ(RunCurves(data).Breaks().BeforeTimedRows(), (std::vector<std::int64_t> {1500, kEdge, 3000}));
        EXPECT_EQ(RunCurves(data).Breaks().BeforeElapsedRows(), (std::vector<std::int64_t> {3000}));
        EXPECT_EQ(RunCurves(data).Breaks().UsualStepMs(), 100);
    }
}

// Rows let go of to keep within the budget come back exactly as appended,
// whether they came a row at a time or as columns, while the run grows
// after some were let go, and never more chunks are held than the budget;
// with room for more, neighbouring chunks come back in one call.
TEST(RunDataBudget, RowsReadBackAreTheRowsAppended)
{
    constexpr std::size_t kChunk = RunData::kChunkRows;
    for (const auto& [asColumns, budget] : {std::pair {false, 3}, std::pair {true, 3}, std::pair {true, 12}}) {
        SCOPED_TRACE(testing::Message() << (asColumns ? "columns" : "rows") << " within " << budget);
        // rows exceeds the budget by two chunks and more, so chunks must be let go. more is then
        // appended so the run grows after that.
        const std::size_t rows = static_cast<std::size_t>(budget + 2) * kChunk + 777;
        const std::size_t more = static_cast<std::size_t>(budget + 5) * kChunk + 5;
        FakeRowSource source;
        source.FirstNumber = 40;
        RunData data;
        // FirstNumber 40 makes RowNumber(index) equal 40 + index, as checked below.
        data.SetSource(&source);
        data.SetResidentBudget(ChunksBudget(static_cast<std::size_t>(budget)));
        ASSERT_EQ(data.ResidentBudgetChunks(), static_cast<std::size_t>(budget));
        const auto expectRows = [&](std::size_t rows, bool backwards) {
            ASSERT_EQ(data.Size(), rows);
            std::size_t wrong = 0;
            const RunData::PagingCounts before = data.Paging();
            // Every row, in order, or chunk by chunk from the last back.
            for (std::size_t chunk = backwards ? (rows - 1) / kChunk + 1 : 1; chunk-- > 0;) {
                data.ForEachChunk(chunk * kChunk, backwards ? (chunk + 1) * kChunk : rows,
                    [&](std::size_t from, std::size_t to, const RunData::HeldRows& held) {
                        for (std::size_t index = from; index < to; ++index) {
                            for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
                                const float want = MadeUpVolts(index, channel);
                                const float got = held.Value(channel, index);
                                // MadeUpVolts may give NaN, and NaN never equals itself, so two
                                // NaNs count as a match.
                                wrong += !(got == want || (std::isnan(got) && std::isnan(want)));
                            }
                        }
                    });
            }
            if (!backwards && budget > 3) {
                const RunData::PagingCounts after = data.Paging();
                // With room for twelve chunks, Rereads must grow by less than a third of ReadBack,
                // so on average each reread brings back more than three chunks.
                EXPECT_LT((after.Rereads - before.Rereads) * 3, after.ReadBack - before.ReadBack)
                    << "runs of chunks read at once";
            }
            // Single rows here and there, and their numbers.
            for (std::size_t index = 5; index < rows; index += 7919) {
                const float want = MadeUpVolts(index, 2);
                wrong += data.Value(2, index) != want;
                wrong += data.RowNumber(index) != 40 + static_cast<std::int64_t>(index);
            }
            EXPECT_EQ(wrong, 0U);
        };
        AppendMadeUp(data, source, rows, asColumns);
        EXPECT_LE(data.Paging().Held, static_cast<std::size_t>(budget));
        expectRows(rows, true);
        const std::size_t readBack = data.Paging().ReadBack;
        // Reading every chunk backwards after the first append must have brought back at least
        // three chunks that were let go.
        EXPECT_GE(readBack, 3U);
        AppendMadeUp(data, source, more, asColumns);
        expectRows(more, false);
        const RunData::PagingCounts counts = data.Paging();
        EXPECT_LE(counts.PeakHeld, static_cast<std::size_t>(budget));
        EXPECT_LE(counts.Held, static_cast<std::size_t>(budget));
        EXPECT_GT(counts.ReadBack, readBack);
        EXPECT_EQ(counts.Failed, 0U);
        EXPECT_EQ(source.MostAtOnce.load(), 1);
        EXPECT_EQ(source.RowsRead.load(), counts.ReadBack * kChunk) << "whole chunks, none twice in a call";

        data.Clear();
        // Clear resets the paging counts, and a new, shorter run is then read back exactly.
        EXPECT_EQ(data.Paging().ReadBack, 0U);
        AppendMadeUp(data, source, 2 * kChunk + 1, asColumns);
        expectRows(2 * kChunk + 1, true);
    }
}

// A chunk a reader holds is never let go of, however long ago it was used
// and whatever else is read meanwhile; more chunks are held than the budget
// only while readers hold them.
TEST(RunDataBudget, AChunkHeldIsNeverLetGo)
{
    constexpr std::size_t kChunk = RunData::kChunkRows;
    FakeRowSource source;
    RunData data;
    data.SetSource(&source);
    data.SetResidentBudget(ChunksBudget(3));
    AppendMadeUp(data, source, 12 * kChunk + 9, true);
    // Counts the values in a held chunk that differ from MadeUpVolts, over just the rows that
    // chunk covers.
    const auto exact = [&](const RunData::HeldRows& held) {
        std::size_t wrong = 0;
        for (std::size_t index = held.First(); index < held.End(); ++index)
            wrong += held.Value(7, index) != MadeUpVolts(index, 7);
        return wrong;
    };
    {
        // Hold pins the chunk holding index 5 × kChunk + 3. Reading across every half chunk
        // meanwhile must neither change its values nor take more than three chunks.
        const RunData::HeldRows held = data.Hold(5 * kChunk + 3);
        for (std::size_t index = 0; index < data.Size(); index += kChunk / 2)
            EXPECT_EQ(data.Value(7, index), MadeUpVolts(index, 7));
        EXPECT_EQ(exact(held), 0U);
        EXPECT_LE(data.Paging().Held, 3U);
    }
    std::vector<RunData::HeldRows> held;
    // Pins chunks 0 to 4, then reads chunk 9. Six held means the pins plus one more, which goes
    // past the budget only while readers hold chunks.
    for (std::size_t chunk = 0; chunk < 5; ++chunk)
        held.push_back(data.Hold(chunk * kChunk + 1));
    EXPECT_EQ(data.Value(7, 9 * kChunk), MadeUpVolts(9 * kChunk, 7));
    EXPECT_EQ(data.Paging().Held, 6U) << "the five held and the last; the one read let go once read";
    for (const RunData::HeldRows& each : held)
        EXPECT_EQ(exact(each), 0U);
    // Destroying the HeldRows releases the pins, and the count falls back within the budget.
    held.clear();
    EXPECT_LE(data.Paging().Held, 3U);
    EXPECT_EQ(data.Paging().Failed, 0U);
}

// The summary of every 1,024 rows and every chunk gives the extremes and
// sums a walk over every row gives, over spans of every alignment, and
// reads back no chunk for a span whose ends lie on its lines.
TEST(RunDataBudget, SummaryAnswersAsEveryRow)
{
    constexpr std::size_t kChunk = RunData::kChunkRows;
    constexpr std::size_t kRows = 3 * kChunk + 5000;
    FakeRowSource source;
    // held has no source and keeps every row, while paged, with a budget of two chunks, must
    // reread. Both must give the same extremes and sums.
    RunData held;
    RunData paged;
    paged.SetSource(&source);
    paged.SetResidentBudget(ChunksBudget(2));
    AppendMadeUp(held, source, kRows, true);
    AppendMadeUp(paged, source, kRows, false);
    // The ends fall on and beside the multiples of 128, 1024, 1024 × 3 and 16384, between summary
    // lines, and at the last row.
    const std::vector<std::size_t> ends {0, 1, 127, 128, 129, 1023, 1024, 1025, 3072, 16383, 16384, 16385, 17408,
        2 * kChunk + 3 * 1024 + 5, kRows - 1, kRows};
    for (const std::size_t channel : {std::size_t {0}, std::size_t {3}, std::size_t {15}}) {
        for (const std::size_t first : ends) {
            for (const std::size_t last : ends) {
                if (last <= first)
                    continue;
                SCOPED_TRACE(testing::Message() << "channel " << channel << ", rows " << first << ".." << last);
                // Starts as an empty extent, +inf least and −inf greatest, and adds only finite
                // values, as the summary does.
                RunData::Extent plain {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
                RunData::Sums sums;
                for (std::size_t index = first; index < last; ++index) {
                    const float value = MadeUpVolts(index, channel);
                    if (!std::isfinite(value))
                        continue;
                    plain.Least = std::min(plain.Least, value);
                    plain.Greatest = std::max(plain.Greatest, value);
                    ++sums.Finite;
                    sums.Sum += value;
                    sums.Squares += static_cast<double>(value) * value;
                }
                const std::size_t rereads = paged.Paging().Rereads;
                for (const RunData* data : {&held, &paged}) {
                    const RunData::Extent extent = data->ExtentOf(channel, first, last);
                    EXPECT_EQ(extent.Least, plain.Least);
                    EXPECT_EQ(extent.Greatest, plain.Greatest);
                    const RunData::Sums got = data->SumsOf(channel, first, last);
                    EXPECT_EQ(got.Finite, sums.Finite);
                    // The sums may be added in another order than this walk, so they are compared
                    // with a tolerance scaled by the sum of squares.
                    EXPECT_NEAR(got.Sum, sums.Sum, 1e-9 * (1 + std::abs(sums.Squares)));
                    EXPECT_NEAR(got.Squares, sums.Squares, 1e-9 * (1 + sums.Squares));
                }
                // A span whose ends lie on summary lines, or end at the last row, must be answered
                // with no reread.
                if (first % RunData::kSummaryRows == 0 && (last % RunData::kSummaryRows == 0 || last == kRows)) {
                    EXPECT_EQ(paged.Paging().Rereads, rereads) << "answered from the summary";
                }
            }
        }
    }
    EXPECT_LE(paged.Paging().PeakHeld, 2U);
}

// A source that no longer has the rows (the file replaced or cut short, or
// another run's rows in it now, or a read that throws) loses nothing
// already read and crashes nothing: its rows are not a number from then
// on, and are not asked for again; the summary still answers.
TEST(RunDataBudget, ASourceThatFailsGivesNotANumber)
{
    constexpr std::size_t kChunk = RunData::kChunkRows;
    for (const FakeRowSource::Fault fault :
        {FakeRowSource::Fault::Refuses, FakeRowSource::Fault::WrongNumbers, FakeRowSource::Fault::Throws}) {
        SCOPED_TRACE(static_cast<int>(fault));
        FakeRowSource source;
        // The source fails for every row from chunk 2 onward, in each of the three ways.
        source.FailFrom = 2 * kChunk;
        source.FailsAs = fault;
        RunData data;
        data.SetSource(&source);
        data.SetResidentBudget(ChunksBudget(2));
        AppendMadeUp(data, source, 5 * kChunk + 10, true);
        // Taken before anything is read back, so it comes from the summary. It is compared later,
        // after the failure, to show the summary is unharmed.
        const RunData::Extent whole = data.ExtentOf(1, 0, 4 * kChunk);

        // Chunk 0 comes back intact, while a row in chunk 2 reads as NaN.
        EXPECT_EQ(data.Value(1, 3), MadeUpVolts(3, 1));
        EXPECT_TRUE(std::isnan(data.Value(1, 2 * kChunk + 3)));
        const std::size_t rereads = data.Paging().Rereads;
        std::size_t numbers = 0;
        data.ForEachChunk(2 * kChunk, 3 * kChunk, [&](std::size_t from, std::size_t to, const RunData::HeldRows& held) {
            for (std::size_t index = from; index < to; ++index)
                numbers += std::isfinite(held.Value(1, index)) ? 1 : 0;
        });
        EXPECT_EQ(numbers, 0U);
        EXPECT_EQ(data.Paging().Rereads, rereads) << "not asked for again";
        EXPECT_GE(data.Paging().Failed, 1U);
        // This span lies inside the failed chunk and off the summary lines, so its extent must be
        // empty, with least above greatest.
        const RunData::Extent part = data.ExtentOf(1, 2 * kChunk + 5, 2 * kChunk + 100);
        EXPECT_GT(part.Least, part.Greatest) << "no value from rows lost";
        const RunData::Extent again = data.ExtentOf(1, 0, 4 * kChunk);
        EXPECT_EQ(again.Least, whole.Least);
        EXPECT_EQ(again.Greatest, whole.Greatest);
        EXPECT_EQ(data.Value(1, 5 * kChunk + 9), MadeUpVolts(5 * kChunk + 9, 1)) << "the last chunk is held";

        // A new run in the file: all is read anew.
        data.Clear();
        // Lifting the fault and clearing must give a run read anew, with the failed count back to
        // 0.
        source.FailFrom = std::numeric_limits<std::size_t>::max();
        AppendMadeUp(data, source, 4 * kChunk, true);
        EXPECT_EQ(data.Value(1, 2 * kChunk + 3), MadeUpVolts(2 * kChunk + 3, 1));
        EXPECT_EQ(data.Paging().Failed, 0U);
    }
}

// Drawing a long run whole comes from the summary: no chunk is read back,
// and every extreme is in the curve; a zoomed span reads back only its own
// chunks.
TEST(RunDataBudget, DrawingALongRunReadsNothingBack)
{
    constexpr std::size_t kChunk = RunData::kChunkRows;
    FakeRowSource source;
    RunData data;
    data.SetSource(&source);
    data.SetResidentBudget(ChunksBudget(3));
    AppendMadeUp(data, source, 40 * kChunk + 321, true);
    const std::size_t rereads = data.Paging().Rereads;
    // Each of these column counts gives at least 1,024 rows per column across 40 chunks, so the
    // whole curve comes from the summary.
    for (const int columns : {640, 300, 37}) { // a column of 1,024 rows or more
        for (const std::size_t channel : {std::size_t {0}, std::size_t {3}}) {
            QList<QPointF> points;
            RunCurves(data).Envelope(channel, 0, data.Size(), columns, points);
            ASSERT_FALSE(points.isEmpty());
            const RunData::Extent whole = data.ExtentOf(channel, 0, data.Size());
            double least = points.front().y(), greatest = least;
            for (const QPointF& point : points) {
                least = std::min(least, point.y());
                greatest = std::max(greatest, point.y());
            }
            // The drawn extremes must equal the whole run's, so no extreme is lost in the summary.
            EXPECT_EQ(least, whole.Least);
            EXPECT_EQ(greatest, whole.Greatest);
        }
    }
    EXPECT_EQ(data.Paging().Rereads, rereads);

    QList<QPointF> points;
    // This span crosses from chunk 17 into chunk 18, so at most two chunks are read back. ReadBack
    // counts from the start, and the whole-run drawing above read none.
    RunCurves(data).Envelope(0, 17 * kChunk + 100, 18 * kChunk + 900, 1000, points);
    EXPECT_LE(data.Paging().ReadBack, 2U);
    EXPECT_FALSE(points.isEmpty());
}

} // namespace
