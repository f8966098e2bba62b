#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPointF>
#include <QRect>

namespace pellomir::view {

// Where the curves are drawn before they go onto the plot in one image:
// a clear image over the exposed part of the plot, kept between paints.
//
// A curve zoomed out over many rows is the least and the greatest value of
// each column, joined: runs of vertical pixels. The raster engine strokes or
// fills such a run a pixel at a time through calls and clip tests, tens of
// milliseconds a frame for sixteen curves that span the plot; written here
// straight into the image's rows it costs a few.
class CurveCanvas {
public:
    // Starts over, clear, over `exposed` (item coordinates) at the device's
    // pixel ratio.
    void Begin(const QRectF& exposed, qreal pixelRatio);
    // Starts over drawing straight onto `painter`, each piece one polyline:
    // for curves with few runs to fill, where clearing the image and laying
    // it over the plot would cost more than the fills save.
    void BeginOn(QPainter* painter);
    // A curve in item coordinates, x rising, one pixel wide; a point whose y
    // is NaN parts it. On the image, points a pixel column or less apart are
    // filled as one run of pixels a column, joined to the column before:
    // the stroke's pixels give or take one column at a steep step. Points
    // further apart are joined by lines.
    void Stroke(const QList<QPointF>& points, const QColor& colour);
    // Draws the curves onto `painter` over the exposed part.
    void End(QPainter* painter);

private:
    void StrokePiece(const QPointF* points, qsizetype count, const QColor& colour);
    void FillColumn(int column, double least, double greatest, QRgb colour);

    QImage Image;
    QPainter Painter;
    QPainter* Target = &Painter;
    QRect Rect; // in item coordinates, whole pixels
    QSize Used; // of the image, in its own pixels
    qreal Ratio = 1;
    uchar* Bits = nullptr;
    qsizetype Stride = 0;
};

// The pixels a curve would fill as runs of a column (see CurveCanvas), to
// weigh against the pixels of the exposed part.
double FilledPixels(const QList<QPointF>& points);

} // namespace pellomir::view
