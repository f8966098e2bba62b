/*
 * Turns option text into spans of time and words spans and counts for messages. ParseSpan trims
 * blanks, strips the first unit suffix in kUnits that the text ends with (in either case), reads
 * the rest with ParseUnsignedNumber and scales it to nanoseconds. ReadSpan checks that span
 * against a SpanRule's bounds and whole-second demand, and on failure builds the message from
 * UnitWords and SpanText. DurationInWords and CountOf stand apart, formatting lengths and counts
 * for a run's messages.
 */
#include "companion/Spans.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace pellomir::companion {

namespace {

using namespace std::chrono_literals;

// A suffix and the length it stands for, shared by parsing (kUnits) and wording (kLargestFirst in
// SpanText).
struct Unit {
    std::string_view Suffix;
    std::chrono::nanoseconds Length;
};
// Longer suffixes first, so that "ms" and "min" are not read as "s" and "m".
constexpr std::array<Unit, 6> kUnits {{{"min", 1min}, {"ms", 1ms}, {"s", 1s}, {"m", 1min}, {"h", 1h}, {"d", 24h}}};

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text must be strictly longer than the suffix, so a lone "s" or "ms" with no number is not a
// unit. Only the text is lowered, because every suffix in kUnits is already lower case, so "2D"
// matches "d".
bool EndsWithUnit(std::string_view text, std::string_view suffix)
{
    if (text.size() <= suffix.size())
        return false;
    const std::string_view end = text.substr(text.size() - suffix.size());
    return std::equal(end.begin(), end.end(), suffix.begin(), [](char a, char b) { return Lower(a) == b; });
}

// A bare unit other than 1 ms or 1 s is worded through SpanText, so 1 min gives "1 min units".
std::string UnitWords(std::chrono::nanoseconds unit)
{
    if (unit == 1ms)
        return "milliseconds";
    if (unit == 1s)
        return "seconds";
    return SpanText(unit) + " units";
}

} // namespace

// Only spaces and tabs count as blanks; a text of blanks alone gives an empty view.
std::string_view TrimBlanks(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The sign is refused before from_chars. The whole text must be consumed and the value finite, so
// "1.5x", "inf" and "nan" all fail.
std::optional<double> ParseUnsignedNumber(std::string_view text)
{
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc {} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Only one suffix is removed, the first one matched. For example, " 1.5 h" trims to "1.5 h",
// matches "h" and leaves "1.5 " (trimmed again to "1.5"); 1.5 × 3.6e12 ns gives 5.4e12 ns.
std::optional<std::chrono::nanoseconds> ParseSpan(std::string_view text, std::chrono::nanoseconds bareUnit)
{
    std::string_view number = TrimBlanks(text);
    std::chrono::nanoseconds unit = bareUnit;
    for (const Unit& candidate : kUnits) {
        if (EndsWithUnit(number, candidate.Suffix)) {
            number.remove_suffix(candidate.Suffix.size());
            unit = candidate.Length;
            break;
        }
    }
    const auto value = ParseUnsignedNumber(TrimBlanks(number));
    if (!value)
        return std::nullopt;
    const double nanoseconds = *value * static_cast<double>(unit.count());
    // Well beyond any bound an option allows, and far from overflow.
    if (nanoseconds > 1e18)
        return std::nullopt;
    // llround gives the nearest whole nanosecond, with halves rounded away from zero.
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(nanoseconds)));
}

// A zero Least means strictly more than zero, so "0s" is refused then, while a non-zero Least is
// inclusive. With WholeSeconds, "1.5 s" is in bounds yet refused.
SpanAnswer ReadSpan(std::string_view text, const SpanRule& rule)
{
    SpanAnswer answer;
    const auto span = ParseSpan(text, rule.BareUnit);
    const bool inBounds = span && *span <= rule.Most
        && (rule.Least == std::chrono::nanoseconds::zero() ? *span > rule.Least : *span >= rule.Least);
    if (inBounds && (!rule.WholeSeconds || *span % 1s == std::chrono::nanoseconds::zero())) {
        answer.Span = span;
        return answer;
    }
    answer.Error = "'" + std::string(text) + "' is no " + std::string(rule.What)
        + "; give a number with a unit (ms, s, m or min, h, d; a bare number counts " + UnitWords(rule.BareUnit)
        + "), ";
    if (rule.Least == std::chrono::nanoseconds::zero())
        answer.Error += "at most " + SpanText(rule.Most);
    else
        answer.Error += "from " + SpanText(rule.Least) + " to " + SpanText(rule.Most);
    if (rule.WholeSeconds)
        answer.Error += ", in whole seconds";
    return answer;
}

// The result uses the first unit, largest first, that the span reaches and divides evenly. 90 s
// fails min (90 % 60 ≠ 0) and gives "90 s"; 1500 ms gives "1500 ms". Zero, or a span that is no
// whole number of milliseconds, falls to "%g s".
std::string SpanText(std::chrono::nanoseconds span)
{
    constexpr std::array<Unit, 5> kLargestFirst {{{"d", 24h}, {"h", 1h}, {"min", 1min}, {"s", 1s}, {"ms", 1ms}}};
    for (const Unit& unit : kLargestFirst) {
        if (span >= unit.Length && span % unit.Length == std::chrono::nanoseconds::zero())
            return std::to_string(span / unit.Length) + " " + std::string(unit.Suffix);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%g s", std::chrono::duration<double>(span).count());
    return text;
}

// The tenths path applies only below 600 tenths, i.e. under 60 s. 59.96 s rounds to 600 tenths and
// so falls through to whole seconds: 60 gives "1 min 0 s". As another example, 3723 s gives "1 h 2
// min 3 s".
std::string DurationInWords(std::chrono::nanoseconds span, SecondsIn shortOnes)
{
    using namespace std::chrono;
    const nanoseconds length = abs(span);
    char text[64];
    if (shortOnes == SecondsIn::Tenths) {
        const auto tenths = round<duration<std::int64_t, std::deci>>(length).count();
        if (tenths < 600) {
            std::snprintf(text, sizeof text, "%lld.%lld s", static_cast<long long>(tenths / 10),
                static_cast<long long>(tenths % 10));
            return text;
        }
    }
    const auto total = static_cast<long long>(round<seconds>(length).count());
    if (total < 60)
        std::snprintf(text, sizeof text, "%lld s", total);
    else if (total < 3600)
        std::snprintf(text, sizeof text, "%lld min %lld s", total / 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%lld h %lld min %lld s", total / 3600, total / 60 % 60, total % 60);
    return text;
}

// Only exactly 1 takes `one`; 0 and negative counts take `many`.
std::string CountOf(std::int64_t count, std::string_view one, std::string_view many)
{
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

} // namespace pellomir::companion
