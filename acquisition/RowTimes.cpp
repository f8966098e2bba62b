/*
 * Writes and reads the side file of row times. TimesLine formats one row number, a UTC stamp and
 * an optional elapsed column. ParseTimesLine reverses it: it splits at the commas, checks the
 * stamp field by field and converts it to milliseconds since the epoch. The digit helpers reject
 * signs, blanks and any stray byte rather than skipping them, and fractions are cut by place-value
 * tables, not rounded.
 */
#include "acquisition/RowTimes.h"

#include "acquisition/Text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace pellomir {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Digits only, exactly `count` of them.
bool ReadNumber(std::string_view text, std::size_t at, std::size_t count, int& value)
{
    // Fails before reading anything when the field would run past the text; a non-digit midway
    // leaves value partly built.
    if (at + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!IsDigit(text[i]))
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// "<seconds>[.<up to nine digits>]" as microseconds, the rest cut.
std::optional<std::int64_t> ParseElapsed(std::string_view text)
{
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    // Twelve digits are more than 30,000 years, and far from overflowing.
    if (whole.empty() || whole.size() > 12)
        return std::nullopt;
    std::int64_t micros = 0;
    for (const char c : whole) {
        if (!IsDigit(c))
            return std::nullopt;
        micros = micros * 10 + (c - '0');
    }
    // At most twelve whole digits times a million stays below about 1e18, well inside int64.
    micros *= 1'000'000;
    if (point != std::string_view::npos) {
        const std::string_view fraction = text.substr(point + 1);
        if (fraction.empty() || fraction.size() > 9)
            return std::nullopt;
        // A digit's worth by its place, past the sixth none: a table, as a
        // division a digit cost a side file's read more than the rest of it.
        static constexpr std::int64_t kWorth[9] {100'000, 10'000, 1'000, 100, 10, 1, 0, 0, 0};
        // For "3.0000019" the digits add 1 × 1 at the sixth place and 9 × 0 at the seventh, giving
        // 3,000,001 µs.
        for (std::size_t at = 0; at < fraction.size(); ++at) {
            if (!IsDigit(fraction[at]))
                return std::nullopt;
            micros += (fraction[at] - '0') * kWorth[at];
        }
    }
    return micros;
}

} // namespace

std::string TimesFileName(std::string_view logName)
{
    std::string name(logName);
    name += ".times";
    return name;
}

std::string_view TimesHeader()
{
    return "\"Row#\",\"UTC\",\"Elapsed\"\r\n";
}

bool IsTimesHeader(std::string_view line)
{
    std::string_view header = TimesHeader();
    header.remove_suffix(2); // CR LF
    // The two-column header of older files also counts, so both file kinds start a run alike.
    return line == header || line == "\"Row#\",\"UTC\"";
}

std::string TimesLine(
    std::int64_t rowNumber, std::chrono::system_clock::time_point time, std::optional<std::chrono::nanoseconds> elapsed)
{
    using namespace std::chrono;
    std::string line = std::to_string(rowNumber) + "," + UtcStamp(time, UtcForm::Extended);
    if (elapsed) {
        // Integer digits, not %f: no locale may turn the point into a comma.
        const auto micros = std::max<std::int64_t>(0, floor<microseconds>(*elapsed).count());
        char text[40];
        std::snprintf(text, sizeof text, ",%lld.%06lld", static_cast<long long>(micros / 1'000'000),
            static_cast<long long>(micros % 1'000'000));
        line += text;
    }
    line += "\r\n";
    return line;
}

std::optional<RowTime> ParseTimesLine(std::string_view line)
{
    RowTime time;
    // The first comma ends the row number; a comma at 0 means the number is empty.
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos || comma == 0)
        return std::nullopt;
    const auto [end, ec] = std::from_chars(line.data(), line.data() + comma, time.RowNumber);
    // from_chars must reach the comma exactly, so "12x" fails, and a negative row number is
    // refused.
    if (ec != std::errc {} || end != line.data() + comma || time.RowNumber < 0)
        return std::nullopt;

    // YYYY-MM-DDTHH:MM:SS[.fraction]Z[,elapsed]
    std::string_view stamp = line.substr(comma + 1);
    // The elapsed column is parsed and cut off first, so the stamp checks below see only the
    // stamp.
    if (const std::size_t elapsedComma = stamp.find(','); elapsedComma != std::string_view::npos) {
        time.ElapsedUs = ParseElapsed(stamp.substr(elapsedComma + 1));
        if (!time.ElapsedUs)
            return std::nullopt;
        stamp = stamp.substr(0, elapsedComma);
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // "YYYY-MM-DDTHH:MM:SSZ" is 20 bytes, so the size check makes every fixed index below valid.
    if (stamp.size() < 20 || !ReadNumber(stamp, 0, 4, year) || stamp[4] != '-' || !ReadNumber(stamp, 5, 2, month)
        || stamp[7] != '-' || !ReadNumber(stamp, 8, 2, day) || stamp[10] != 'T' || !ReadNumber(stamp, 11, 2, hour)
        || stamp[13] != ':' || !ReadNumber(stamp, 14, 2, minute) || stamp[16] != ':'
        || !ReadNumber(stamp, 17, 2, second) || !stamp.ends_with('Z'))
        return std::nullopt;
    const std::chrono::year_month_day date {std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
        std::chrono::day(static_cast<unsigned>(day))};
    // ok() refuses days such as February 30, and a leap second 60 is refused too.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    std::int64_t milliseconds = 0;
    // The fraction lies between the seconds and the final Z; a point plus up to nine digits keeps
    // it at 10 bytes or fewer.
    const std::string_view fraction = stamp.substr(19, stamp.size() - 20);
    if (!fraction.empty()) {
        if (fraction.front() != '.' || fraction.size() < 2 || fraction.size() > 10)
            return std::nullopt;
        // ".1234" gives 100 + 20 + 3 + 0 = 123 ms.
        static constexpr int kWorth[9] {100, 10, 1, 0, 0, 0, 0, 0, 0};
        const std::string_view digits = fraction.substr(1);
        for (std::size_t at = 0; at < digits.size(); ++at) {
            if (!IsDigit(digits[at]))
                return std::nullopt;
            milliseconds += (digits[at] - '0') * kWorth[at];
        }
    }
    const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
    // Example: 1970-01-02T00:00:01.5Z has days = 1, giving 86,400,000 + 1,000 + 500 = 86,401,500
    // ms.
    time.UtcMs = ((days * 24 + hour) * 60 + minute) * 60'000LL + second * 1000LL + milliseconds;
    return time;
}

} // namespace pellomir
