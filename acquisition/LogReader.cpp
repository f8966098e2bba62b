#include "LogReader.h"

#include "Text.h"

#include <array>
#include <charconv>
#include <limits>

namespace pellomir {

namespace {

constexpr std::string_view kFieldSeparator = ", ";
// Regional settings allow a few characters as the decimal separator; a few
// bytes each in UTF-8.
constexpr std::size_t kLongestDecimalSeparator = 12;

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

bool ParseValue(std::string_view field, double& value)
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
    while (fractionStart < field.size() && !IsDigit(field[fractionStart])) {
        const char c = field[fractionStart];
        if (c == ' ' || c == '-' || c == '+')
            return false;
        ++fractionStart;
    }
    if (fractionStart - separatorStart > kLongestDecimalSeparator)
        return false;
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

std::optional<LogSample> ParseLogRow(std::string_view line)
{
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
        if (!ParseValue(line.substr(start, comma == std::string_view::npos ? comma : comma - start), volts))
            return std::nullopt;
    }
    if (comma != std::string_view::npos)
        return std::nullopt; // more values than channels
    return sample;
}

LogReader::Feed LogReader::Append(std::string_view bytes)
{
    Feed feed;
    std::size_t start = 0;
    // A line begun in an earlier feed is finished first.
    if (!Partial.empty() || SkippingLongLine) {
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos) {
            HoldBack(bytes);
            return feed;
        }
        HoldBack(bytes.substr(0, end));
        if (SkippingLongLine) {
            SkippingLongLine = false;
        } else {
            const std::string line = std::move(Partial);
            Partial.clear();
            TakeLine(line, feed);
        }
        start = end + 1;
    }
    for (std::size_t end = bytes.find('\n', start); end != std::string_view::npos; end = bytes.find('\n', start)) {
        TakeLine(bytes.substr(start, end - start), feed);
        start = end + 1;
    }
    HoldBack(bytes.substr(start));
    return feed;
}

void LogReader::HoldBack(std::string_view bytes)
{
    if (SkippingLongLine)
        return;
    // No row is anywhere near this long: a file without line breaks must not
    // be held in memory whole.
    if (Partial.size() + bytes.size() > kLongestLine) {
        Partial.clear();
        Partial.shrink_to_fit();
        SkippingLongLine = true;
        ++Lines;
        ++Malformed;
        return;
    }
    Partial.append(bytes);
}

void LogReader::TakeLine(std::string_view line, Feed& feed)
{
    ++Lines;
    if (line.ends_with('\r'))
        line.remove_suffix(1);

    if (line == HeaderLine()) {
        if (SawRow) {
            feed.Rows.clear();
            feed.NewRun = true;
            SawRow = false;
            Malformed = 0;
        }
        SawHeader = true;
        return;
    }
    if (auto row = ParseLogRow(line)) {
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

} // namespace pellomir
