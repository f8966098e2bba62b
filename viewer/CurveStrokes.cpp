#include "viewer/CurveStrokes.h"

#include <QPen>

#include <algorithm>
#include <cmath>

namespace pellomir::view {

namespace {

// Far outside any view, points zoomed in deep may lie beyond an int.
constexpr double kReach = 1e8;

int Column(const QPointF& point)
{
    return static_cast<int>(std::floor(std::clamp(point.x(), -kReach, kReach)));
}

bool Near(const QPointF& a, const QPointF& b)
{
    return std::abs(Column(b) - Column(a)) <= 1;
}

int DevicePixel(double logical, qreal ratio)
{
    return static_cast<int>(std::lround(logical * ratio));
}

} // namespace

void CurveCanvas::Begin(const QRectF& exposed, qreal pixelRatio)
{
    Rect = exposed.toAlignedRect();
    Ratio = pixelRatio > 0 ? pixelRatio : 1;
    Used = QSize(std::max(1, DevicePixel(Rect.width(), Ratio)), std::max(1, DevicePixel(Rect.height(), Ratio)));
    // Kept at the largest size asked for: following a run repaints strips of
    // every width, and a new image each time would cost more than the fills.
    if (Image.width() < Used.width() || Image.height() < Used.height() || Image.devicePixelRatio() != Ratio) {
        Image = QImage(Used.expandedTo(Image.size()), QImage::Format_ARGB32_Premultiplied);
        Image.setDevicePixelRatio(Ratio);
    }
    // Taken before the painter starts, so the image is not detached under it.
    Bits = Image.bits();
    Stride = Image.bytesPerLine();
    for (int y = 0; y < Used.height(); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(Bits + y * Stride), Used.width(), QRgb(0));
    Target = &Painter;
    Painter.begin(&Image);
    Painter.setRenderHint(QPainter::Antialiasing, false);
    Painter.setClipRect(QRectF(0, 0, Used.width() / Ratio, Used.height() / Ratio));
    Painter.translate(-Rect.topLeft());
}

void CurveCanvas::BeginOn(QPainter* painter)
{
    Target = painter;
}

void CurveCanvas::Stroke(const QList<QPointF>& points, const QColor& colour)
{
    Target->setPen(QPen(colour, 1));
    qsizetype start = 0;
    for (qsizetype i = 0; i <= points.size(); ++i) {
        if (i < points.size() && !std::isnan(points[i].y()))
            continue;
        if (i > start)
            StrokePiece(points.constData() + start, i - start, colour);
        start = i + 1;
    }
}

void CurveCanvas::End(QPainter* painter)
{
    if (Target != &Painter)
        return;
    Painter.end();
    painter->drawImage(QPointF(Rect.topLeft()), Image, QRect(QPoint(0, 0), Used));
}

void CurveCanvas::StrokePiece(const QPointF* points, qsizetype count, const QColor& colour)
{
    if (count == 1) {
        Target->drawPoint(points[0]);
        return;
    }
    if (Target != &Painter) {
        // Straight onto the plot the raster engine's one polyline is
        // quicker than a fill call a column.
        Target->drawPolyline(points, static_cast<int>(count));
        return;
    }
    const QRgb rgb = qPremultiply(colour.rgba());
    qsizetype at = 0;
    while (at + 1 < count) {
        const qsizetype sparse = at;
        while (at + 1 < count && !Near(points[at], points[at + 1]))
            ++at;
        if (at > sparse)
            Target->drawPolyline(points + sparse, static_cast<int>(at - sparse + 1));
        if (at + 1 >= count)
            break;
        // From `at` on, each point is within a column of the one before.
        int column = Column(points[at]);
        double least = points[at].y(), greatest = least;
        double previous = least;
        ++at;
        for (; at < count && Near(points[at - 1], points[at]); ++at) {
            const double y = points[at].y();
            if (Column(points[at]) != column) {
                FillColumn(column, least, greatest, rgb);
                column = Column(points[at]);
                least = greatest = previous; // the join from the column before
            }
            least = std::min(least, y);
            greatest = std::max(greatest, y);
            previous = y;
        }
        FillColumn(column, least, greatest, rgb);
        --at; // a polyline after this stretch starts from its last point
    }
}

void CurveCanvas::FillColumn(int column, double least, double greatest, QRgb colour)
{
    // The logical pixels [top, bottom] of the column, as a one-pixel pen
    // covers them, in the image's own pixels.
    const auto row = [](double y) { return static_cast<int>(std::floor(std::clamp(y, -kReach, kReach))); };
    const int top = row(least) - Rect.top();
    const int bottom = row(greatest) + 1 - Rect.top();
    const int left = column - Rect.left();
    int x0 = left, x1 = left + 1, y0 = top, y1 = bottom;
    if (Ratio != 1) {
        x0 = DevicePixel(left, Ratio);
        x1 = std::max(x0 + 1, DevicePixel(left + 1, Ratio));
        y0 = DevicePixel(top, Ratio);
        y1 = std::max(y0 + 1, DevicePixel(bottom, Ratio));
    }
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    x1 = std::min(Used.width(), x1);
    y1 = std::min(Used.height(), y1);
    if (x1 <= x0 || y1 <= y0)
        return;
    uchar* at = Bits + static_cast<qsizetype>(y0) * Stride + static_cast<qsizetype>(x0) * sizeof(QRgb);
    if (x1 - x0 == 1) {
        for (int y = y0; y < y1; ++y, at += Stride)
            *reinterpret_cast<QRgb*>(at) = colour;
        return;
    }
    for (int y = y0; y < y1; ++y, at += Stride)
        std::fill_n(reinterpret_cast<QRgb*>(at), x1 - x0, colour);
}

double FilledPixels(const QList<QPointF>& points)
{
    double pixels = 0;
    for (qsizetype i = 1; i < points.size(); ++i) {
        const double step = std::abs(points[i].y() - points[i - 1].y());
        if (!std::isnan(step) && Near(points[i - 1], points[i]))
            pixels += step + 1;
    }
    return pixels;
}

} // namespace pellomir::view
