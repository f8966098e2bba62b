#include "viewer/TimeColumns.h"
#include "viewer/Measurements.h"
#include "viewer/RunData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace pellomir;
using namespace pellomir::view;

namespace {

constexpr std::int64_t kStart = 1'767'225'600'000; // 2026-01-01
constexpr std::int64_t kHour = 3'600'000;
constexpr std::size_t kChunk = CompactColumn::kChunkValues;
// The least that works: the last chunk and one read again, both with both
// columns whole (four blocks of 4 KiB each).
constexpr std::size_t kTinyBudget = 8 * kChunk * sizeof(std::int32_t);
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using TimeOf = std::function<RowTime(std::size_t)>;

// A side file read again: the times computed from their index, or whatever
// `Read` makes of them.
class ComputedTimes final : public TimeSource {
public:
    explicit ComputedTimes(TimeOf time)
        : Time(std::move(time))
    {
    }
    bool Reread(std::size_t first, std::span<RowTime> times) override
    {
        ++Calls;
        if (Read)
            return Read(first, times);
        for (std::size_t i = 0; i < times.size(); ++i)
            times[i] = Time(first + i);
        return true;
    }

    TimeOf Time;
    std::function<bool(std::size_t, std::span<RowTime>)> Read;
    std::size_t Calls = 0;
};

RowTime InStep(std::size_t index)
{
    const auto i = static_cast<std::int64_t>(index);
    return {i, kStart + 100 * i, 100'000 * i};
}

struct Case {
    const char* Name;
    std::size_t Count;
    TimeOf Time;
};

const std::vector<Case>& Cases()
{
    const auto i64 = [](std::size_t index) { return static_cast<std::int64_t>(index); };
    static const std::vector<Case> cases {
        {"in step", 10 * kChunk + 300, InStep},
        {"gaps in the row numbers", 7 * kChunk + 5,
            [=](std::size_t i) {
                RowTime time = InStep(i);
                time.RowNumber = i64(i) + i64(i / 700) * 5;
                return time;
            }},
        {"the clock set back hours within a chunk, and on at a chunk's edge", 9 * kChunk + 1,
            [=](std::size_t i) {
                RowTime time = InStep(i);
                time.UtcMs += (i >= 3 * kChunk + 500 ? -3 * kHour : 0) + (i >= 6 * kChunk ? 2 * kHour : 0);
                return time;
            }},
        {"one time hours from its chunk's base", 8 * kChunk,
            [](std::size_t i) {
                RowTime time = InStep(i);
                if (i == 5 * kChunk + 17)
                    time.UtcMs += 5 * kHour;
                return time;
            }},
        {"times without elapsed", 12 * kChunk + 9,
            [](std::size_t i) {
                return RowTime {InStep(i).RowNumber, InStep(i).UtcMs};
            }},
        {"elapsed stops half way", 7 * kChunk,
            [](std::size_t i) {
                RowTime time = InStep(i);
                if (i >= 4 * kChunk + 3)
                    time.ElapsedUs.reset();
                return time;
            }},
        {"a slow clock: equal times across chunks' edges", 6 * kChunk + 2,
            [=](std::size_t i) {
                return RowTime {i64(i), kStart + 1000 * i64(i / 1500), 1000 * i64(i / 1500)};
            }},
    };
    return cases;
}

// The same times into a column held whole and into one held within `budget`,
// with a refused time now and then (it takes no index).
void AppendBoth(TimeColumns& held, TimeColumns& bounded, const TimeOf& time, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_TRUE(held.Append(time(i)));
        EXPECT_TRUE(bounded.Append(time(i)));
        if (i % 1000 == 999) {
            EXPECT_FALSE(held.Append(time(i - 3)));
            EXPECT_FALSE(bounded.Append(time(i - 3)));
        }
    }
}

std::vector<double> Probes(const CompactColumn& column)
{
    std::vector<double> probes {-1e300, 1e300, kNaN};
    for (std::size_t i = 0; i < column.Size(); i += 37) {
        const auto value = static_cast<double>(column.At(i));
        probes.insert(probes.end(), {value - 0.5, value, value + 0.5});
    }
    return probes;
}

// Every answer of `bounded` as `held` gives it, walked forward and back so
// that chunks come and go.
void ExpectSameAnswers(const TimeColumns& held, const TimeColumns& bounded, const TimeOf& time)
{
    ASSERT_EQ(bounded.Size(), held.Size());
    ASSERT_EQ(bounded.AllElapsed(), held.AllElapsed());
    const std::size_t n = held.Size();
    for (std::size_t pass = 0; pass < 2; ++pass) {
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = pass == 0 ? k : n - 1 - k;
            ASSERT_EQ(bounded.Row(i), time(i).RowNumber) << i;
            ASSERT_EQ(bounded.KnownUtcMs(i), time(i).UtcMs) << i;
            ASSERT_EQ(bounded.UtcMs(i), time(i).UtcMs) << i;
            if (held.AllElapsed()) {
                ASSERT_EQ(bounded.KnownElapsedUs(i), time(i).ElapsedUs) << i;
                ASSERT_EQ(bounded.ElapsedUs(i), *time(i).ElapsedUs) << i;
            }
        }
    }
    if (n > 0) {
        for (std::int64_t row = held.FirstRow() - 1; row <= held.LastRow() + 1; ++row)
            ASSERT_EQ(bounded.Find(row), held.Find(row)) << row;
    }
    for (double probe : Probes(held.MsColumn())) {
        ASSERT_EQ(bounded.MsColumn().LowerBound(probe), held.MsColumn().LowerBound(probe)) << probe;
        ASSERT_EQ(bounded.IndexAtOrAfterMs(probe), held.IndexAtOrAfterMs(probe)) << probe;
    }
    if (held.AllElapsed()) {
        for (double probe : Probes(held.ElapsedColumn()))
            ASSERT_EQ(bounded.IndexAtOrAfterElapsed(probe), held.IndexAtOrAfterElapsed(probe)) << probe;
    } else {
        EXPECT_EQ(bounded.IndexAtOrAfterElapsed(0), n);
    }
}

} // namespace

// Held within the least budget, the times answer as those held whole, and
// as the new run's once the side file starts over.
TEST(TimeColumns, TimesLetGoOfAnswerAsTimesHeld)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.Name);
        ComputedTimes source(c.Time);
        TimeColumns held, bounded;
        bounded.SetSource(&source);
        bounded.SetResidentBudget(kTinyBudget);
        AppendBoth(held, bounded, c.Time, c.Count);
        ExpectSameAnswers(held, bounded, c.Time);
        const TimeColumns::Residency residency = bounded.Held();
        EXPECT_GT(residency.ReadBack, 0u);
        EXPECT_EQ(residency.Lost, 0u);
        EXPECT_LE(residency.PeakBytes, kTinyBudget);
        EXPECT_EQ(source.Calls, residency.Rereads);

        // Started over: a shorter run a day on.
        const TimeOf again = [](std::size_t i) {
            RowTime time = InStep(i);
            time.UtcMs += 24 * kHour;
            return time;
        };
        held.Clear();
        bounded.Clear();
        source.Time = again;
        AppendBoth(held, bounded, again, 3 * kChunk + 5);
        ExpectSameAnswers(held, bounded, again);
        EXPECT_LE(bounded.Held().PeakBytes, kTinyBudget);
    }
}

// The default budget holds a long run's times in a few megabytes of the
// budget's, whatever the run's length beyond it.
TEST(TimeColumns, TheBudgetHoldsForALongRun)
{
    ComputedTimes source(InStep);
    TimeColumns times;
    times.SetSource(&source);
    constexpr std::size_t kBudget = 64 * kChunk * 2 * sizeof(std::int32_t); // 64 chunks of both columns
    times.SetResidentBudget(kBudget);
    for (std::size_t i = 0; i < 1000 * kChunk; ++i)
        times.Append(InStep(i));
    EXPECT_EQ(times.Held().PeakBytes, kBudget);
    for (std::size_t i = 0; i < times.Size(); i += 333)
        ASSERT_EQ(times.KnownUtcMs(i), InStep(i).UtcMs) << i;
    EXPECT_EQ(times.Held().PeakBytes, kBudget);
    // Read again a few chunks at a time where their neighbours went too.
    EXPECT_LT(times.Held().Rereads, times.Held().ReadBack);

    // A smaller budget lets go at once.
    times.SetResidentBudget(kTinyBudget);
    EXPECT_LE(times.Held().Bytes, kTinyBudget);
    EXPECT_EQ(times.KnownUtcMs(5), InStep(5).UtcMs);
}

// The chunk let go of is the one used longest ago, never the last; a search
// for a time reads again a chunk or two, not one for each halving.
TEST(TimeColumns, LeastRecentlyUsedGoFirstAndSearchesReadLittle)
{
    ComputedTimes source(InStep);
    TimeColumns times;
    times.SetSource(&source);
    times.SetResidentBudget(kTinyBudget); // four chunks of offsets in both columns
    const std::size_t last = 10;
    for (std::size_t i = 0; i < last * kChunk + 300; ++i)
        times.Append(InStep(i));
    const auto read = [&](std::size_t chunk) {
        const std::size_t before = source.Calls;
        const std::size_t index = chunk * kChunk + 500;
        EXPECT_EQ(times.KnownUtcMs(index), InStep(index).UtcMs);
        return source.Calls - before;
    };
    EXPECT_EQ(read(last), 0u);
    EXPECT_EQ(read(last - 1), 0u); // the last ones appended are held
    for (std::size_t chunk : {std::size_t {0}, std::size_t {1}, std::size_t {2}})
        EXPECT_EQ(read(chunk), 1u) << chunk;
    EXPECT_EQ(read(0), 0u);
    EXPECT_EQ(read(3), 1u); // lets go of 1, used longest ago
    EXPECT_EQ(read(0), 0u);
    EXPECT_EQ(read(2), 0u);
    EXPECT_EQ(read(1), 1u);
    EXPECT_EQ(read(last), 0u);

    for (std::size_t chunk = 0; chunk < last; ++chunk) {
        for (std::size_t at : {std::size_t {0}, std::size_t {1}, kChunk / 2, kChunk - 1}) {
            const std::size_t index = chunk * kChunk + at;
            const std::size_t before = times.Held().ReadBack;
            EXPECT_EQ(times.IndexAtOrAfterMs(static_cast<double>(InStep(index).UtcMs) - 0.5), index);
            EXPECT_EQ(times.IndexAtOrAfterElapsed(static_cast<double>(*InStep(index).ElapsedUs)), index);
            EXPECT_LE(times.Held().ReadBack - before, 2u) << index;
        }
    }
}

// A side file that no longer gives the times as first read loses those
// times, and nothing else: no wrong time, no crash, and each chunk is asked
// for once.
TEST(TimeColumns, ASourceThatFailsLosesOnlyItsTimes)
{
    const auto right = [](std::size_t first, std::span<RowTime> times) {
        for (std::size_t i = 0; i < times.size(); ++i)
            times[i] = InStep(first + i);
    };
    struct Failing {
        const char* Name;
        std::function<bool(std::size_t, std::span<RowTime>)> Read;
        std::size_t GoodChunks; // those before are still read
    };
    const std::vector<Failing> failing {
        {"says no", [](std::size_t, std::span<RowTime>) { return false; }, 0},
        {"throws", [](std::size_t, std::span<RowTime>) -> bool { throw std::runtime_error("gone"); }, 0},
        {"another run's rows",
            [&](std::size_t first, std::span<RowTime> times) {
                right(first, times);
                for (RowTime& time : times)
                    time.RowNumber += 1'000'000;
                return true;
            },
            0},
        {"other times for the same rows",
            [&](std::size_t first, std::span<RowTime> times) {
                right(first, times);
                for (RowTime& time : times)
                    ++time.UtcMs;
                return true;
            },
            0},
        {"no elapsed times now",
            [&](std::size_t first, std::span<RowTime> times) {
                right(first, times);
                for (RowTime& time : times)
                    time.ElapsedUs.reset();
                return true;
            },
            0},
        {"cut short after three chunks",
            [&](std::size_t first, std::span<RowTime> times) {
                if (first + times.size() > 3 * kChunk)
                    return false;
                right(first, times);
                return true;
            },
            3},
    };
    for (const Failing& f : failing) {
        SCOPED_TRACE(f.Name);
        ComputedTimes source(InStep);
        source.Read = f.Read;
        RunData data;
        data.SetTimeSource(&source);
        data.SetTimesBudget(kTinyBudget);
        const std::size_t count = 8 * kChunk + 10;
        for (std::size_t i = 0; i < count; ++i) {
            LogSample row;
            row.RowNumber = static_cast<std::int64_t>(i);
            data.Append(row);
        }
        std::vector<RowTime> times;
        for (std::size_t i = 0; i < count; ++i)
            times.push_back(InStep(i));
        data.AppendTimes(times);
        const TimeColumns& kept = data.TimesKept();

        std::size_t lost = 0;
        for (std::size_t pass = 0; pass < 2; ++pass) {
            const std::size_t calls = source.Calls;
            for (std::size_t i = 0; i < count; ++i) {
                const std::optional<std::int64_t> ms = data.TimeAt(i);
                const std::optional<double> elapsed = data.TimeMsAt(i, true);
                if (i < f.GoodChunks * kChunk || i >= (count - 1) / kChunk * kChunk) {
                    ASSERT_EQ(ms, InStep(i).UtcMs) << i;
                } else if (!ms) {
                    ++lost;
                } else {
                    ASSERT_EQ(*ms, InStep(i).UtcMs) << i; // some, never a wrong one
                }
                if (elapsed) {
                    ASSERT_EQ(*elapsed, static_cast<double>(*InStep(i).ElapsedUs) / 1000.0) << i;
                }
                ASSERT_EQ(kept.KnownUtcMs(i).has_value(), ms.has_value()) << i;
            }
            if (pass == 1) {
                EXPECT_EQ(source.Calls, calls); // a lost chunk is not asked for again
            }
        }
        EXPECT_GT(lost, 0u);
        EXPECT_GT(kept.Held().Lost, 0u);
        // Searches still answer, within the times.
        for (double ms : {-1e300, static_cast<double>(kStart) + 123'456.5, 1e300, kNaN}) {
            EXPECT_LE(data.IndexAtOrAfterTime(ms), data.Size());
            EXPECT_LT(data.NearestIndexAtTime(ms), data.Size());
            EXPECT_LE(data.IndexAtOrAfterTime(ms, true), data.Size());
        }
        const std::optional<std::int64_t> first = data.FirstTime();
        ASSERT_TRUE(first); // the last chunk is always held
        EXPECT_EQ((*first - kStart) % 100, 0);
        if (f.GoodChunks > 0) {
            EXPECT_EQ(*first, kStart);
        }
        EXPECT_LE(kept.Held().PeakBytes, kTinyBudget);

        // Once the times start over, all is read as it comes again.
        source.Read = nullptr;
        data.ClearTimes();
        data.AppendTimes(times);
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(data.TimeAt(i), InStep(i).UtcMs) << i;
        EXPECT_EQ(kept.Held().Lost, 0u);
    }
}

// The run's answers about its rows' times, with the times held within the
// least budget, as with them held whole.
TEST(TimeColumns, RunDataAnswersAsWithTheTimesHeld)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.Name);
        // The log has every row, and a few before the first time.
        const std::int64_t lastRow = c.Time(c.Count - 1).RowNumber + 3;
        std::vector<LogSample> rows;
        for (std::int64_t row = -20; row <= lastRow; ++row) {
            rows.emplace_back();
            rows.back().RowNumber = row;
        }
        std::vector<RowTime> times;
        for (std::size_t i = 0; i < c.Count; ++i)
            times.push_back(c.Time(i));
        ComputedTimes source(c.Time);
        RunData held, bounded;
        bounded.SetTimeSource(&source);
        bounded.SetTimesBudget(kTinyBudget);
        for (RunData* data : {&held, &bounded}) {
            data->Append(rows);
            data->AppendTimes(times);
        }

        EXPECT_EQ(bounded.FirstTime(), held.FirstTime());
        EXPECT_EQ(bounded.TimedEnd(), held.TimedEnd());
        EXPECT_EQ(bounded.HasElapsed(), held.HasElapsed());
        for (std::size_t index = 0; index < held.Size(); ++index) {
            ASSERT_EQ(bounded.TimeAt(index), held.TimeAt(index)) << index;
            ASSERT_EQ(bounded.TimeMsAt(index, false), held.TimeMsAt(index, false)) << index;
            ASSERT_EQ(bounded.TimeMsAt(index, true), held.TimeMsAt(index, true)) << index;
        }
        std::vector<double> probes {-1e18, 1e18};
        for (std::size_t j = 0; j < times.size(); j += 41) {
            for (double ms :
                {static_cast<double>(times[j].UtcMs), static_cast<double>(times[j].ElapsedUs.value_or(0)) / 1000.0})
                probes.insert(probes.end(), {ms - 0.5, ms, ms + 0.25});
        }
        for (double ms : probes) {
            for (bool steady : {false, true}) {
                ASSERT_EQ(bounded.IndexAtOrAfterTime(ms, steady), held.IndexAtOrAfterTime(ms, steady))
                    << ms << (steady ? " elapsed" : " UTC");
                ASSERT_EQ(bounded.NearestIndexAtTime(ms, steady), held.NearestIndexAtTime(ms, steady))
                    << ms << (steady ? " elapsed" : " UTC");
            }
        }
        EXPECT_GT(bounded.TimesKept().Held().ReadBack, 0u);
        EXPECT_LE(bounded.TimesKept().Held().PeakBytes, kTinyBudget);
    }
}

// Several threads reading times at once, each letting go of chunks the
// others read: the measurements between the cursors read the rises' times
// on a thread a channel, and other readers search meanwhile.
TEST(TimeColumns, ThreadsReadTimesLetGoOfBesideEachOther)
{
    constexpr int kRows = 150'000;
    std::vector<LogSample> rows(kRows);
    std::vector<RowTime> times;
    for (int row = 0; row < kRows; ++row) {
        rows[static_cast<std::size_t>(row)].RowNumber = row;
        for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
            // Periods of 300 to 1,050 rows, so that each thread reads times of
            // chunks of its own.
            const double period = 300.0 + 50.0 * static_cast<double>(channel);
            rows[static_cast<std::size_t>(row)].Volts[channel]
                = std::sin(2 * std::numbers::pi * static_cast<double>(row) / period);
        }
        times.push_back(InStep(static_cast<std::size_t>(row)));
    }
    ComputedTimes source(InStep);
    RunData held, bounded;
    bounded.SetTimeSource(&source);
    bounded.SetTimesBudget(kTinyBudget);
    for (RunData* data : {&held, &bounded}) {
        data->Append(rows);
        data->AppendTimes(times);
    }
    ChannelSet all;
    all.fill(true);
    for (TimeBasis basis : {TimeBasis::Utc, TimeBasis::Steady}) {
        MeasurementCache heldCache, boundedCache;
        const SpanMeasures& expected = heldCache.Measure(held, 10, kRows - 10, basis, all);
        const SpanMeasures& measured = boundedCache.Measure(bounded, 10, kRows - 10, basis, all);
        EXPECT_EQ(measured.Seconds, expected.Seconds);
        for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
            ASSERT_TRUE(expected.Channels[channel] && measured.Channels[channel]);
            ASSERT_TRUE(expected.Channels[channel]->PeriodSeconds) << channel;
            EXPECT_EQ(measured.Channels[channel]->PeriodSeconds, expected.Channels[channel]->PeriodSeconds) << channel;
        }
    }

    std::vector<std::jthread> readers;
    std::vector<int> wrong(8, 0);
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        readers.emplace_back([&, t] {
            for (std::size_t i = t * 997; i < static_cast<std::size_t>(kRows); i += 211 + 13 * t) {
                const double ms = static_cast<double>(InStep(i).UtcMs);
                if (bounded.TimeAt(i) != InStep(i).UtcMs || bounded.IndexAtOrAfterTime(ms - 0.5) != i
                    || bounded.NearestIndexAtTime(100.0 * static_cast<double>(i) + 10, true) != i)
                    ++wrong[t];
            }
        });
    }
    readers.clear();
    for (std::size_t t = 0; t < wrong.size(); ++t)
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
    EXPECT_LE(bounded.TimesKept().Held().PeakBytes, kTinyBudget);
}
