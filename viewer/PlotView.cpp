/*
 * Turns pointer activity over the chart into signals: x in view pixels inside the plot area, gone
 * outside it or on leaving, and a double click's scene point once the base view has handled it.
 */
#include "viewer/PlotView.h"

#include <QMouseEvent>
#include <QPainter>

namespace pellomir::view {

void PlotView::mouseMoveEvent(QMouseEvent* event)
{
    QChartView::mouseMoveEvent(event);
    if (chart()->plotArea().contains(event->position()))
        emit PointerAt(event->position().x());
    else
        emit PointerGone();
}

void PlotView::drawBackground(QPainter* painter, const QRectF& rect)
{
    // Whole pixels, filled as a plain rectangle.
    painter->fillRect(rect.toAlignedRect(), backgroundBrush());
}

void PlotView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Raised before the base view sees the press and lowered only on release, so handlers reached
    // in between see it set.
    DoubleClicking = true;
    QChartView::mouseDoubleClickEvent(event);
    emit DoubleClicked(mapToScene(event->position().toPoint()));
}

void PlotView::mouseReleaseEvent(QMouseEvent* event)
{
    QChartView::mouseReleaseEvent(event);
    DoubleClicking = false;
}

void PlotView::leaveEvent(QEvent* event)
{
    QChartView::leaveEvent(event);
    emit PointerGone();
}

} // namespace pellomir::view
