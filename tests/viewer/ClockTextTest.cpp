#include "ClockText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace pellomir::view;

namespace {

// Local time five and a half hours ahead of UTC, with no summer time: local
// midnight is at 18:30 UTC, and UTC's midnight is none.
class ClockText : public testing::Test {
protected:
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
        EXPECT_EQ(ClockAxisFormat(c.From, c.To).contains(QStringLiteral("yyyy-MM-dd")), c.Passes);
    }
}

TEST_F(ClockText, ReadoutLinesAreLocalTime)
{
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
    for (const Case& c : {
             Case {2000, QStringLiteral("clock +2.0 s")},
             Case {-150, QStringLiteral("clock ") + minus + QStringLiteral("0.1 s")},
             Case {59'940, QStringLiteral("clock +59.9 s")},
             Case {-90'000, QStringLiteral("clock ") + minus + QStringLiteral("1 min 30 s")},
             Case {3'599'400, QStringLiteral("clock +59 min 59 s")},
             Case {-3'600'000, QStringLiteral("clock ") + minus + QStringLiteral("1 h 00 min")},
             Case {86'400'000 + 5 * 60'000, QStringLiteral("clock +24 h 05 min")},
         }) {
        EXPECT_EQ(ClockStepText(c.StepMs), c.Text) << c.StepMs;
    }
}

} // namespace
