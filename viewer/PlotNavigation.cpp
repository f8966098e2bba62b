/*
 * Holds the x span that gestures give and reports whether it changed, mapping pixels to values
 * linearly over the span last drawn. Zoom, pan, pick and centring all start from Drawn, so Drew
 * must follow every redraw; a wheel zoom also leaves an anchor that KeepAnchor uses once.
 */
#include "viewer/PlotNavigation.h"

#include <cmath>

namespace pellomir::view {

double PlotNavigation::ValueAt(double pixel, Pixels area) const
{
    // With Drawn from 100 to 200 and the area at 50, 400 wide, pixel 150 gives 100 + 100 / 400 *
    // 100 = 125.
    return Drawn.Left + (pixel - area.Left) / area.Width * Drawn.Width();
}

double PlotNavigation::PixelOf(double value, Pixels area) const
{
    return area.Left + (value - Drawn.Left) / Drawn.Width() * area.Width;
}

bool PlotNavigation::HoldAnchored(XRange range, XMode mode, std::optional<std::pair<double, double>> anchor)
{
    // Set even when the span is unchanged; Hold passes none, so any other gesture drops the
    // anchor.
    Anchor = anchor;
    if (Held && *Held == range)
        return false;
    Held = range;
    HeldOn = mode;
    return true;
}

bool PlotNavigation::Hold(XRange range, XMode mode)
{
    return HoldAnchored(range, mode, std::nullopt);
}

bool PlotNavigation::ZoomAt(double pixel, double factor, Pixels area, const XBounds& bounds, XMode mode)
{
    const bool anchored = !std::isnan(pixel);
    const double at = anchored ? ValueAt(pixel, area) : std::nan("");
    return HoldAnchored(
        ZoomedAround(Drawn, at, factor, bounds), mode, anchored ? std::optional(std::pair {pixel, at}) : std::nullopt);
}

bool PlotNavigation::PanDragged(double dx, Pixels area, const XBounds& bounds, XMode mode)
{
    if (!(area.Width > 0))
        return false;
    // Dragging right shows earlier values: a drag from a span 100 wide over 400 pixels, 40 pixels
    // on, pans by -10 from where it began.
    return Hold(Panned(DragFrom, -dx * DragFrom.Width() / area.Width, bounds), mode);
}

bool PlotNavigation::PanBy(double widths, const XBounds& bounds, XMode mode)
{
    return Hold(Panned(Drawn, widths * Drawn.Width(), bounds), mode);
}

bool PlotNavigation::ToStart(const XBounds& bounds, XMode mode)
{
    return Hold(Panned(Drawn, bounds.First - Drawn.Left, bounds), mode);
}

bool PlotNavigation::Pick(double fromPixel, double toPixel, Pixels area, const XBounds& bounds, XMode mode)
{
    return Hold(Picked(ValueAt(fromPixel, area), ValueAt(toPixel, area), bounds), mode);
}

bool PlotNavigation::CentreOn(double x, const XBounds& bounds, XMode mode)
{
    if (!std::isfinite(x))
        return false;
    const double half = Drawn.Width() / 2;
    return Hold(Clamped({x - half, x + half}, bounds), mode);
}

bool PlotNavigation::KeepAnchor(Pixels area, const std::optional<XBounds>& bounds)
{
    if (!Anchor || !Held)
        return false;
    const auto [pixel, value] = *Anchor;
    // Used only once: dropped before the checks, so a call without bounds also drops it.
    Anchor.reset();
    if (!bounds || !(area.Width > 0))
        return false;
    const double width = Held->Width();
    // With the anchor's value 125 at pixel 150, the area at 50, 400 wide, and a span 100 wide,
    // left is 125 - 0.25 * 100 = 100.
    const double left = value - (pixel - area.Left) / area.Width * width;
    const XRange kept = Clamped({left, left + width}, *bounds);
    if (kept == *Held)
        return false;
    Held = kept;
    return true;
}

bool PlotNavigation::Follow()
{
    Anchor.reset();
    if (!Held)
        return false;
    Held.reset();
    return true;
}

bool PlotNavigation::AskSpan(bool whole)
{
    Whole = whole;
    return Follow();
}

void PlotNavigation::CarryTo(XMode mode, const std::function<std::optional<double>(double)>& carried)
{
    if (!Held)
        return;
    const std::optional<double> left = carried(Held->Left);
    const std::optional<double> right = carried(Held->Right);
    // The mode changes even when the span is let go.
    HeldOn = mode;
    if (left && right && *right > *left)
        Held = XRange {*left, *right};
    else
        Held.reset();
}

void PlotNavigation::Forget() noexcept
{
    // Whole and the stated span stay, so StatusStale tells of the release.
    Held.reset();
    DrawnHeld.reset();
    Anchor.reset();
}

} // namespace pellomir::view
