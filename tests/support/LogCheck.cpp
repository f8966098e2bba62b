/*
 * Checks log text from the outside: CheckFixed judges one number, CheckRow one row of 17 fields,
 * and CheckWholeLog walks the header and every row, collecting the row numbers for
 * CheckNumberedFromZero. Each check returns an empty string when all is right and otherwise a
 * message quoting the text at fault. Lines splits text on CR LF so that tests can compare readable
 * lines.
 */
#include "tests/support/LogCheck.h"

#include "acquisition/Text.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace logcheck {

namespace {

bool AllDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Empty pieces are kept: "a, , b" split on ", " gives "a", "", "b", and an empty text gives one
// empty piece.
std::vector<std::string_view> Split(std::string_view text, std::string_view separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

} // namespace

std::string CheckFixed(std::string_view text, double value, int decimals, std::string_view separator)
{
    std::string shown = "\"";
    shown += text;
    shown += "\" for ";
    shown += std::to_string(value);
    // NaN and the infinities have no digits, so their text must be exactly the spelled-out word.
    if (std::isnan(value))
        return text == "NaN" ? "" : "NaN shown as " + shown;
    if (std::isinf(value))
        return text == (value < 0 ? "-Inf" : "Inf") ? "" : "infinity shown as " + shown;

    std::string_view rest = text;
    // The minus sign is taken off first so that both parts can be checked as plain digits.
    const bool minus = !rest.empty() && rest.front() == '-';
    if (minus)
        rest.remove_prefix(1);
    const std::size_t point = rest.find(separator);
    if (point == std::string_view::npos)
        return "no decimal separator in " + shown;
    const std::string_view integer = rest.substr(0, point);
    const std::string_view fraction = rest.substr(point + separator.size());
    // Leading zeros are refused except for a lone zero: "0,5" passes and "00,5" does not.
    if (!AllDigits(integer) || (integer.size() > 1 && integer.front() == '0'))
        return "bad integer part in " + shown;
    if (!AllDigits(fraction) || fraction.size() != static_cast<std::size_t>(decimals))
        return "not exactly " + std::to_string(decimals) + " decimals in " + shown;

    // The number is rebuilt with '.' so that strtod reads it whatever the separator was: "12,3456"
    // with "," becomes "12.3456".
    const std::string plain = std::string(integer) + "." + std::string(fraction);
    const double magnitude = std::strtod(plain.c_str(), nullptr);
    // A minus needs both a negative value and a nonzero shown magnitude, so -0.00001 at four
    // decimals must read "0.0000", never "-0.0000".
    if (minus && (magnitude == 0 || !std::signbit(value)))
        return "wrong minus sign in " + shown;
    if (!minus && std::signbit(value) && magnitude != 0)
        return "missing minus sign in " + shown;
    // Half a unit of the last digit, plus what parsing the text back may add.
    const double halfUnit = 0.5 * std::pow(10.0, -decimals);
    const double slack = std::fabs(value) * 4e-16 + 1e-300;
    // For 1.23456 at four decimals halfUnit is 0.00005: "1.2346" is off by 0.00004 and passes,
    // "1.2345" is off by 0.00006 and fails; the 1e-9 factor and the slack absorb binary error in
    // the two parsed values.
    if (std::fabs(magnitude - std::fabs(value)) > halfUnit * (1 + 1e-9) + slack)
        return "not rounded to the nearest: " + shown;
    return "";
}

std::string CheckRow(std::string_view row, std::int64_t rowNumber, const double* volts, std::string_view separator)
{
    const std::string shown = "row \"" + std::string(row) + "\"";
    // The CR LF must end the row, and the check after it allows no other CR or LF inside.
    if (row.size() < 2 || row.substr(row.size() - 2) != "\r\n")
        return "no CR LF at the end of " + shown;
    const std::string_view body = row.substr(0, row.size() - 2);
    if (body.find_first_of("\r\n") != std::string_view::npos)
        return "line break inside " + shown;
    const std::vector<std::string_view> fields = Split(body, ", ");
    // 17 fields are the row number followed by one field per channel for 16 channels.
    if (fields.size() != 17)
        return std::to_string(fields.size()) + " fields in " + shown;
    if (fields[0] != std::to_string(rowNumber))
        return "expected row number " + std::to_string(rowNumber) + " in " + shown;
    for (std::size_t channel = 0; channel < 16; ++channel) {
        const std::string_view field = fields[channel + 1];
        // Without values, each channel field needs only the separator followed by exactly four
        // characters, or one of the three words.
        if (volts != nullptr) {
            const std::string problem = CheckFixed(field, volts[channel], 4, separator);
            if (!problem.empty())
                return problem + " in " + shown;
        } else if (field != "NaN" && field != "Inf" && field != "-Inf") {
            const std::size_t point = field.find(separator);
            if (point == std::string_view::npos || field.size() - point - separator.size() != 4)
                return "not four decimals in " + shown;
        }
    }
    return "";
}

std::string CheckWholeLog(std::string_view log, std::string_view separator, std::vector<std::int64_t>& rowNumbers)
{
    rowNumbers.clear();
    const std::string_view header = pellomir::LogHeader();
    // The header from pellomir::LogHeader() must match byte for byte before any row is looked at.
    if (log.substr(0, header.size()) != header)
        return "the log does not start with the exact header";
    std::size_t start = header.size();
    while (start < log.size()) {
        const std::size_t end = log.find("\r\n", start);
        if (end == std::string_view::npos)
            return "torn row at the end of the log: \"" + std::string(log.substr(start)) + "\"";
        const std::string_view row = log.substr(start, end + 2 - start);
        const std::string_view first = row.substr(0, row.find(", "));
        // At most ten digits keeps strtoll well inside int64; a leading zero such as "07" then
        // fails in CheckRow, since it compares against to_string of the number.
        if (!AllDigits(first) || first.size() > 10)
            return "bad row number in \"" + std::string(row) + "\"";
        const std::int64_t number = std::strtoll(std::string(first).c_str(), nullptr, 10);
        // Values are unknown here, so fields are checked for shape only.
        const std::string problem = CheckRow(row, number, nullptr, separator);
        if (!problem.empty())
            return problem;
        rowNumbers.push_back(number);
        start = end + 2;
    }
    return "";
}

std::string CheckNumberedFromZero(const std::vector<std::int64_t>& rowNumbers)
{
    for (std::size_t i = 0; i < rowNumbers.size(); ++i) {
        // The numbers {0, 1, 3} give "row 2 is numbered 3".
        if (rowNumbers[i] != static_cast<std::int64_t>(i))
            return "row " + std::to_string(i) + " is numbered " + std::to_string(rowNumbers[i]);
    }
    return "";
}

std::vector<std::string> Lines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string_view::npos) {
            // A trailing piece without CR LF is kept with a marker rather than dropped, so a torn
            // end shows in a comparison.
            lines.push_back(std::string(text.substr(start)) + "<no line end>");
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

} // namespace logcheck
