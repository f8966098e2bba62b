#pragma once

#include <Channels.h>

#include <QColor>
#include <QGraphicsItem>
#include <QList>
#include <QPointF>

#include <array>

class QChart;

namespace pellomir::view {

// The 16 curves, drawn as plain polylines over the chart's plot area. The
// chart's own line series stroke every curve into an outline for hit tests on
// each change, which costs more than all the rest of following a run; the
// series stay, empty, for the legend.
class CurveItem : public QGraphicsItem {
public:
    explicit CurveItem(QChart* chart);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Points in plot values (row number, volts).
    QList<QPointF>& Points(std::size_t channel) { return Curves[channel]; }
    const QList<QPointF>& Points(std::size_t channel) const { return Curves[channel]; }
    void SetColour(std::size_t channel, QColor colour) { Colours[channel] = colour; }
    void SetShown(std::size_t channel, bool shown) { Shown[channel] = shown; }
    bool IsShown(std::size_t channel) const { return Shown[channel]; }
    void SetRanges(double left, double right, double bottom, double top);
    void PlotAreaChanged();

private:
    QChart* Chart;
    QRectF Area;
    double Left = 0, Right = 1, Bottom = 0, Top = 1;
    std::array<QList<QPointF>, kChannelCount> Curves;
    std::array<QColor, kChannelCount> Colours;
    std::array<bool, kChannelCount> Shown;
    QList<QPointF> Mapped; // reused between paints
};

} // namespace pellomir::view
