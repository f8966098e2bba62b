// The program's own window, offscreen on the simulated boards: start-up time,
// the cadence of ticks and rows against 10 a second, slow boards, the cost of
// a whole tick with the window updated, and the footprint. Prints tables.
//
//   bench_cadence [seconds]    cadence run of that many seconds (default 60)
//   bench_cadence --soak       one hour of logging: 36,000 rows and flat memory
#include "tests/support/MonotonicNs.h"
#include "tests/support/Spawn.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr double kPeriodMs = 100.0;

using Environment = std::vector<std::pair<std::string, std::string>>;

// Picks the nearest rank by index: share times count, rounded down and clamped to the last. With
// 10 values, 0.5 picks index 5 and 1.0 clamps index 10 to 9; empty input gives 0.
double Percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

// Every "<key> <value>" line the harness reported until it ended.
std::map<std::string, std::string> Reports(Spawned& program, std::chrono::milliseconds timeout)
{
    std::map<std::string, std::string> reports;
    // Reads until ReadLine yields nothing, at the end of the output or after a timeout with no
    // line. The first word is the key, a line without a space maps to an empty value, and a
    // repeated key keeps its last value.
    while (const std::optional<std::string> line = program.ReadLine(timeout)) {
        const std::size_t blank = line->find(' ');
        reports[line->substr(0, blank)] = blank == std::string::npos ? "" : line->substr(blank + 1);
    }
    program.Wait();
    return reports;
}

double Number(const std::map<std::string, std::string>& reports, const std::string& key)
{
    const auto found = reports.find(key);
    // A missing key reads as 0, as does text with no leading number.
    return found == reports.end() ? 0.0 : std::strtod(found->second.c_str(), nullptr);
}

Environment BaseEnvironment()
{
    return {
        {"QT_QPA_PLATFORM", "offscreen"}, {"LC_ALL", "C.UTF-8"}, {"TARVIX_SIM_CONFIG", ""}, {"TARVIX_SIM_TRACE", ""}};
}

void SetVariable(Environment& environment, const std::string& name, const std::string& value)
{
    // Replaces the first entry of that name, else appends, so a name already present is not added
    // again.
    for (auto& [key, old] : environment) {
        if (key == name) {
            old = value;
            return;
        }
    }
    environment.emplace_back(name, value);
}

std::size_t CountRows(const TempWorkingFolder& folder)
{
    const std::string log = folder.Read();
    // Every line but one counts as a row: 3 newlines give 2 rows, and a log with no newline gives
    // 0 rather than wrapping.
    const std::size_t lines = static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
    return lines == 0 ? 0 : lines - 1;
}

// Monotonic times of the scans in the stand-in's trace.
std::vector<std::int64_t> ScanTimes(const std::filesystem::path& trace)
{
    std::vector<std::int64_t> times;
    std::ifstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        // Only lines naming the scan call count. Each line's leading integer is its time in
        // nanoseconds, as the later scaling by 1e-6 to milliseconds shows.
        if (line.find(" ADC_GetImmediateScanV ") != std::string::npos)
            times.push_back(std::strtoll(line.c_str(), nullptr, 10));
    }
    return times;
}

void StartUp(const std::string& drive)
{
    constexpr int kStarts = 10;
    std::vector<double> millis;
    TempWorkingFolder folder;
    for (int start = 0; start < kStarts; ++start) {
        const std::int64_t before = MonotonicNs();
        // Each start runs in the same folder. The program's shown report carries its own monotonic
        // reading, so the difference from before measures process start to window shown.
        Spawned program(drive, {"shown"}, folder.Path().string(), BaseEnvironment());
        // A start with no report within 60 s is left out of the figures.
        if (const auto shown = program.WaitFor("shown", 60s))
            millis.push_back(static_cast<double>(std::strtoll(shown->c_str(), nullptr, 10) - before) * 1e-6);
        program.Wait();
    }
    std::printf("\nStart-up, process start to window shown (%d starts)\n", kStarts);
    std::printf("  %-12s %10s %10s %10s\n", "", "min", "median", "max");
    std::printf("  %-12s %8.1f ms %7.1f ms %7.1f ms\n", "start-up", Percentile(millis, 0), Percentile(millis, 0.5),
        Percentile(millis, 1));
}

struct CadenceResult {
    double Seconds = 0;
    std::size_t Rows = 0;
    std::vector<double> IntervalsMs;
    // The span from the first scan to the last, minus the grid's span; a positive value means the
    // scans fell behind the schedule.
    double DriftMs = 0;
    // Scans that came less than 99 ms after the one before.
    std::size_t Early = 0;
    // Scans more than 1 ms before their place on the grid of step-sized slots counted from the
    // first scan.
    std::size_t AheadOfGrid = 0;
    double CpuShare = 0;
    double RssStartKb = 0;
    double RssWarmKb = 0;
    double RssEndKb = 0;
    double PeakRssKb = 0;
};

CadenceResult Cadence(const std::string& drive, int seconds, unsigned scanDelayMs)
{
    TempWorkingFolder folder;
    Environment environment = BaseEnvironment();
    const auto trace = folder.Path() / "trace.txt";
    SetVariable(environment, "TARVIX_SIM_TRACE", trace.string());
    if (scanDelayMs > 0) {
        // A nonzero delay slows board 0's scans through a config file in the temporary folder.
        folder.Write("boards.conf", "board.0.scan_delay_ms = " + std::to_string(scanDelayMs) + "\n");
        SetVariable(environment, "TARVIX_SIM_CONFIG", (folder.Path() / "boards.conf").string());
    }
    Spawned program(drive, {"log", std::to_string(seconds)}, folder.Path().string(), environment);
    // Reports get the run's length plus two minutes before the read gives up.
    const auto reports = Reports(program, std::chrono::seconds(seconds + 120));

    CadenceResult result;
    result.Seconds = Number(reports, "wall_s");
    result.Rows = CountRows(folder);
    // A floor of 1e-9 s keeps the CPU share finite when wall_s is missing.
    const double wall = std::max(1e-9, result.Seconds);
    result.CpuShare = Number(reports, "cpu_s") / wall;
    result.RssStartKb = Number(reports, "rss_kb_start");
    result.RssEndKb = Number(reports, "rss_kb_end");
    result.RssWarmKb = Number(reports, "rss_kb_warm");
    // Peak RSS is never shown below the end RSS, which also covers a missing peak report.
    result.PeakRssKb = std::max(Number(reports, "peak_rss_kb"), result.RssEndKb);
    const std::vector<std::int64_t> times = ScanTimes(trace);
    // Intervals are measured between consecutive scans, in milliseconds.
    for (std::size_t i = 1; i < times.size(); ++i) {
        const double interval = static_cast<double>(times[i] - times[i - 1]) * 1e-6;
        result.IntervalsMs.push_back(interval);
        // A scan that ends sooner than a period after the last is a tick
        // that came early or was queued up.
        if (interval < kPeriodMs - 1.0)
            ++result.Early;
    }
    // Slots are one period apart, or one scan delay when that is longer: a 30 ms board keeps 100
    // ms, and a 150 ms board gets 150 ms. Example: scan 3 at 298 ms is ahead of 299 ms and counts.
    const double step = std::max<double>(kPeriodMs, scanDelayMs);
    for (std::size_t i = 1; i < times.size(); ++i) {
        if (static_cast<double>(times[i] - times.front()) * 1e-6 < static_cast<double>(i) * step - 1.0)
            ++result.AheadOfGrid;
    }
    if (times.size() > 1) {
        const double span = static_cast<double>(times.back() - times.front()) * 1e-6;
        // Example: 601 scans spanning 60,004 ms, against 600 steps of 100 ms, give a drift of 4
        // ms.
        result.DriftMs = span - static_cast<double>(times.size() - 1) * std::max<double>(kPeriodMs, scanDelayMs);
    }
    return result;
}

void PrintCadence(const char* title, const CadenceResult& r, unsigned scanDelayMs)
{
    // The ideal rate follows the same step: 10 rows a second for a healthy board, and 1000/150,
    // about 6.667, for the 150 ms one.
    const double expectedRate = 1000.0 / std::max<double>(kPeriodMs, scanDelayMs);
    std::printf("\n%s\n", title);
    std::printf("  %-34s %12.1f s\n", "logged for", r.Seconds);
    std::printf("  %-34s %12zu (ideal %.0f)\n", "rows written", r.Rows, r.Seconds * expectedRate);
    std::printf(
        "  %-34s %12.3f (ideal %.3f)\n", "rows per second", static_cast<double>(r.Rows) / r.Seconds, expectedRate);
    std::printf("  %-34s %9.3f ms\n", "tick interval p50", Percentile(r.IntervalsMs, 0.5));
    std::printf("  %-34s %9.3f ms\n", "tick interval p99", Percentile(r.IntervalsMs, 0.99));
    std::printf("  %-34s %9.3f ms\n", "tick interval min", Percentile(r.IntervalsMs, 0));
    std::printf("  %-34s %9.3f ms\n", "tick interval max", Percentile(r.IntervalsMs, 1));
    std::printf("  %-34s %12zu\n", "ticks under 99 ms after the last", r.Early);
    std::printf("  %-34s %12zu\n", "ticks over 1 ms ahead of the grid", r.AheadOfGrid);
    std::printf("  %-34s %9.3f ms\n", "drift of last row from N x period", r.DriftMs);
    std::printf("  %-34s %11.2f %%\n", "CPU share while logging", r.CpuShare * 100.0);
    std::printf("  %-34s %9.0f KiB\n", "peak RSS", r.PeakRssKb);
    std::printf("  %-34s %9.0f KiB\n", "RSS growth, first 5 s", r.RssWarmKb - r.RssStartKb);
    std::printf("  %-34s %9.0f KiB\n", "RSS growth after the first 5 s", r.RssEndKb - r.RssWarmKb);
}

void Idle(const std::string& drive, int seconds)
{
    TempWorkingFolder folder;
    Spawned program(drive, {"idle", std::to_string(seconds)}, folder.Path().string(), BaseEnvironment());
    const auto reports = Reports(program, std::chrono::seconds(seconds + 120));
    std::printf("\nIdle, window shown and nothing running (%d s)\n", seconds);
    std::printf("  %-34s %11.2f %%\n", "CPU share while idle",
        Number(reports, "cpu_s") / std::max(1e-9, Number(reports, "wall_s")) * 100.0);
    std::printf(
        "  %-34s %9.0f KiB\n", "peak RSS", std::max(Number(reports, "peak_rss_kb"), Number(reports, "rss_kb_end")));
}

void FastTicks(const std::string& drive, long ticks)
{
    TempWorkingFolder folder;
    Spawned program(drive, {"fast", std::to_string(ticks)}, folder.Path().string(), BaseEnvironment());
    const auto reports = Reports(program, 600s);
    std::printf(
        "\nWhole tick with the window updated, %ld ticks back to back (scan of the stand-in included)\n", ticks);
    for (const char* key : {"tick_us_p50", "tick_us_p99", "tick_us_max"}) {
        const double micros = Number(reports, key);
        // Example: a 250 us tick is 0.25 ms, which is 0.250 % of the 100 ms period.
        std::printf("  %-34s %9.1f us %8.3f %% of 100 ms\n", key, micros, micros / 1e3 / kPeriodMs * 100.0);
    }
    std::printf("  %-34s %12zu\n", "rows written", CountRows(folder));
    std::printf("  %-34s %9.0f KiB\n", "RSS after 1,000 ticks", Number(reports, "rss_kb_after_1000"));
    std::printf("  %-34s %9.0f KiB\n", "RSS after the last tick", Number(reports, "rss_kb_end"));
    std::printf("  %-34s %9.0f KiB\n", "RSS growth after the first 1,000",
        Number(reports, "rss_kb_end") - Number(reports, "rss_kb_after_1000"));
}

void RefusedWrites(const std::string& drive, long ticks)
{
    TempWorkingFolder folder;
    Spawned program(drive, {"refuse", std::to_string(ticks)}, folder.Path().string(), BaseEnvironment());
    const auto reports = Reports(program, 600s);
    std::printf("\nWrites refused by a file size limit, %ld ticks back to back, then room again\n", ticks);
    std::printf("  %-34s %12.0f\n", "error boxes shown", Number(reports, "boxes"));
    std::printf("  %-34s %9.0f KiB\n", "RSS at the first refusal", Number(reports, "rss_kb_refusing_start"));
    std::printf("  %-34s %9.0f KiB\n", "RSS at the last refusal", Number(reports, "rss_kb_refusing_end"));
    // Growth is the RSS at the last refusal minus the RSS at the first.
    std::printf("  %-34s %9.0f KiB\n", "RSS growth while refused",
        Number(reports, "rss_kb_refusing_end") - Number(reports, "rss_kb_refusing_start"));
    std::printf("  %-34s %12zu\n", "rows in the log afterwards", CountRows(folder));
}

} // namespace

int main(int argc, char** argv)
{
    const std::string drive = PELLOMIR_DRIVE;
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--soak") {
        const CadenceResult soak = Cadence(drive, 3600, 0);
        PrintCadence("Soak, one hour on a healthy simulated board", soak, 0);
        // An hour at 10 rows a second is 36,000 rows; anything from 35,999 to 36,001 passes.
        const bool rowsOk = soak.Rows + 1 >= 36000 && soak.Rows <= 36001;
        std::printf("  %-34s %12s\n", "36,000 +- 1 rows", rowsOk ? "yes" : "NO");
        return rowsOk ? 0 : 1;
    }
    // No argument means 60 s; text that atoi reads as 0 or less becomes 1.
    const int seconds = first.empty() ? 60 : std::max(1, std::atoi(first.c_str()));
    // Slow-board runs take a quarter of the time, at least 10 s: 60 gives 15.
    const int slowSeconds = std::max(10, seconds / 4);

    // Runs every bench in order, each in its own program and temporary folder.
    StartUp(drive);
    Idle(drive, std::min(seconds, 20));
    PrintCadence(("Cadence on a healthy simulated board (" + std::to_string(seconds) + " s)").c_str(),
        Cadence(drive, seconds, 0), 0);
    // One delay is under the 100 ms period and one over it, so the step stays 100 ms for the first
    // and becomes 150 ms for the second.
    for (const unsigned delay : {30u, 150u}) {
        const std::string title
            = "Slow board, scans of " + std::to_string(delay) + " ms (" + std::to_string(slowSeconds) + " s)";
        PrintCadence(title.c_str(), Cadence(drive, slowSeconds, delay), delay);
    }
    // 36,000 ticks match the soak's hour of rows, run back to back.
    FastTicks(drive, 36000);
    RefusedWrites(drive, 36000);
    return 0;
}
