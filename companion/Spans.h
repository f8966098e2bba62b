#pragma once

// Spans of time as every option of both companions takes them, and as their
// messages say them.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellomir::companion {

// A number with one of the units ms, s, m or min, h, d, in either case and
// with blanks around (" 1.5 h", "250ms", "10min", "2D"); a bare number
// counts in `bareUnit`. No sign; nothing beyond about 31 years.
std::optional<std::chrono::nanoseconds> ParseSpan(std::string_view text, std::chrono::nanoseconds bareUnit);

// The text without blanks and tabs around it.
std::string_view TrimBlanks(std::string_view text);

// A plain decimal number, no sign, finite ("0.3125", "1e3"); blanks are not
// taken off.
std::optional<double> ParseUnsignedNumber(std::string_view text);

// What one option takes.
struct SpanRule {
    std::string_view What; // "duration", named in the message
    std::chrono::nanoseconds BareUnit;
    std::chrono::nanoseconds Least; // zero: anything longer than zero
    std::chrono::nanoseconds Most;
    bool WholeSeconds = false; // the value is kept in whole seconds
};

struct SpanAnswer {
    std::optional<std::chrono::nanoseconds> Span;
    // Without a span: "'3days' is no duration; give a number with a unit
    // (ms, s, m or min, h, d; a bare number counts seconds), at most 3660 d".
    std::string Error;
};

SpanAnswer ReadSpan(std::string_view text, const SpanRule& rule);

// A bound in the fewest words, in the largest unit it is a whole number of:
// "10 ms", "1 h", "3660 d", "1.5 s".
std::string SpanText(std::chrono::nanoseconds span);

// How finely a length under a minute is said: "4.0 s" or "4 s".
enum class SecondsIn { Tenths, Whole };

// A length of time as a person says it, whatever its sign: "4.0 s" (or
// "4 s"), "25 min 0 s", "2 h 5 min 3 s". A length rounds before it is
// worded, so 59.96 s reads "1 min 0 s", never "60.0 s".
std::string DurationInWords(std::chrono::nanoseconds span, SecondsIn shortOnes = SecondsIn::Tenths);

// "1 row", "5 rows".
std::string CountOf(std::int64_t count, std::string_view one, std::string_view many);

} // namespace pellomir::companion
