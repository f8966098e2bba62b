// Cost of one tick's own work, the scan left out: the 16 channel lines, the
// row, and the write of the row to a real file. Each also as a share of the
// 100 ms period.
#include "acquisition/RunControl.h"
#include "acquisition/Text.h"

#include "tests/support/FakeDriver.h"
#include "tests/support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace pellomir;

constexpr double kPeriodSeconds = 0.1;

// Volts on a 16-bit grid over the 10 V range, as a real converter gives them.
ScanBuffer SampleVolts()
{
    ScanBuffer volts {};
    for (std::size_t channel = 0; channel < volts.size(); ++channel) {
        const int code = static_cast<int>((channel * 4099 + 77) % 65536) - 32768;
        volts[channel] = code * (10.0 / 32768.0);
    }
    return volts;
}

class NullView : public RunView {
public:
    void ShowChannelLines(const std::array<std::string, kChannelCount>& lines) override
    {
        benchmark::DoNotOptimize(lines.data());
    }
    void ShowErrorLine(const std::string&) override { }
};

void ChannelLines(benchmark::State& state)
{
    const ScanBuffer volts = SampleVolts();
    for (auto _ : state) {
        for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
            std::string line = ChannelLine(static_cast<int>(channel), volts[channel], ".");
            benchmark::DoNotOptimize(line.data());
        }
    }
}
BENCHMARK(ChannelLines)->UseRealTime();

void Row(benchmark::State& state)
{
    const ScanBuffer volts = SampleVolts();
    std::int32_t rowNumber = 0;
    for (auto _ : state) {
        std::string row = LogRow(rowNumber++, volts, ".");
        benchmark::DoNotOptimize(row.data());
    }
}
BENCHMARK(Row)->UseRealTime();

void AppendRow(benchmark::State& state)
{
    TempWorkingFolder folder;
    LogFile log = LogFile::OpenForRun();
    const std::string row = LogRow(12345, SampleVolts(), ".");
    for (auto _ : state)
        log.Append(row);
}
BENCHMARK(AppendRow)->UseRealTime();

// The tick as the window runs it, with the driver double answering at once.
void TickWithoutScan(benchmark::State& state)
{
    TempWorkingFolder folder;
    fake::ResetBoard();
    fake::Board().Repeat.Volts = SampleVolts();
    NullView view;
    RunControl run(view);
    run.Start(0, 1);
    for (auto _ : state) {
        run.Tick(".");
        fake::Board().Calls.clear();
    }
    run.Stop();
}
BENCHMARK(TickWithoutScan)->UseRealTime();

// The console table, then each benchmark's time as a share of the period.
class ShareOfPeriodReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.iterations > 0)
                Shares.emplace_back(run.benchmark_name(), run.real_accumulated_time / run.iterations);
        }
    }

    void PrintShares() const
    {
        std::printf("\n%-32s %14s %16s\n", "work", "time per tick", "share of 100 ms");
        for (const auto& [name, seconds] : Shares)
            std::printf("%-32s %11.2f us %15.4f%%\n", name.c_str(), seconds * 1e6, seconds / kPeriodSeconds * 100.0);
    }

private:
    std::vector<std::pair<std::string, double>> Shares;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ShareOfPeriodReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintShares();
    benchmark::Shutdown();
    return 0;
}
