#pragma once

#include <QGraphicsItem>

#include <array>
#include <cmath>

class QChart;

namespace pellomir::view {

// The two cursors drawn over the plot area: an upright dashed line each,
// with its number at the top.
class CursorLines : public QGraphicsItem {
public:
    explicit CursorLines(QChart* chart);

    QRectF boundingRect() const override { return Area; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    void PlotAreaChanged();
    // Where the cursors stand across the view, NaN for one not on show.
    void SetPixels(double one, double two);

private:
    QChart* Chart;
    QRectF Area;
    std::array<double, 2> Pixels {std::nan(""), std::nan("")};
};

} // namespace pellomir::view
