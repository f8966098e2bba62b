#pragma once

#include "viewer/Navigation.h"
#include "viewer/VisibleSpan.h"

#include <functional>
#include <optional>
#include <utility>

namespace pellomir::view {

// Where the plot stands along x and who put it there: following the run, the
// whole of it or its last seconds, or held where the user took it. Gestures
// come in as pixels across the plot area and leave a held span in the x
// axis' values; each tells whether the span held changed, and so whether a
// redraw is due. No widget: the window asks it and draws what it says.
class PlotNavigation {
public:
    // The plot area across the view, in its pixels.
    struct Pixels {
        double Left = 0;
        double Width = 0;
    };

    bool Following() const noexcept { return !Held; }
    const std::optional<XRange>& HeldSpan() const noexcept { return Held; }
    // The axis the span was held on.
    XMode HeldMode() const noexcept { return HeldOn; }
    // The whole run is followed, not its last seconds.
    bool WholeAsked() const noexcept { return Whole; }
    // The span last drawn.
    XRange Shown() const noexcept { return Drawn; }

    // The value at a pixel of the plot area, and back, over the span last drawn.
    double ValueAt(double pixel, Pixels area) const;
    double PixelOf(double value, Pixels area) const;

    // Each holds the span it gives, on `mode`'s axis; false where that span
    // was already held.
    bool Hold(XRange range, XMode mode);
    // The wheel's zoom keeps the value under `pixel` there, also should the
    // plot area move once the axes are relabelled (see KeepAnchor); a NaN
    // pixel zooms around the middle.
    bool ZoomAt(double pixel, double factor, Pixels area, const XBounds& bounds, XMode mode);
    void StartPan() noexcept { DragFrom = Drawn; }
    // The drag begun with StartPan, `dx` pixels on.
    bool PanDragged(double dx, Pixels area, const XBounds& bounds, XMode mode);
    bool PanBy(double widths, const XBounds& bounds, XMode mode);
    bool ToStart(const XBounds& bounds, XMode mode);
    bool Pick(double fromPixel, double toPixel, Pixels area, const XBounds& bounds, XMode mode);
    // The span on show, as wide as it is, centred on `x` where the run allows.
    bool CentreOn(double x, const XBounds& bounds, XMode mode);

    // Whether a zoom's value still waits to be put back under its pixel.
    bool AnchorPending() const noexcept { return Anchor && Held; }
    // Puts it back for a plot area that moved, once; true where the span
    // moved. Without bounds, no row has a place, and it is dropped.
    bool KeepAnchor(Pixels area, const std::optional<XBounds>& bounds);

    // Follows the run again; false where it already did.
    bool Follow();
    // Follows the whole run or its last seconds; true where that let go of
    // a held span.
    bool AskSpan(bool whole);
    // What the span's controls say: the whole run ticked only while it is
    // followed, the seconds open only while they are.
    struct SpanChoice {
        bool WholeTicked = false;
        bool SecondsOpen = false;
    };
    SpanChoice Choice() const noexcept { return {Whole && !Held, !Whole && !Held}; }

    // A redraw showed `shown`, held or followed as now.
    void Drew(XRange shown) noexcept
    {
        Drawn = shown;
        DrawnHeld = Held;
    }
    // The span held is the one last drawn, on `mode`'s axis.
    bool HeldAsDrawn(XMode mode) const noexcept { return Held && DrawnHeld == Held && HeldOn == mode; }
    // Whether the status bar last told another span than the one held.
    bool StatusStale() const noexcept { return StatedHeld != Held; }
    void Stated() noexcept { StatedHeld = Held; }

    // Whether the span was held on another axis than `mode`'s.
    bool HeldOnOther(XMode mode) const noexcept { return Held && HeldOn != mode; }
    // The span held, carried to `mode`'s axis by `carried`, which gives where
    // a value of the old axis stands on the new one; let go where either
    // edge has no place there.
    void CarryTo(XMode mode, const std::function<std::optional<double>(double)>& carried);

    // A new run: nothing of the old one is held.
    void Forget() noexcept;

private:
    bool HoldAnchored(XRange range, XMode mode, std::optional<std::pair<double, double>> anchor);

    std::optional<XRange> Held; // the span the user took the plot to
    XMode HeldOn = XMode::Row;
    std::optional<XRange> DrawnHeld;  // what the last redraw held
    std::optional<XRange> StatedHeld; // what the status bar last told
    bool Whole = false;
    XRange Drawn;
    XRange DragFrom;
    std::optional<std::pair<double, double>> Anchor; // the pixel of the last zoom and its value
};

} // namespace pellomir::view
