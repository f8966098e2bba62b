#pragma once

#include "viewer/CurveStrokes.h"

#include "acquisition/Channels.h"

#include <QColor>
#include <QGraphicsItem>
#include <QList>
#include <QPointF>
#include <QString>

#include <array>
#include <vector>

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

    // Points in plot values (x, volts), x rising; a point whose y is NaN
    // breaks the curve: nothing is drawn between its neighbours.
    const QList<QPointF>& Points(std::size_t channel) const { return Curves[channel]; }
    // Puts new points in place, taking `points` and leaving the old ones in
    // it; what changed is repainted once Commit() is called.
    void Replace(std::size_t channel, QList<QPointF>& points);
    // Adds points after the last one, x rising on from it.
    void Append(std::size_t channel, const QList<QPointF>& points);
    void SetColour(std::size_t channel, QColor colour) { Colours[channel] = colour; }
    QColor Colour(std::size_t channel) const { return Colours[channel]; }
    void SetName(std::size_t channel, const QString& name) { Names[channel] = name; }
    void SetShown(std::size_t channel, bool shown)
    {
        Shown[channel] = shown;
        WholeDirty = true;
    }
    bool IsShown(std::size_t channel) const { return Shown[channel]; }
    void SetRanges(double left, double right, double bottom, double top);
    // One lane per shown channel, stacked top to bottom in channel order, each
    // over its own range of volts, instead of all over the one range.
    void SetLanes(bool on);
    bool Lanes() const noexcept { return InLanes; }
    void SetLaneRange(std::size_t channel, double least, double greatest);
    // A line across the plot at an x value, labelled unless its label is empty.
    struct Marker {
        double X = 0;
        QString Label;
        friend bool operator==(const Marker&, const Marker&) = default;
    };
    void SetMarkers(std::vector<Marker> markers);
    const std::vector<Marker>& Markers() const noexcept { return Marks; }
    // Repaints what the changes since the last call touched: a new row at
    // the end of the curves repaints a strip, not the plot.
    void Commit();
    void PlotAreaChanged();
    // The x value at a position across the view.
    double ValueAt(double x) const { return Left + (x - Area.left()) / Area.width() * (Right - Left); }

private:
    void Touch(double from, double to);
    // Into Mapped[channel]: the channel's points in the view's pixels, with `least`
    // volts at `bottom`; of the exposed columns only when `partly` exposed.
    void MapExposed(std::size_t channel, bool partly, double exposedLeft, double exposedRight, double xScale,
        double bottom, double least, double yScale);
    void PaintMarkers(QPainter* painter, double xScale);
    void PaintLanes(QPainter* painter, const QRectF& exposed, double xScale, double exposedLeft, double exposedRight);
    QChart* Chart;
    QRectF Area;
    double Left = 0, Right = 1, Bottom = 0, Top = 1;
    std::array<QList<QPointF>, kChannelCount> Curves;
    std::array<QColor, kChannelCount> Colours;
    std::array<QString, kChannelCount> Names; // for the lanes' labels
    std::array<bool, kChannelCount> Shown;
    // Whether a curve's x values rise, as they do but for a clock set back:
    // a paint then looks only at the points of the exposed columns.
    std::array<bool, kChannelCount> Rising;
    // Strokes the mapped curves: onto the canvas' image where they fill more
    // pixels than the exposed part holds, else straight onto the plot.
    void StrokeMapped(QPainter* painter, const QRectF& exposed);
    std::array<QList<QPointF>, kChannelCount> Mapped; // reused between paints
    CurveCanvas Canvas;
    bool InLanes = false;
    std::vector<Marker> Marks;
    std::array<double, kChannelCount> LaneLeast {};
    std::array<double, kChannelCount> LaneGreatest {};
    bool WholeDirty = true;
    // The changed span, in x values.
    double DirtyFrom = 0;
    double DirtyTo = 0;
    bool Dirty = false;
};

} // namespace pellomir::view
