/*
 * Paints the curves itself over the chart's plot area, mapping plot values to pixels. Replace and
 * Append change a channel's points and record the changed x span through Touch; Commit then turns
 * that span into one repaint of a pixel strip, or repaints the whole item when ranges, lanes,
 * shown channels or markers changed. paint maps the shown curves into Mapped, over one range or
 * one lane per shown channel, strokes them through StrokeMapped and draws the markers last.
 * boundingRect is the cached Area, so PlotAreaChanged must run whenever the chart's plot area
 * moves.
 */
#include "viewer/CurveItem.h"

#include <QChart>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <cmath>

namespace pellomir::view {

namespace {

// Orders points by x alone, for the Rising checks.
bool ByX(const QPointF& a, const QPointF& b)
{
    return a.x() < b.x();
}

} // namespace

CurveItem::CurveItem(QChart* chart)
    : Chart(chart)
{
    // An empty curve counts as rising, so a channel's first Append keeps the exposed-columns
    // search.
    Shown.fill(true);
    Rising.fill(true);
    setZValue(10);                        // above the grid
    setFlag(ItemUsesExtendedStyleOption); // for the exposed part alone
}

QRectF CurveItem::boundingRect() const
{
    return Area;
}

void CurveItem::SetRanges(double left, double right, double bottom, double top)
{
    // An empty or inverted span is widened to one unit, so the scales in paint and Commit never
    // divide by zero; e.g. left 5, right 5 becomes 5..6.
    right = right > left ? right : left + 1;
    top = top > bottom ? top : bottom + 1;
    // Unchanged ranges leave WholeDirty alone, so a redraw over the same axes repaints only the
    // strip Touch recorded.
    if (left == Left && right == Right && bottom == Bottom && top == Top)
        return;
    Left = left;
    Right = right;
    Bottom = bottom;
    Top = top;
    WholeDirty = true;
}

void CurveItem::SetLanes(bool on)
{
    if (on != InLanes)
        WholeDirty = true;
    InLanes = on;
}

void CurveItem::SetLaneRange(std::size_t channel, double least, double greatest)
{
    // Widened like the plot's ranges; e.g. least 2, greatest 1 becomes 2..3.
    greatest = greatest > least ? greatest : least + 1;
    if (least == LaneLeast[channel] && greatest == LaneGreatest[channel])
        return;
    LaneLeast[channel] = least;
    LaneGreatest[channel] = greatest;
    // Outside lanes a lane range is not drawn, and turning lanes on repaints everything anyway.
    if (InLanes)
        WholeDirty = true;
}

void CurveItem::Replace(std::size_t channel, QList<QPointF>& points)
{
    QList<QPointF>& old = Curves[channel];
    // The first point that differs; the segment that leads to it changes too.
    const qsizetype common = std::min(old.size(), points.size());
    qsizetype same = 0;
    while (same < common && old[same] == points[same])
        ++same;
    if (same != old.size() || same != points.size()) {
        // Starting one point back covers the segment into the first differing point; e.g. old x
        // 0,1,2 and new x 0,1,5 give same 2, from 1, and a span from x 1 to 5.
        const qsizetype from = same > 0 ? same - 1 : 0;
        double x = Left;
        // Where one list ends before `from`, the other list gives the start.
        if (from < old.size() && from < points.size())
            x = std::min(old[from].x(), points[from].x());
        else if (from < points.size())
            x = points[from].x();
        else if (from < old.size())
            x = old[from].x();
        // Up to the last point of either, old or new.
        double to = x;
        if (!old.isEmpty())
            to = std::max(to, old.back().x());
        if (!points.isEmpty())
            to = std::max(to, points.back().x());
        Touch(x, to);
    }
    old.swap(points);
    // Checked over the whole new curve; one point out of order makes MapExposed map every point.
    Rising[channel] = std::is_sorted(old.begin(), old.end(), ByX);
}

void CurveItem::Append(std::size_t channel, const QList<QPointF>& points)
{
    if (points.isEmpty())
        return;
    QList<QPointF>& curve = Curves[channel];
    // The segment that leads to the first new point changes too.
    const double x = curve.isEmpty() ? points.front().x() : curve.back().x();
    Touch(x, points.back().x());
    // Stays true only if it was, the new first point is not left of the old last, and the new
    // points rise among themselves; once false, only a Replace can set it again.
    Rising[channel] = Rising[channel] && (curve.isEmpty() || curve.back().x() <= points.front().x())
        && std::is_sorted(points.begin(), points.end(), ByX);
    curve.append(points);
}

void CurveItem::Touch(double from, double to)
{
    // The first Touch since a Commit sets the span; later ones widen it to cover both.
    DirtyFrom = Dirty ? std::min(DirtyFrom, from) : from;
    DirtyTo = Dirty ? std::max(DirtyTo, to) : to;
    Dirty = true;
}

void CurveItem::Commit()
{
    if (WholeDirty) {
        update();
    } else if (Dirty) {
        // E.g. Area left 100 and width 500 over x 0..10 give 50 pixels per unit; a span of x 4..6
        // becomes the strip 298..402.
        const double xScale = Area.width() / (Right - Left);
        // A pixel to the left for the line's own width.
        // Whole pixels: a fractional strip is filled as a path, and that fill
        // is handed to worker threads for a strip of a few pixels.
        // The strip of the changed points, not the empty plot to their right.
        const double from = std::floor(std::max(Area.left(), Area.left() + (DirtyFrom - Left) * xScale - 2));
        const double to = std::ceil(std::min(Area.right(), Area.left() + (DirtyTo - Left) * xScale + 2));
        // A span lying wholly outside the area clamps to an empty strip and repaints nothing.
        if (from < Area.right() && to > from)
            update(QRectF(QPointF(from, std::floor(Area.top())), QPointF(to, std::ceil(Area.bottom()))));
    }
    WholeDirty = false;
    Dirty = false;
}

void CurveItem::PlotAreaChanged()
{
    // Must precede the change of Area, which boundingRect returns. Pending strips are dropped
    // since the whole item is repainted.
    prepareGeometryChange();
    Area = Chart->plotArea();
    WholeDirty = false;
    Dirty = false;
    update();
}

void CurveItem::MapExposed(std::size_t channel, bool partly, double exposedLeft, double exposedRight, double xScale,
    double bottom, double least, double yScale)
{
    // Only the points of the exposed columns and their neighbours, when the
    // x values rise as they do but for a clock set back.
    const QList<QPointF>& points = Curves[channel];
    qsizetype first = 0;
    qsizetype last = points.size();
    // The binary searches need x sorted, so an unsorted curve maps every point. One neighbour each
    // side keeps the segments crossing the exposed edges; e.g. x 0..9 exposed over 3.5..6.2 maps
    // the points x 3..7.
    if (partly && Rising[channel]) {
        const auto byX = [](const QPointF& point, double x) { return point.x() < x; };
        first = std::lower_bound(points.begin(), points.end(), exposedLeft, byX) - points.begin();
        last = std::lower_bound(points.begin() + first, points.end(), exposedRight, byX) - points.begin();
        first = std::max<qsizetype>(0, first - 1);
        last = std::min(points.size(), last + 1);
    }
    QList<QPointF>& mapped = Mapped[channel];
    mapped.resize(last - first);
    for (qsizetype i = first; i < last; ++i)
        mapped[i - first]
            = QPointF(Area.left() + (points[i].x() - Left) * xScale, bottom - (points[i].y() - least) * yScale);
}

void CurveItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    const double xScale = Area.width() / (Right - Left);
    const double yScale = Area.height() / (Top - Bottom);
    // Antialiasing off keeps every line one pixel wide, as the canvas' column fills assume.
    const QRectF exposed = option->exposedRect.intersected(Area);
    painter->setClipRect(exposed);
    painter->setRenderHint(QPainter::Antialiasing, false);
    // The exposed edges back in plot x, for MapExposed's search.
    const double exposedLeft = Left + (exposed.left() - Area.left()) / xScale;
    const double exposedRight = Left + (exposed.right() - Area.left()) / xScale;
    if (InLanes) {
        PaintLanes(painter, exposed, xScale, exposedLeft, exposedRight);
        PaintMarkers(painter, xScale);
        return;
    }
    // A full paint maps every point without searching.
    const bool partly = exposed.width() < Area.width();
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        // Cleared for hidden channels too, so StrokeMapped skips them.
        Mapped[channel].clear();
        if (Shown[channel] && !Curves[channel].isEmpty())
            MapExposed(channel, partly, exposedLeft, exposedRight, xScale, Area.bottom(), Bottom, yScale);
    }
    StrokeMapped(painter, exposed);
    PaintMarkers(painter, xScale);
}

void CurveItem::StrokeMapped(QPainter* painter, const QRectF& exposed)
{
    double filled = 0;
    for (const QList<QPointF>& mapped : Mapped)
        filled += FilledPixels(mapped);
    // E.g. an exposed strip of 10 by 100 holds 1000 pixels; curves estimated to fill more go
    // through the canvas image.
    if (filled > exposed.width() * exposed.height())
        Canvas.Begin(exposed, painter->device()->devicePixelRatio());
    else
        Canvas.BeginOn(painter);
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        if (!Mapped[channel].isEmpty())
            Canvas.Stroke(Mapped[channel], Colours[channel]);
    }
    Canvas.End(painter);
}

void CurveItem::SetMarkers(std::vector<Marker> markers)
{
    if (markers == Marks)
        return;
    Marks = std::move(markers);
    WholeDirty = true;
}

void CurveItem::PaintMarkers(QPainter* painter, double xScale)
{
    if (Marks.empty())
        return;
    const QFontMetricsF metrics(painter->font());
    for (const Marker& marker : Marks) {
        // Rounding then adding half a pixel centres the one-pixel dashed line on a pixel column.
        const double x = std::round(Area.left() + (marker.X - Left) * xScale) + 0.5;
        if (x < Area.left() || x > Area.right())
            continue;
        painter->setPen(QPen(QColor(0xb0, 0x40, 0x00), 1, Qt::DashLine));
        painter->drawLine(QLineF(x, Area.top(), x, Area.bottom()));
        if (marker.Label.isEmpty())
            continue;
        // Right of the line, or left of it near the plot's right edge.
        const double width = metrics.horizontalAdvance(marker.Label) + 6;
        // E.g. at x 550.5 with a label 60 wide and the plot's right edge at 600, the label starts
        // at 488.5.
        const double left = x + width + 2 < Area.right() ? x + 2 : x - width - 2;
        const QRectF text(left, Area.bottom() - metrics.height() - 2, width, metrics.height());
        painter->fillRect(text, QColor(255, 255, 255, 220));
        painter->drawText(text, Qt::AlignCenter, marker.Label);
    }
}

void CurveItem::PaintLanes(
    QPainter* painter, const QRectF& exposed, double xScale, double exposedLeft, double exposedRight)
{
    // `lanes` lists the shown channels in order; lane i is drawn for lanes[i].
    std::array<std::size_t, kChannelCount> lanes {};
    std::size_t count = 0;
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        if (Shown[channel])
            lanes[count++] = channel;
    }
    if (count == 0)
        return;
    // E.g. a plot 400 high with 4 shown channels gives lanes 100 high.
    const double height = Area.height() / static_cast<double>(count);
    const auto band = [&](std::size_t lane) {
        return QRectF(Area.left(), Area.top() + height * static_cast<double>(lane), Area.width(), height);
    };
    const QFontMetricsF metrics(painter->font());
    const QLocale locale;
    for (std::size_t lane = 0; lane < count; ++lane) {
        const std::size_t channel = lanes[lane];
        const QRectF area = band(lane);
        if (!area.intersects(exposed))
            continue;
        // A separator above each lane but the first.
        if (lane > 0) {
            painter->setPen(QPen(QColor(0xc8, 0xc8, 0xc8), 0));
            painter->drawLine(QLineF(area.topLeft(), area.topRight()));
        }
        // The lane's own scale: its channel and the volts at its bottom and
        // top, beneath the curve so that the oldest rows stay in sight. In a
        // darker shade, so the curve's own colour is its alone.
        const QString label = QStringLiteral("%1  %2 .. %3 V")
                                  .arg(Names[channel], locale.toString(LaneLeast[channel], 'f', 3),
                                      locale.toString(LaneGreatest[channel], 'f', 3));
        const QRectF text(area.left() + 3, area.top() + 1, metrics.horizontalAdvance(label) + 4, metrics.height());
        painter->setPen(QPen(Colours[channel].darker(160), 1));
        painter->fillRect(text, QColor(255, 255, 255, 160));
        painter->drawText(text.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, label);
    }
    // Cleared for every channel, so lanes that are hidden or not exposed stroke nothing.
    for (QList<QPointF>& mapped : Mapped)
        mapped.clear();
    for (std::size_t lane = 0; lane < count; ++lane) {
        const std::size_t channel = lanes[lane];
        if (!band(lane).intersects(exposed))
            continue;
        // A pixel clear of the lane's edges, so neighbours do not touch.
        const double inner = std::max(1.0, band(lane).height() - 4);
        const double yScale = inner / (LaneGreatest[channel] - LaneLeast[channel]);
        const double bottom = band(lane).top() + 2 + inner;
        MapExposed(channel, exposed.width() < Area.width(), exposedLeft, exposedRight, xScale, bottom,
            LaneLeast[channel], yScale);
    }
    StrokeMapped(painter, exposed);
}

} // namespace pellomir::view
