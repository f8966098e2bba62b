#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The texts of the time of day, in local time: the date goes with them
// where the times shown pass a midnight, so that 00:10 after 23:50 reads as
// the next day and not as the start of the run.
namespace pellomir::view {

// Whether the local dates of two instants, in UTC milliseconds, differ.
bool PassesMidnight(qint64 fromMs, qint64 toMs);

// The labels of the clock axis over the span [fromMs, toMs], at most `most`
// of them: at the multiples in local time of the least round step that
// allows (100 ms to 500 ms, 1, 2, 5, 10, 15 or 30 s, as many minutes, 1, 2,
// 3, 6 or 12 h, days), so a quarter of an hour reads 03:15, 03:18, ... and
// not 03:15:06, 03:18:50. Each is the time of day to the step's precision,
// and beneath it the date where the span passes midnight.
struct ClockTick {
    qint64 Ms = 0;
    QString Label; // rich text, as the axis draws it
};
std::vector<ClockTick> ClockTicks(qint64 fromMs, qint64 toMs, int most);

// "HH:mm:ss.zzz", after a line "yyyy-MM-dd" when `withDate`.
QStringList ClockLines(qint64 ms, bool withDate);

// The label of a step of the wall clock, in the companions' words for a
// length: "clock +2.5 s", "clock +1 min 30 s", "clock \u22121 h 0 min 0 s".
QString ClockStepText(qint64 stepMs);

} // namespace pellomir::view
