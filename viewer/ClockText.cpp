#include "ClockText.h"

#include <QDateTime>

#include <cstdlib>

namespace pellomir::view {

bool PassesMidnight(qint64 fromMs, qint64 toMs)
{
    return QDateTime::fromMSecsSinceEpoch(fromMs).date() != QDateTime::fromMSecsSinceEpoch(toMs).date();
}

QString ClockAxisFormat(qint64 fromMs, qint64 toMs)
{
    // The axis draws its labels as rich text.
    return PassesMidnight(fromMs, toMs) ? QStringLiteral("HH:mm:ss'<br>'yyyy-MM-dd") : QStringLiteral("HH:mm:ss");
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
    const QChar sign = stepMs < 0 ? QChar(0x2212) : QLatin1Char('+');
    const qint64 size = std::abs(stepMs);
    QString amount;
    if (size < 60'000) {
        amount = QStringLiteral("%1 s").arg(static_cast<double>(size) / 1000.0, 0, 'f', 1);
    } else if (size < 3'600'000) {
        const qint64 seconds = (size + 500) / 1000;
        amount = QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    } else {
        const qint64 minutes = (size + 30'000) / 60'000;
        amount = QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("clock %1%2").arg(sign).arg(amount);
}

} // namespace pellomir::view
