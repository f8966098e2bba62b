/*
 * Turns a snapshot of the followed log (FollowedLog) into the status bar's sentence, and formats
 * the counts of skipped lines and readout values. StateText returns early for the states that stop
 * following. For a followed log it picks one main clause by whether the end is on show mid-read
 * and whether the view is zoomed, then appends clauses on the side file, silence and the End key.
 * Each function reads only its arguments and keeps no state.
 */
#include "viewer/StatusText.h"

#include "companion/Spans.h"

#include <chrono>
#include <cmath>

namespace pellomir::view {

QString StateText(const FollowedLog& log)
{
    using State = AppendedBytes::State;
    switch (log.State) {
    case State::Waiting:
        return QStringLiteral("Waiting for %1").arg(log.Path);
    case State::Removed:
        return QStringLiteral("%1 was removed; waiting for it to come back").arg(log.Path);
    case State::Unreadable:
        return QStringLiteral("Cannot read %1: %2").arg(log.Path, log.Problem);
    case State::Following:
        break;
    }
    // One arg() per text: a path may hold "%2" itself.
    const QString rows = QString::number(log.Rows);
    QString text;
    // The run counts as ended only when HeldByRun is known to be false: an empty optional compares
    // unequal to false, so "cannot tell" never reads as ended.
    const bool ended = log.SilentMs && log.HeldByRun == false && !log.Reading;
    const QString percent = log.EndShownRead ? QString::number(*log.EndShownRead) : QString();
    if (log.EndShownRead && !log.Zoomed) {
        text = QStringLiteral("Reading %1 (%2 % so far), its end on show").arg(log.Path, percent);
    } else if (log.EndShownRead) {
        const auto [first, last] = *log.Zoomed;
        // First > Last means the view lies between two rows, so the arguments are swapped to name
        // the lower one first: First 10, Last 9 gives "between rows 9 and 10".
        text = (first <= last ? QStringLiteral("Zoomed: rows %1\u2013%2 in %3 (%4 % read so far)")
                              : QStringLiteral("Zoomed between rows %2 and %1 in %3 (%4 % read so far)"))
                   .arg(QString::number(first), QString::number(last), log.Path, percent);
    } else if (!log.Zoomed) {
        text = (log.Reading ? QStringLiteral("Reading %1: %2 rows so far")
                : ended     ? QStringLiteral("Run ended in %1: %2 rows")
                            : QStringLiteral("Following %1: %2 rows"))
                   .arg(log.Path, rows);
    } else {
        const QString of = log.Reading ? QStringLiteral("%1 so far").arg(rows) : rows;
        const auto [first, last] = *log.Zoomed;
        text = (first <= last ? QStringLiteral("Zoomed: rows %1\u2013%2 of %3 in %4")
                              : QStringLiteral("Zoomed between rows %2 and %1 of %3 in %4"))
                   .arg(QString::number(first), QString::number(last), of, log.Path);
    }
    if (!log.TimesName.isEmpty())
        text += QStringLiteral(", times from %1").arg(log.TimesName);
    else if (log.TimeAsked)
        text += QStringLiteral("; no row times beside it, so against row");
    // While a long file is still being read, the lack of growth says nothing about the run, so no
    // silence clause is added.
    if (log.SilentMs && !log.Reading) {
        const QString silent = QString::fromStdString(
            companion::DurationInWords(std::chrono::milliseconds(*log.SilentMs), companion::SecondsIn::Whole));
        text += ended       ? QStringLiteral("; none new for %1 and no run holds the log").arg(silent)
            : log.HeldByRun ? QStringLiteral("; none new for %1, a run still holds the log").arg(silent)
                            : QStringLiteral("; none new for %1").arg(silent);
    }
    if (log.Zoomed)
        text += QStringLiteral("; End follows the run");
    return text;
}

QString MalformedText(std::size_t inLog, std::size_t inTimes, const QString& timesName)
{
    // The count decides the wording: 0 gives an empty text, 1 gives the singular, and 3 gives "3
    // malformed lines skipped".
    QString text = inLog == 0 ? QString()
        : inLog == 1          ? QStringLiteral("1 malformed line skipped")
                              : QStringLiteral("%1 malformed lines skipped").arg(inLog);
    if (inTimes > 0) {
        text += (text.isEmpty() ? QString() : QStringLiteral("; "))
            + QStringLiteral("%1 malformed in %2").arg(inTimes).arg(timesName);
    }
    return text;
}

QString VoltText(float value, const QLocale& locale)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Inf") : QStringLiteral("Inf");
    // Finite values always show four decimals, with the locale's decimal separator and digit
    // grouping.
    return locale.toString(static_cast<double>(value), 'f', 4);
}

} // namespace pellomir::view
