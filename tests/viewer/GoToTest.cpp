/*
 * Tests ReadGoTo, which turns typed text into a target that is a row number, seconds since the
 * start, or a time of day, and FindGoTo, which finds that target's row index in a RunData or
 * explains why it cannot. The axis on show decides how a bare number is read. TimedRun builds runs
 * of rows 100 ms apart, with or without steady-clock times, and ElapsedOf gives the RowScale the
 * elapsed axis would use on such a run. BeforeMidnight makes a run cross local midnight, so times
 * of day after 00:00 must resolve to the following day.
 */
#include "viewer/GoTo.h"

#include "acquisition/RowTimes.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace pellomir;
using namespace pellomir::view;

namespace {

using Kind = GoToTarget::Kind;

// Rows `first` to `first + rows - 1`, a tenth of a second apart from
// `startMs`, with the steady clock's times where `steady`.
RunData TimedRun(std::int64_t first, std::size_t rows, qint64 startMs, bool steady)
{
    RunData data;
    std::vector<RowTime> times;
    for (std::size_t index = 0; index < rows; ++index) {
        const auto number = first + static_cast<std::int64_t>(index);
        LogSample sample;
        sample.RowNumber = number;
        data.Append(sample);
        // Elapsed values are the millisecond offset times 1000, so the row at index i has elapsed
        // i * 100'000.
        const auto at = static_cast<std::int64_t>(index) * 100;
        times.push_back(steady ? RowTime {number, startMs + at, at * 1000} : RowTime {number, startMs + at});
    }
    // The times go in as one batch after all the rows are in.
    data.AppendTimes(times);
    return data;
}

// As the window's elapsed axis stands on such a run.
RowScale ElapsedOf(const RunData& data)
{
    // With steady times the scale starts at zero; without them it starts at the first wall time.
    // Either way, seconds count from the first row.
    if (data.HasElapsed())
        return {true, 0.0, 1000.0, true};
    return {true, static_cast<double>(data.FirstTime().value_or(0)), 1000.0};
}

// A local 23:59:00, so that a run of a few minutes passes midnight wherever
// the tests run.
qint64 BeforeMidnight()
{
    // Built in local time, so crossing midnight does not depend on the zone the tests run in.
    return QDateTime(QDate(2026, 3, 14), QTime(23, 59)).toMSecsSinceEpoch();
}

} // namespace

TEST(ReadGoTo, TellsRowsTimesAndTimesOfDayApart)
{
    struct {
        const char* Text;
        // The axis on show, which decides how a bare number such as 12.5 is read.
        XMode Shown;
        std::optional<Kind> What;
        double Value; // the row, the seconds or the milliseconds of the day
    } const cases[] = {
        {"1234", XMode::Row, Kind::Row, 1234},
        {"  row 17 ", XMode::Elapsed, Kind::Row, 17},
        {"#0", XMode::Clock, Kind::Row, 0},
        {"ROW 5", XMode::Row, Kind::Row, 5},
        {"1234", XMode::Clock, Kind::Row, 1234},
        // A bare number is read as the axis on show reads.
        {"12.5", XMode::Elapsed, Kind::Elapsed, 12.5},
        {"12.5 s", XMode::Row, Kind::Elapsed, 12.5},
        {"10min", XMode::Row, Kind::Elapsed, 600},
        {"1.5 h", XMode::Clock, Kind::Elapsed, 5400},
        {"250ms", XMode::Row, Kind::Elapsed, 0.25},
        {"14:30", XMode::Row, Kind::Clock, 52'200'000},
        {"9:05:07", XMode::Row, Kind::Clock, 32'707'000},
        {"23:59:59.5", XMode::Clock, Kind::Clock, 86'399'500},
        {"00:00:00,250", XMode::Clock, Kind::Clock, 250},
        // What is none of them.
        {"", XMode::Row, std::nullopt, 0},
        {"12.5", XMode::Row, std::nullopt, 0},
        {"row 12.5", XMode::Elapsed, std::nullopt, 0},
        {"-5", XMode::Row, std::nullopt, 0},
        {"-5 s", XMode::Row, std::nullopt, 0},
        {"24:00", XMode::Row, std::nullopt, 0},
        {"12:60", XMode::Row, std::nullopt, 0},
        {"soon", XMode::Row, std::nullopt, 0},
        {"99999999999999999999", XMode::Row, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const GoToRead read = ReadGoTo(QString::fromUtf8(c.Text), c.Shown);
        // The error text is printed on failure to show why a text was or was not read.
        ASSERT_EQ(read.Target.has_value(), c.What.has_value()) << c.Text << ": " << read.Error.toStdString();
        if (!read.Target) {
            EXPECT_FALSE(read.Error.isEmpty()) << c.Text;
            continue;
        }
        EXPECT_EQ(read.Target->What, *c.What) << c.Text;
        // Compares only the field that the target's kind fills: Row, Seconds, or MsOfDay.
        const double value = read.Target->What == Kind::Row ? static_cast<double>(read.Target->Row)
            : read.Target->What == Kind::Elapsed            ? read.Target->Seconds
                                                            : static_cast<double>(read.Target->MsOfDay);
        EXPECT_DOUBLE_EQ(value, c.Value) << c.Text;
    }
    EXPECT_EQ(ReadGoTo(QStringLiteral("12.5"), XMode::Row).Error.toStdString(),
        "'12.5' is no row number: a row is a whole number such as 1234; a time since the start has a unit, as 12.5 s.");
}

// Rows 100 to 2099, from 23:59:00 local time to 00:02:19.9 the next day.
TEST(FindGoTo, FindsTheRowOrSaysWhyNot)
{
    // The rows are evenly 100 ms apart, so both time sources must give the same indices and
    // messages.
    for (const bool steady : {false, true}) {
        const RunData data = TimedRun(100, 2000, BeforeMidnight(), steady);
        const RowScale elapsed = ElapsedOf(data);
        struct {
            const char* Text;
            std::optional<std::size_t> Index;
            const char* Error;
        } const cases[] = {
            {"100", 0, ""},
            {"2099", 1999, ""},
            {"1234", 1134, ""},
            {"99", std::nullopt, "Row 99 is outside the run: its rows are 100 to 2099."},
            {"2100", std::nullopt, "Row 2100 is outside the run: its rows are 100 to 2099."},
            {"0 s", 0, ""},
            {"12.34 s", 123, ""},
            {"199.9 s", 1999, ""},
            {"4 min", std::nullopt, "4 min 0 s is outside the run, which spans 0.0 s to 3 min 20 s from its start."},
            // The time of day after midnight is the next day's.
            {"23:59:30", 300, ""},
            {"00:01", 1200, ""},
            {"0:02:19.9", 1999, ""},
            {"12:00", std::nullopt,
                "12:00:00 is outside the run, which runs from 2026-03-14 23:59:00 to 2026-03-15 00:02:19."},
        };
        for (const auto& c : cases) {
            // Every text here carries a unit or a colon or is a whole number, so reading it with
            // the row axis on show gives the intended kind.
            const GoToRead read = ReadGoTo(QString::fromUtf8(c.Text), XMode::Row);
            ASSERT_TRUE(read.Target) << c.Text;
            const GoToRow found = FindGoTo(data, *read.Target, elapsed);
            EXPECT_EQ(found.Index, c.Index) << c.Text << " steady " << steady;
            EXPECT_EQ(found.Error.toStdString(), c.Error) << c.Text << " steady " << steady;
        }
    }
}

TEST(FindGoTo, GoesToRowsAloneWithoutTimes)
{
    RunData data;
    // An empty run with a default target and no scale yields an error, not an index.
    EXPECT_EQ(FindGoTo(data, {}, std::nullopt).Error.toStdString(), "No rows yet to go to.");
    for (std::int64_t number = 0; number < 50; ++number) {
        LogSample sample;
        sample.RowNumber = number;
        data.Append(sample);
    }
    GoToTarget row;
    row.Row = 20;
    // Without times, rows are found by number, and numbers 0 to 49 make the index equal to the
    // number.
    EXPECT_EQ(FindGoTo(data, row, std::nullopt).Index, 20U);
    GoToTarget seconds;
    seconds.What = Kind::Elapsed;
    seconds.Seconds = 2;
    // A seconds target with no elapsed scale cannot be placed and is refused with this message.
    EXPECT_EQ(FindGoTo(data, seconds, std::nullopt).Error.toStdString(),
        "No times of this run are beside the log: go to a row number instead.");

    // Numbers that start over within the rows: a row of that number, within them.
    RunData twice;
    for (const std::int64_t number : {50, 51, 52, 53, 0, 1, 2, 3, 4}) {
        LogSample sample;
        sample.RowNumber = number;
        twice.Append(sample);
    }
    row.Row = 2;
    const GoToRow found = FindGoTo(twice, row, std::nullopt);
    ASSERT_TRUE(found.Index);
    // Row 2 lies within the restarted numbers; only that some index within the run is found is
    // checked, not which one.
    EXPECT_LT(*found.Index, twice.Size());
    row.Row = 60;
    // Asks for a number above every row's number.
    EXPECT_EQ(FindGoTo(twice, row, std::nullopt).Error.toStdString(), "Row 60 is beyond the run's rows.");
}
