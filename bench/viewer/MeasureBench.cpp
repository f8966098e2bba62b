// The measurements between the cursors over long spans: all 16 channels of
// a run of up to six million rows (a week at 10 rows a second), one after
// another and side by side as the window makes them when a cursor is placed
// or moved. A harness: the rows in
// memory as the window keeps them; reading the file, the table's text and
// painting are left out.
#include "viewer/Measurements.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace pellomir;
using namespace pellomir::view;

// One run for all: a sine of 200 rows' period on every channel, with times.
const RunData& Run(std::size_t rows)
{
    static std::unique_ptr<RunData> data;
    if (!data || data->Size() < rows) {
        data = std::make_unique<RunData>();
        std::vector<LogSample> chunk;
        std::vector<RowTime> times;
        for (std::size_t number = 0; number < rows; ++number) {
            LogSample sample;
            sample.RowNumber = static_cast<std::int64_t>(number);
            for (std::size_t channel = 0; channel < kChannelCount; ++channel)
                sample.Volts[channel] = 5 * std::sin(static_cast<double>(number) * 0.0314159 + channel);
            chunk.push_back(sample);
            const auto row = static_cast<std::int64_t>(number);
            times.push_back({row, 1'767'225'600'000 + 100 * row, 100'000 * row});
            if (chunk.size() == 65'536 || number + 1 == rows) {
                data->Append(chunk);
                data->AppendTimes(times);
                chunk.clear();
                times.clear();
            }
        }
    }
    return *data;
}

void AllChannels(benchmark::State& state)
{
    const auto rows = static_cast<std::size_t>(state.range(0));
    const RunData& data = Run(rows);
    for (auto _ : state) {
        for (std::size_t channel = 0; channel < kChannelCount; ++channel)
            benchmark::DoNotOptimize(MeasureChannel(data, channel, 0, rows - 1, TimeBasis::Steady));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(AllChannels)->Arg(10'000)->Arg(1'000'000)->Arg(6'000'000)->Unit(benchmark::kMillisecond);

// As the window asks: a span not measured before, every channel shown, the
// channels side by side on the machine's cores. Wall time is the figure.
void AllChannelsSideBySide(benchmark::State& state)
{
    const auto rows = static_cast<std::size_t>(state.range(0));
    const RunData& data = Run(rows);
    ChannelSet shown;
    shown.fill(true);
    for (auto _ : state) {
        MeasurementCache cache;
        benchmark::DoNotOptimize(cache.Measure(data, 0, rows - 1, TimeBasis::Steady, shown));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
}
BENCHMARK(AllChannelsSideBySide)
    ->Arg(10'000)
    ->Arg(1'000'000)
    ->Arg(6'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
