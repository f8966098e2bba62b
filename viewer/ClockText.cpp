#include "ClockText.h"

#include <QDateTime>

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

} // namespace pellomir::view
