/*
 * Formats the progress line's text and rations how often it is redrawn. Update records the latest
 * counts and says whether a redraw is due; Draw builds the text and stamps the time it was drawn,
 * which is what the next Update measures from.
 */
#include "logger/ProgressLine.h"

#include <algorithm>
#include <cstdio>

namespace pellomir::logger {

namespace {

using namespace std::chrono_literals;

constexpr auto kRedrawInterval = 250ms;

} // namespace

bool ProgressLine::Update(std::int64_t rows, std::int64_t missed, Clock::time_point now)
{
    Rows = rows;
    Missed = missed;
    // Counts are stored on every call, but only Draw moves LastDrawn, so a due line stays due
    // until someone actually draws it.
    return !WasShown || now - LastDrawn >= kRedrawInterval;
}

std::string ProgressLine::Draw(Clock::time_point now)
{
    const double seconds = std::chrono::duration<double>(now - Started).count();
    // Whole seconds split into hours, minutes and seconds: 123 s gives 00:02:03.
    const auto whole = static_cast<long long>(seconds);
    // A rate over the first few milliseconds says nothing.
    char rate[32] = "-";
    if (seconds >= 1.0)
        std::snprintf(rate, sizeof rate, "%.2f", static_cast<double>(Rows) / seconds);
    char line[160];
    const int length = std::snprintf(line, sizeof line, "%lld rows  %02lld:%02lld:%02lld  %s rows/s  %lld missed",
        static_cast<long long>(Rows), whole / 3600, whole / 60 % 60, whole % 60, rate, static_cast<long long>(Missed));
    WasShown = true;
    LastDrawn = now;
    // snprintf returns the length it wanted, so a truncated line is cut to the buffer less its
    // terminator; a negative result gives an empty string.
    return length > 0 ? std::string(line, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1))
                      : std::string();
}

} // namespace pellomir::logger
