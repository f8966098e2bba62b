/*
 * Tests the local-time text of the viewer's clock axis under one fixed time zone set for the whole
 * suite: whether a span crosses local midnight, which round times get axis labels and when those
 * carry a date, the readout lines of one instant, and the wording of a clock step. Every expected
 * string depends on that zone, so the suite setup must run before any case.
 */
#include "viewer/ClockText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace pellomir::view;

namespace {

// Local time five and a half hours ahead of UTC, with no summer time: local
// midnight is at 18:30 UTC, and UTC's midnight is none.
class ClockText : public testing::Test {
protected:
    // tzset makes the C library take up the new TZ before any test converts a time.
    static void SetUpTestSuite()
    {
        ::setenv("TZ", "XST-5:30", 1);
        ::tzset();
    }
};

// 2026-01-01T18:30:00Z, midnight of 2026-01-02 in local time.
constexpr qint64 kMidnightMs = 1'767'292'200'000;
constexpr qint64 kMinute = 60'000;

TEST_F(ClockText, TheDateShowsWhereTheSpanPassesLocalMidnight)
{
    struct Case {
        const char* Name;
        qint64 From, To;
        bool Passes = false;
    };
    for (const Case& c : {
             // The last case ends one millisecond short of the next local midnight, so a whole day
             // starting on midnight passes none; the UTC case sits 330 minutes, 5 h 30, after
             // local midnight.
             Case {"before midnight", kMidnightMs - 30 * kMinute, kMidnightMs - 1},
             Case {"across it", kMidnightMs - 10 * kMinute, kMidnightMs + 10 * kMinute, true},
             Case {"from it on", kMidnightMs, kMidnightMs + 10 * kMinute},
             Case {"across UTC's midnight", kMidnightMs + 330 * kMinute - 10 * kMinute,
                 kMidnightMs + 330 * kMinute + 10 * kMinute},
             Case {"three days", kMidnightMs + kMinute, kMidnightMs + 3 * 1440 * kMinute, true},
             Case {"a whole day to the millisecond", kMidnightMs, kMidnightMs + 1440 * kMinute - 1},
         }) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(PassesMidnight(c.From, c.To), c.Passes);
        // A label holds the date after a line break exactly when the span passes midnight; the
        // check looks for the break followed by the first digits of a year.
        for (const ClockTick& tick : ClockTicks(c.From, c.To, 6))
            EXPECT_EQ(tick.Label.contains(QStringLiteral("<br>20")), c.Passes) << qPrintable(tick.Label);
    }
}

TEST_F(ClockText, AxisLabelsStandOnRoundLocalTimes)
{
    constexpr qint64 kSecond = 1000, kHour = 60 * kMinute;
    struct Case {
        const char* Name;
        qint64 From, To;
        int Most;
        QStringList Labels;
    };
    // 03:15:06 to 03:30:01 local time, a quarter of an hour of a day's run.
    const qint64 quarter = kMidnightMs + 3 * kHour + 15 * kMinute + 6 * kSecond;
    // Over 14 min 55 s with at most 8 labels the step is 2 minutes: 03:16 is the first even minute
    // at or after 03:15:06 and 03:30 the last at or before 03:30:01; allowed 3 labels, the step
    // widens to 5 minutes. The week case steps by two days.
    for (const Case& c : {
             Case {"a quarter of an hour", quarter, quarter + 14 * kMinute + 55 * kSecond, 8,
                 {"03:16", "03:18", "03:20", "03:22", "03:24", "03:26", "03:28", "03:30"}},
             Case {"fewer labels, a longer step", quarter, quarter + 14 * kMinute + 55 * kSecond, 3,
                 {"03:20", "03:25", "03:30"}},
             Case {"seconds", kMidnightMs + 7 * kSecond + 300, kMidnightMs + 19 * kSecond, 4,
                 {"00:00:10", "00:00:15"}},
             Case {"tenths", kMidnightMs + 250, kMidnightMs + 980, 4,
                 {"00:00:00.400", "00:00:00.600", "00:00:00.800"}},
             Case {"a whole day", kMidnightMs, kMidnightMs + 24 * kHour - 100, 8,
                 {"00:00", "03:00", "06:00", "09:00", "12:00", "15:00", "18:00", "21:00"}},
             Case {"across midnight, dated", kMidnightMs - 90 * kMinute, kMidnightMs + kHour, 3,
                 {"23:00<br>2026-01-01", "00:00<br>2026-01-02", "01:00<br>2026-01-02"}},
             Case {"a week, whole days", kMidnightMs + kHour, kMidnightMs + 7 * 24 * kHour, 4,
                 {"00:00<br>2026-01-03", "00:00<br>2026-01-05", "00:00<br>2026-01-07", "00:00<br>2026-01-09"}},
             Case {"an instant on a label", kMidnightMs, kMidnightMs, 5, {"00:00:00.000"}},
             Case {"none asked", kMidnightMs, kMidnightMs + kHour, 0, {}},
             Case {"backwards", kMidnightMs + kHour, kMidnightMs, 5, {}},
         }) {
        SCOPED_TRACE(c.Name);
        QStringList labels;
        for (const ClockTick& tick : ClockTicks(c.From, c.To, c.Most)) {
            // Every tick lies inside the closed span, which is why an instant gets one label and a
            // backwards span none.
            EXPECT_GE(tick.Ms, c.From);
            EXPECT_LE(tick.Ms, c.To);
            labels += tick.Label;
        }
        EXPECT_EQ(labels.join(QLatin1Char(' ')), c.Labels.join(QLatin1Char(' ')));
    }
}

TEST_F(ClockText, ReadoutLinesAreLocalTime)
{
    // With the flag the date comes as a line of its own before the time; 100 ms before midnight
    // still belongs to the day before.
    EXPECT_EQ(ClockLines(kMidnightMs - 100, false), QStringList {QStringLiteral("23:59:59.900")});
    EXPECT_EQ(ClockLines(kMidnightMs - 100, true),
        (QStringList {QStringLiteral("2026-01-01"), QStringLiteral("23:59:59.900")}));
    EXPECT_EQ(ClockLines(kMidnightMs + 5, true),
        (QStringList {QStringLiteral("2026-01-02"), QStringLiteral("00:00:00.005")}));
}

TEST_F(ClockText, StepsOfTheClockAreNamedBySize)
{
    const QString minus(QChar(0x2212));
    struct Case {
        qint64 StepMs;
        QString Text;
    };
    // Under a minute the step reads in seconds to a tenth, from a minute as minutes and seconds,
    // from an hour with hours too, never folded into days; the sign is always written, a minus as
    // U+2212 rather than a hyphen.
    for (const Case& c : {
             Case {2000, QStringLiteral("clock +2.0 s")},
             Case {-140, QStringLiteral("clock ") + minus + QStringLiteral("0.1 s")},
             Case {59'940, QStringLiteral("clock +59.9 s")},
             Case {-90'000, QStringLiteral("clock ") + minus + QStringLiteral("1 min 30 s")},
             Case {3'599'400, QStringLiteral("clock +59 min 59 s")},
             Case {-3'600'000, QStringLiteral("clock ") + minus + QStringLiteral("1 h 0 min 0 s")},
             Case {86'400'000 + 5 * 60'000, QStringLiteral("clock +24 h 5 min 0 s")},
         }) {
        EXPECT_EQ(ClockStepText(c.StepMs), c.Text) << c.StepMs;
    }
}

} // namespace
