// The window's binding of the two cursors: placed and moved through the
// gestures, kept as row numbers so that they stay on their rows whatever the
// axis, drawn over the plot and tabled beside the readout.
#include "viewer/CursorLines.h"
#include "viewer/CursorPanel.h"
#include "viewer/CurveItem.h"
#include "viewer/PlotGestures.h"
#include "viewer/PlotToolbar.h"
#include "viewer/PlotView.h"
#include "viewer/ReadoutPanel.h"
#include "viewer/ViewerWindow.h"

#include <QAction>
#include <QBoxLayout>
#include <QScreen>
#include <QToolBar>

#include <algorithm>
#include <cmath>

namespace pellomir::view {

void ViewerWindow::BuildCursors()
{
    CursorMarks = new CursorLines(Plot);
    Plot->scene()->addItem(CursorMarks);
    connect(Plot, &QChart::plotAreaChanged, this, [this] {
        CursorMarks->PlotAreaChanged();
        ShowCursors();
    });

    CursorTableView = new CursorPanel(this);
    std::array<QColor, kChannelCount> colours;
    for (std::size_t channel = 0; channel < kChannelCount; ++channel)
        colours[channel] = Drawn->Colour(channel);
    CursorTableView->SetColours(colours);
    CursorTableView->hide();
    if (auto* layout = qobject_cast<QBoxLayout*>(centralWidget()->layout()))
        layout->insertWidget(layout->indexOf(Readout) + 1, CursorTableView, 0, Qt::AlignTop);

    ClearCursorsAction = new QAction(QStringLiteral("&Clear cursors"), this);
    ClearCursorsAction->setToolTip(QStringLiteral("Clear both cursors (Esc)"));
    ClearCursorsAction->setEnabled(false);
    if (auto* tools = findChild<QToolBar*>())
        tools->insertAction(tools->actions().value(tools->actions().indexOf(FollowAction) + 1), ClearCursorsAction);
    connect(ClearCursorsAction, &QAction::triggered, this, &ViewerWindow::ClearCursors);

    connect(Gestures, &PlotGestures::Clicked, this, [this](double pixel) {
        const XMode mode = ShownXMode();
        const RunData::XScale scale = Scale(mode);
        std::array<std::optional<double>, kCursors> placed;
        for (std::size_t cursor = 0; cursor < kCursors; ++cursor) {
            if (CursorRows[cursor]) {
                const std::size_t index = Data().IndexAtOrAfter(*CursorRows[cursor]);
                placed[cursor] = index < Data().Size() ? XOf(index, scale) : std::nullopt;
                // One whose row has no place on the axis now is placed again.
                if (!placed[cursor])
                    CursorRows[cursor].reset();
            }
        }
        const double x = ValueAtPixel(pixel);
        PlaceCursor(CursorForClick(placed, x), x);
    });
    connect(Gestures, &PlotGestures::CursorMoved, this,
        [this](int cursor, double pixel) { PlaceCursor(static_cast<std::size_t>(cursor), ValueAtPixel(pixel)); });
    connect(Gestures, &PlotGestures::PlaceCursor, this, [this](int cursor, double pixel) {
        // Away from the plot, the keys place a cursor in the middle of it.
        PlaceCursor(
            static_cast<std::size_t>(cursor), ValueAtPixel(std::isnan(pixel) ? PlotArea().center().x() : pixel));
    });
    connect(Gestures, &PlotGestures::ClearCursors, this, &ViewerWindow::ClearCursors);
}

int ViewerWindow::WidthForCursors() const
{
    // The widest table likely: rows of seven digits, times of day, the full
    // range of volts and its difference.
    CursorRow low {9'999'999, 0, {}}, high {9'999'999, 86'399'999, {}};
    low.Volts.fill(-10.0F);
    high.Volts.fill(10.0F);
    const int table = CursorTableView->WidthFor(CursorTable(XMode::Clock, {low, high}, 0));
    const QMargins margins = centralWidget()->layout()->contentsMargins();
    const int spacing = centralWidget()->layout()->spacing();
    return LegendRowWidth + Readout->sizeHint().width() + table + 2 * spacing + margins.left() + margins.right();
}

std::size_t ViewerWindow::NearestRow(XMode mode, double x) const
{
    const RunData::XScale scale = Scale(mode);
    return scale.ByTime ? Data().NearestIndexAtTime(x * scale.MsPerUnit + scale.OriginMs, scale.Steady)
                        : Data().NearestIndex(x);
}

void ViewerWindow::PlaceCursor(std::size_t cursor, double x)
{
    const std::size_t index = NearestRow(ShownXMode(), x);
    if (index >= Data().Size())
        return;
    CursorRows[cursor] = Data().RowNumber(index);
    ShowCursors();
}

void ViewerWindow::ClearCursors()
{
    CursorRows.fill(std::nullopt);
    ShowCursors();
}

QString ViewerWindow::CursorText() const
{
    return CursorTableView->isHidden() ? QString() : CursorTableView->Text();
}

void ViewerWindow::ShowCursors()
{
    std::array<double, kCursors> pixels {std::nan(""), std::nan("")};
    std::array<std::optional<CursorRow>, kCursors> rows;
    const XMode mode = ShownXMode();
    const RunData::XScale scale = Scale(mode);
    for (std::size_t cursor = 0; cursor < kCursors; ++cursor) {
        if (!CursorRows[cursor])
            continue;
        const std::size_t index = Data().IndexAtOrAfter(*CursorRows[cursor]);
        if (index >= Data().Size() || Data().RowNumber(index) != *CursorRows[cursor])
            continue;
        CursorRow row {*CursorRows[cursor], Run->TimesUsable() ? Data().TimeAt(index) : std::nullopt, {}};
        // Against elapsed time the table counts from the origin of the axis:
        // the steady clock's times, where the side file has them, from 0.
        if (mode == XMode::Elapsed && scale.Steady && Run->TimesUsable()) {
            const std::optional<double> elapsed = Data().TimeMsAt(index, true);
            row.UtcMs = elapsed ? std::optional<std::int64_t>(std::llround(*elapsed)) : std::nullopt;
        }
        for (std::size_t channel = 0; channel < kChannelCount; ++channel)
            row.Volts[channel] = Data().Value(channel, index);
        rows[cursor] = row;
        if (const std::optional<double> x = XOf(index, scale))
            pixels[cursor] = PixelOfValue(*x);
    }
    CursorMarks->SetPixels(pixels[0], pixels[1]);
    Gestures->SetCursorPixels(pixels[0], pixels[1]);
    const bool any = rows[0] || rows[1];
    ClearCursorsAction->setEnabled(any);
    // The window grows by the room the table takes as it comes or widens,
    // and gives it back as it goes, so that the plot keeps its width and the
    // next click lands where it was aimed. A window that fills the screen has
    // no room to grow.
    const int plotWidth = View->width();
    const bool wasHidden = CursorTableView->isHidden();
    const int tableWidth = wasHidden ? 0 : CursorTableView->width();
    if (!any) {
        CursorTableView->Hide();
    } else {
        const std::int64_t origin = static_cast<std::int64_t>(std::llround(Scale(XMode::Elapsed).OriginMs));
        CursorTableView->Show(CursorTable(mode, rows, origin), mode == XMode::Row ? 2 : 3);
    }
    if (wasHidden == CursorTableView->isHidden() && (wasHidden || CursorTableView->minimumWidth() <= tableWidth))
        return;
    if (isMaximized() || isFullScreen() || !isVisible())
        return;
    if (CursorTableView->isHidden()) {
        // Given back only to a window still as wide as it was made.
        if (GrownFor && GrownFor->To == width())
            resize(width() - GrownFor->By, height());
        GrownFor.reset();
        return;
    }
    if (GrownFor && GrownFor->To != width())
        GrownFor.reset(); // resized by hand since: the room is the user's now
    centralWidget()->layout()->activate();
    // As far as the screen has room, moved left where its right edge would
    // pass the screen's.
    const QRect screenRoom = screen() ? screen()->availableGeometry() : QRect();
    const QRect frame = frameGeometry();
    int change = plotWidth - View->width();
    if (screenRoom.isValid())
        change = std::min(change, screenRoom.width() - frame.width());
    if (change > 0) {
        resize(width() + change, height());
        if (screenRoom.isValid() && frame.right() + change > screenRoom.right())
            move(std::max(screenRoom.left(), x() - (frame.right() + change - screenRoom.right())), y());
        GrownFor = Growth {(GrownFor ? GrownFor->By : 0) + change, width()};
    }
}

} // namespace pellomir::view
