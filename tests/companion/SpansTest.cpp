// The companions' span words: what a bound and a run's length read as.
#include "companion/Spans.h"

#include <gtest/gtest.h>

using namespace pellomir::companion;
using namespace std::chrono_literals;

namespace {

// Each row pairs SpanText's bound with DurationInWords' length: the bound keeps the largest unit
// that divides the span evenly, and the length rounds to a tenth of a second before carrying, so
// 59.96 s becomes 1 min 0 s.
TEST(Spans, BoundsAndLengthsInWords)
{
    const struct {
        std::chrono::nanoseconds Span;
        const char* Bound;
        const char* Length;
    } cases[] = {
        {10ms, "10 ms", "0.0 s"},
        {1500ms, "1500 ms", "1.5 s"},
        {59'960ms, "59960 ms", "1 min 0 s"},
        {90s, "90 s", "1 min 30 s"},
        {1h, "1 h", "1 h 0 min 0 s"},
        {5403s, "5403 s", "1 h 30 min 3 s"},
        {24h * 3660, "3660 d", "87840 h 0 min 0 s"},
        {250us, "0.00025 s", "0.0 s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpanText(c.Span), c.Bound);
        EXPECT_EQ(DurationInWords(c.Span), c.Length);
        // A negative span gives the same length text, so the sign is dropped.
        EXPECT_EQ(DurationInWords(-c.Span), c.Length);
    }
    // Whole seconds round the same way: 59.5 s is a minute, 1.4 s one second.
    EXPECT_EQ(DurationInWords(1400ms, SecondsIn::Whole), "1 s");
    EXPECT_EQ(DurationInWords(59'500ms, SecondsIn::Whole), "1 min 0 s");
    EXPECT_EQ(DurationInWords(5403s, SecondsIn::Whole), "1 h 30 min 3 s");
}

TEST(Spans, OneGrammarForEveryOption)
{
    // The message below shows what the fields mean here: a bare number counts 1 s, spans run from
    // 1 s to 7 d, and only whole seconds are allowed.
    const SpanRule seconds {"span", 1s, 1s, 7 * 24h, true};
    // Units ignore case and leading blanks are skipped.
    EXPECT_EQ(ReadSpan(" 1.5 H", seconds).Span, 90min);
    EXPECT_EQ(ReadSpan("10min", seconds).Span, 10min);
    EXPECT_EQ(ReadSpan("2D", seconds).Span, 48h);
    EXPECT_EQ(ReadSpan("90", seconds).Span, 90s);
    // Each refused text gets the full message built from the rule; "1.5s" fails only because whole
    // seconds are required.
    for (const char* bad : {"", "s", "1.5s", "-1s", "+1s", "1 week", "nan", "inf", "1e300"})
        EXPECT_EQ(ReadSpan(bad, seconds).Error,
            std::string("'") + bad
                + "' is no span; give a number with a unit (ms, s, m or min, h, d; a bare number counts seconds), "
                  "from 1 s to 7 d, in whole seconds")
            << bad;
    const SpanRule milliseconds {"period", 1ms, 0s, 1h};
    EXPECT_EQ(ReadSpan("250", milliseconds).Span, 250ms);
    // With a zero minimum the message gives only the upper bound, yet "0" is still refused.
    EXPECT_EQ(ReadSpan("0", milliseconds).Error,
        "'0' is no period; give a number with a unit (ms, s, m or min, h, d; a bare number counts milliseconds), at "
        "most 1 h");
}

} // namespace
