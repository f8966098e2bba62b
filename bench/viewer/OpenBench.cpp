// Opening a long log, beside the floor: the fewest instructions that turn the
// same rows into floats. bench/viewer/viewer_bench.py runs each mode under
// callgrind, which counts only what lies between the two marks below.
//
//   bench_viewer_open generate PATH ROWS   writes a log of ROWS rows
//   bench_viewer_open floor PATH ROWS      from_chars of every value into columns of floats
//   bench_viewer_open open PATH ROWS       the live plot's window, offscreen, until it holds every row
#include "ViewerWindow.h"

#include <Text.h>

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
int Floor(const char* path, long rows)
{
    std::vector<float> columns(static_cast<std::size_t>(rows) * pellomir::kChannelCount);
    std::vector<long long> numbers(static_cast<std::size_t>(rows));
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
    CALLGRIND_STOP_INSTRUMENTATION;
    double sum = 0;
    for (std::size_t i = 0; i < row; ++i)
        sum += columns[i];
    std::printf("rows %zu (checksum %.3f), peak RSS %ld KiB\n", row, sum, PeakRssKiB());
    return row == static_cast<std::size_t>(rows) ? 0 : 1;
}

int Open(int argc, char* argv[], const char* path, long rows)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QElapsedTimer clock;
    clock.start();
    CALLGRIND_START_INSTRUMENTATION;
    {
        pellomir::view::ViewerWindow window(QString::fromLocal8Bit(path));
        window.show();
        while (window.Rows().Size() < static_cast<std::size_t>(rows))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        CALLGRIND_STOP_INSTRUMENTATION;
        std::printf(
            "rows %zu in %.2f s, peak RSS %ld KiB\n", window.Rows().Size(), clock.elapsed() / 1000.0, PeakRssKiB());
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fputs("usage: bench_viewer_open generate|floor|open PATH ROWS\n", stderr);
        return 2;
    }
    const std::string_view mode = argv[1];
    const long rows = std::strtol(argv[3], nullptr, 10);
    if (mode == "generate")
        return Generate(argv[2], rows);
    if (mode == "floor")
        return Floor(argv[2], rows);
    if (mode == "open")
        return Open(argc, argv, argv[2], rows);
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
}
