/*
 * Builds the text of the cursors' table: which cursor a click places, spans of time as text, cells
 * aligned in columns, and the table itself. CursorTable gathers the cells of each line, for the
 * rows, the times where the axis is of time, and one line per channel, and leaves the alignment to
 * AlignedColumns.
 */
#include "viewer/Cursors.h"

#include "viewer/StatusText.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace pellomir::view {

std::size_t CursorForClick(const std::array<std::optional<double>, kCursors>& placed, double x)
{
    for (std::size_t cursor = 0; cursor < kCursors; ++cursor) {
        if (!placed[cursor])
            return cursor;
    }
    // Both are placed here; on a tie the first cursor is taken, since the test is strict.
    return std::abs(x - *placed[1]) < std::abs(x - *placed[0]) ? 1 : 0;
}

QString DurationText(double seconds, const QLocale& locale)
{
    const QString sign = seconds < 0 ? QStringLiteral("-") : QString();
    const double length = std::abs(seconds);
    // Rounded to milliseconds before the test, so 59.9996 s reads "0:01:00.000" and not "60.000
    // s".
    if (std::round(length * 1000) < 60'000)
        return sign + locale.toString(length, 'f', 3) + QStringLiteral(" s");
    const auto ms = static_cast<std::int64_t>(std::round(length * 1000));
    // For 3723.5 s: ms is 3723500, the seconds are 3.5, padded to "03.500", the minutes are 62 %
    // 60 = 2 and the hours 1, giving "1:02:03.500".
    const QString fraction = locale.toString(static_cast<double>(ms % 60'000) / 1000.0, 'f', 3);
    return sign
        + QStringLiteral("%1:%2:%3")
              .arg(ms / 3'600'000)
              .arg(ms / 60'000 % 60, 2, 10, QLatin1Char('0'))
              .arg(fraction, 6, QLatin1Char('0'));
}

QStringList AlignedColumns(const std::vector<std::vector<QString>>& cells)
{
    // Lines may have different numbers of cells; each column is as wide as its widest cell over
    // all lines.
    std::vector<qsizetype> widths;
    for (const auto& line : cells) {
        widths.resize(std::max(widths.size(), line.size()));
        for (std::size_t at = 0; at < line.size(); ++at)
            widths[at] = std::max(widths[at], line[at].size());
    }
    QStringList lines;
    for (const auto& line : cells) {
        QString text = line.empty() ? QString() : line[0].leftJustified(widths[0]);
        for (std::size_t at = 1; at < line.size(); ++at)
            text += QStringLiteral("  ") + line[at].rightJustified(widths[at]);
        // Empty cells at the end of a line leave only blanks, which are cut off.
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        lines += text;
    }
    return lines;
}

namespace {

// Elapsed gives seconds since `originMs` to the millisecond; any other mode gives the time of day
// in `zone`.
QString CursorTime(XMode mode, std::int64_t ms, std::int64_t originMs, const QLocale& locale, const QTimeZone& zone)
{
    if (mode == XMode::Elapsed)
        return locale.toString(static_cast<double>(ms - originMs) / 1000.0, 'f', 3) + QStringLiteral(" s");
    return QDateTime::fromMSecsSinceEpoch(ms, zone).toString(QStringLiteral("HH:mm:ss.zzz"));
}

} // namespace

QStringList CursorTable(XMode mode, const std::array<std::optional<CursorRow>, kCursors>& cursors,
    std::int64_t originMs, const QLocale& given, const QTimeZone& zone)
{
    // Narrow columns: no thousands' separators in the seconds.
    QLocale locale = given;
    // With the group separator left out, 1234.5 reads "1234.500" and not "1,234.500".
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    const std::optional<CursorRow>& one = cursors[0];
    const std::optional<CursorRow>& two = cursors[1];
    const bool both = one && two;
    // Cells by line: a label, then the first, the second and their difference.
    std::vector<std::vector<QString>> cells;
    cells.push_back({QString(), QStringLiteral("Cursor 1"), QStringLiteral("Cursor 2"), QStringLiteral("2 - 1")});
    const auto row = [](const std::optional<CursorRow>& at) { return at ? QString::number(at->Row) : QString(); };
    cells.push_back(
        {QStringLiteral("Row"), row(one), row(two), both ? QString::number(two->Row - one->Row) : QString()});
    // No time line against rows; a cursor whose row has no known time gets an empty cell, and the
    // difference needs both times.
    if (mode != XMode::Row) {
        const auto time = [&](const std::optional<CursorRow>& at) {
            return at && at->UtcMs ? CursorTime(mode, *at->UtcMs, originMs, locale, zone) : QString();
        };
        cells.push_back({QStringLiteral("Time"), time(one), time(two),
            both && one->UtcMs && two->UtcMs
                ? DurationText(static_cast<double>(*two->UtcMs - *one->UtcMs) / 1000.0, locale)
                : QString()});
    }
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        const auto volts
            = [&](const std::optional<CursorRow>& at) { return at ? VoltText(at->Volts[channel], locale) : QString(); };
        // The label is the channel in upper-case hex, so channel 10 is "ChA", as ParseChannels
        // reads it.
        cells.push_back({QStringLiteral("Ch%1").arg(QString::number(static_cast<int>(channel), 16).toUpper()),
            volts(one), volts(two), both ? VoltText(two->Volts[channel] - one->Volts[channel], locale) : QString()});
    }
    return AlignedColumns(cells);
}

} // namespace pellomir::view
