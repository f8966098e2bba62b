/*
 * Turns the typed go-to text into a target, then a target into the index of a row, each step
 * giving either its result or a sentence for the user. ReadGoTo tries the forms in a fixed order:
 * a bare number as seconds when elapsed time is on show, a row number, a time of day, then a span
 * with a unit. FindGoTo checks the target against the run: row numbers against the first and last
 * rows, times against the first and last rows that have times, widened by a slack of about one
 * row's spacing. A time of day is tried on each calendar day the run covers.
 */
#include "viewer/GoTo.h"

#include "viewer/ClockText.h"

#include "companion/Spans.h"

#include <QDateTime>
#include <QRegularExpression>

#include <chrono>
#include <cmath>

namespace pellomir::view {

namespace {

// Shared by the messages that list what can be typed.
const QString kForms
    = QStringLiteral("give a row number (1234), a time since the start (12.5 s, 10 min) or a time of day (14:30:05)");

QString Seconds(double seconds)
{
    return QString::fromStdString(companion::DurationInWords(
        std::chrono::round<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds))));
}

// The date is added when the run passes midnight, so that ends on different days can be told
// apart.
QString Clock(qint64 ms, bool withDate)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(
        withDate ? QStringLiteral("yyyy-MM-dd HH:mm:ss") : QStringLiteral("HH:mm:ss"));
}

// The first and last row with a time, and what the times are there.
struct TimedEnds {
    std::size_t First = 0, Last = 0;
};
std::optional<TimedEnds> EndsWithTimes(const RunData& rows, bool steady)
{
    const std::size_t end = rows.TimedEnd();
    std::optional<std::size_t> first, last;
    // Scans only up to TimedEnd, from each end, stopping at the first row with a time in the clock
    // `steady` picks; nothing when no row has one.
    for (std::size_t index = 0; index < end && !first; ++index) {
        if (rows.TimeMsAt(index, steady))
            first = index;
    }
    // Counts down from `end` and reads index - 1 so the unsigned index never goes below 0.
    for (std::size_t index = end; index > 0 && !last; --index) {
        if (rows.TimeMsAt(index - 1, steady))
            last = index - 1;
    }
    if (!first || !last)
        return std::nullopt;
    return TimedEnds {*first, *last};
}

// How far past either end a time still goes to that end's row: the rows'
// own spacing, as a time typed to the second may fall between two rows.
double SlackMs(const TimedEnds& ends, double firstMs, double lastMs)
{
    // First timed row at index 0 at 1000 ms, last at index 10 at 6000 ms: spacing 500 ms, slack
    // the greater of that and kSecondsPerRow seconds; a single timed row has spacing 0 and the
    // floor alone.
    const double spacing
        = ends.Last > ends.First ? (lastMs - firstMs) / static_cast<double>(ends.Last - ends.First) : 0;
    return std::max(spacing, kSecondsPerRow * 1000);
}

} // namespace

GoToRead ReadGoTo(const QString& text, XMode shown)
{
    const QString entry = text.trimmed();
    if (entry.isEmpty())
        return {std::nullopt, QStringLiteral("Nothing to go to: ") + kForms + QStringLiteral(".")};

    // An optional "row" or "#" and 1 to 18 digits, which always fit in std::int64_t.
    static const QRegularExpression row(
        QStringLiteral("^(?:(?:row|#)\\s*)?(\\d{1,18})$"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression explicitRow(
        QStringLiteral("^(?:row|#)\\s*"), QRegularExpression::CaseInsensitiveOption);
    // H:MM or HH:MM, then optional seconds, then an optional fraction of 1 to 3 digits after a
    // point or comma.
    static const QRegularExpression clock(QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d{1,3}))?)?$"));

    const bool bareNumber = !entry.contains(explicitRow) && companion::ParseUnsignedNumber(entry.toStdString());
    // With elapsed time on show, "90" means 90 s, not row 90.
    if (bareNumber && shown == XMode::Elapsed) {
        GoToTarget target;
        target.What = GoToTarget::Kind::Elapsed;
        target.Seconds = *companion::ParseUnsignedNumber(entry.toStdString());
        return {target, {}};
    }
    if (const QRegularExpressionMatch match = row.match(entry); match.hasMatch()) {
        GoToTarget target;
        target.Row = match.captured(1).toLongLong();
        return {target, {}};
    }
    // Text that names a row but fails the row pattern, as "row 12.5" or "#abc", is refused rather
    // than read as a time.
    if (entry.contains(explicitRow) || bareNumber)
        return {std::nullopt,
            QStringLiteral("'%1' is no row number: a row is a whole number such as 1234; a time "
                           "since the start has a unit, as 12.5 s.")
                .arg(entry)};
    if (const QRegularExpressionMatch match = clock.match(entry); match.hasMatch()) {
        const int hours = match.captured(1).toInt(), minutes = match.captured(2).toInt();
        const int seconds = match.captured(3).toInt();
        // The fraction is padded on the right: ".25" is 250 ms, ".5" is 500 ms.
        const int ms = match.captured(4).isEmpty() ? 0 : match.captured(4).leftJustified(3, QLatin1Char('0')).toInt();
        // The pattern lets through two digits anywhere, so "24:00" or "9:75" is refused here.
        if (hours > 23 || minutes > 59 || seconds > 59)
            return {std::nullopt,
                QStringLiteral("'%1' is no time of day: hours go to 23, minutes and seconds to 59.").arg(entry)};
        GoToTarget target;
        target.What = GoToTarget::Kind::Clock;
        // 14:30:05.250 gives ((14·60 + 30)·60 + 5)·1000 + 250 = 52 205 250 ms.
        target.MsOfDay = ((hours * 60LL + minutes) * 60 + seconds) * 1000 + ms;
        return {target, {}};
    }
    if (const std::optional<std::chrono::nanoseconds> span
        = companion::ParseSpan(entry.toStdString(), std::chrono::seconds(1))) {
        GoToTarget target;
        target.What = GoToTarget::Kind::Elapsed;
        target.Seconds = std::chrono::duration<double>(*span).count();
        return {target, {}};
    }
    return {std::nullopt, QStringLiteral("Cannot go to '%1': ").arg(entry) + kForms + QStringLiteral(".")};
}

GoToRow FindGoTo(const RunData& rows, const GoToTarget& target, const std::optional<RowScale>& elapsed)
{
    // An empty run refuses every kind of target.
    if (rows.Size() == 0)
        return {std::nullopt, QStringLiteral("No rows yet to go to.")};

    if (target.What == GoToTarget::Kind::Row) {
        const std::int64_t first = rows.RowNumber(0), last = rows.RowNumber(rows.Size() - 1);
        // Numbers that fall somewhere (rows of more than one run) have no
        // nearest; the first at or after it is as good a place.
        if (last < first) {
            const std::size_t index = rows.IndexAtOrAfter(target.Row);
            if (index < rows.Size())
                return {index, {}};
            return {std::nullopt, QStringLiteral("Row %1 is beyond the run's rows.").arg(target.Row)};
        }
        // Inside the range, NearestIndex settles on the closest row when numbers skip.
        if (target.Row < first || target.Row > last)
            return {std::nullopt,
                QStringLiteral("Row %1 is outside the run: its rows are %2 to %3.")
                    .arg(target.Row)
                    .arg(first)
                    .arg(last)};
        return {rows.NearestIndex(static_cast<double>(target.Row)), {}};
    }

    if (!elapsed)
        return {std::nullopt, QStringLiteral("No times of this run are beside the log: go to a row number instead.")};

    // Steady times serve only elapsed targets on a steady scale; a time of day is always matched
    // against wall-clock times.
    const bool steady = target.What == GoToTarget::Kind::Elapsed && elapsed->Steady;
    const std::optional<TimedEnds> ends = EndsWithTimes(rows, steady);
    if (!ends)
        return {std::nullopt, QStringLiteral("No row of this run has a time yet: go to a row number instead.")};
    const double firstMs = *rows.TimeMsAt(ends->First, steady), lastMs = *rows.TimeMsAt(ends->Last, steady);
    const double slack = SlackMs(*ends, firstMs, lastMs);

    if (target.What == GoToTarget::Kind::Elapsed) {
        // With MsPerUnit 1000 and OriginMs 5000, 12.5 s since the start is 17 500 ms.
        const double ms = target.Seconds * elapsed->MsPerUnit + elapsed->OriginMs;
        if (ms < firstMs - slack || ms > lastMs + slack)
            return {std::nullopt,
                QStringLiteral("%1 is outside the run, which spans %2 to %3 from its start.")
                    .arg(Seconds(target.Seconds), Seconds((firstMs - elapsed->OriginMs) / elapsed->MsPerUnit),
                        Seconds((lastMs - elapsed->OriginMs) / elapsed->MsPerUnit))};
        return {rows.NearestIndexAtTime(ms, steady), {}};
    }

    // The first day of the run on which that time of day falls within it.
    const auto firstMsWhole = static_cast<qint64>(firstMs), lastMsWhole = static_cast<qint64>(lastMs);
    const QDate lastDay = QDateTime::fromMSecsSinceEpoch(lastMsWhole).date();
    const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(target.MsOfDay));
    // Local dates from the first time's to the last's: a run from 23:00 to 01:00 asked for 00:30
    // misses on the first day and is found on the next.
    for (QDate day = QDateTime::fromMSecsSinceEpoch(firstMsWhole).date(); day <= lastDay; day = day.addDays(1)) {
        const double ms = static_cast<double>(QDateTime(day, time).toMSecsSinceEpoch());
        if (ms >= firstMs - slack && ms <= lastMs + slack)
            return {rows.NearestIndexAtTime(ms, false), {}};
    }
    const bool dated = PassesMidnight(firstMsWhole, lastMsWhole);
    return {std::nullopt,
        QStringLiteral("%1 is outside the run, which runs from %2 to %3.")
            .arg(time.toString(target.MsOfDay % 1000 ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss")),
                Clock(firstMsWhole, dated), Clock(lastMsWhole, dated))};
}

} // namespace pellomir::view
