#pragma once

#include <QObject>
#include <QPoint>
#include <QRectF>

#include <cmath>
#include <functional>

class QAbstractScrollArea;
class QRubberBand;

namespace pellomir::view {

// What a person does to the plot with the mouse and the keys, told in the
// view's pixels across it:
//   wheel                      zoom around the pointer
//   Ctrl+wheel, wheel on the volts axis
//                              zoom the volts around the pointer
//   drag                       pan
//   Ctrl+drag                  pan the volts
//   Shift+drag or right drag   zoom to the range dragged out
//   +, Up / -, Down            zoom in / out around the middle
//   Left, Right / PgUp, PgDn   pan by a tenth / by the whole width
//   Home                       to the start of the run
//   End, F                     follow the run again
//   click                      place a cursor; drag one to move it
//   1, 2                       place that cursor at the pointer
//   Esc, Delete                clear the cursors
// Presses outside the plot area, on the legend, are left to the chart.
class PlotGestures : public QObject {
    Q_OBJECT

public:
    // `area` gives the plot area in the viewport's pixels.
    PlotGestures(QAbstractScrollArea* view, std::function<QRectF()> area);

    // Where the cursors stand across the view, NaN for one not placed; a
    // press this close to one drags it.
    void SetCursorPixels(double one, double two)
    {
        CursorPixels[0] = one;
        CursorPixels[1] = two;
    }
    static constexpr double kCursorReach = 4;
    // Where the pointer is across the view, NaN while it is away from the plot.
    double PointerPixel() const { return PointerX(); }
    // A press that moves less than this is a click.
    static constexpr int kDragStart = 4;

signals:
    // `factor` below 1 zooms in; `x` NaN zooms around the middle.
    void ZoomAt(double x, double factor);
    // A drag that pans began; it has moved `dx` from where it began.
    void PanStarted();
    void PanDragged(double dx);
    // A part of the width to pan by; 1 is the whole width.
    void PanBy(double widths);
    void RangePicked(double from, double to);
    void ToStart();
    void Follow();
    void Clicked(double x);
    void CursorMoved(int cursor, double x);
    // `x` NaN where the pointer is away from the plot.
    void PlaceCursor(int cursor, double x);
    void ClearCursors();
    // The volts: `y` across the view, NaN for none; a drag that pans them
    // began, and has moved `dy` down from where it began.
    void VoltsZoomAt(double y, double factor);
    void VoltsPanStarted();
    void VoltsPanDragged(double dy);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Drag { None, Pending, Pan, Range, Cursor, Volts };
    bool Mouse(QEvent* event);
    bool Key(QEvent* event);
    double PointerX() const;

    QAbstractScrollArea* View;
    std::function<QRectF()> Area;
    QRubberBand* Band = nullptr;
    Drag Dragging = Drag::None;
    bool RangeAsked = false; // Shift or the right button
    bool VoltsAsked = false; // Ctrl
    int DraggedCursor = -1;
    QPoint From;
    QPoint Pointer {-1, -1};
    bool PointerIn = false;
    double CursorPixels[2] = {std::nan(""), std::nan("")};
};

} // namespace pellomir::view
