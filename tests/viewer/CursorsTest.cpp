#include "viewer/Cursors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pellomir;
using namespace pellomir::view;

namespace {

const QLocale kC = QLocale::c();
// 2026-01-01T10:00:00Z
constexpr std::int64_t kStartMs = 1'767'261'600'000;

CursorRow At(std::int64_t row, std::optional<std::int64_t> ms, float volts)
{
    CursorRow cursor {row, ms, {}};
    for (std::size_t channel = 0; channel < kChannelCount; ++channel)
        cursor.Volts[channel] = volts + static_cast<float>(channel);
    return cursor;
}

TEST(CursorForClick, TheFirstNotPlacedElseTheNearer)
{
    struct {
        const char* Name;
        std::optional<double> One, Two;
        double X;
        std::size_t Expected;
    } const cases[] = {
        {"NonePlaced", {}, {}, 50, 0},
        {"FirstPlaced", 10.0, {}, 5, 1},
        {"SecondPlacedAlone", {}, 10.0, 50, 0},
        {"NearerTheFirst", 10.0, 90.0, 40, 0},
        {"NearerTheSecond", 10.0, 90.0, 60, 1},
        {"HalfWayTakesTheFirst", 10.0, 90.0, 50, 0},
        {"BothAtOnePlace", 10.0, 10.0, 30, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CursorForClick({c.One, c.Two}, c.X), c.Expected) << c.Name;
}

TEST(DurationText, SecondsUnderAMinuteThenHoursMinutesSeconds)
{
    struct {
        double Seconds;
        const char* Expected;
    } const cases[] = {
        {0, "0.000 s"},
        {0.1, "0.100 s"},
        {59.9994, "59.999 s"},
        {59.9996, "0:01:00.000"},
        {3723.5, "1:02:03.500"},
        {-3723.5, "-1:02:03.500"},
        {-0.25, "-0.250 s"},
        {90000, "25:00:00.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DurationText(c.Seconds, kC).toStdString(), c.Expected) << c.Seconds;
    EXPECT_EQ(DurationText(3723.5, QLocale(QLocale::German)), QStringLiteral("1:02:03,500"));
}

TEST(CursorTable, RowsTimesValuesAndDifferences)
{
    const CursorRow one = At(120, kStartMs + 12'000, 1.5f);
    const CursorRow two = At(36'120, kStartMs + 3'612'000, -2.25f);
    const QTimeZone utc = QTimeZone::utc();

    const QStringList rows = CursorTable(XMode::Row, {one, two}, kStartMs, kC, utc);
    ASSERT_EQ(rows.size(), 2 + 16);
    EXPECT_EQ(rows[0].toStdString(), "     Cursor 1  Cursor 2    2 - 1");
    EXPECT_EQ(rows[1].toStdString(), "Row       120     36120    36000");
    EXPECT_EQ(rows[2].toStdString(), "Ch0    1.5000   -2.2500  -3.7500");
    EXPECT_EQ(rows[17].toStdString(), "ChF   16.5000   12.7500  -3.7500");

    const QStringList elapsed = CursorTable(XMode::Elapsed, {one, two}, kStartMs, kC, utc);
    ASSERT_EQ(elapsed.size(), 3 + 16);
    EXPECT_EQ(elapsed[2].toStdString(), "Time  12.000 s  3612.000 s  1:00:00.000");

    const QStringList clock = CursorTable(XMode::Clock, {one, two}, kStartMs, kC, utc);
    EXPECT_EQ(clock[2].toStdString(), "Time  10:00:12.000  11:00:12.000  1:00:00.000");

    // Seconds without thousands' separators, to keep the columns narrow.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const CursorRow late = At(863'164, kStartMs + 86'316'400, 1.5f);
    EXPECT_EQ(CursorTable(XMode::Elapsed, {late, std::nullopt}, kStartMs, english, utc)[2].toStdString(),
        "Time  86316.400 s");

    // One cursor alone: its column, no difference.
    const QStringList alone = CursorTable(XMode::Clock, {std::nullopt, two}, kStartMs, kC, utc);
    EXPECT_EQ(alone[1].toStdString(), "Row                    36120");
    EXPECT_EQ(alone[2].toStdString(), "Time            11:00:12.000");
    EXPECT_EQ(alone[3].toStdString(), "Ch0                  -2.2500");

    // A row with no time yet, values that are not numbers.
    CursorRow untimed = At(7, std::nullopt, std::numeric_limits<float>::quiet_NaN());
    untimed.Volts[1] = std::numeric_limits<float>::infinity();
    const QStringList odd = CursorTable(XMode::Elapsed, {untimed, one}, kStartMs, kC, utc);
    EXPECT_EQ(odd[2].toStdString(), "Time            12.000 s");
    EXPECT_EQ(odd[3].toStdString(), "Ch0        NaN    1.5000    NaN");
    EXPECT_EQ(odd[4].toStdString(), "Ch1        Inf    2.5000   -Inf");
}

} // namespace
