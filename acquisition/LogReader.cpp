#include "LogReader.h"

#include "Text.h"

#include <array>
#include <charconv>
#include <chrono>
#include <limits>
#include <utility>

namespace pellomir {

namespace {

constexpr std::string_view kFieldSeparator = ", ";
// A regional setting's decimal separator: one character, in UTF-8 up to four
// bytes; a pair such as "'." is allowed too.
constexpr std::size_t kLongestDecimalSeparator = 4;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::size_t CountDigits(std::string_view text, std::size_t from)
{
    std::size_t end = from;
    while (end < text.size() && IsDigit(text[end]))
        ++end;
    return end - from;
}

bool ParseDouble(std::string_view text, double& value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc {} && end == text.data() + text.size();
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Never a digit, a letter (an exponent, a word), a blank or a sign.
bool CanBeSeparator(std::string_view text)
{
    if (text.empty() || text.size() > kLongestDecimalSeparator)
        return false;
    for (const char c : text) {
        if (IsDigit(c) || IsLetter(c) || c == ' ' || c == '\t' || c == '-' || c == '+')
            return false;
    }
    return true;
}

// `separator` is the one the other values use, empty while none did; a value
// with another one is refused.
bool ParseValue(std::string_view field, std::string& separator, double& value)
{
    if (field == "NaN") {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (field == "Inf" || field == "-Inf") {
        value
            = field.front() == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }

    const std::size_t integerStart = field.starts_with('-') ? 1 : 0;
    const std::size_t integerDigits = CountDigits(field, integerStart);
    if (integerDigits == 0)
        return false;
    const std::size_t separatorStart = integerStart + integerDigits;
    if (separatorStart == field.size())
        return ParseDouble(field, value);

    std::size_t fractionStart = separatorStart;
    while (fractionStart < field.size() && !IsDigit(field[fractionStart]))
        ++fractionStart;
    const std::string_view shown = field.substr(separatorStart, fractionStart - separatorStart);
    if (!CanBeSeparator(shown) || (!separator.empty() && shown != separator))
        return false;
    if (separator.empty())
        separator = shown;
    const std::size_t fractionDigits = CountDigits(field, fractionStart);
    if (fractionDigits == 0 || fractionStart + fractionDigits != field.size())
        return false;

    // from_chars knows only the point, whatever the locale.
    const std::size_t length = separatorStart + 1 + fractionDigits;
    std::array<char, 64> shortText;
    std::string longText;
    char* text = shortText.data();
    if (length > shortText.size()) {
        longText.resize(length);
        text = longText.data();
    }
    field.copy(text, separatorStart);
    text[separatorStart] = '.';
    field.copy(text + separatorStart + 1, fractionDigits, fractionStart);
    return ParseDouble(std::string_view(text, length), value);
}

std::string_view HeaderLine()
{
    std::string_view header = LogHeader();
    header.remove_suffix(2); // CR LF
    return header;
}

} // namespace

std::optional<LogSample> ParseLogRow(std::string_view line, std::string* fileSeparator)
{
    std::string separator = fileSeparator != nullptr ? *fileSeparator : std::string();
    LogSample sample;
    std::size_t comma = line.find(kFieldSeparator);
    const std::string_view number = line.substr(0, comma);
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), sample.RowNumber);
    if (ec != std::errc {} || end != number.data() + number.size())
        return std::nullopt;

    for (double& volts : sample.Volts) {
        if (comma == std::string_view::npos)
            return std::nullopt;
        const std::size_t start = comma + kFieldSeparator.size();
        comma = line.find(kFieldSeparator, start);
        if (!ParseValue(line.substr(start, comma == std::string_view::npos ? comma : comma - start), separator, volts))
            return std::nullopt;
    }
    if (comma != std::string_view::npos)
        return std::nullopt; // more values than channels
    if (fileSeparator != nullptr)
        *fileSeparator = std::move(separator);
    return sample;
}

bool LineSplitter::HoldBack(std::string_view bytes)
{
    if (SkippingLongLine)
        return true;
    if (Partial.size() + bytes.size() > kLongestLine) {
        Partial.clear();
        Partial.shrink_to_fit();
        SkippingLongLine = true;
        return false;
    }
    Partial.append(bytes);
    return true;
}

void LineSplitter::Reset()
{
    *this = LineSplitter();
}

LogReader::Feed LogReader::Append(std::string_view bytes)
{
    Feed feed;
    Lines.Append(bytes, [&](std::string_view line, bool tooLong) { TakeLine(line, tooLong, feed); });
    return feed;
}

void LogReader::TakeLine(std::string_view line, bool tooLong, Feed& feed)
{
    if (tooLong) {
        ++Malformed;
        return;
    }
    if (line == HeaderLine()) {
        if (SawRow) {
            feed.Rows.clear();
            feed.NewRun = true;
            SawRow = false;
            Malformed = 0;
            Separator.clear(); // a new run, perhaps in other regional settings
        }
        SawHeader = true;
        return;
    }
    if (auto row = ParseLogRow(line, &Separator)) {
        feed.Rows.push_back(*row);
        SawRow = true;
        return;
    }
    ++Malformed;
}

void LogReader::Reset()
{
    *this = LogReader();
}

namespace {

// Digits only, exactly `count` of them.
bool ReadNumber(std::string_view text, std::size_t at, std::size_t count, int& value)
{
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

} // namespace

std::optional<RowTime> ParseTimesLine(std::string_view line)
{
    RowTime time;
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos || comma == 0)
        return std::nullopt;
    const auto [end, ec] = std::from_chars(line.data(), line.data() + comma, time.RowNumber);
    if (ec != std::errc {} || end != line.data() + comma || time.RowNumber < 0)
        return std::nullopt;

    // YYYY-MM-DDTHH:MM:SS[.fraction]Z
    const std::string_view stamp = line.substr(comma + 1);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (stamp.size() < 20 || !ReadNumber(stamp, 0, 4, year) || stamp[4] != '-' || !ReadNumber(stamp, 5, 2, month)
        || stamp[7] != '-' || !ReadNumber(stamp, 8, 2, day) || stamp[10] != 'T' || !ReadNumber(stamp, 11, 2, hour)
        || stamp[13] != ':' || !ReadNumber(stamp, 14, 2, minute) || stamp[16] != ':'
        || !ReadNumber(stamp, 17, 2, second) || !stamp.ends_with('Z'))
        return std::nullopt;
    const std::chrono::year_month_day date {std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
        std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    std::int64_t milliseconds = 0;
    const std::string_view fraction = stamp.substr(19, stamp.size() - 20);
    if (!fraction.empty()) {
        if (fraction.front() != '.' || fraction.size() < 2 || fraction.size() > 10)
            return std::nullopt;
        int scale = 100;
        for (const char c : fraction.substr(1)) {
            if (!IsDigit(c))
                return std::nullopt;
            milliseconds += (c - '0') * scale;
            scale /= 10;
        }
    }
    const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
    time.UtcMs = ((days * 24 + hour) * 60 + minute) * 60'000LL + second * 1000LL + milliseconds;
    return time;
}

TimesReader::Feed TimesReader::Append(std::string_view bytes)
{
    Feed feed;
    Lines.Append(bytes, [&](std::string_view line, bool tooLong) { TakeLine(line, tooLong, feed); });
    return feed;
}

void TimesReader::TakeLine(std::string_view line, bool tooLong, Feed& feed)
{
    if (tooLong) {
        ++Malformed;
        return;
    }
    if (line == kHeader) {
        if (SawTime) {
            feed.Times.clear();
            feed.NewRun = true;
            SawTime = false;
            Malformed = 0;
        }
        SawHeader = true;
        return;
    }
    if (auto time = ParseTimesLine(line)) {
        feed.Times.push_back(*time);
        SawTime = true;
        return;
    }
    ++Malformed;
}

void TimesReader::Reset()
{
    *this = TimesReader();
}

} // namespace pellomir
