#include "LogReader.h"

#include "Text.h"

#include <array>
#include <charconv>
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

bool LogRowFormat::IsHeader(std::string_view line)
{
    std::string_view header = LogHeader();
    header.remove_suffix(2); // CR LF
    return line == header;
}

} // namespace pellomir
