#pragma once

#include "viewer/ChannelChoice.h"
#include "viewer/RunData.h"
#include "viewer/VisibleSpan.h"

#include "acquisition/Channels.h"

#include <QLocale>
#include <QString>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

// What the rows between the two cursors tell of each channel: its extremes,
// mean and RMS, and its period where the signal repeats.
namespace pellomir::view {

// A signal repeats where it rises through its mean at least three times (two
// whole periods) and each period between two rises lies within this part of
// their average. A rise counts once the signal has been below the mean by
// kRiseBand of the way down to its minimum and comes above it by kRiseBand of
// the way up to its maximum, so that noise about the mean makes no rises.
inline constexpr double kPeriodTolerance = 0.1;
inline constexpr double kRiseBand = 0.1;

struct ChannelMeasurement {
    std::size_t Values = 0;  // the finite ones
    std::size_t Skipped = 0; // NaN or infinite, left out of all below
    // Only where Values > 0.
    double Least = 0;
    double Greatest = 0;
    double Mean = 0;
    double Rms = 0;
    // Where the signal repeats: its period in rows, and in seconds where every
    // rise has a time.
    std::optional<double> PeriodRows;
    std::optional<double> PeriodSeconds;
    // The span holds more rows than the run keeps in memory at once, so the
    // period, which takes every row, was not looked for.
    bool PeriodLeftOut = false;
};

// Which of the rows' times measure: none, the wall clock's (UTC), or the
// steady clock's elapsed times.
enum class TimeBasis { None, Utc, Steady };

// One channel over the rows [first, last] of `data` (indices, first <= last):
// the extremes and sums from the run's summaries and the rows at the span's
// ends, then a pass over the rows for the rises through their mean, where
// they can all be held at once.
ChannelMeasurement MeasureChannel(
    const RunData& data, std::size_t channel, std::size_t first, std::size_t last, TimeBasis times);

// The seconds from the row at `first` to that at `last`, where both have a time.
std::optional<double> SecondsBetween(const RunData& data, std::size_t first, std::size_t last, TimeBasis times);

// What the table beneath the cursors' values shows: the rows between them
// (both included), the time from one to the other, and the channels measured
// (those on show).
struct SpanMeasures {
    std::size_t Rows = 0;
    std::optional<double> Seconds;
    std::array<std::optional<ChannelMeasurement>, kChannelCount> Channels;
};

// The measurements between the cursors, made again only for what changed:
// other rows, times that came or went, a channel shown that was not
// measured. A cursor dragged over a long run measures as it moves; rows that
// arrive beyond it measure nothing again.
class MeasurementCache {
public:
    // The rows [first, last] of `data`, the channels of `shown`.
    const SpanMeasures& Measure(
        const RunData& data, std::size_t first, std::size_t last, TimeBasis times, const ChannelSet& shown);
    // How many channels have been measured since the start: for tests of
    // what is measured again.
    std::size_t ChannelsMeasured() const noexcept { return Count; }
    // A span of at least these rows measures its channels side by side.
    static constexpr std::size_t kRowsForThreads = 100'000;

private:
    struct Key {
        std::size_t First, Last;
        std::size_t RowClears, TimeClears;
        TimeBasis Times;
        // One more than the times kept while some of the rows measured may
        // still wait for theirs; 0 once none do.
        std::size_t TimesPending;
        bool operator==(const Key&) const = default;
    };
    std::optional<Key> For;
    std::array<std::optional<ChannelMeasurement>, kChannelCount> Made;
    SpanMeasures Kept;
    std::size_t Count = 0;
};

// A line of the cursors' table: a head, or a channel's, or neither.
struct TableLine {
    QString Text;
    std::optional<std::size_t> Channel;
    bool Head = false;
};

// The lines of the measurements: the rows and time between the cursors, then
// two tables with a line per channel measured: "Min", "Max", "P-P", "Mean"
// (and "Skipped" where any value was), then "RMS", "Period", "Freq". Against
// time the period is in seconds; against the row in rows, and in seconds too
// where the times give it. A blank where the signal does not repeat, and a
// line saying why where the span was too long to look.
std::vector<TableLine> MeasurementLines(XMode mode, const SpanMeasures& measures, const QLocale& locale = QLocale());

} // namespace pellomir::view
