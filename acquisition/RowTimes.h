#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The side file of row times a logger may write beside its log: a header,
// then one line per row with the row's number and its UTC time to the
// millisecond, such as "12,2026-01-01T10:00:00.100Z".
namespace pellomir {

struct RowTime {
    std::int64_t RowNumber = 0;
    std::int64_t UtcMs = 0; // since 1970-01-01T00:00:00Z
};

// The side file of the log named `logName`.
std::string TimesFileName(std::string_view logName);

// The first line, with its CR LF.
std::string_view TimesHeader();

// "<row>,<YYYY-MM-DDTHH:MM:SS.mmmZ>" with CR LF; the time is cut, not
// rounded, to the millisecond.
std::string TimesLine(std::int64_t rowNumber, std::chrono::system_clock::time_point time);

// One line without its line break: a row number, a comma, and a UTC time
// with up to nine digits of fraction and the Z. Anything else gives nothing.
std::optional<RowTime> ParseTimesLine(std::string_view line);

} // namespace pellomir
