#include "Run.h"

#include "LoggingRun.h"

#include <Discovery.h>
#include <TickSchedule.h>

#include <cstdio>

namespace pellomir::logger {

namespace {

// As the window's list shows a name: up to its first NUL; other control
// bytes as \xHH, so each entry stays one line.
std::string Printable(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            shown += escape;
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string Count(std::int64_t count, std::string_view one, std::string_view many)
{
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string Span(Clock::duration span)
{
    using namespace std::chrono;
    char text[64];
    if (span < minutes(1)) {
        std::snprintf(text, sizeof text, "%.1f s", duration<double>(span).count());
        return text;
    }
    const auto total = round<seconds>(span).count();
    if (span < hours(1))
        std::snprintf(text, sizeof text, "%lld min %lld s", static_cast<long long>(total / 60),
            static_cast<long long>(total % 60));
    else
        std::snprintf(text, sizeof text, "%lld h %lld min %lld s", static_cast<long long>(total / 3600),
            static_cast<long long>(total / 60 % 60), static_cast<long long>(total % 60));
    return text;
}

} // namespace

std::string RunSummary(std::int64_t rows, Clock::duration elapsed, std::int64_t missed, Clock::duration worstLate,
    std::string_view stoppedBy)
{
    return "pellomir-log: " + Count(rows, "row", "rows") + " in " + Span(elapsed) + "; "
        + Count(missed, "grid point", "grid points") + " missed; latest scan "
        + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(worstLate).count())
        + " ms late at worst; stopped by " + std::string(stoppedBy);
}

int ListBoards(std::ostream& out, std::ostream& errors)
{
    const std::vector<std::string> entries = DiscoverDevices();
    if (entries.empty())
        errors << "pellomir-log: the driver reports no boards\n";
    for (const std::string& entry : entries)
        out << Printable(entry) << '\n';
    out.flush();
    return out ? kExitDone : kExitWriteFailed;
}

int RunLogger(const Options& options, RunPlatform& platform, std::ostream& errors)
{
    LoggingRun run(options, platform, errors);
    return run.Run();
}

} // namespace pellomir::logger
