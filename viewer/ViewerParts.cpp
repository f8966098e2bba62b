#include "viewer/StatusText.h"
#include "viewer/ViewerWindow.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLabel>

#include <limits>

namespace pellomir::view {

ViewerWindow::ViewerWindow(SplitParts parts, LiveRun::Clock clock, QWidget* parent)
    : ViewerWindow(new LiveRun(SplitParts(parts), std::move(clock)),
        QFile::decodeName(QByteArray::fromStdString(parts.Name())), parent)
{
}

void ViewerWindow::ShowMalformed(const QString& timesName)
{
    // A split run's lines were skipped in any of its parts, not just the one
    // read now.
    const SplitRun* split = Run->Split();
    const QString text = split == nullptr
        ? view::MalformedText(Run->Log().MalformedLines(), Run->Times().MalformedLines(), timesName)
        : view::MalformedText(split->MalformedLines(), split->MalformedTimes(),
              QFile::decodeName(QByteArray::fromStdString(TimesFileName(split->Files().Name()))));
    if (Malformed->text() != text)
        Malformed->setText(text);
}

std::vector<std::pair<double, QString>> ViewerWindow::PartMarks() const
{
    std::vector<std::pair<double, QString>> marks;
    const SplitRun* split = Run->Split();
    if (split == nullptr)
        return marks;
    // Parts close together on screen would have their names drawn over each
    // other: a name is shown only clear of the last one shown, the others
    // keep their line alone until the view is zoomed in on them. Which names
    // show is chosen from the run's first part on, so that it holds while the
    // view pans or follows the run; a name turned left of its line at the
    // plot's right edge, where the curve item turns it, gives way as well.
    const QFontMetricsF metrics(PlotViewport()->font());
    const QRectF area = PlotArea();
    const double gap = metrics.horizontalAdvance(QLatin1Char('M'));
    constexpr double kBox = 6, kAside = 2; // the curve item's padding, and its distance from the line
    double chosenRight = -std::numeric_limits<double>::infinity();
    double shownRight = chosenRight;
    for (const SplitRun::Boundary& boundary : split->Boundaries()) {
        const std::size_t index = Data().IndexAtOrAfter(boundary.RowNumber);
        if (index >= Data().Size() || Data().RowNumber(index) != boundary.RowNumber)
            continue;
        // Against time, a part's first row without a time has no place.
        const std::optional<double> x = XOf(index, ShownScale);
        if (!x)
            continue;
        const SplitPart& part = split->PartList()[boundary.Part];
        QString label = QFileInfo(QFile::decodeName(QByteArray::fromStdString(part.Path))).fileName();
        if (part.MissingBefore == 1)
            label += QStringLiteral(" (a part missing before it)");
        else if (part.MissingBefore > 1)
            label += QStringLiteral(" (%1 parts missing before it)").arg(part.MissingBefore);
        const double pixel = PixelOfValue(*x);
        if (pixel + kAside < chosenRight + gap) {
            label.clear();
        } else {
            const double width = metrics.horizontalAdvance(label) + kBox;
            chosenRight = pixel + kAside + width;
            if (pixel >= area.left() && pixel <= area.right()) {
                const double left = pixel + width + kAside < area.right() ? pixel + kAside : pixel - width - kAside;
                if (left < shownRight + gap)
                    label.clear();
                else
                    shownRight = left + width;
            }
        }
        marks.emplace_back(*x, std::move(label));
    }
    return marks;
}

} // namespace pellomir::view
