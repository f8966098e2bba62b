#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The side file of row times a logger may write beside its log: a header,
// then one line per row with the row's number, its UTC time to the
// millisecond and the seconds since the run's first scan on the steady clock,
// such as "12,2026-01-01T10:00:00.100Z,1.200034". Files written before the
// third column have two; both read alike.
namespace pellomir {

struct RowTime {
    std::int64_t RowNumber = 0;
    std::int64_t UtcMs = 0; // since 1970-01-01T00:00:00Z
    // Since the run's first scan, unaffected by steps of the wall clock;
    // absent in two-column files.
    std::optional<std::int64_t> ElapsedUs = std::nullopt;
};

// The side file of the log named `logName`.
std::string TimesFileName(std::string_view logName);

// The first line written, with its CR LF: "Row#","UTC","Elapsed".
std::string_view TimesHeader();

// Whether a line without its line break is a header: today's, or the
// two-column one of older files.
bool IsTimesHeader(std::string_view line);

// "<row>,<YYYY-MM-DDTHH:MM:SS.mmmZ>,<seconds.uuuuuu>" with CR LF, or without
// the last column when no elapsed time is given. Both times are cut, not
// rounded, to the millisecond and the microsecond; the point is always '.'.
std::string TimesLine(std::int64_t rowNumber, std::chrono::system_clock::time_point time,
    std::optional<std::chrono::nanoseconds> elapsed = std::nullopt);

// One line without its line break: a row number, a comma, a UTC time with up
// to nine digits of fraction and the Z, then optionally a comma and the
// elapsed seconds (digits, and a point with up to nine digits). Anything else
// gives nothing.
std::optional<RowTime> ParseTimesLine(std::string_view line);

} // namespace pellomir
