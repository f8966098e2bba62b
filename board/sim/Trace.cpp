/*
 * Appends one text line per library call to a file opened when the Trace is built: a monotonic
 * timestamp, the function name, the optional device as 16 hex digits, capacity, range as 8 hex
 * digits, and then the decimal status. Each line is built in memory, written whole and flushed
 * before Write returns.
 */
#include "board/sim/Trace.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <string>

namespace pellomir::sim {

namespace {

// Formats the value with to_chars into a 24-byte buffer and pads it on the left with zeros to
// width; 24 characters hold any 64-bit value in base 10 or 16.
template <typename T> void AppendNumber(std::string& line, T value, int base = 10, std::size_t width = 0)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value, base);
    const std::size_t length = static_cast<std::size_t>(result.ptr - digits);
    if (length < width)
        line.append(width - length, '0');
    line.append(digits, length);
}

} // namespace

std::int64_t MonotonicNs()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
}

Trace::Trace(const char* path)
{
    if (!path || !*path)
        return;
    File = std::fopen(path, "ab");
    if (!File)
        std::fprintf(
            stderr, "TARVIX simulator: %s: cannot open the trace: %s; tracing nothing\n", path, std::strerror(errno));
}

Trace::~Trace()
{
    if (File)
        std::fclose(File);
}

void Trace::Write(const TraceCall& call) noexcept
{
    if (!File)
        return;
    try {
        std::string line;
        AppendNumber(line, MonotonicNs());
        line += ' ';
        line += call.Function;
        if (call.Device) {
            line += " dev=";
            // A negative index such as -1 is cast to unsigned, so it prints as ffffffffffffffff.
            AppendNumber(line, static_cast<std::uint64_t>(*call.Device), 16, 16);
        }
        if (call.Capacity) {
            line += " cap=";
            AppendNumber(line, *call.Capacity);
        }
        if (call.Range) {
            line += " range=";
            AppendNumber(line, *call.Range, 16, 8);
        }
        line += " status=";
        AppendNumber(line, call.Status);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), File);
        std::fflush(File);
    } catch (...) {
    }
}

} // namespace pellomir::sim
