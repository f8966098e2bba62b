/*
 * Turns millisecond timestamps into the viewer's clock text: tick positions and labels for a time
 * axis, two-line readouts and signed step descriptions. ClockTicks picks the finest step in a
 * fixed ladder whose tick count fits `most`, places ticks on local-time multiples of that step,
 * and adds a date line to every label when PassesMidnight finds the span crosses a local day.
 */
#include "viewer/ClockText.h"

#include "companion/Spans.h"

#include <QDateTime>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace pellomir::view {

bool PassesMidnight(qint64 fromMs, qint64 toMs)
{
    return QDateTime::fromMSecsSinceEpoch(fromMs).date() != QDateTime::fromMSecsSinceEpoch(toMs).date();
}

std::vector<ClockTick> ClockTicks(qint64 fromMs, qint64 toMs, int most)
{
    constexpr qint64 kSecond = 1000, kMinute = 60 * kSecond, kHour = 60 * kMinute, kDay = 24 * kHour;
    constexpr std::array<qint64, 21> kSteps {100, 200, 500, kSecond, 2 * kSecond, 5 * kSecond, 10 * kSecond,
        15 * kSecond, 30 * kSecond, kMinute, 2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute, kHour,
        2 * kHour, 3 * kHour, 6 * kHour, 12 * kHour, kDay};
    std::vector<ClockTick> ticks;
    if (toMs < fromMs || most < 1)
        return ticks;
    // Local time's offset from UTC, so that steps fall on its whole hours
    // and midnights (a change of summer time within the span shifts the
    // labels after it by the change).
    const qint64 offset = static_cast<qint64>(QDateTime::fromMSecsSinceEpoch(fromMs).offsetFromUtc()) * kSecond;
    // Rounds toward negative infinity so times before the epoch align too: floorDiv(-1, 1000) is
    // -1, where plain division gives 0.
    const auto floorDiv = [](qint64 a, qint64 b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); };
    // Counts the step's multiples in the local span, both ends included: from 0, to 1000, offset
    // 0, step 500 gives 2 - (-1) = 3 ticks, at 0, 500 and 1000.
    const auto count = [&](qint64 step) { return floorDiv(toMs + offset, step) - floorDiv(fromMs + offset - 1, step); };
    qint64 step = kSteps.back();
    for (const qint64 candidate : kSteps) {
        if (count(candidate) <= most) {
            step = candidate;
            break;
        }
    }
    // When even a day yields too many ticks, doubling keeps steps whole days until the count fits.
    while (count(step) > most)
        step *= 2; // whole days, then weeks and more
    const bool dated = PassesMidnight(fromMs, toMs);
    const QString format = step < kSecond ? QStringLiteral("HH:mm:ss.zzz")
        : step < kMinute                  ? QStringLiteral("HH:mm:ss")
                                          : QStringLiteral("HH:mm");
    // Starts at the first multiple at or after fromMs in local time.
    for (qint64 local = (floorDiv(fromMs + offset - 1, step) + 1) * step; local <= toMs + offset; local += step) {
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(local - offset);
        QString label = time.toString(format);
        if (dated)
            label += QStringLiteral("<br>") + time.toString(QStringLiteral("yyyy-MM-dd"));
        ticks.push_back({local - offset, label});
    }
    return ticks;
}

QStringList ClockLines(qint64 ms, bool withDate)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(ms);
    QStringList lines;
    if (withDate)
        lines += time.toString(QStringLiteral("yyyy-MM-dd"));
    lines += time.toString(QStringLiteral("HH:mm:ss.zzz"));
    return lines;
}

QString ClockStepText(qint64 stepMs)
{
    // A negative step gets the typographic minus sign; zero and positive steps get '+'.
    const QChar sign = stepMs < 0 ? QChar(0x2212) : QLatin1Char('+');
    return QStringLiteral("clock %1%2")
        .arg(sign)
        .arg(QString::fromStdString(
            companion::DurationInWords(std::chrono::milliseconds(stepMs), companion::SecondsIn::Tenths)));
}

} // namespace pellomir::view
