/*
 * Keeps the plot's shown spans inside the run. Zooming, panning and picking on the x axis first
 * clamp a span's width between a least width and the whole run, then slide the span so it lies
 * within the run. The volt axis does the same within ±kMostVolts. A non-finite factor or offset
 * leaves the span as it was, and an anchor outside the span falls back to its middle.
 */
#include "viewer/Navigation.h"

#include <algorithm>
#include <cmath>

namespace pellomir::view {

double LeastWidth(XMode mode, std::optional<double> firstX, std::optional<double> lastX, std::size_t rows)
{
    // The least width is kLeastRows rows at the run's average step: a run from x 0 to 99 over 100
    // rows gives kLeastRows × 1.
    if (firstX && lastX && rows > 1 && *lastX > *firstX)
        return kLeastRows * (*lastX - *firstX) / static_cast<double>(rows - 1);
    return mode == XMode::Row ? kLeastRows : SpanInUnits(mode, kLeastRows * kSecondsPerRow);
}

XBounds BoundsOf(XMode mode, double firstX, double lastX, std::size_t rows)
{
    return {firstX, lastX, LeastWidth(mode, firstX, lastX, rows)};
}

namespace {

// A run narrower than the least width still reaches First + LeastWidth, so a span of the least
// width always fits.
double WorldRight(const XBounds& bounds)
{
    return std::max(bounds.Last, bounds.First + bounds.LeastWidth);
}

double WidthWithin(double width, const XBounds& bounds)
{
    if (!std::isfinite(width))
        width = bounds.LeastWidth;
    // The upper bound is never below LeastWidth, which WorldRight guarantees, so the clamp stays
    // ordered.
    return std::clamp(width, bounds.LeastWidth, WorldRight(bounds) - bounds.First);
}

// A span of its width moved inside the run.
XRange Placed(double left, double width, const XBounds& bounds)
{
    left = std::clamp(left, bounds.First, WorldRight(bounds) - width);
    return {left, left + width};
}

} // namespace

XRange Clamped(XRange shown, const XBounds& bounds)
{
    const double width = WidthWithin(shown.Width(), bounds);
    // A span cut down keeps its middle.
    const double left = width == shown.Width() ? shown.Left : shown.Left + (shown.Width() - width) / 2;
    return Placed(left, width, bounds);
}

XRange ZoomedAround(XRange shown, double at, double factor, const XBounds& bounds)
{
    shown = Clamped(shown, bounds);
    if (!(at >= shown.Left && at <= shown.Right))
        at = (shown.Left + shown.Right) / 2;
    if (!(factor > 0) || !std::isfinite(factor))
        return shown;
    const double width = WidthWithin(shown.Width() * factor, bounds);
    // Keeps `at` at the same fraction of the span. For example, [0, 10] zoomed by 0.5 around 2
    // gives width 5 and left 1, so `at` stays 20% in.
    const double left = at - (at - shown.Left) * width / shown.Width();
    return Placed(left, width, bounds);
}

XRange Panned(XRange shown, double by, const XBounds& bounds)
{
    shown = Clamped(shown, bounds);
    if (!std::isfinite(by))
        return shown;
    return Placed(shown.Left + by, shown.Width(), bounds);
}

XRange Picked(double from, double to, const XBounds& bounds)
{
    if (from > to)
        std::swap(from, to);
    // What lies outside the run is not part of the choice.
    from = std::clamp(from, bounds.First, WorldRight(bounds));
    to = std::clamp(to, bounds.First, WorldRight(bounds));
    const double width = WidthWithin(to - from, bounds);
    // The pick, widened to at least the least width, stays centred on the middle of its clamped
    // ends.
    return Placed((from + to) / 2 - width / 2, width, bounds);
}

namespace {

YRange VoltsPlaced(double least, double width)
{
    least = std::clamp(least, -kMostVolts, kMostVolts - width);
    return {least, least + width};
}

} // namespace

YRange VoltsZoomedAround(YRange shown, double at, double factor)
{
    const double was = shown.Greatest - shown.Least;
    if (!(was > 0) || !std::isfinite(was) || !(factor > 0) || !std::isfinite(factor))
        return shown;
    if (!(at >= shown.Least && at <= shown.Greatest))
        at = (shown.Least + shown.Greatest) / 2;
    const double width = std::clamp(was * factor, kLeastVolts, 2 * kMostVolts);
    return VoltsPlaced(at - (at - shown.Least) * width / was, width);
}

YRange VoltsPanned(YRange shown, double by)
{
    const double width = std::clamp(shown.Greatest - shown.Least, kLeastVolts, 2 * kMostVolts);
    if (!std::isfinite(by) || !std::isfinite(shown.Least))
        return shown;
    return VoltsPlaced(shown.Least + by, width);
}

double WheelFactor(double notches)
{
    // Negative notches give the inverse factor, so one notch in and one notch out cancel.
    return std::pow(kZoomStep, notches);
}

} // namespace pellomir::view
