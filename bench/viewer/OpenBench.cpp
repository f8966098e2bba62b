// Opening a long log, beside the floor: the fewest instructions that turn the
// same rows into floats. bench/viewer/viewer_bench.py runs each mode under
// callgrind, which counts only what lies between the two marks below.
//
//   bench_viewer_open generate PATH ROWS         writes a log of ROWS rows
//   bench_viewer_open generate-times PATH ROWS   writes its side file of row times, three columns
//   bench_viewer_open floor PATH ROWS [times]      from_chars of every value into columns of floats
//                                                  (and of the side file's fields into integers)
//   bench_viewer_open open PATH ROWS [times]       the live plot's window, offscreen, until it holds
//                                                  every row (and every row's time)
//   bench_viewer_open read PATH ROWS THREADS       the viewer's own read of the log into its columns,
//                                                  no window, on THREADS threads (1: the one-thread read)
#include "viewer/LogFollower.h"
#include "viewer/RunData.h"
#include "viewer/ViewerWindow.h"

#include "acquisition/RowTimes.h"
#include "acquisition/Text.h"

#include <QApplication>
#include <QElapsedTimer>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
// Without valgrind's headers the marks do nothing; the bench still times.
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

long PeakRssKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// A row every 100 ms from 2026-01-01, with the steady clock's elapsed time a
// few microseconds off the grid, as a logger's `-t` writes them.
int GenerateTimes(const char* path, long rows)
{
    std::ofstream out(pellomir::TimesFileName(path), std::ios::binary);
    out << pellomir::TimesHeader();
    const std::chrono::system_clock::time_point start {std::chrono::milliseconds(1'767'225'600'000)};
    std::string text;
    for (long number = 0; number < rows; ++number) {
        const std::chrono::microseconds elapsed(100'000 * number + number % 37);
        text += pellomir::TimesLine(number, start + elapsed, elapsed);
        if (text.size() > (1 << 20)) {
            out << text;
            text.clear();
        }
    }
    out << text;
    return out ? 0 : 1;
}

// Waves of a different period per channel, as a board's inputs might give.
int Generate(const char* path, long rows)
{
    std::ofstream out(path, std::ios::binary);
    out << pellomir::LogHeader();
    pellomir::ScanBuffer volts {};
    std::string text;
    for (long number = 0; number < rows; ++number) {
        for (std::size_t channel = 0; channel < volts.size(); ++channel)
            volts[channel] = 5.0 * std::sin(static_cast<double>(number) * 0.001 * static_cast<double>(channel + 1));
        text += pellomir::LogRow(static_cast<std::int32_t>(number), volts, ".");
        if (text.size() > (1 << 20)) {
            out << text;
            text.clear();
        }
    }
    out << text;
    return out ? 0 : 1;
}

// The floor: read in slices of a mebibyte, cut at line feeds, from_chars
// into floats, stored in columns allocated once for the known count of rows.
// It checks nothing a real reader must (separators, the count of values,
// words), and the header is told only by its quote.
std::size_t FloorTimes(const char* path, long rows);

int Floor(const char* path, long rows, bool times)
{
    std::vector<float> columns(static_cast<std::size_t>(rows) * pellomir::kChannelCount);
    std::vector<long long> numbers(static_cast<std::size_t>(rows));
    const auto began = std::chrono::steady_clock::now();
    CALLGRIND_START_INSTRUMENTATION;
    const int fd = ::open(path, O_RDONLY);
    std::vector<char> buffer(1 << 20);
    std::size_t kept = 0;
    std::size_t row = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data() + kept, buffer.size() - kept);
        if (got <= 0)
            break;
        const char* at = buffer.data();
        const char* const end = buffer.data() + kept + static_cast<std::size_t>(got);
        for (const char* eol; (eol = static_cast<const char*>(std::memchr(at, '\n', end - at))) != nullptr;
             at = eol + 1) {
            if (*at == '"' || row == numbers.size())
                continue;
            const char* p = std::from_chars(at, eol, numbers[row]).ptr;
            for (std::size_t channel = 0; channel < pellomir::kChannelCount; ++channel)
                p = std::from_chars(p + 2, eol, columns[channel * numbers.size() + row]).ptr;
            ++row;
        }
        kept = static_cast<std::size_t>(end - at);
        std::memmove(buffer.data(), at, kept);
    }
    ::close(fd);
    const std::size_t timed = times ? FloorTimes(path, rows) : 0;
    CALLGRIND_STOP_INSTRUMENTATION;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    if (times && timed != static_cast<std::size_t>(rows))
        return 1;
    double sum = 0;
    for (std::size_t i = 0; i < row; ++i)
        sum += columns[i];
    std::printf("rows %zu (checksum %.3f) in %.3f s, peak RSS %ld KiB\n", row, sum, took.count(), PeakRssKiB());
    return row == static_cast<std::size_t>(rows) ? 0 : 1;
}

// The side file's floor: from_chars of the row number, the seven fields of
// the UTC time and the two of the elapsed seconds into columns of integers
// allocated once, checking nothing.
std::size_t FloorTimes(const char* path, long rows)
{
    std::vector<long long> numbers(static_cast<std::size_t>(rows) * 3);
    const int fd = ::open(pellomir::TimesFileName(path).c_str(), O_RDONLY);
    std::vector<char> buffer(1 << 20);
    std::size_t kept = 0;
    std::size_t row = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data() + kept, buffer.size() - kept);
        if (got <= 0)
            break;
        const char* at = buffer.data();
        const char* const end = buffer.data() + kept + static_cast<std::size_t>(got);
        for (const char* eol; (eol = static_cast<const char*>(std::memchr(at, '\n', end - at))) != nullptr;
             at = eol + 1) {
            if (*at == '"' || row * 3 == numbers.size())
                continue;
            long long* const out = numbers.data() + 3 * row;
            const char* p = std::from_chars(at, eol, out[0]).ptr;
            long long field = 0;
            long long ms = 0;
            for (int i = 0; i < 7; ++i) {
                p = std::from_chars(p + 1, eol, field).ptr;
                ms = ms * 60 + field;
            }
            out[1] = ms;
            p = std::from_chars(p + 2, eol, field).ptr;
            std::from_chars(p + 1, eol, out[2]);
            out[2] += field * 1'000'000;
            ++row;
        }
        kept = static_cast<std::size_t>(end - at);
        std::memmove(buffer.data(), at, kept);
    }
    ::close(fd);
    return row;
}

int Open(int argc, char* argv[], const char* path, long rows, bool times)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QElapsedTimer clock;
    clock.start();
    CALLGRIND_START_INSTRUMENTATION;
    {
        pellomir::view::ViewerWindow window(QString::fromLocal8Bit(path));
        window.show();
        const auto all = static_cast<std::size_t>(rows);
        while (window.Rows().Size() < all || (times && window.Rows().TimesCount() < all))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        CALLGRIND_STOP_INSTRUMENTATION;
        std::printf("rows %zu, times %zu in %.2f s, peak RSS %ld KiB\n", window.Rows().Size(),
            window.Rows().TimesCount(), clock.elapsed() / 1000.0, PeakRssKiB());
    }
    return 0;
}

// The viewer's read without its window: the follower's polls of 32 MiB, each
// row into the columns, as the run on show takes them.
int Read(const char* path, long rows, unsigned threads)
{
    struct IntoColumns final : pellomir::view::ColumnSink {
        pellomir::view::RunData Data;
        void NewRun() override { Data.Clear(); }
        void Take(const pellomir::LogSample& row) override { Data.Append(row); }
        void TakeColumns(std::span<const std::int64_t> numbers, const Columns& volts) override
        {
            Data.Append(numbers, volts);
        }
    } columns;
    pellomir::view::LogFollower follower(path);
    pellomir::view::ReadSpread spread = pellomir::view::ReadSpread::ForThisMachine();
    spread.Threads = threads;
    follower.SetSpread(spread);
    const auto began = std::chrono::steady_clock::now();
    do
        follower.Poll(columns);
    while (follower.MoreToRead());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    std::printf("rows %zu, %zu malformed, in %.3f s on %u threads, peak RSS %ld KiB\n", columns.Data.Size(),
        follower.MalformedLines(), took.count(), threads, PeakRssKiB());
    return columns.Data.Size() == static_cast<std::size_t>(rows) ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 5 && std::string_view(argv[1]) == "read")
        return Read(argv[2], std::strtol(argv[3], nullptr, 10), static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)));
    const bool times = argc == 5 && std::string_view(argv[4]) == "times";
    if (argc != 4 && !times) {
        std::fputs("usage: bench_viewer_open generate|generate-times|floor|open PATH ROWS [times]\n"
                   "       bench_viewer_open read PATH ROWS THREADS\n", stderr);
        return 2;
    }
    const std::string_view mode = argv[1];
    const long rows = std::strtol(argv[3], nullptr, 10);
    if (mode == "generate")
        return Generate(argv[2], rows);
    if (mode == "generate-times")
        return GenerateTimes(argv[2], rows);
    if (mode == "floor")
        return Floor(argv[2], rows, times);
    if (mode == "open")
        return Open(argc, argv, argv[2], rows, times);
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
}
