// Rows read again from the log, as the run on show does for rows it let go
// of, in a harness: the log read once into the columns with its places kept
// (as the viewer reads it), then chunks of 16,384 rows (and of 1,024 times)
// read again from the file, hot in the page cache, each checked against the
// rows held. Leaves out the holder's own work on a chunk read back.
//
//   bench_viewer_reread PATH ROWS [THREADS [read]]   PATH from `bench_viewer_open generate` (and
//                                                    `generate-times` for the times); `read`: only the
//                                                    first read, its places kept
#include "viewer/LogFollower.h"
#include "viewer/LogRows.h"
#include "viewer/RunData.h"
#include "viewer/TimeColumns.h"

#include "acquisition/RowTimes.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point began)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - began).count();
}

struct Spread {
    double Median = 0;
    double Tenth = 0; // the tenth slowest, of a hundred and more
    double Most = 0;
};

Spread SpreadOf(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back()};
}

} // namespace

int main(int argc, char* argv[])
{
    using namespace pellomir;
    using namespace pellomir::view;
    if (argc < 3) {
        std::fputs("usage: bench_viewer_reread PATH ROWS [THREADS]\n", stderr);
        return 2;
    }
    const char* path = argv[1];
    const auto rows = static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10));

    struct IntoColumns final : ColumnSink {
        RunData Data;
        LogRows Source {[this] { return RecordsTaken {Data.Size()}; }};
        void NewRun() override
        {
            Data.Clear();
            Source.Clear();
        }
        void Take(const LogSample& row) override { Data.Append(row); }
        void TakeColumns(std::span<const std::int64_t> numbers, const Columns& volts) override
        {
            Data.Append(numbers, volts);
        }
    } columns;
    LogFollower follower(path);
    ReadSpread spread = ReadSpread::ForThisMachine();
    if (argc > 3)
        spread.Threads = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
    follower.SetSpread(spread);
    follower.SetPlaces(&columns.Source);
    Clock::time_point began = Clock::now();
    do
        follower.Poll(columns);
    while (follower.MoreToRead());
    std::printf("read %zu rows in %.3f s on %u threads, %zu places kept\n", columns.Data.Size(), MsSince(began) / 1000,
        spread.Threads, columns.Source.PlaceCount());
    if (columns.Data.Size() != rows)
        return 1;
    if (argc > 4 && std::string(argv[4]) == "read")
        return 0;

    // Chunks where the holder keeps them, and stretches of any alignment.
    constexpr std::size_t kChunk = RunData::kChunkRows;
    std::vector<std::int64_t> numbers(kChunk);
    std::vector<float> values(kChunk * kChannelCount);
    std::array<float*, kChannelCount> volts {};
    for (std::size_t c = 0; c < kChannelCount; ++c)
        volts[c] = values.data() + c * kChunk;
    std::mt19937_64 random(7);
    for (const bool aligned : {true, false}) {
        std::vector<double> ms;
        for (int i = 0; i < 200; ++i) {
            std::size_t first = random() % (rows - kChunk);
            if (aligned)
                first -= first % kChunk;
            began = Clock::now();
            if (!columns.Source.Reread(first, numbers, volts)) {
                std::fprintf(stderr, "rows from %zu not read again\n", first);
                return 1;
            }
            ms.push_back(MsSince(began));
            for (std::size_t at = 0; at < kChunk; at += 997)
                if (numbers[at] != columns.Data.RowNumber(first + at)
                    || volts[at % 16][at] != columns.Data.Value(at % 16, first + at)) {
                    std::fprintf(stderr, "row %zu read again differs\n", first + at);
                    return 1;
                }
        }
        const Spread took = SpreadOf(ms);
        std::printf("%s 16,384 rows read again: median %.2f ms, 90th %.2f ms, most %.2f ms (200 reads, one thread)\n",
            aligned ? "a chunk of" : "any", took.Median, took.Tenth, took.Most);
    }

    // The side file's times, in the holder's chunks of 1,024.
    struct IntoTimes final : RecordSink<RowTime> {
        TimeColumns Kept;
        LogTimes Source {[this] {
            RecordsTaken taken {Kept.Size()};
            if (!Kept.Empty())
                taken.LastRow = Kept.LastRow();
            return taken;
        }};
        void NewRun() override
        {
            Kept.Clear();
            Source.Clear();
        }
        void Take(const RowTime& time) override { Kept.Append(time); }
    } times;
    TimesFollower timesFollower(TimesFileName(path));
    timesFollower.SetPlaces(&times.Source);
    began = Clock::now();
    do
        timesFollower.Poll(times);
    while (timesFollower.MoreToRead());
    if (times.Kept.Size() < CompactColumn::kChunkValues) {
        std::puts("no side file: times not read again");
        return 0;
    }
    std::printf("read %zu times in %.3f s, %zu places kept\n", times.Kept.Size(), MsSince(began) / 1000,
        times.Source.PlaceCount());
    std::vector<RowTime> got(CompactColumn::kChunkValues);
    std::vector<double> ms;
    for (int i = 0; i < 200; ++i) {
        std::size_t first = random() % (times.Kept.Size() - got.size());
        first -= first % got.size();
        began = Clock::now();
        if (!times.Source.Reread(first, got) || got.back().UtcMs != times.Kept.UtcMs(first + got.size() - 1)) {
            std::fprintf(stderr, "times from %zu not read again\n", first);
            return 1;
        }
        ms.push_back(MsSince(began));
    }
    const Spread took = SpreadOf(ms);
    std::printf("a chunk of 1,024 times read again: median %.2f ms, 90th %.2f ms, most %.2f ms (200 reads)\n",
        took.Median, took.Tenth, took.Most);
    return 0;
}
