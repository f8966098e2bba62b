#pragma once

#include <cstdint>
#include <optional>

// What part of a run the plot shows: the span along x, the range of volts,
// and whether the row times beside the log belong to it.
namespace pellomir::view {

enum class XMode {
    Row,
    Elapsed, // seconds since the first row
    Clock,   // UTC milliseconds, shown as local time of day
};

// The window logs a row per tick of this length.
inline constexpr double kSecondsPerRow = 0.1;
// The shown span moves on in steps of this part of itself, and so do the
// axis labels: relaid out on every row, they would cost more than the rest.
inline constexpr double kSpanSteps = 10;
// An autoscaled range is kept while the values fill at least this part of it.
inline constexpr double kLeastFill = 0.4;
// Times last changed this long before the log belong to an earlier run.
inline constexpr std::int64_t kStaleTimesNs = 2'000'000'000;

// "The last `seconds`" in the x axis' units: rows at the window's pace,
// seconds, or milliseconds.
double SpanInUnits(XMode mode, double seconds);

struct XSpan {
    double Left = 0;
    double Right = 0;
    bool Cut = false; // rows left of Left are not drawn
};

// The x span to show. `firstX` and `lastX` are where the first and the last
// row with a place on the axis stand, none while no row has one; an empty
// plot starts at `emptyLeft` against the clock, at 0 otherwise. The last
// seconds move on in steps of a tenth, or of `leastStep` where that is more,
// up to half the span: each step redraws the plot whole, and rows numbered
// faster than the window writes them would step many times a second. The
// whole run is at least one row, or a thousandth of the span, wide. The
// steps are counted from `stepsFrom` where given, else from the first row:
// rows counted from the run's start stand where they stood once the rows
// before them come too.
XSpan VisibleSpan(XMode mode, bool wholeRun, double seconds, std::optional<double> firstX, std::optional<double> lastX,
    double emptyLeft, double leastStep = 0, std::optional<double> stepsFrom = std::nullopt);

struct YRange {
    double Least = 0;
    double Greatest = 0;
    friend bool operator==(const YRange&, const YRange&) = default;
};

struct YChange {
    YRange Range;
};

// The autoscaled range for values from `least` to `greatest` (least above
// greatest for none), or nothing while the shown range holds them and they
// fill enough of it: a range that moved with every row would move the
// labels too.
std::optional<YChange> AutoscaledRange(YRange shown, double least, double greatest);

// The range the user set, never empty.
YRange FixedRange(double least, double greatest);

// The labels of a range this wide (volts, rows or seconds): every step of 1, 2 or 5 times a power of
// ten that gives four to ten of them, at its multiples, with the decimals
// the step needs (one at least). The range itself stays as it is, so that
// clipped values of a ±10 V board with their margin, -11 to 11 V, fill the
// plot, labelled every 5 V from -10 to 10. A step of 0 for a range of none.
struct YTicks {
    double Step = 0;
    int Decimals = 1;
};
YTicks TicksFor(double width);

// Whether the row times beside the log are of its run: a side file left by
// an earlier run stops changing while the log goes on. Times are last-change
// times in nanoseconds, 0 for a file not followed.
bool TimesBelongToLog(std::size_t timesCount, std::int64_t logModifiedNs, std::int64_t timesModifiedNs);

// The side file may hold this many rows more than the log read just before it.
inline constexpr std::int64_t kTimesAheadRows = 64;

// What the two files hold, beside their last-change times.
struct TimesAndLog {
    std::size_t TimesCount = 0;
    std::int64_t LogModifiedNs = 0;
    std::int64_t TimesModifiedNs = 0;
    // The last row numbers each holds; the log's only once it is read to
    // its end, since a long log is read a slice at a time.
    std::optional<std::int64_t> LogLastRow;
    std::optional<std::int64_t> TimesLastRow;
    // The log started over (a new run, emptied, replaced) and the side file
    // has not since: what it holds is the earlier run's.
    bool LogStartedOverAlone = false;
};

// The same decided by what the files hold as well: times of a side file that
// did not start over with the log, or that holds rows beyond the log's, are
// an earlier run's, however recently either file changed.
bool TimesBelongToLog(const TimesAndLog& files);

} // namespace pellomir::view
