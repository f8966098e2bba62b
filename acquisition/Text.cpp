/*
 * Builds every line the program writes: fixed-point numbers, channel lines, the log's header and
 * rows, device entries, one-line forms of names and UTC stamps. FormatFixed is the core: it prints
 * the magnitude's exact decimal expansion with to_chars, cuts it at the wanted number of decimals,
 * and rounds by the next digit, carrying through the digit strings with IncrementDigits.
 * ChannelLine and LogRow build on it with the caller's separator, and BreaksTheLine decides what
 * ShownOnOneLine replaces and EscapedOnOneLine escapes.
 */
#include "acquisition/Text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace pellomir {

namespace {

// Every digit a double can have after the point (2^-1074 has 1074).
constexpr int kExactDecimals = 1074;

// Adds one to the decimal digit string in place; returns false when it carried
// out of the first digit ("99" -> "00").
bool IncrementDigits(std::string& digits)
{
    // Walks from the last digit: each 9 becomes 0 and passes the carry left, and the first digit
    // that is not 9 takes it and stops.
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return true;
        }
        *it = '0';
    }
    return false;
}

} // namespace

std::string FormatFixed(double value, int decimals, std::string_view decimalSeparator)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-Inf" : "Inf";

    // The exact decimal expansion, so that a tie is recognised as a tie and a
    // value just below one (2.00005 is 2.0000499999... in binary) is not.
    const double magnitude = std::fabs(value);
    // 310 digits cover the integer part of the largest double, then one for the point and every
    // exact decimal.
    std::array<char, 310 + 1 + kExactDecimals> exact {};
    const auto [end, ec]
        = std::to_chars(exact.data(), exact.data() + exact.size(), magnitude, std::chars_format::fixed, kExactDecimals);
    if (ec != std::errc {})
        return "NaN"; // unreachable: the buffer holds any double

    const std::string_view text(exact.data(), static_cast<std::size_t>(end - exact.data()));
    const std::size_t point = text.find('.');
    std::string integerPart(text.substr(0, point));
    // The digit after the cut must exist, so decimals must lie from 0 to 1073; the callers here
    // pass 7 and 4.
    std::string fraction(text.substr(point + 1, static_cast<std::size_t>(decimals)));

    // With an exact expansion, the next digit alone decides, and 5 or more rounds the magnitude
    // up, which makes ties go away from zero. Example: 0.125 to 2 decimals keeps "12", sees '5'
    // and gives "0.13"; 9.99 to 1 decimal turns fraction "9" into "0", then integer "9" into "0",
    // and the prepended '1' makes "10.0". With 0 decimals the empty fraction carries at once, so
    // the integer part takes the round-up.
    if (text[point + 1 + static_cast<std::size_t>(decimals)] >= '5') {
        if (!IncrementDigits(fraction) && !IncrementDigits(integerPart))
            integerPart.insert(integerPart.begin(), '1');
    }

    // A negative value that rounds to all zeros, such as -0.00001 at 4 decimals, or -0.0, prints
    // with no minus sign.
    const bool allZero = integerPart.find_first_not_of('0') == std::string::npos
        && fraction.find_first_not_of('0') == std::string::npos;
    std::string result;
    if (std::signbit(value) && !allZero)
        result += '-';
    result += integerPart;
    if (decimals > 0) {
        result += decimalSeparator;
        result += fraction;
    }
    return result;
}

std::string ChannelLine(int channel, double volts, std::string_view decimalSeparator)
{
    constexpr std::size_t kNumberWidth = 10;
    const std::string number = FormatFixed(volts, 7, decimalSeparator);
    // The separator counts as one character however many bytes it takes.
    std::size_t shownWidth = number.size();
    // The separator's bytes after its first are taken off: "1", a two-byte separator and 7 digits
    // make 10 bytes but 9 shown, so one space pads the number to 10.
    if (number.find(decimalSeparator) != std::string::npos && !decimalSeparator.empty())
        shownWidth -= decimalSeparator.size() - 1;

    std::string line = "Ch ";
    // Channels 0 to 9 get a leading space, the %2d of the format.
    if (channel >= 0 && channel < 10)
        line += ' ';
    line += std::to_string(channel);
    line += ": ";
    // A number 10 or more wide gets no padding and makes the line longer.
    if (shownWidth < kNumberWidth)
        line.append(kNumberWidth - shownWidth, ' ');
    line += number;
    line += " V";
    return line;
}

std::string ScanErrorLine(std::uint32_t status)
{
    return "Error " + std::to_string(status) + ".";
}

std::string_view LogHeader()
{
    return "\"Row#\",\"Ch0\",\"Ch1\",\"Ch2\",\"Ch3\",\"Ch4\",\"Ch5\",\"Ch6\",\"Ch7\","
           "\"Ch8\",\"Ch9\",\"ChA\",\"ChB\",\"ChC\",\"ChD\",\"ChE\",\"ChF\"\r\n";
}

std::string LogRow(std::int32_t rowNumber, const ScanBuffer& volts, std::string_view decimalSeparator)
{
    std::string row = std::to_string(rowNumber);
    // One field per value in volts, in its order, each after ", ".
    for (const double value : volts) {
        row += ", ";
        row += FormatFixed(value, 4, decimalSeparator);
    }
    row += "\r\n";
    return row;
}

std::string DeviceEntry(std::int64_t index, std::string_view name)
{
    std::string entry = "[" + std::to_string(index) + "] ";
    entry += name;
    return entry;
}

std::string NameLookupErrorText(std::uint32_t status)
{
    return "<Error " + std::to_string(status) + " from BRD_GetName>";
}

bool BreaksTheLine(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029;
}

std::u16string ShownOnOneLine(std::u16string_view entry)
{
    // find gives npos when there is no NUL, and substr then keeps the whole entry.
    std::u16string shown(entry.substr(0, entry.find(u'\0')));
    for (char16_t& c : shown) {
        // Each UTF-16 unit is checked on its own; every character BreaksTheLine names lies in the
        // basic plane, so no surrogate half is ever replaced.
        if (BreaksTheLine(c))
            c = kControlPlaceholder;
    }
    return shown;
}

std::string EscapedOnOneLine(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 pass through, so C1 controls are not escaped here; the five-byte buffer
        // holds the four characters of \xHH and the terminator.
        if (byte < 0x80 && BreaksTheLine(byte)) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            shown += escape;
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string UtcStamp(std::chrono::system_clock::time_point time, UtcForm form)
{
    using namespace std::chrono;
    // Flooring, not truncating, keeps a time before 1970 on its own day with a time of day that
    // counts up from zero; the remainder after the day gives the hours, minutes, seconds and
    // milliseconds.
    const auto milliseconds = floor<std::chrono::milliseconds>(time);
    const auto day = floor<days>(milliseconds);
    const year_month_day date(day);
    const hh_mm_ss clock(milliseconds - day);
    const int year = static_cast<int>(date.year());
    const auto month = static_cast<unsigned>(date.month());
    const auto dayOfMonth = static_cast<unsigned>(date.day());
    const auto hour = static_cast<int>(clock.hours().count());
    const auto minute = static_cast<int>(clock.minutes().count());
    const auto second = static_cast<int>(clock.seconds().count());
    char text[40];
    if (form == UtcForm::Basic)
        std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02dZ", year, month, dayOfMonth, hour, minute, second);
    else
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", year, month, dayOfMonth, hour, minute,
            second, static_cast<int>(clock.subseconds().count()));
    return text;
}

} // namespace pellomir
