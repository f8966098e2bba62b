/*
 * Paints the two cursors as dashed upright lines clipped to the chart's plot area, each numbered
 * in a black box. PlotAreaChanged must be called whenever the plot area moves, since the item's
 * bounds are the copy of it kept in Area.
 */
#include "viewer/CursorLines.h"

#include <QChart>
#include <QFontMetrics>
#include <QPainter>

namespace pellomir::view {

CursorLines::CursorLines(QChart* chart)
    : Chart(chart)
{
    setZValue(20); // above the curves
}

void CursorLines::PlotAreaChanged()
{
    // Called before Area changes, because boundingRect() returns Area.
    prepareGeometryChange();
    Area = Chart->plotArea();
    update();
}

void CursorLines::SetPixels(double one, double two)
{
    // NaN never equals itself, so two NaNs are taken as the same here and bring no repaint.
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    if (same(one, Pixels[0]) && same(two, Pixels[1]))
        return;
    Pixels = {one, two};
    update();
}

void CursorLines::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setClipRect(Area);
    const QFontMetrics metrics(painter->font());
    for (std::size_t cursor = 0; cursor < Pixels.size(); ++cursor) {
        // Rounded, then moved half a pixel, so the one-pixel line falls on a single column; a NaN
        // stays NaN and is passed over.
        const double x = std::round(Pixels[cursor]) + 0.5;
        if (std::isnan(x) || x < Area.left() || x > Area.right())
            continue;
        QPen pen(Qt::black, 1, Qt::DashLine);
        painter->setPen(pen);
        painter->drawLine(QPointF(x, Area.top()), QPointF(x, Area.bottom()));
        // The number in a box at the top, on the side with room for it.
        const QString number = QString::number(cursor + 1);
        const double width = metrics.horizontalAdvance(number) + 6;
        // The box goes to the right of the line where it fits inside the area, otherwise to its
        // left.
        const double left = x + width + 2 <= Area.right() ? x + 2 : x - width - 2;
        const QRectF box(left, Area.top() + 2, width, metrics.height() + 2);
        painter->setPen(Qt::black);
        painter->fillRect(box, Qt::black);
        painter->setPen(Qt::white);
        painter->drawText(box, Qt::AlignCenter, number);
    }
}

} // namespace pellomir::view
