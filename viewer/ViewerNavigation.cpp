// The window's binding of zoom, pan and following to PlotNavigation: the
// gestures are told in pixels, the span is held in the x axis' values.
#include "viewer/CurveItem.h"
#include "viewer/CurveSet.h"
#include "viewer/PlotAxes.h"
#include "viewer/PlotGestures.h"
#include "viewer/PlotToolbar.h"
#include "viewer/PlotView.h"
#include "viewer/ViewerWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pellomir::view {

// The gestures get a function that reads the plot area on each call, so they follow every change
// of layout.
void ViewerWindow::BuildNavigation()
{
    Gestures = new PlotGestures(View, [this] { return Plot->plotArea(); });
    // The keys zoom and pan from the start, not the first of the controls.
    View->setFocus(Qt::OtherFocusReason);

    // It starts disabled; Moved enables it whenever navigation is not following.
    FollowAction = new QAction(QStringLiteral("&Follow run"), this);
    FollowAction->setShortcuts({QKeySequence(Qt::Key_End), QKeySequence(Qt::Key_F)});
    FollowAction->setToolTip(QStringLiteral("Follow the run again as it grows (End, F)"));
    FollowAction->setEnabled(false);
    if (auto* tools = findChild<QToolBar*>()) {
        const QList<QAction*> actions = tools->actions();
        // Beside the choice of span that following returns to.
        QAction* before = nullptr;
        // The loop stops one short of the end so that at + 1 is valid; if the whole-run box is
        // last or absent, before stays null and insertAction appends the action.
        for (qsizetype at = 0; at + 1 < actions.size(); ++at) {
            if (tools->widgetForAction(actions[at]) == Tools->WholeRun())
                before = actions[at + 1];
        }
        tools->insertAction(before, FollowAction);
    }
    // Also added to the window, so End and F work without focus on the toolbar.
    addAction(FollowAction);
    connect(FollowAction, &QAction::triggered, this, &ViewerWindow::FollowRun);
    // Another span asked for is followed.
    connect(Tools->SpanSeconds(), &QSpinBox::valueChanged, this, &ViewerWindow::FollowRun);

    connect(Gestures, &PlotGestures::ZoomAt, this, &ViewerWindow::ZoomAt);
    // Axis labels of another width move the plot's edge after a zoom; what
    // was under the pointer is put back under it, once the layout is done.
    connect(Plot, &QChart::plotAreaChanged, this, [this] {
        // The anchor is kept after a zero-delay timer, so it runs once the current layout is done;
        // KeepAnchor checks again, as the anchor may be gone by then.
        if (Navigation.AnchorPending())
            QTimer::singleShot(0, this, &ViewerWindow::KeepAnchor);
    });
    connect(Gestures, &PlotGestures::PanStarted, this, [this] { Navigation.StartPan(); });
    // With no bounds, when no row has a place on the axis, every gesture here is ignored.
    connect(Gestures, &PlotGestures::PanDragged, this, [this](double dx) {
        if (const std::optional<XBounds> bounds = Bounds())
            Moved(Navigation.PanDragged(dx, AreaPixels(), *bounds, ShownXMode()));
    });
    connect(Gestures, &PlotGestures::PanBy, this, [this](double widths) {
        if (const std::optional<XBounds> bounds = Bounds())
            Moved(Navigation.PanBy(widths, *bounds, ShownXMode()));
    });
    connect(Gestures, &PlotGestures::ToStart, this, [this] {
        if (const std::optional<XBounds> bounds = Bounds())
            Moved(Navigation.ToStart(*bounds, ShownXMode()));
    });
    connect(Gestures, &PlotGestures::RangePicked, this, [this](double from, double to) {
        if (const std::optional<XBounds> bounds = Bounds())
            Moved(Navigation.Pick(from, to, AreaPixels(), *bounds, ShownXMode()));
    });
    connect(Gestures, &PlotGestures::Follow, this, &ViewerWindow::FollowRun);
}

// Applied in order: span in seconds, whole run, axis, then the shown channels.
void ViewerWindow::ShowAsAsked(const ViewerOptions& options)
{
    if (options.SpanSeconds)
        ShowLastSeconds(*options.SpanSeconds);
    if (options.WholeRun)
        ShowWholeRun(true);
    if (options.Axis)
        SetXMode(*options.Axis);
    if (options.Channels) {
        for (std::size_t channel = 0; channel < kChannelCount; ++channel)
            SetChannelShown(channel, (*options.Channels)[channel]);
    }
}

QWidget* ViewerWindow::PlotViewport() const
{
    return View->viewport();
}

QRectF ViewerWindow::PlotArea() const
{
    return Plot->plotArea();
}

// The plot area's left edge and width, the pixels through which navigation converts values.
PlotNavigation::Pixels ViewerWindow::AreaPixels() const
{
    const QRectF area = PlotArea();
    return {area.left(), area.width()};
}

double ViewerWindow::ValueAtPixel(double x) const
{
    return Navigation.ValueAt(x, AreaPixels());
}

double ViewerWindow::PixelOfValue(double x) const
{
    return Navigation.PixelOf(x, AreaPixels());
}

// End is the row count against the row and the end of the timed rows otherwise; the first and last
// x are the nearest rows from either end that have a place, and both stay empty when no row has
// one.
ViewerWindow::Reach ViewerWindow::RunReach(XMode mode, const RunData::XScale& scale) const
{
    Reach reach;
    reach.End = mode == XMode::Row ? Data().Size() : Data().TimedEnd();
    for (std::size_t index = 0; index < reach.End && !reach.FirstX; ++index)
        reach.FirstX = XOf(index, scale);
    for (std::size_t index = reach.End; index > 0 && !reach.LastX; --index)
        reach.LastX = XOf(index - 1, scale);
    return reach;
}

std::optional<XBounds> ViewerWindow::Bounds() const
{
    const XMode mode = ShownXMode();
    const Reach reach = RunReach(mode, Scale(mode));
    if (!reach.FirstX || !reach.LastX)
        return std::nullopt;
    return BoundsOf(mode, *reach.FirstX, *reach.LastX, reach.End);
}

// Following's action is refreshed even when nothing moved; only a real change redraws and updates
// the pointer's value.
void ViewerWindow::Moved(bool changed)
{
    FollowAction->setEnabled(!Navigation.Following());
    if (!changed)
        return;
    Redraw();
    PointerStill();
}

void ViewerWindow::PointerStill()
{
    // The pointer stood still while the plot moved under it.
    if (const double pointer = Gestures->PointerPixel(); !std::isnan(pointer))
        PointAt(ValueAtPixel(pointer));
}

void ViewerWindow::FollowRun()
{
    Moved(Navigation.Follow());
}

// A choice that moves nothing still redraws.
void ViewerWindow::AskSpan(bool whole)
{
    if (Navigation.AskSpan(whole))
        Moved(true);
    else
        Redraw();
}

void ViewerWindow::ShowSpanChoice()
{
    // While held, neither the whole run nor the last seconds are on show;
    // ticking the box follows the whole run, End the span it was following.
    const PlotNavigation::SpanChoice choice = Navigation.Choice();
    // Blocked, so setting the box does not send its change back into navigation.
    if (Tools->WholeRun()->isChecked() != choice.WholeTicked) {
        const QSignalBlocker quiet(Tools->WholeRun());
        Tools->WholeRun()->setChecked(choice.WholeTicked);
    }
    Tools->SpanSeconds()->setEnabled(choice.SecondsOpen);
}

// Following holds no span; otherwise a held span is taken to exist.
std::optional<FollowedLog::RowSpan> ViewerWindow::HeldRowNumbers() const
{
    if (Navigation.Following())
        return std::nullopt;
    return RowNumbersWithin(*Navigation.HeldSpan());
}

// A row whose x lies exactly on Right is counted within, since after steps past it when its x is
// at most Right.
std::optional<FollowedLog::RowSpan> ViewerWindow::RowNumbersWithin(XRange range) const
{
    const XMode mode = ShownXMode();
    const RunData::XScale scale = Scale(mode);
    const std::size_t end = RunReach(mode, scale).End;
    if (end == 0)
        return std::nullopt;
    const auto atOrAfter = [&](double x) {
        return std::min(end,
            scale.ByTime ? Data().IndexAtOrAfterTime(x * scale.MsPerUnit + scale.OriginMs, scale.Steady)
                         : Data().IndexAtOrAfter(static_cast<std::int64_t>(std::ceil(x))));
    };
    const std::size_t first = atOrAfter(range.Left);
    std::size_t after = atOrAfter(range.Right);
    if (after < end) {
        if (const std::optional<double> x = XOf(after, scale); x && *x <= range.Right)
            ++after;
    }
    // When first equals after, the span is the row at first (clamped to the last) and the row
    // before it, so its start is later than its end.
    if (first < after)
        return FollowedLog::RowSpan {Data().RowNumber(first), Data().RowNumber(after - 1)};
    // None within: the rows either side, the later first.
    return FollowedLog::RowSpan {
        Data().RowNumber(std::min(first, end - 1)), Data().RowNumber(first > 0 ? first - 1 : 0)};
}

void ViewerWindow::ForgetNavigation()
{
    Navigation.Forget();
    FollowAction->setEnabled(false);
}

void ViewerWindow::ZoomAt(double pixel, double factor)
{
    if (const std::optional<XBounds> bounds = Bounds())
        Moved(Navigation.ZoomAt(pixel, factor, AreaPixels(), *bounds, ShownXMode()));
}

void ViewerWindow::KeepAnchor()
{
    if (Navigation.AnchorPending())
        Moved(Navigation.KeepAnchor(AreaPixels(), Bounds()));
}

// The held span, or the shown one, widened by one row each side and clamped to end; first 10, last
// 20 and end 100 give 9 to 21.
std::pair<std::size_t, std::size_t> ViewerWindow::HeldRows(const RunData::XScale& scale, std::size_t end) const
{
    const auto atOrAfter = [&](double x) {
        return scale.ByTime ? Data().IndexAtOrAfterTime(x * scale.MsPerUnit + scale.OriginMs, scale.Steady)
                            : Data().IndexAtOrAfter(static_cast<std::int64_t>(std::ceil(x)));
    };
    const XRange held = Navigation.HeldSpan().value_or(Navigation.Shown());
    const std::size_t first = atOrAfter(held.Left);
    const std::size_t last = atOrAfter(held.Right);
    // The rows just outside carry the curves to the edges.
    return {first > 0 ? first - 1 : 0, std::min(end, last < end ? last + 1 : end)};
}

// True only when navigation says the held span is drawn as it stands in this mode, the axes are in
// that mode, and the curves drew exactly these rows at a width of at least 16 pixels.
bool ViewerWindow::HeldRowsDrawn() const
{
    const XMode mode = ShownXMode();
    if (!Navigation.HeldAsDrawn(mode) || Axes->Mode() != mode)
        return false;
    const RunData::XScale scale = Scale(mode);
    const auto [first, end] = HeldRows(scale, RunReach(mode, scale).End);
    return Shapes->Drew(first, end, std::max(16, static_cast<int>(Plot->plotArea().width())));
}

// Each x of the old mode goes to its nearest row and on to that row's x in the new mode; no row,
// or a row with no place in the new mode, gives nothing.
void ViewerWindow::CarryHeldTo(XMode mode)
{
    const RunData::XScale from = Scale(Navigation.HeldMode());
    const RunData::XScale to = Scale(mode);
    Navigation.CarryTo(mode, [&](double x) -> std::optional<double> {
        const std::size_t index = from.ByTime
            ? Data().NearestIndexAtTime(x * from.MsPerUnit + from.OriginMs, from.Steady)
            : Data().NearestIndex(x);
        if (index >= Data().Size())
            return std::nullopt;
        return XOf(index, to);
    });
    // Carrying can end or start following, so the action is refreshed.
    FollowAction->setEnabled(!Navigation.Following());
}

} // namespace pellomir::view
