#pragma once

#include "viewer/VisibleSpan.h"

#include <cstddef>
#include <optional>

// Where the user takes the plot along x: a zoom around a point, a pan, a
// range dragged out. The window maps wheel, drag and keys to these; what
// they give stays on show, while rows arrive, until the plot follows the
// run again.
namespace pellomir::view {

// One wheel notch, or one zoom key, narrows the span to this part of itself.
inline constexpr double kZoomStep = 0.8;
// An arrow key moves the span by this part of its width.
inline constexpr double kPanStep = 0.1;
// A span never shows fewer rows than this.
inline constexpr double kLeastRows = 5;

struct XRange {
    double Left = 0;
    double Right = 0;
    double Width() const noexcept { return Right - Left; }
    friend bool operator==(const XRange&, const XRange&) = default;
};

// How far the run reaches along x, and the narrowest span worth showing.
// A span stays inside [First, max(Last, First + LeastWidth)].
struct XBounds {
    double First = 0;
    double Last = 0;
    double LeastWidth = 1;
};

// The width of a few rows: at the rows' own pace where more than one has a
// place on the axis, else at the window's pace.
double LeastWidth(XMode mode, std::optional<double> firstX, std::optional<double> lastX, std::size_t rows);

// The bounds of the rows from `firstX` to `lastX`, `rows` of them.
XBounds BoundsOf(XMode mode, double firstX, double lastX, std::size_t rows);

// `shown` no wider than the run, no narrower than LeastWidth, and inside it.
XRange Clamped(XRange shown, const XBounds& bounds);

// The span `factor` times as wide (below 1 zooms in), `at` staying where it
// was across the plot; a point outside the span, or none, zooms around its
// middle.
XRange ZoomedAround(XRange shown, double at, double factor, const XBounds& bounds);

// The span moved by `by` along x, stopped at the ends of the run.
XRange Panned(XRange shown, double by, const XBounds& bounds);

// The part of the run from `from` to `to`, either way round, widened about its middle
// to LeastWidth.
XRange Picked(double from, double to, const XBounds& bounds);

// The volts the user takes the plot to: never narrower than this, and
// inside what the range's boxes take.
inline constexpr double kLeastVolts = 0.01;
inline constexpr double kMostVolts = 1000;

// The range `factor` times as wide, `at` staying where it was up the plot;
// a point outside the range, or none, zooms around its middle.
YRange VoltsZoomedAround(YRange shown, double at, double factor);

// The range moved up by `by` volts, stopped at the ends of what is allowed.
YRange VoltsPanned(YRange shown, double by);

// The zoom of a wheel turned by `notches` (eighths of 15 degrees each add up
// to one; a touchpad gives parts of one): away from the user zooms in.
double WheelFactor(double notches);

} // namespace pellomir::view
