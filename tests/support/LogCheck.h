#pragma once

// What a log, a row and a number in it must look like, judged from the text
// alone: for the drills, the programs' tests and the Windows program's tests.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace logcheck {

// Empty when `text` is `value` in fixed point with `decimals` digits after
// `separator`, rounded to within half a unit of the last digit, with "NaN",
// "Inf" and "-Inf" for the values that have no digits; otherwise what is wrong.
std::string CheckFixed(std::string_view text, double value, int decimals, std::string_view separator);

// Empty when `row` is one whole row numbered `rowNumber`: 17 fields joined by
// ", ", four decimals per channel, CR LF at the end and nowhere else. With
// `volts` given, each field must also be that channel's value.
std::string CheckRow(std::string_view row, std::int64_t rowNumber, const double* volts, std::string_view separator);

// Empty when `log` is the exact header followed by whole rows; `rowNumbers`
// receives their numbers in file order.
std::string CheckWholeLog(std::string_view log, std::string_view separator, std::vector<std::int64_t>& rowNumbers);

// The lines of `text` without their CR LF; a last line without one ends in
// "<no line end>".
std::vector<std::string> Lines(std::string_view text);

// Empty when the numbers run 0, 1, 2, ... without a gap.
std::string CheckNumberedFromZero(const std::vector<std::int64_t>& rowNumbers);

} // namespace logcheck
