#pragma once

#include <QString>
#include <QStringList>

// The texts of the time of day, in local time: the date goes with them
// where the times shown pass a midnight, so that 00:10 after 23:50 reads as
// the next day and not as the start of the run.
namespace pellomir::view {

// Whether the local dates of two instants, in UTC milliseconds, differ.
bool PassesMidnight(qint64 fromMs, qint64 toMs);

// The format of the clock axis' labels over the span: the time of day, and
// beneath it the date where the span passes midnight.
QString ClockAxisFormat(qint64 fromMs, qint64 toMs);

// "HH:mm:ss.zzz", after a line "yyyy-MM-dd" when `withDate`.
QStringList ClockLines(qint64 ms, bool withDate);

// The label of a step of the wall clock: "clock +2.5 s", "clock +1 min 30 s",
// "clock \u22121 h 00 min".
QString ClockStepText(qint64 stepMs);

} // namespace pellomir::view
