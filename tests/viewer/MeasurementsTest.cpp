#include "viewer/Measurements.h"

#include "FakeRowSource.h"

#include <gtest/gtest.h>

#include <thread>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>

using namespace pellomir;
using namespace pellomir::view;
using namespace pellomir::view::fake;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
const QLocale kC = QLocale::c();

// Rows 0 .. count - 1, channel 0 at wave(row), channel 1 at its negative;
// every row has a time 100 ms after the one before, on both clocks.
RunData Wave(int count, const std::function<float(int)>& wave, bool timed = true)
{
    RunData data;
    std::vector<LogSample> rows;
    std::vector<RowTime> times;
    for (int row = 0; row < count; ++row) {
        LogSample sample;
        sample.RowNumber = row;
        sample.Volts[0] = wave(row);
        sample.Volts[1] = -wave(row);
        rows.push_back(sample);
        times.push_back({row, 1'767'261'600'000 + 100 * row, std::int64_t {100'000} * row});
    }
    data.Append(rows);
    if (timed)
        data.AppendTimes(times);
    return data;
}

float Sine(int row, double period, double amplitude, double offset)
{
    return static_cast<float>(offset + amplitude * std::sin(2 * std::numbers::pi * row / period));
}

// The figures a plain loop over the finite values gives.
struct Plain {
    double Least = std::numeric_limits<double>::infinity();
    double Greatest = -std::numeric_limits<double>::infinity();
    double Mean = 0;
    double Rms = 0;
    std::size_t Values = 0, Skipped = 0;
};
Plain PlainFigures(const RunData& data, std::size_t channel, std::size_t first, std::size_t last)
{
    Plain plain;
    double sum = 0, squares = 0;
    for (std::size_t index = first; index <= last; ++index) {
        const double value = data.Value(channel, index);
        if (!std::isfinite(value)) {
            ++plain.Skipped;
            continue;
        }
        plain.Least = std::min(plain.Least, value);
        plain.Greatest = std::max(plain.Greatest, value);
        sum += value;
        squares += value * value;
        ++plain.Values;
    }
    plain.Mean = sum / static_cast<double>(plain.Values);
    plain.Rms = std::sqrt(squares / static_cast<double>(plain.Values));
    return plain;
}

void ExpectFigures(const ChannelMeasurement& measured, const Plain& plain)
{
    EXPECT_EQ(measured.Values, plain.Values);
    EXPECT_EQ(measured.Skipped, plain.Skipped);
    EXPECT_EQ(measured.Least, plain.Least);
    EXPECT_EQ(measured.Greatest, plain.Greatest);
    EXPECT_NEAR(measured.Mean, plain.Mean, 1e-9);
    EXPECT_NEAR(measured.Rms, plain.Rms, 1e-9);
}

// Signals with what is known of them: their period where they repeat.
TEST(MeasureChannel, FiguresAndPeriodWhereTheSignalRepeats)
{
    // A pseudo-random noise of +-0.1 V, the same every run: enough to cross
    // back and forth where a slow sine crosses its mean.
    std::vector<float> noisy(1000);
    std::minstd_rand random(7);
    for (float& volts : noisy)
        volts = static_cast<float>(static_cast<int>(random() % 2001) - 1000) / 10'000;
    const auto noise = [&](int row) { return noisy[static_cast<std::size_t>(row)]; };
    struct Case {
        const char* Name;
        int Rows;
        std::function<float(int)> Wave;
        std::optional<double> PeriodRows; // none where it does not repeat
    };
    const Case cases[] = {
        {"sine", 1000, [](int row) { return Sine(row, 25, 2, 1); }, 25},
        {"sine of a period between rows", 1000, [](int row) { return Sine(row, 7.3, 5, 0); }, 7.3},
        {"noisy sine", 1000, [&](int row) { return Sine(row, 100, 1, 0) + noise(row); }, 100},
        {"square", 200, [](int row) { return row % 10 < 5 ? 1.0F : -1.0F; }, 10},
        // The mean sits low, near the base; still one rise a period.
        {"narrow pulses", 400, [](int row) { return row % 20 < 2 ? 5.0F : 0.0F; }, 20},
        {"constant", 500, [](int) { return 3.25F; }, std::nullopt},
        {"ramp", 500, [](int row) { return static_cast<float>(row) / 100; }, std::nullopt},
        {"one and a half periods", 38, [](int row) { return Sine(row, 25, 2, 0); }, std::nullopt},
        // Its period from 20 rows down to 11.
        {"chirp", 400,
            [](int row) {
                return static_cast<float>(std::sin(2 * std::numbers::pi * (row / 20.0 + row * row / 20000.0)));
            },
            std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const RunData data = Wave(c.Rows, c.Wave);
        const auto last = static_cast<std::size_t>(c.Rows - 1);
        for (const std::size_t channel : {0, 1}) {
            const ChannelMeasurement measured = MeasureChannel(data, channel, 0, last, TimeBasis::Steady);
            ExpectFigures(measured, PlainFigures(data, channel, 0, last));
            ASSERT_EQ(measured.PeriodRows.has_value(), c.PeriodRows.has_value()) << channel;
            ASSERT_EQ(measured.PeriodSeconds.has_value(), c.PeriodRows.has_value()) << channel;
            if (c.PeriodRows) {
                EXPECT_NEAR(*measured.PeriodRows, *c.PeriodRows, 0.01 * *c.PeriodRows) << channel;
                EXPECT_NEAR(*measured.PeriodSeconds, *c.PeriodRows / 10, 0.001 * *c.PeriodRows) << channel;
            }
        }
    }

    // The sine's figures as they are known beside the rows' own.
    const RunData sine = Wave(1000, [](int row) { return Sine(row, 25, 2, 1); });
    const ChannelMeasurement measured = MeasureChannel(sine, 0, 0, 999, TimeBasis::None);
    EXPECT_NEAR(measured.Mean, 1, 1e-3);
    EXPECT_NEAR(measured.Rms, std::sqrt(1 + 2.0 * 2.0 / 2), 1e-3);
    EXPECT_NEAR(measured.Greatest - measured.Least, 4, 0.05);
    EXPECT_FALSE(measured.PeriodSeconds); // no times asked for
}

TEST(MeasureChannel, NotNumbersAreSkippedAndCounted)
{
    RunData data = Wave(1000, [](int row) {
        if (row % 97 == 3)
            return kNaN;
        if (row % 101 == 50)
            return row % 2 ? kInf : -kInf;
        return Sine(row, 20, 1, 0.5);
    });
    const ChannelMeasurement measured = MeasureChannel(data, 0, 0, 999, TimeBasis::Utc);
    const Plain plain = PlainFigures(data, 0, 0, 999);
    EXPECT_EQ(plain.Skipped, 21u);
    ExpectFigures(measured, plain);
    ASSERT_TRUE(measured.PeriodRows);
    EXPECT_NEAR(*measured.PeriodRows, 20, 0.2);
    EXPECT_NEAR(*measured.PeriodSeconds, 2, 0.02);

    // Nothing but not-numbers: nothing to tell.
    const RunData none = Wave(10, [](int) { return kNaN; });
    const ChannelMeasurement blank = MeasureChannel(none, 0, 0, 9, TimeBasis::Steady);
    EXPECT_EQ(blank.Values, 0u);
    EXPECT_EQ(blank.Skipped, 10u);
    EXPECT_FALSE(blank.PeriodRows);
}

TEST(MeasureChannel, SpansWithinTheRunAndTheirTimes)
{
    const RunData data = Wave(3000, [](int row) { return Sine(row, 50, 1, 0); });
    // Part of the run, off the blocks' edges: the extremes of those rows alone.
    for (const auto& [first, last] : {std::pair<std::size_t, std::size_t> {130, 1777}, {5, 6}, {400, 400}}) {
        const ChannelMeasurement measured = MeasureChannel(data, 0, first, last, TimeBasis::Steady);
        ExpectFigures(measured, PlainFigures(data, 0, first, last));
    }
    EXPECT_FALSE(MeasureChannel(data, 0, 5, 6, TimeBasis::Steady).PeriodRows); // one row apart
    EXPECT_EQ(SecondsBetween(data, 130, 1777, TimeBasis::Steady), 164.7);
    EXPECT_EQ(SecondsBetween(data, 130, 1777, TimeBasis::None), std::nullopt);

    // Rows without times: the period in rows still, none in seconds.
    const RunData untimed = Wave(
        1000, [](int row) { return Sine(row, 25, 1, 0); }, false);
    const ChannelMeasurement measured = MeasureChannel(untimed, 0, 0, 999, TimeBasis::Steady);
    ASSERT_TRUE(measured.PeriodRows);
    EXPECT_FALSE(measured.PeriodSeconds);
    EXPECT_EQ(SecondsBetween(untimed, 0, 999, TimeBasis::Utc), std::nullopt);
}

TEST(MeasurementCache, MeasuresAgainOnlyWhatChanged)
{
    RunData data = Wave(
        1000, [](int row) { return Sine(row, 25, 1, 0); }, false);
    MeasurementCache cache;
    ChannelSet shown {};
    shown[0] = true;
    EXPECT_EQ(cache.Measure(data, 10, 900, TimeBasis::Steady, shown).Rows, 891u);
    EXPECT_EQ(cache.ChannelsMeasured(), 1u);
    EXPECT_FALSE(cache.Measure(data, 10, 900, TimeBasis::Steady, shown).Channels[0]->PeriodSeconds);
    EXPECT_EQ(cache.ChannelsMeasured(), 1u);

    // The times come: measured once more, then kept while rows arrive.
    std::vector<RowTime> times;
    for (int row = 0; row < 1000; ++row)
        times.push_back({row, 1'767'261'600'000 + 100 * row, std::int64_t {100'000} * row});
    data.AppendTimes(times);
    EXPECT_TRUE(cache.Measure(data, 10, 900, TimeBasis::Steady, shown).Channels[0]->PeriodSeconds);
    LogSample more;
    more.RowNumber = 1000;
    data.Append(more);
    const SpanMeasures& kept = cache.Measure(data, 10, 900, TimeBasis::Steady, shown);
    EXPECT_EQ(cache.ChannelsMeasured(), 2u);
    EXPECT_EQ(kept.Seconds, 89.0);
    EXPECT_FALSE(kept.Channels[1]);

    // A channel shown: that one alone; hidden and shown again: none.
    shown[1] = true;
    EXPECT_TRUE(cache.Measure(data, 10, 900, TimeBasis::Steady, shown).Channels[1]);
    EXPECT_EQ(cache.ChannelsMeasured(), 3u);
    shown[1] = false;
    EXPECT_FALSE(cache.Measure(data, 10, 900, TimeBasis::Steady, shown).Channels[1]);
    shown[1] = true;
    cache.Measure(data, 10, 900, TimeBasis::Steady, shown);
    EXPECT_EQ(cache.ChannelsMeasured(), 3u);

    // Another span, another basis, a new run: all shown again.
    cache.Measure(data, 10, 901, TimeBasis::Steady, shown);
    EXPECT_EQ(cache.ChannelsMeasured(), 5u);
    cache.Measure(data, 10, 901, TimeBasis::Utc, shown);
    EXPECT_EQ(cache.ChannelsMeasured(), 7u);
    data.Clear();
    data.Append(more);
    data.Append(more);
    cache.Measure(data, 0, 1, TimeBasis::None, shown);
    EXPECT_EQ(cache.ChannelsMeasured(), 9u);
}

// A long span measures its channels side by side: the same figures.
TEST(MeasurementCache, ChannelsSideBySideAsOneAfterAnother)
{
    const auto rows = static_cast<int>(MeasurementCache::kRowsForThreads) + 5000;
    const RunData data = Wave(rows, [](int row) { return row % 7 == 0 ? kNaN : Sine(row, 333, 3, 1); });
    ChannelSet shown;
    shown.fill(true);
    MeasurementCache cache;
    const auto last = static_cast<std::size_t>(rows - 1);
    const SpanMeasures& measures = cache.Measure(data, 0, last, TimeBasis::Steady, shown);
    EXPECT_EQ(cache.ChannelsMeasured(), kChannelCount);
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        const ChannelMeasurement alone = MeasureChannel(data, channel, 0, last, TimeBasis::Steady);
        ASSERT_TRUE(measures.Channels[channel]) << channel;
        const ChannelMeasurement& together = *measures.Channels[channel];
        EXPECT_EQ(together.Values, alone.Values) << channel;
        EXPECT_EQ(together.Skipped, alone.Skipped) << channel;
        EXPECT_EQ(together.Mean, alone.Mean) << channel;
        EXPECT_EQ(together.Rms, alone.Rms) << channel;
        EXPECT_EQ(together.PeriodRows, alone.PeriodRows) << channel;
        EXPECT_EQ(together.PeriodSeconds, alone.PeriodSeconds) << channel;
    }
    EXPECT_NEAR(measures.Channels[0]->PeriodRows.value_or(0), 333, 0.5);
}

TEST(MeasurementLines, TablesOfTheChannelsMeasured)
{
    ChannelMeasurement sine {1000, 0, -1, 1, 0, 0.7071, 25, 2.5};
    ChannelMeasurement ramp {990, 10, 0, 9.99, 4.995, 5.77, std::nullopt, std::nullopt};
    ChannelMeasurement untimed {1000, 0, -2, 2, 0, 1.4142, 40, std::nullopt};
    SpanMeasures measures {1000, 99.9, {}};
    measures.Channels[0] = sine;
    measures.Channels[3] = ramp;
    measures.Channels[10] = untimed;

    const auto texts = [](const std::vector<TableLine>& lines) {
        std::vector<std::string> all;
        for (const TableLine& line : lines)
            all.push_back(line.Text.toStdString());
        return all;
    };
    const std::vector<TableLine> row = MeasurementLines(XMode::Row, measures, kC);
    EXPECT_EQ(texts(row),
        (std::vector<std::string> {"", "Between the cursors", "Rows  1000", "Time  0:01:39.900",
            "         Min     Max     P-P    Mean  Skipped", "Ch0  -1.0000  1.0000  2.0000  0.0000        0",
            "Ch3   0.0000  9.9900  9.9900  4.9950       10", "ChA  -2.0000  2.0000  4.0000  0.0000        0",
            "        RMS      Period   Period        Freq", "Ch0  0.7071  25.00 rows  2.500 s      0.4 Hz",
            "Ch3  5.7700", "ChA  1.4142  40.00 rows           0.025 /row"}));
    // Heads and channels as the panel marks them.
    EXPECT_TRUE(row[1].Head && row[4].Head && row[8].Head);
    EXPECT_EQ(row[6].Channel, std::optional<std::size_t>(3));
    EXPECT_EQ(row[11].Channel, std::optional<std::size_t>(10));
    EXPECT_FALSE(row[2].Channel);

    // Against time the period in seconds alone; no column of skipped
    // values where none was.
    measures.Channels[3].reset();
    const std::vector<std::string> time = texts(MeasurementLines(XMode::Elapsed, measures, kC));
    EXPECT_EQ(time[4], "         Min     Max     P-P    Mean");
    EXPECT_EQ(time[7], "        RMS   Period    Freq");
    EXPECT_EQ(time[8], "Ch0  0.7071  2.500 s  0.4 Hz");
    EXPECT_EQ(time[9], "ChA  1.4142");
}

// A run held within a budget, and the same run held whole: channel 0 a sine
// of 250 rows with a NaN now and then, the others made up; a time every
// 100 ms on both clocks.
struct BudgetRuns {
    FakeRowSource Source;
    RunData Held;
    RunData Paged;

    BudgetRuns(std::size_t rows, std::size_t budgetChunks)
    {
        Source.Volts = [](std::size_t index, std::size_t channel) {
            if (channel != 0)
                return MadeUpVolts(index, channel);
            return index % 1009 == 3 ? kNaN : Sine(static_cast<int>(index), 250, 3, 1);
        };
        Paged.SetSource(&Source);
        Paged.SetResidentBudget(ChunksBudget(budgetChunks));
        AppendMadeUp(Held, Source, rows, true);
        AppendMadeUp(Paged, Source, rows, true);
        std::vector<RowTime> times;
        for (std::size_t row = 0; row < rows; ++row) {
            const auto at = static_cast<std::int64_t>(row);
            times.push_back({at, 1'767'261'600'000 + 100 * at, std::int64_t {100'000} * at});
        }
        Held.AppendTimes(times);
        Paged.AppendTimes(times);
    }
};

// Over a run held within a budget the figures are those of the run held
// whole; the period too where the span's rows can all be held at once, and
// where they cannot it is left out, saying so, rather than reading the log
// again row by row.
TEST(MeasureChannel, OverARunHeldWithinABudget)
{
    constexpr std::size_t kChunk = RunData::kChunkRows;
    constexpr std::size_t kRows = 10 * kChunk + 123;
    struct Case {
        std::size_t Budget;
        std::size_t First, Last;
        bool Period;
    };
    for (const Case& each : {Case {16, 3, kRows - 2, true}, Case {4, 3, kRows - 2, false},
             Case {4, kChunk + 5, 3 * kChunk + 9000, true}, Case {4, kChunk + 5, 4 * kChunk, false}}) {
        SCOPED_TRACE(testing::Message() << each.First << ".." << each.Last << " within " << each.Budget);
        BudgetRuns runs(kRows, each.Budget);
        const std::size_t readBefore = runs.Paged.Paging().ReadBack;
        for (const std::size_t channel : {std::size_t {0}, std::size_t {5}}) {
            const ChannelMeasurement whole
                = MeasureChannel(runs.Held, channel, each.First, each.Last, TimeBasis::Steady);
            const ChannelMeasurement paged
                = MeasureChannel(runs.Paged, channel, each.First, each.Last, TimeBasis::Steady);
            ExpectFigures(paged, PlainFigures(runs.Held, channel, each.First, each.Last));
            EXPECT_EQ(paged.PeriodLeftOut, !each.Period);
            if (each.Period) {
                EXPECT_EQ(paged.PeriodRows, whole.PeriodRows);
                EXPECT_EQ(paged.PeriodSeconds, whole.PeriodSeconds);
            } else {
                EXPECT_FALSE(paged.PeriodRows || paged.PeriodSeconds);
                // Only the chunks at the span's two ends were read.
                EXPECT_LE(runs.Paged.Paging().ReadBack - readBefore, 2U * (channel == 0 ? 1 : 2));
            }
        }
        const ChannelMeasurement sine = MeasureChannel(runs.Paged, 0, each.First, each.Last, TimeBasis::Steady);
        if (each.Period) {
            EXPECT_NEAR(sine.PeriodRows.value_or(0), 250, 0.01);
            EXPECT_NEAR(sine.PeriodSeconds.value_or(0), 25, 0.001);
        }
        SpanMeasures measures {each.Last - each.First + 1, std::nullopt, {}};
        measures.Channels[0] = sine;
        const std::vector<TableLine> lines = MeasurementLines(XMode::Row, measures, kC);
        EXPECT_EQ(
            lines.back().Text == QStringLiteral("No period over more rows than are held in memory"), !each.Period);
        EXPECT_LE(runs.Paged.Paging().PeakHeld, each.Budget);
    }
}

// The cache measures a long span's channels on threads of their own while
// other threads read other rows of the same run held within a budget, each
// letting go of chunks the others may need: every figure is that of the run
// held whole, every row read is the row appended, the source is asked one
// call at a time, and chunks are held beyond the budget only while more are
// held by readers at once than it has room for.
TEST(MeasurementCache, ThreadsMeasureWhileOthersReadWithinTheBudget)
{
    constexpr std::size_t kChunk = RunData::kChunkRows;
    constexpr std::size_t kBudget = 10;
    constexpr std::size_t kReaders = 3;
    BudgetRuns runs(30 * kChunk + 77, kBudget);
    ChannelSet shown;
    shown.fill(true);

    std::atomic<bool> done = false;
    std::atomic<std::size_t> wrong = 0;
    std::vector<std::thread> readers;
    for (std::size_t reader = 0; reader < kReaders; ++reader) {
        readers.emplace_back([&, reader] {
            std::minstd_rand random(static_cast<unsigned>(reader) + 1);
            while (!done) {
                const std::size_t index = random() % runs.Paged.Size();
                const std::size_t channel = random() % kChannelCount;
                const float value = runs.Paged.Value(channel, index);
                const float want = runs.Source.Volts(index, channel);
                wrong += !(value == want || (std::isnan(value) && std::isnan(want)));
                const std::size_t from = random() % runs.Paged.Size();
                runs.Paged.ForEachChunk(
                    from, from + 3000, [&](std::size_t a, std::size_t b, const RunData::HeldRows& held) {
                        for (std::size_t at = a; at < b; ++at) {
                            const float got = held.Value(channel, at);
                            const float expected = runs.Source.Volts(at, channel);
                            wrong += !(got == expected || (std::isnan(got) && std::isnan(expected)));
                        }
                    });
            }
        });
    }
    MeasurementCache cache;
    for (const std::size_t first : {kChunk + 7, 9 * kChunk + 1, 20 * kChunk}) {
        const std::size_t last = first + 7 * kChunk - 100;
        ASSERT_GE(last - first, MeasurementCache::kRowsForThreads);
        const SpanMeasures& measures = cache.Measure(runs.Paged, first, last, TimeBasis::Steady, shown);
        for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
            SCOPED_TRACE(testing::Message() << "rows from " << first << ", channel " << channel);
            const ChannelMeasurement whole = MeasureChannel(runs.Held, channel, first, last, TimeBasis::Steady);
            ASSERT_TRUE(measures.Channels[channel]);
            const ChannelMeasurement& paged = *measures.Channels[channel];
            EXPECT_EQ(paged.Values, whole.Values);
            EXPECT_EQ(paged.Least, whole.Least);
            EXPECT_EQ(paged.Greatest, whole.Greatest);
            EXPECT_NEAR(paged.Mean, whole.Mean, 1e-9);
            EXPECT_NEAR(paged.Rms, whole.Rms, 1e-9);
            EXPECT_FALSE(paged.PeriodLeftOut);
            EXPECT_EQ(paged.PeriodRows, whole.PeriodRows);
            EXPECT_EQ(paged.PeriodSeconds, whole.PeriodSeconds);
        }
    }
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0U);
    EXPECT_EQ(runs.Source.MostAtOnce.load(), 1);
    const RunData::PagingCounts counts = runs.Paged.Paging();
    EXPECT_GT(counts.ReadBack, 0U);
    EXPECT_LE(counts.PeakHeld, kBudget + kReaders + std::max(1U, std::thread::hardware_concurrency()));
    EXPECT_LE(counts.Held, kBudget);
}

} // namespace
