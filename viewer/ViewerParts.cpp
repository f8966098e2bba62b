#include "viewer/ViewerWindow.h"

#include <QFile>
#include <QFileInfo>

namespace pellomir::view {

ViewerWindow::ViewerWindow(SplitParts parts, LiveRun::Clock clock, QWidget* parent)
    : ViewerWindow(new LiveRun(SplitParts(parts), std::move(clock)),
        QFile::decodeName(QByteArray::fromStdString(parts.Name())), parent)
{
}

std::vector<std::pair<double, QString>> ViewerWindow::PartMarks() const
{
    std::vector<std::pair<double, QString>> marks;
    const SplitRun* split = Run->Split();
    if (split == nullptr)
        return marks;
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
        marks.emplace_back(*x, std::move(label));
    }
    return marks;
}

} // namespace pellomir::view
