#include "CurveItem.h"

#include <QChart>
#include <QPainter>

namespace pellomir::view {

CurveItem::CurveItem(QChart* chart)
    : Chart(chart)
{
    Shown.fill(true);
    setZValue(10); // above the grid
}

QRectF CurveItem::boundingRect() const
{
    return Area;
}

void CurveItem::SetRanges(double left, double right, double bottom, double top)
{
    Left = left;
    Right = right > left ? right : left + 1;
    Bottom = bottom;
    Top = top > bottom ? top : bottom + 1;
    update();
}

void CurveItem::PlotAreaChanged()
{
    prepareGeometryChange();
    Area = Chart->plotArea();
    update();
}

void CurveItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const double xScale = Area.width() / (Right - Left);
    const double yScale = Area.height() / (Top - Bottom);
    painter->setClipRect(Area);
    painter->setRenderHint(QPainter::Antialiasing, false);
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        const QList<QPointF>& points = Curves[channel];
        if (!Shown[channel] || points.isEmpty())
            continue;
        Mapped.resize(points.size());
        for (qsizetype i = 0; i < points.size(); ++i) {
            Mapped[i] = QPointF(
                Area.left() + (points[i].x() - Left) * xScale, Area.bottom() - (points[i].y() - Bottom) * yScale);
        }
        painter->setPen(QPen(Colours[channel], 1));
        if (Mapped.size() == 1)
            painter->drawPoint(Mapped.front());
        else
            painter->drawPolyline(Mapped.constData(), static_cast<int>(Mapped.size()));
    }
}

} // namespace pellomir::view
