// A long run held within the rows' memory budget: the rows appended as the
// whole read hands them over, then the whole run drawn, a zoomed span drawn,
// a far crossing found and every channel measured, with the chunks read back
// for each and the peak memory. A harness: the rows come from a source that
// computes them from their index, so reading and parsing the log (on first
// read and on every read back) are left out, and so are the window, the
// times and painting.
//
//   bench_viewer_budget ROWS [BUDGET_MIB]   (0: every row held, no source)
#include "viewer/Measurements.h"
#include "viewer/RunCurves.h"
#include "viewer/RunData.h"
#include "viewer/Search.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace pellomir;
using namespace pellomir::view;

long PeakRssKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// A triangle of 2,000 rows between -5 and 5 V on each channel (cheap to
// make, so a year's rows are made quickly), and one spike near the end on
// channel 0, far above the rest.
float Volts(std::size_t index, std::size_t channel, std::size_t rows)
{
    if (channel == 0 && index == rows - 1000)
        return 50.0F;
    const auto phase = static_cast<int>((index + channel * 125) % 2000);
    return static_cast<float>(phase < 1000 ? phase : 2000 - phase) / 100.0F - 5.0F;
}

class ComputedRows final : public RowSource {
public:
    explicit ComputedRows(std::size_t rows)
        : Rows(rows)
    {
    }
    bool Reread(
        std::size_t first, std::span<std::int64_t> numbers, const std::array<float*, kChannelCount>& volts) override
    {
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            numbers[i] = static_cast<std::int64_t>(first + i);
            for (std::size_t channel = 0; channel < kChannelCount; ++channel)
                volts[channel][i] = Volts(first + i, channel, Rows);
        }
        return true;
    }

private:
    std::size_t Rows;
};

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point began)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - began).count();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2 || argc > 3) {
        std::fputs("usage: bench_viewer_budget ROWS [BUDGET_MIB]\n", stderr);
        return 2;
    }
    const auto rows = static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10));
    if (rows < 2 * RunData::kChunkRows) {
        std::fputs("at least two chunks of rows\n", stderr);
        return 2;
    }
    ComputedRows source(rows);
    RunData data;
    // A budget of 0: no source, every row held, for comparison.
    const std::size_t budget = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 256;
    if (budget > 0) {
        data.SetSource(&source);
        data.SetResidentBudget(budget * 1024 * 1024);
    }

    // As the whole read hands rows over: columns of 1,024 rows.
    constexpr std::size_t kPiece = 1024;
    std::vector<std::int64_t> numbers(kPiece);
    std::vector<std::vector<float>> columns(kChannelCount, std::vector<float>(kPiece));
    std::array<const float*, kChannelCount> volts {};
    for (std::size_t channel = 0; channel < kChannelCount; ++channel)
        volts[channel] = columns[channel].data();
    double appendMs = 0;
    for (std::size_t at = 0; at < rows; at += kPiece) {
        const std::size_t n = std::min(kPiece, rows - at);
        for (std::size_t i = 0; i < n; ++i) {
            numbers[i] = static_cast<std::int64_t>(at + i);
            for (std::size_t channel = 0; channel < kChannelCount; ++channel)
                columns[channel][i] = Volts(at + i, channel, rows);
        }
        const Clock::time_point began = Clock::now();
        data.Append(std::span<const std::int64_t>(numbers.data(), n), volts);
        appendMs += MsSince(began);
    }
    std::printf("rows %zu appended in %.1f ms (%.2f ns a row), budget %zu chunks, held %zu, peak RSS %ld KiB\n", rows,
        appendMs, appendMs * 1e6 / static_cast<double>(rows), data.ResidentBudgetChunks(), data.Paging().Held,
        PeakRssKiB());

    const auto report = [&](const char* what, Clock::time_point began, std::size_t readBefore) {
        const double ms = MsSince(began);
        std::printf("%-40s %9.2f ms, %zu chunks read back\n", what, ms, data.Paging().ReadBack - readBefore);
    };
    RunCurves curves(data);
    QList<QPointF> points;
    std::size_t read = data.Paging().ReadBack;
    Clock::time_point began = Clock::now();
    for (std::size_t channel = 0; channel < kChannelCount; ++channel)
        curves.Envelope(channel, 0, rows, 1280, points);
    report("whole run drawn, 16 channels, 1280 px", began, read);

    const std::size_t middle = rows / 2;
    for (const std::size_t span : {std::size_t {1'280'000}, std::size_t {128'000}, std::size_t {12'800}}) {
        read = data.Paging().ReadBack;
        began = Clock::now();
        for (std::size_t channel = 0; channel < kChannelCount; ++channel)
            curves.Envelope(channel, middle, std::min(rows, middle + span), 1280, points);
        const std::string what = "span of " + std::to_string(span) + " rows drawn";
        report(what.c_str(), began, read);
    }

    read = data.Paging().ReadBack;
    began = Clock::now();
    const std::optional<Crossing> found = NextCrossing(data, 0, 20.0, Direction::Rising, 0);
    report("a crossing near the end found", began, read);
    if (!found || found->Index != rows - 1000) {
        std::fputs("the crossing was not found\n", stderr);
        return 1;
    }

    ChannelSet shown;
    shown.fill(true);
    for (const std::size_t span : {rows, std::size_t {1'000'000}}) {
        MeasurementCache cache;
        read = data.Paging().ReadBack;
        began = Clock::now();
        const SpanMeasures& measures = cache.Measure(data, rows - span, rows - 1, TimeBasis::None, shown);
        const std::string what = "16 channels measured over " + std::to_string(span) + " rows"
            + (measures.Channels[1]->PeriodRows ? "" : " (no period)");
        report(what.c_str(), began, read);
    }
    std::printf("peak chunks held %zu, peak RSS %ld KiB\n", data.Paging().PeakHeld, PeakRssKiB());
    return 0;
}
