/*
 * Checks that CurveCanvas, which fills curves rather than stroking them, lights the same pixels as
 * plain one-pixel polylines, give or take one screen pixel, at device pixel ratios of 1 and 2.
 * Painted renders a point list with either Polylines or OnImage into a white image, and Inked,
 * InkedNear, Strays and InkedIn count the kInk pixels of the results. Cases supplies dense
 * per-column envelopes, sparse points, a mix of the two, and steep steps. A NaN y in a point list
 * ends one piece and starts the next.
 */
#include "viewer/CurveStrokes.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPen>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace pellomir::view;

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 120;
// Pixels are matched against this exact colour, which only works because antialiasing is off.
const QColor kInk(0x20, 0x60, 0xc0);

using Paint = void (*)(QPainter*, const QList<QPointF>&);

// Drawn as on a screen of that many device pixels to a pixel.
QImage Painted(const QList<QPointF>& points, Paint paint, int ratio = 1)
{
    // The image has ratio device pixels for each logical pixel, and setDevicePixelRatio keeps the
    // painter's coordinates logical, so both painters draw at the same x and y.
    QImage image(kWidth * ratio, kHeight * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Without antialiasing every pixel is either white or exactly kInk; blended edge colours would
    // never match in Inked.
    painter.setRenderHint(QPainter::Antialiasing, false);
    paint(&painter, points);
    return image;
}

// The plain strokes the fills stand in for: one polyline a piece.
void Polylines(QPainter* painter, const QList<QPointF>& points)
{
    painter->setPen(QPen(kInk, 1));
    qsizetype start = 0;
    // The loop runs one index past the end so that the last piece is drawn as if a NaN followed
    // it.
    for (qsizetype i = 0; i <= points.size(); ++i) {
        if (i < points.size() && !std::isnan(points[i].y()))
            continue;
        // A piece of one point is drawn as a dot, as the second test expects the fills to do.
        if (i - start == 1)
            painter->drawPoint(points[start]);
        else if (i - start > 1)
            painter->drawPolyline(points.constData() + start, static_cast<int>(i - start));
        // Start skips the NaN itself, so two NaNs in a row give an empty span that draws nothing.
        start = i + 1;
    }
}

void OnImage(QPainter* painter, const QList<QPointF>& points)
{
    CurveCanvas canvas;
    // Begin takes the logical rectangle and the device's ratio, Stroke adds a piece, and End
    // paints onto the painter, in that order.
    canvas.Begin(QRectF(0, 0, kWidth, kHeight), painter->device()->devicePixelRatio());
    canvas.Stroke(points, kInk);
    canvas.End(painter);
}

bool Inked(const QImage& image, int x, int y)
{
    // Positions off the image count as blank, so neighbour checks near an edge need no special
    // case.
    return x >= 0 && y >= 0 && x < image.width() && y < image.height() && image.pixel(x, y) == kInk.rgb();
}

// Within a pixel of the screen: as many of the image's as make one.
bool InkedNear(const QImage& image, int x, int y)
{
    // At ratio 2 the reach is 2, a 5 by 5 block of image pixels, which is one screen pixel on each
    // side.
    const int reach = static_cast<int>(image.devicePixelRatio());
    for (int dx = -reach; dx <= reach; ++dx) {
        for (int dy = -reach; dy <= reach; ++dy) {
            if (Inked(image, x + dx, y + dy))
                return true;
        }
    }
    return false;
}

// Pixels of `a` with no pixel of `b` at or beside them.
int Strays(const QImage& a, const QImage& b)
{
    // Only pixels of a that lack a match in b are counted, so the test calls this once in each
    // direction.
    int strays = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (Inked(a, x, y) && !InkedNear(b, x, y))
                ++strays;
        }
    }
    return strays;
}

int InkedIn(const QImage& image, int fromX, int toX)
{
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = fromX; x < toX; ++x)
            inked += Inked(image, x, y) ? 1 : 0;
    }
    return inked;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each column's least and greatest value at a fractional x, as a zoomed-out
// run's envelope maps into the view.
void AddEnvelope(QList<QPointF>& points, int fromColumn, int toColumn, double centre, double swing)
{
    // The fixed seed makes each call give the same noise, so every run of the test draws identical
    // envelopes.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> noise(0.0, swing);
    for (int column = fromColumn; column < toColumn; ++column) {
        const double mid = centre + swing * std::sin(column / 9.0);
        // Both points of a column share x column + 0.37, off the pixel's centre, spreading below
        // and above the sine's mid value by up to swing.
        points.append(QPointF(column + 0.37, mid - noise(random)));
        points.append(QPointF(column + 0.37, mid + noise(random)));
    }
}

struct Case {
    std::string Name;
    QList<QPointF> Points;
};

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    QList<QPointF> envelope;
    AddEnvelope(envelope, 2, 230, 60, 40);
    cases.push_back({"an envelope a pixel column apart", envelope});

    QList<QPointF> sparse;
    for (int i = 0; i < 12; ++i)
        sparse.append(QPointF(3.6 + 19.5 * i, 60 + 50 * std::sin(i)));
    cases.push_back({"rows many columns apart", sparse});

    QList<QPointF> mixed;
    for (int i = 0; i < 5; ++i)
        mixed.append(QPointF(1.2 + 14 * i, 20 + 15 * i));
    AddEnvelope(mixed, 70, 150, 80, 25);
    for (int i = 0; i < 5; ++i)
        mixed.append(QPointF(160.5 + 16 * i, 100 - 20 * i));
    cases.push_back({"sparse, dense and sparse again", mixed});

    QList<QPointF> steps;
    // Every 20 columns y jumps between near the top and near the bottom, so neighbouring points
    // can be about 100 pixels apart vertically.
    for (int column = 5; column < 200; ++column)
        steps.append(QPointF(column + 0.9, column % 40 < 20 ? 10.2 : 109.8));
    cases.push_back({"steep steps between single points", steps});
    return cases;
}

TEST(CurveStrokes, FillsDrawThePixelsTheStrokesWouldGiveOrTakeOne)
{
    for (const int ratio : {1, 2}) {
        for (const Case& c : Cases()) {
            const QImage strokes = Painted(c.Points, Polylines, ratio);
            const QImage fills = Painted(c.Points, OnImage, ratio);
            const std::string name = c.Name + " at a pixel ratio of " + std::to_string(ratio);
            EXPECT_EQ(Strays(strokes, fills), 0) << name << ": stroked pixels missing from the fills";
            EXPECT_EQ(Strays(fills, strokes), 0) << name << ": filled pixels the strokes leave blank";
            // This guards against two blank images passing both stray checks.
            EXPECT_GT(InkedIn(fills, 0, kWidth * ratio), 0) << name;
        }
    }
}

TEST(CurveStrokes, ABreakLeavesTheColumnsBetweenItsPiecesBlank)
{
    QList<QPointF> points;
    AddEnvelope(points, 2, 90, 60, 40);
    // The first envelope ends at x 89.37, so with one pixel of tolerance columns 92 to 149 must
    // stay blank until the second piece starts at 150.37.
    points.append(QPointF(150.37, kNaN));
    AddEnvelope(points, 150, 230, 60, 40);
    const QImage fills = Painted(points, OnImage);
    EXPECT_GT(InkedIn(fills, 2, 91), 0);
    EXPECT_EQ(InkedIn(fills, 92, 150), 0);
    EXPECT_GT(InkedIn(fills, 150, 231), 0);

    // Two one-point pieces: the fills must give exactly one pixel each, and 40.2, 30.2 must land
    // on pixel 40, 30.
    QList<QPointF> lone {QPointF(40.2, 30.2), QPointF(41.2, kNaN), QPointF(120.2, 70.2)};
    const QImage dots = Painted(lone, OnImage);
    EXPECT_EQ(InkedIn(dots, 0, kWidth), 2) << "a piece of one point is a dot";
    EXPECT_TRUE(Inked(dots, 40, 30));
}

} // namespace
