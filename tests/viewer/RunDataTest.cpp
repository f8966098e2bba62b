#include "RunData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace pellomir;
using namespace pellomir::view;

namespace {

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
    const RunData data = Ramp(20'000, 100);
    struct Span {
        std::size_t First, Last;
        int Columns;
    };
    for (const Span span : {Span {0, 20'000, 300}, Span {13, 19'990, 97}, Span {64, 128, 10}, Span {5, 900, 7},
             Span {0, 20'000, 20'000}, Span {19'000, 19'010, 800}}) {
        SCOPED_TRACE(testing::Message() << span.First << ".." << span.Last << " in " << span.Columns);
        for (const std::size_t channel : {std::size_t {0}, std::size_t {15}}) {
            QList<QPointF> points;
            data.Envelope(channel, span.First, span.Last, span.Columns, points);
            ASSERT_FALSE(points.isEmpty());
            EXPECT_LE(points.size(), 2 * span.Columns);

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
            EXPECT_EQ(drawnLeast, least);
            EXPECT_EQ(drawnGreatest, greatest);
            for (qsizetype i = 1; i < points.size(); ++i)
                ASSERT_LE(points[i - 1].x(), points[i].x()) << "points run left to right";
        }
    }
}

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
    QList<QPointF> points {QPointF(1, 1)};
    data.Envelope(0, 0, 10, 10, points);
    EXPECT_TRUE(points.isEmpty());
}

// Row numbers are kept as runs of consecutive numbers: lookups must answer
// as over the plain list of numbers, for runs as the window writes them,
// rows skipped as malformed, a number repeated, a restart in a hand-joined
// file, and across the columns' chunks.
TEST(RunData, RowNumbersAnswerAsThePlainList)
{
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
    EXPECT_EQ(data.TimedEnd(), 4u);
    EXPECT_EQ(data.FirstTime(), 10'000);
    EXPECT_EQ(data.IndexAtOrAfterTime(10'050), 1u);
    EXPECT_EQ(data.IndexAtOrAfterTime(10'400), 4u); // row 5 is not in the log yet
    EXPECT_EQ(data.NearestIndexAtTime(10'140), 1u);
    EXPECT_EQ(data.NearestIndexAtTime(10'260), 3u);

    QList<QPointF> points;
    data.Envelope(0, 0, data.TimedEnd(), 100, points, RowScale {true, 10'000, 1000});
    EXPECT_EQ(points, (QList<QPointF> {{0.0, 0.0}, {0.1, 1.0}, {0.3, 3.0}}));

    data.ClearTimes();
    EXPECT_EQ(data.TimedEnd(), 0u);
    EXPECT_EQ(data.Size(), 4u); // the rows stay
}

} // namespace
