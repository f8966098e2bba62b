#pragma once

#include <QChartView>

namespace pellomir::view {

// The plot, telling where the pointer is over it.
class PlotView : public QChartView {
    Q_OBJECT

public:
    using QChartView::QChartView;

    // From a double click's second press to its release: the legend takes
    // them for a click too.
    bool InDoubleClick() const noexcept { return DoubleClicking; }

signals:
    // Where the pointer is across the plot, in the view's pixels.
    void PointerAt(double x);
    void PointerGone();
    // After the legend, or what else is there, had the double click.
    void DoubleClicked(QPointF scenePosition);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void drawBackground(QPainter* painter, const QRectF& rect) override;

private:
    bool DoubleClicking = false;
};

} // namespace pellomir::view
