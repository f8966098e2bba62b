#include "acquisition/LogReader.h"

#include "acquisition/Text.h"

#include <array>
#include <charconv>
#include <limits>
#include <utility>

namespace pellomir {

namespace {

// A regional setting's decimal separator: one character, in UTF-8 up to four
// bytes; a pair such as "'." is allowed too.
constexpr std::size_t kLongestDecimalSeparator = 4;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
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

// Powers of ten that a double holds exactly.
constexpr std::array<double, 23> kExactPowersOfTen = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::uint64_t kExactIntegers = std::uint64_t {1} << 53;
// Digits that an unsigned 64-bit number holds whatever they are.
constexpr std::size_t kSafeDigits = 19;

// Reads one row in a single pass, in place: each value ends at the field
// separator or the line's end, and is read from its digits at once.
class RowCursor {
public:
    RowCursor(std::string_view line, std::string_view fileSeparator)
        : At(line.data())
        , End(line.data() + line.size())
        , Known(fileSeparator)
    {
    }

    bool RowNumber(std::int64_t& number)
    {
        const auto [end, ec] = std::from_chars(At, End, number);
        if (ec != std::errc {})
            return false;
        At = end;
        return true;
    }

    bool FieldSeparator()
    {
        if (End - At < 2 || At[0] != ',' || At[1] != ' ')
            return false;
        At += 2;
        return true;
    }

    bool AtEnd() const noexcept { return At == End; }
    // The separator the row showed first, when the file had none yet.
    std::string_view Learned() const noexcept { return Known; }

    bool Value(double& value)
    {
        if (At == End)
            return false;
        if (*At == 'N' || *At == 'I' || (*At == '-' && End - At > 1 && At[1] == 'I'))
            return Word(value);
        const char* const start = At;
        const bool negative = *At == '-';
        At += negative ? 1 : 0;
        std::uint64_t digits = 0;
        const char* const integerStart = At;
        while (At != End && IsDigit(*At))
            digits = digits * 10 + static_cast<std::uint64_t>(*At++ - '0');
        const std::size_t integerDigits = static_cast<std::size_t>(At - integerStart);
        if (integerDigits == 0)
            return false;
        if (FieldEnds()) {
            if (integerDigits <= kSafeDigits && digits <= kExactIntegers) {
                value = negative ? -static_cast<double>(digits) : static_cast<double>(digits);
                return true;
            }
            return Slowly(std::string_view(start, static_cast<std::size_t>(At - start)), {}, value);
        }

        const char* const separatorStart = At;
        while (At != End && !IsDigit(*At) && static_cast<std::size_t>(At - separatorStart) <= kLongestDecimalSeparator)
            ++At;
        const std::string_view shown(separatorStart, static_cast<std::size_t>(At - separatorStart));
        if (!SameSeparator(shown) && (!Known.empty() || !CanBeSeparator(shown)))
            return false;
        Known = shown;
        const char* const fractionStart = At;
        while (At != End && IsDigit(*At))
            digits = digits * 10 + static_cast<std::uint64_t>(*At++ - '0');
        const std::size_t fractionDigits = static_cast<std::size_t>(At - fractionStart);
        if (fractionDigits == 0 || !FieldEnds())
            return false;
        // One correctly rounded division of two exact doubles: the nearest
        // double to the decimal, as from_chars gives it.
        if (integerDigits + fractionDigits <= kSafeDigits && digits <= kExactIntegers
            && fractionDigits < kExactPowersOfTen.size()) {
            const double magnitude = static_cast<double>(digits) / kExactPowersOfTen[fractionDigits];
            value = negative ? -magnitude : magnitude;
            return true;
        }
        return Slowly(std::string_view(start, static_cast<std::size_t>(separatorStart - start)),
            std::string_view(fractionStart, fractionDigits), value);
    }

private:
    // Mostly one byte, compared without a call.
    bool SameSeparator(std::string_view shown) const noexcept
    {
        return shown.size() == Known.size() && (shown.size() == 1 ? shown.front() == Known.front() : shown == Known);
    }

    bool FieldEnds() const noexcept { return At == End || (At[0] == ',' && End - At > 1 && At[1] == ' '); }

    bool Word(double& value)
    {
        for (const std::string_view word :
            {std::string_view("NaN"), std::string_view("Inf"), std::string_view("-Inf")}) {
            if (static_cast<std::size_t>(End - At) >= word.size() && std::string_view(At, word.size()) == word) {
                At += word.size();
                if (!FieldEnds())
                    return false;
                if (word == "NaN")
                    value = std::numeric_limits<double>::quiet_NaN();
                else
                    value = word.front() == '-' ? -std::numeric_limits<double>::infinity()
                                                : std::numeric_limits<double>::infinity();
                return true;
            }
        }
        return false;
    }

    // Many digits: from_chars, which knows only the point, on a copy.
    static bool Slowly(std::string_view integer, std::string_view fraction, double& value)
    {
        std::string text(integer);
        if (!fraction.empty()) {
            text += '.';
            text += fraction;
        }
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        return ec == std::errc {} && end == text.data() + text.size();
    }

    const char* At;
    const char* const End;
    std::string_view Known; // the file's separator, or the one this row showed first
};

} // namespace

bool ParseLogRowInto(std::string_view line, std::string* fileSeparator, LogSample& sample)
{
    RowCursor row(line, fileSeparator != nullptr ? std::string_view(*fileSeparator) : std::string_view());
    if (!row.RowNumber(sample.RowNumber))
        return false;
    for (double& volts : sample.Volts) {
        if (!row.FieldSeparator() || !row.Value(volts))
            return false;
    }
    if (!row.AtEnd())
        return false; // more values than channels, or something after them
    if (fileSeparator != nullptr && fileSeparator->empty() && !row.Learned().empty())
        fileSeparator->assign(row.Learned());
    return true;
}

std::optional<LogSample> ParseLogRow(std::string_view line, std::string* fileSeparator)
{
    LogSample sample;
    if (!ParseLogRowInto(line, fileSeparator, sample))
        return std::nullopt;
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
