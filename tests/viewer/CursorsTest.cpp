/*
 * Tests the viewer's cursor helpers: which of two cursors a click moves, CursorPair placing,
 * moving and ordering them, TableRoom deciding how far the window widens for the cursor table and
 * whether it narrows back, DurationText, and CursorTable laying out rows, times, channel values
 * and the difference between two cursors.
 */
#include "viewer/Cursors.h"
#include "viewer/CursorPair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pellomir;
using namespace pellomir::view;

namespace {

// The C locale gives a point for decimals and no grouping, so expected strings do not depend on
// the machine's settings.
const QLocale kC = QLocale::c();
// 2026-01-01T10:00:00Z
constexpr std::int64_t kStartMs = 1'767'261'600'000;

// Channel n holds volts + n, so Ch0 reads volts and ChF volts + 15, as in 1.5 and 16.5 below.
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
    // The nearer cursor on the axis wins and a tie goes to the first: 50 is 40 from both 10 and
    // 90, so cursor 0.
    for (const auto& c : cases)
        EXPECT_EQ(CursorForClick({c.One, c.Two}, c.X), c.Expected) << c.Name;
}

// Rows 0..99 stand at x = 10 * row; rows from 100 have no place on the axis.
TEST(CursorPair, AClickPlacesOrMovesAndARowWithNoPlaceIsPlacedAgain)
{
    const CursorPair::PlaceOfRow place
        = [](std::int64_t row) { return row < 100 ? std::optional(10.0 * static_cast<double>(row)) : std::nullopt; };
    CursorPair pair;
    EXPECT_FALSE(pair.Any());
    // With none placed any click goes to cursor 0; with only cursor 0 on row 50 the free cursor 1
    // takes the next click.
    EXPECT_EQ(pair.ForClick(500, place), 0u);
    pair.Place(0, 50);
    EXPECT_EQ(pair.ForClick(100, place), 1u);
    EXPECT_FALSE(pair.Between());
    pair.Place(1, 10);
    EXPECT_TRUE(pair.Both());
    // Either order: the lower row first.
    EXPECT_EQ(pair.Between(), (std::pair<std::int64_t, std::int64_t> {10, 50}));
    // Cursor 0 is on row 50 (x 500), cursor 1 on row 10 (x 100): a click at 400 is 100 from cursor
    // 0, one at 200 is 100 from cursor 1.
    EXPECT_EQ(pair.ForClick(400, place), 0u);
    EXPECT_EQ(pair.ForClick(200, place), 1u);

    // A cursor on a row the axis has no place for is taken off, and placed.
    pair.Place(0, 150);
    // Row 150 has no place, so cursor 0 counts as free: the click picks it and ForClick takes its
    // row off, leaving cursor 1 on row 10.
    EXPECT_EQ(pair.ForClick(50, place), 0u);
    EXPECT_FALSE(pair.Row(0));
    EXPECT_EQ(pair.Row(1), 10);
    pair.Clear();
    EXPECT_FALSE(pair.Any());
}

// GrowBy gives what the table took, capped by the screen's spare room when known; Grew records the
// width that growth made. Gone gives back the width before growing only while the window still has
// the width last made: 1000 grown by 300 returns to 1000, but after a resize to 1200 nothing.
TEST(TableRoom, GivenBackOnlyToTheWidthItMade)
{
    struct Step {
        enum { Came, Gone } What;
        int Width;                // the window's, when the table came or went
        int Narrowed;             // what the table took from the plot
        std::optional<int> Spare; // the screen's room beside the window
        int Expected;             // growth, or the width given back (0 none)
    };
    struct {
        const char* Name;
        std::vector<Step> Steps;
    } const cases[] = {
        {"came and went", {{Step::Came, 1000, 300, 900, 300}, {Step::Gone, 1300, 0, {}, 1000}}},
        {"widened twice",
            {{Step::Came, 1000, 300, 900, 300}, {Step::Came, 1300, 50, 600, 50}, {Step::Gone, 1350, 0, {}, 1000}}},
        {"as far as the screen has room", {{Step::Came, 1000, 300, 120, 120}, {Step::Gone, 1120, 0, {}, 1000}}},
        {"no room", {{Step::Came, 1000, 300, 0, 0}, {Step::Gone, 1000, 0, {}, 0}}},
        {"screen not known", {{Step::Came, 1000, 300, {}, 300}, {Step::Gone, 1300, 0, {}, 1000}}},
        {"resized by hand before it went", {{Step::Came, 1000, 300, 900, 300}, {Step::Gone, 1200, 0, {}, 0}}},
        // Resized by hand between two widenings: only the later is the table's.
        {"resized by hand, then widened",
            {{Step::Came, 1000, 300, 900, 300}, {Step::Came, 1100, 40, 800, 40}, {Step::Gone, 1140, 0, {}, 1100}}},
        {"took nothing", {{Step::Came, 1000, 0, 900, 0}, {Step::Gone, 1000, 0, {}, 0}}},
    };
    for (const auto& c : cases) {
        TableRoom room;
        for (const Step& step : c.Steps) {
            if (step.What == Step::Came) {
                const int by = room.GrowBy(step.Width, step.Narrowed, step.Spare);
                EXPECT_EQ(by, step.Expected) << c.Name;
                // Grew is told only of real growth, so "no room" and "took nothing" leave nothing
                // to give back.
                if (by > 0)
                    room.Grew(by, step.Width + by);
            } else {
                EXPECT_EQ(room.Gone(step.Width).value_or(0), step.Expected) << c.Name;
            }
        }
        // Gone gives the width back at most once; a second call yields nothing.
        EXPECT_FALSE(room.Gone(1000)) << c.Name << ": given back once";
    }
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
    // Under 60 s three decimals; 59.9996 rounds to 60.000 and so switches to h:mm:ss.mmm. Hours
    // run past 24 (90000 s is 25:00:00.000) and the sign leads.
    for (const auto& c : cases)
        EXPECT_EQ(DurationText(c.Seconds, kC).toStdString(), c.Expected) << c.Seconds;
    // The locale decides the decimal mark, here a comma.
    EXPECT_EQ(DurationText(3723.5, QLocale(QLocale::German)), QStringLiteral("1:02:03,500"));
}

TEST(CursorTable, RowsTimesValuesAndDifferences)
{
    // Row 120 at 12 s and row 36120 at 3612 s: the difference is 36000 rows and one hour, and each
    // channel differs by -2.25 - 1.5 = -3.75.
    const CursorRow one = At(120, kStartMs + 12'000, 1.5f);
    const CursorRow two = At(36'120, kStartMs + 3'612'000, -2.25f);
    const QTimeZone utc = QTimeZone::utc();

    const QStringList rows = CursorTable(XMode::Row, {one, two}, kStartMs, kC, utc);
    // Header and Row lines, then 16 channel lines; the time axes add a Time line, 19 in all.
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
    // 86316.4 s would be grouped as 86,316.400 in this locale; the table writes it ungrouped.
    const CursorRow late = At(863'164, kStartMs + 86'316'400, 1.5f);
    EXPECT_EQ(CursorTable(XMode::Elapsed, {late, std::nullopt}, kStartMs, english, utc)[2].toStdString(),
        "Time  86316.400 s");

    // One cursor alone: its column, no difference.
    const QStringList alone = CursorTable(XMode::Clock, {std::nullopt, two}, kStartMs, kC, utc);
    // With one cursor its values take the second column and the difference column is left off.
    EXPECT_EQ(alone[1].toStdString(), "Row                    36120");
    EXPECT_EQ(alone[2].toStdString(), "Time            11:00:12.000");
    EXPECT_EQ(alone[3].toStdString(), "Ch0                  -2.2500");

    // A row with no time yet, values that are not numbers.
    CursorRow untimed = At(7, std::nullopt, std::numeric_limits<float>::quiet_NaN());
    untimed.Volts[1] = std::numeric_limits<float>::infinity();
    // An untimed row leaves its Time cell blank, NaN and infinities print as NaN and Inf, and
    // differences follow float rules: 1.5 - NaN is NaN, 2.5 - Inf is -Inf.
    const QStringList odd = CursorTable(XMode::Elapsed, {untimed, one}, kStartMs, kC, utc);
    EXPECT_EQ(odd[2].toStdString(), "Time            12.000 s");
    EXPECT_EQ(odd[3].toStdString(), "Ch0        NaN    1.5000    NaN");
    EXPECT_EQ(odd[4].toStdString(), "Ch1        Inf    2.5000   -Inf");
}

} // namespace
