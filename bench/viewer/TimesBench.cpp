// The side file's times of a long run held within their budget against held
// whole: appending them, the memory they take, reading a time anywhere, a
// search for a time, and a walk through them in order. A harness: the times
// are read again from a source that computes them, so the cost of reading
// the side file again (finding the place, parsing its lines) is left out;
// only the holder's own cost is measured.
#include "viewer/TimeColumns.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <string>

namespace {

using namespace pellomir;
using namespace pellomir::view;

RowTime TimeOf(std::size_t index)
{
    const auto i = static_cast<std::int64_t>(index);
    return {i, 1'767'225'600'000 + 100 * i, 100'000 * i};
}

class ComputedTimes final : public TimeSource {
public:
    bool Reread(std::size_t first, std::span<RowTime> times) override
    {
        for (std::size_t i = 0; i < times.size(); ++i)
            times[i] = TimeOf(first + i);
        return true;
    }
};

// The process's resident memory now, in bytes.
double ResidentBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) * 1024;
    }
    return 0;
}

ComputedTimes Source;

void Fill(TimeColumns& times, std::size_t count, bool bounded)
{
    if (bounded)
        times.SetSource(&Source);
    for (std::size_t i = 0; i < count; ++i)
        times.Append(TimeOf(i));
}

// A week, four weeks and a year at 10 rows a second; the year only within
// the budget (held whole it takes 2.4 GiB).
void Append(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const bool bounded = state.range(1) != 0;
    double grown = 0;
    TimeColumns::Residency held;
    for (auto _ : state) {
        const double before = ResidentBytes();
        TimeColumns times;
        Fill(times, count, bounded);
        grown = ResidentBytes() - before;
        held = times.Held();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
    state.counters["resident MiB"] = grown / (1 << 20);
    state.counters["bytes a time"] = grown / static_cast<double>(count);
    state.counters["chunks MiB"] = static_cast<double>(held.PeakBytes) / (1 << 20);
}
BENCHMARK(Append)
    ->Args({6'048'000, 0})
    ->Args({6'048'000, 1})
    ->Args({24'192'000, 0})
    ->Args({24'192'000, 1})
    ->Args({315'360'000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Four weeks of times, held whole or within the default budget.
const TimeColumns& Run(bool bounded)
{
    static TimeColumns whole, within;
    TimeColumns& times = bounded ? within : whole;
    if (times.Empty())
        Fill(times, 24'192'000, bounded);
    return times;
}

// A time anywhere: within the budget nearly always one let go of.
void TimeAnywhere(benchmark::State& state)
{
    const TimeColumns& times = Run(state.range(0) != 0);
    std::mt19937_64 random(5);
    std::uniform_int_distribution<std::size_t> index(0, times.Size() - 1);
    const std::size_t readBack = times.Held().ReadBack;
    for (auto _ : state)
        benchmark::DoNotOptimize(times.KnownUtcMs(index(random)));
    state.counters["chunks read a time"]
        = static_cast<double>(times.Held().ReadBack - readBack) / static_cast<double>(state.iterations());
}
BENCHMARK(TimeAnywhere)->Arg(0)->Arg(1);

// The first time at or after one anywhere in the run, as a go-to asks.
void SearchAnywhere(benchmark::State& state)
{
    const TimeColumns& times = Run(state.range(0) != 0);
    std::mt19937_64 random(6);
    std::uniform_int_distribution<std::size_t> index(0, times.Size() - 1);
    const std::size_t readBack = times.Held().ReadBack;
    for (auto _ : state)
        benchmark::DoNotOptimize(times.IndexAtOrAfterMs(static_cast<double>(TimeOf(index(random)).UtcMs) + 0.5));
    state.counters["chunks read a search"]
        = static_cast<double>(times.Held().ReadBack - readBack) / static_cast<double>(state.iterations());
}
BENCHMARK(SearchAnywhere)->Arg(0)->Arg(1);

// Every time of the run in order, as an export of the whole run reads them.
void WalkInOrder(benchmark::State& state)
{
    const TimeColumns& times = Run(state.range(0) != 0);
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < times.Size(); ++i)
            sum += times.KnownUtcMs(i).value_or(0);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * times.Size()));
}
BENCHMARK(WalkInOrder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
