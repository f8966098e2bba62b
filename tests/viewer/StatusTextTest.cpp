/*
 * Checks the three text builders behind the viewer's status lines against exact strings: StateText
 * from a FollowedLog, MalformedText from two counts of skipped lines and the side file's name, and
 * VoltText from a float and a locale. Each test is a table or a list of expectations, and each
 * failure is tagged with its case, so one wrong string does not hide the rest. The expected
 * strings pin the wording down to the en dash in row spans and the spaces before "%" and "s".
 */
#include "viewer/StatusText.h"

#include <gtest/gtest.h>

#include <limits>

using namespace pellomir::view;

namespace {

using State = AppendedBytes::State;

// A row span makes the text start with "Zoomed" in place of "Following". Any state but Following
// drops rows, times and span. A span whose first row is past its last, as 5 to 4, reads "between
// rows 4 and 5".
TEST(StateText, SaysWhatIsFollowedAndWhatStandsInTheWay)
{
    // The PercentInThePath cases swap this path for one holding "%2%1", and expect it back as it
    // stands, so markers in a path are never filled in as arguments.
    const QString path = QStringLiteral("/data/Log.csv");
    struct {
        const char* Name;
        // The cases show the roles of the positional values. The fourth, when true, gives "Reading
        // … so far". The ninth is a silence in milliseconds, written in h, min and s, so 540'000
        // reads "9 min 0 s". The tenth is whether a run holds the log, with nullopt saying
        // neither. The eleventh is a percent read, shown only with the fourth set.
        FollowedLog Log;
        const char* Expected;
    } const cases[] = {
        {"Waiting", {State::Waiting, path, {}, false, 0, {}, false, std::nullopt, {}, {}, {}}, "Waiting for /data/Log.csv"},
        {"Removed", {State::Removed, path, {}, false, 12, {}, false, std::nullopt, {}, {}, {}},
            "/data/Log.csv was removed; waiting for it to come back"},
        {"Unreadable",
            {State::Unreadable, path, QStringLiteral("Permission denied"), false, 0, {}, false, std::nullopt, {}, {}, {}},
            "Cannot read /data/Log.csv: Permission denied"},
        {"Following", {State::Following, path, {}, false, 7, {}, false, std::nullopt, {}, {}, {}},
            "Following /data/Log.csv: 7 rows"},
        {"ReadingALongFile", {State::Following, path, {}, true, 5000, {}, false, std::nullopt, {}, {}, {}},
            "Reading /data/Log.csv: 5000 rows so far"},
        {"WithTimes",
            {State::Following, path, {}, false, 7, QStringLiteral("Log.csv.times"), true, std::nullopt, {}, {}, {}},
            "Following /data/Log.csv: 7 rows, times from Log.csv.times"},
        {"TimeAskedWithoutTimes", {State::Following, path, {}, false, 7, {}, true, std::nullopt, {}, {}, {}},
            "Following /data/Log.csv: 7 rows; no row times beside it, so against row"},
        // What is not followed says nothing of rows or times.
        {"WaitingWhileTimeAsked",
            {State::Waiting, path, {}, false, 7, QStringLiteral("Log.csv.times"), true, std::nullopt, {}, {}, {}},
            "Waiting for /data/Log.csv"},
        {"PercentInThePath",
            {State::Following, QStringLiteral("/data/%2%1/Log.csv"), {}, false, 7, {}, false, std::nullopt, {}, {}, {}},
            "Following /data/%2%1/Log.csv: 7 rows"},
        // A held view says which rows it shows, and how to follow again.
        {"Zoomed", {State::Following, path, {}, false, 36000, {}, false, FollowedLog::RowSpan {1200, 1350}, {}, {}, {}},
            "Zoomed: rows 1200–1350 of 36000 in /data/Log.csv; End follows the run"},
        {"ZoomedWithTimes",
            {State::Following, path, {}, false, 36000, QStringLiteral("Log.csv.times"), true,
                FollowedLog::RowSpan {1200, 1350}, {}, {}, {}},
            "Zoomed: rows 1200–1350 of 36000 in /data/Log.csv, times from Log.csv.times; End follows the run"},
        {"ZoomedWhileReading",
            {State::Following, path, {}, true, 5000, {}, false, FollowedLog::RowSpan {0, 99}, {}, {}, {}},
            "Zoomed: rows 0–99 of 5000 so far in /data/Log.csv; End follows the run"},
        {"ZoomedBetweenRows", {State::Following, path, {}, false, 7, {}, false, FollowedLog::RowSpan {5, 4}, {}, {}, {}},
            "Zoomed between rows 4 and 5 of 7 in /data/Log.csv; End follows the run"},
        {"ZoomedButRemoved", {State::Removed, path, {}, false, 7, {}, false, FollowedLog::RowSpan {1, 3}, {}, {}, {}},
            "/data/Log.csv was removed; waiting for it to come back"},
        // A log that stopped growing says so, and whether the run ended.
        {"SilentAndHeld", {State::Following, path, {}, false, 7, {}, false, std::nullopt, 42'000, true, {}},
            "Following /data/Log.csv: 7 rows; none new for 42 s, a run still holds the log"},
        {"SilentAndLetGo", {State::Following, path, {}, false, 7, {}, false, std::nullopt, 540'000, false, {}},
            "Run ended in /data/Log.csv: 7 rows; none new for 9 min 0 s and no run holds the log"},
        {"SilentUnknown", {State::Following, path, {}, false, 7, {}, false, std::nullopt, 6'000, std::nullopt, {}},
            "Following /data/Log.csv: 7 rows; none new for 6 s"},
        {"SilentWhileZoomed",
            {State::Following, path, {}, false, 7, {}, false, FollowedLog::RowSpan {1, 3}, 7'200'000, false, {}},
            "Zoomed: rows 1–3 of 7 in /data/Log.csv; none new for 2 h 0 min 0 s and no run holds the log; End "
            "follows the run"},
        // A long log's end on show while the whole of it is read: how much is
        // read, not the rows of the end.
        {"EndShownWhileReading",
            {State::Following, path, {}, true, 30000, QStringLiteral("Log.csv.times"), true, std::nullopt, {}, {}, 36},
            "Reading /data/Log.csv (36 % so far), its end on show, times from Log.csv.times"},
        {"EndZoomedWhileReading",
            {State::Following, path, {}, true, 30000, {}, false, FollowedLog::RowSpan {1200, 1350}, {}, {}, 0},
            "Zoomed: rows 1200–1350 in /data/Log.csv (0 % read so far); End follows the run"},
        {"EndShownInAPathWithPercent",
            {State::Following, QStringLiteral("/data/%2%1/Log.csv"), {}, true, 30000, {}, false, std::nullopt, {}, {},
                99},
            "Reading /data/%2%1/Log.csv (99 % so far), its end on show"},
    };
    // EXPECT_EQ rather than ASSERT_EQ lets every case run after a failure, and the streamed name
    // tells which one failed.
    for (const auto& c : cases)
        EXPECT_EQ(StateText(c.Log).toStdString(), c.Expected) << c.Name;
}

// Both counts zero give an empty string. "line" is singular only for 1. The side file's part names
// the file without "lines skipped", and the two parts are joined by "; ".
TEST(MalformedText, CountsSkippedLinesOfBothFiles)
{
    const QString times = QStringLiteral("Log.csv.times");
    struct {
        std::size_t InLog, InTimes;
        const char* Expected;
    } const cases[] = {
        {0, 0, ""},
        {1, 0, "1 malformed line skipped"},
        {2, 0, "2 malformed lines skipped"},
        {0, 3, "3 malformed in Log.csv.times"},
        {1, 2, "1 malformed line skipped; 2 malformed in Log.csv.times"},
    };
    // The two counts streamed after a failure identify the case, since these cases carry no name.
    for (const auto& c : cases)
        EXPECT_EQ(MalformedText(c.InLog, c.InTimes, times).toStdString(), c.Expected) << c.InLog << ", " << c.InTimes;
}

// Values are written with four decimals, rounded, so -9.87654 gives -9.8765. NaN and the
// infinities are written as words.
TEST(VoltText, FourDecimalsInTheLocaleAndWordsForTheRest)
{
    const QLocale c = QLocale::c();
    // German is chosen for its comma as decimal separator, which must show in the number.
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(VoltText(1.5f, c).toStdString(), "1.5000");
    EXPECT_EQ(VoltText(-9.87654f, c).toStdString(), "-9.8765");
    EXPECT_EQ(VoltText(1.5f, german).toStdString(), "1,5000");
    // NaN and the infinities are checked under German to show that their words do not follow the
    // locale.
    EXPECT_EQ(VoltText(std::numeric_limits<float>::quiet_NaN(), german).toStdString(), "NaN");
    EXPECT_EQ(VoltText(std::numeric_limits<float>::infinity(), german).toStdString(), "Inf");
    EXPECT_EQ(VoltText(-std::numeric_limits<float>::infinity(), german).toStdString(), "-Inf");
}

} // namespace
