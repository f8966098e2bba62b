/*
 * Works out what the plot shows: converts a seconds span into the x axis' units, picks the x span
 * to draw, autoscales or fixes the volts range, chooses label steps, and decides whether the side
 * file of row times belongs to the log.
 */
#include "viewer/VisibleSpan.h"

#include <algorithm>
#include <cmath>

namespace pellomir::view {

double SpanInUnits(XMode mode, double seconds)
{
    switch (mode) {
    case XMode::Row:
        return std::round(seconds / kSecondsPerRow);
    case XMode::Elapsed:
        return seconds;
    case XMode::Clock:
        return seconds * 1000.0;
    }
    // Reached only if `mode` holds none of the listed values.
    return seconds;
}

XSpan VisibleSpan(XMode mode, bool wholeRun, double seconds, std::optional<double> firstX, std::optional<double> lastX,
    double emptyLeft, double leastStep, std::optional<double> stepsFrom)
{
    const double span = SpanInUnits(mode, seconds);
    if (!firstX || !lastX) {
        const double left = mode == XMode::Clock ? emptyLeft : 0;
        return {left, left + (wholeRun ? 1 : span), false};
    }
    // Also ensures Right is at least Left plus one row, or a thousandth of the span, so a
    // single-row run still has width.
    XSpan shown {*firstX, std::max(*lastX, *firstX + (mode == XMode::Row ? 1 : span / 1000)), !wholeRun};
    if (wholeRun)
        return shown;
    if (*lastX - shown.Left < span) {
        shown.Right = shown.Left + span;
    } else {
        // Counting from 0 with span 100 rows and step 10, lastX 250 gives Right 250 and Left 150;
        // lastX 251 jumps to Right 260 and Left 160.
        const double step = std::max(span / kSpanSteps, std::min(leastStep, span / 2));
        const double from = stepsFrom && *stepsFrom <= *lastX ? *stepsFrom : shown.Left;
        shown.Right = from + std::ceil((*lastX - from) / step) * step;
        shown.Left = shown.Right - span;
    }
    return shown;
}

std::optional<YChange> AutoscaledRange(YRange shown, double least, double greatest)
{
    if (least > greatest)
        return YChange {{-1, 1}};
    // Values -10 to 10 get a margin of 1, giving -11 to 11.
    const double margin = std::max(0.05 * (greatest - least), 0.01);
    if (shown.Least <= least && greatest <= shown.Greatest
        && greatest - least + 2 * margin >= kLeastFill * (shown.Greatest - shown.Least))
        return std::nullopt;
    return YChange {{least - margin, greatest + margin}};
}

YRange FixedRange(double least, double greatest)
{
    return {least, std::max(least + 0.001, greatest)};
}

YTicks TicksFor(double width)
{
    if (!(width > 0) || !std::isfinite(width))
        return {};
    // The least round step that cuts the range into eight parts or fewer.
    const double least = width / 8;
    const double power = std::pow(10.0, std::floor(std::log10(least)));
    double step = 10 * power;
    for (const double factor : {1.0, 2.0, 5.0}) {
        // The tolerance stops rounding error in `least` from pushing an exact step up to the next
        // factor.
        if (factor * power >= least * (1 - 1e-9)) {
            step = factor * power;
            break;
        }
    }
    // Width 22 gives step 5 with 1 decimal; width 0.22 gives step 0.05 with 2 decimals.
    return {step, std::max(1, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)))};
}

bool TimesBelongToLog(std::size_t timesCount, std::int64_t logModifiedNs, std::int64_t timesModifiedNs)
{
    // Times may lag behind the log's last change by at most kStaleTimesNs.
    return timesCount > 0 && logModifiedNs != 0 && timesModifiedNs != 0
        && timesModifiedNs + kStaleTimesNs >= logModifiedNs;
}

bool TimesBelongToLog(const TimesAndLog& files)
{
    if (files.LogStartedOverAlone)
        return false;
    if (files.LogLastRow && files.TimesLastRow && *files.TimesLastRow > *files.LogLastRow + kTimesAheadRows)
        return false;
    return TimesBelongToLog(files.TimesCount, files.LogModifiedNs, files.TimesModifiedNs);
}

} // namespace pellomir::view
