// The window's binding of the two cursors: placed and moved through the
// gestures (CursorPair keeps their rows), drawn over the plot and tabled
// beside the readout with the measurements between them, and the rows
// between them exported.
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
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>
#include <QToolBar>

#include "acquisition/SystemText.h"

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
        layout->insertWidget(layout->indexOf(Readout) + 1, CursorTableView);

    ClearCursorsAction = new QAction(QStringLiteral("&Clear cursors"), this);
    ClearCursorsAction->setToolTip(QStringLiteral("Clear both cursors (Esc)"));
    ClearCursorsAction->setEnabled(false);
    if (auto* tools = findChild<QToolBar*>())
        tools->insertAction(tools->actions().value(tools->actions().indexOf(FollowAction) + 1), ClearCursorsAction);
    connect(ClearCursorsAction, &QAction::triggered, this, &ViewerWindow::ClearCursors);

    // Beside the export of the rows on show.
    ExportBetweenAction = new QAction(QStringLiteral("Export &between cursors..."), this);
    ExportBetweenAction->setToolTip(
        QStringLiteral("Writes the rows from one cursor to the other as a log of their own (Ctrl+Shift+E)"));
    ExportBetweenAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    ExportBetweenAction->setEnabled(false);
    for (QToolBar* tools : findChildren<QToolBar*>()) {
        const qsizetype at = tools->actions().indexOf(Tools->ExportCsv());
        if (at >= 0)
            tools->insertAction(tools->actions().value(at + 1), ExportBetweenAction);
    }
    connect(ExportBetweenAction, &QAction::triggered, this, &ViewerWindow::AskWhereToExportBetween);

    connect(Gestures, &PlotGestures::Clicked, this, [this](double pixel) {
        const RunData::XScale scale = Scale(ShownXMode());
        const double x = ValueAtPixel(pixel);
        PlaceCursor(CursorsPlaced.ForClick(x,
                        [&](std::int64_t row) {
                            const std::size_t index = Data().IndexAtOrAfter(row);
                            return index < Data().Size() ? XOf(index, scale) : std::nullopt;
                        }),
            x);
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
    QStringList lines = CursorTable(XMode::Clock, {low, high}, 0);
    // And the measurements of a full swing that repeats, against the row
    // with times known: the widest of them.
    SpanMeasures measures {9'999'999, 86'399.999, {}};
    ChannelMeasurement swing {1, 9'999'999, -10, 10, -10, 10, 9'999.99, 86'399.999};
    measures.Channels[0] = swing;
    for (const TableLine& line : MeasurementLines(XMode::Row, measures))
        lines += line.Text;
    const int table = CursorTableView->WidthFor(lines);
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
    CursorsPlaced.Place(cursor, Data().RowNumber(index));
    ShowCursors();
}

void ViewerWindow::ClearCursors()
{
    CursorsPlaced.Clear();
    ShowCursors();
}

QString ViewerWindow::CursorText() const
{
    return CursorTableView->isHidden() ? QString() : CursorTableView->Text();
}

QString ViewerWindow::MeasurementText() const
{
    return CursorTableView->isHidden() ? QString() : CursorTableView->MeasurementText();
}

void ViewerWindow::ShowCursors()
{
    std::array<double, kCursors> pixels {std::nan(""), std::nan("")};
    std::array<std::optional<CursorRow>, kCursors> rows;
    const XMode mode = ShownXMode();
    const RunData::XScale scale = Scale(mode);
    for (std::size_t cursor = 0; cursor < kCursors; ++cursor) {
        const std::optional<std::size_t> index = CursorIndex(cursor);
        if (!index)
            continue;
        CursorRow row {*CursorsPlaced.Row(cursor), Run->TimesUsable() ? Data().TimeAt(*index) : std::nullopt, {}};
        // Against elapsed time the table counts from the origin of the axis:
        // the steady clock's times, where the side file has them, from 0.
        if (mode == XMode::Elapsed && scale.Steady && Run->TimesUsable()) {
            const std::optional<double> elapsed = Data().TimeMsAt(*index, true);
            row.UtcMs = elapsed ? std::optional<std::int64_t>(std::llround(*elapsed)) : std::nullopt;
        }
        for (std::size_t channel = 0; channel < kChannelCount; ++channel)
            row.Volts[channel] = Data().Value(channel, *index);
        rows[cursor] = row;
        if (const std::optional<double> x = XOf(*index, scale))
            pixels[cursor] = PixelOfValue(*x);
    }
    CursorMarks->SetPixels(pixels[0], pixels[1]);
    Gestures->SetCursorPixels(pixels[0], pixels[1]);
    const bool any = rows[0] || rows[1];
    ClearCursorsAction->setEnabled(any);
    const std::optional<std::pair<std::size_t, std::size_t>> between = IndicesBetweenCursors();
    ExportBetweenAction->setEnabled(between.has_value());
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
        CursorTableView->Show(CursorPanel::Lines(CursorTable(mode, rows, origin), mode == XMode::Row ? 2 : 3),
            between ? MeasurementsBetween(mode, between->first, between->second) : std::vector<TableLine>());
    }
    if (wasHidden == CursorTableView->isHidden() && (wasHidden || CursorTableView->minimumWidth() <= tableWidth))
        return;
    if (isMaximized() || isFullScreen() || !isVisible())
        return;
    if (CursorTableView->isHidden()) {
        if (const std::optional<int> back = RoomForTable.Gone(width()))
            resize(*back, height());
        return;
    }
    centralWidget()->layout()->activate();
    // As far as the screen has room, moved left where its right edge would
    // pass the screen's.
    const QRect screenRoom = screen() ? screen()->availableGeometry() : QRect();
    const QRect frame = frameGeometry();
    const int change = RoomForTable.GrowBy(width(), plotWidth - View->width(),
        screenRoom.isValid() ? std::optional(screenRoom.width() - frame.width()) : std::nullopt);
    if (change > 0) {
        resize(width() + change, height());
        if (screenRoom.isValid() && frame.right() + change > screenRoom.right())
            move(std::max(screenRoom.left(), x() - (frame.right() + change - screenRoom.right())), y());
        RoomForTable.Grew(change, width());
    }
}

std::optional<std::size_t> ViewerWindow::CursorIndex(std::size_t cursor) const
{
    const std::optional<std::int64_t> row = CursorsPlaced.Row(cursor);
    if (!row)
        return std::nullopt;
    const std::size_t index = Data().IndexAtOrAfter(*row);
    if (index >= Data().Size() || Data().RowNumber(index) != *row)
        return std::nullopt;
    return index;
}

std::optional<std::pair<std::size_t, std::size_t>> ViewerWindow::IndicesBetweenCursors() const
{
    const std::optional<std::size_t> one = CursorIndex(0), two = CursorIndex(1);
    if (!one || !two)
        return std::nullopt;
    return std::pair {std::min(*one, *two), std::max(*one, *two)};
}

std::vector<TableLine> ViewerWindow::MeasurementsBetween(XMode mode, std::size_t first, std::size_t last)
{
    // Against time the times of the axis; against the row the steady
    // clock's where the side file has them, else the wall clock's.
    TimeBasis times = TimeBasis::None;
    if (Run->TimesUsable()) {
        const RunData::XScale scale = Scale(mode == XMode::Row ? XMode::Elapsed : mode);
        times = scale.Steady ? TimeBasis::Steady : TimeBasis::Utc;
    }
    return MeasurementLines(mode, Measured.Measure(Data(), first, last, times, ShownChannels()));
}

QString ViewerWindow::ExportBetweenCursors(const QString& path)
{
    const std::optional<std::pair<std::size_t, std::size_t>> between = IndicesBetweenCursors();
    const QString what = QStringLiteral("the rows between the cursors");
    if (!between)
        return QStringLiteral("Cannot export %1: both cursors must be placed.").arg(what);
    std::string separator(Run->Log().Syntax().DecimalSeparator());
    if (separator.empty())
        separator = SystemDecimalSeparator();
    return WriteExport(
        path, ExportedRowRange(Data(), between->first, between->second, Run->TimesUsable(), separator), what);
}

void ViewerWindow::AskWhereToExportBetween()
{
    const std::optional<std::pair<std::size_t, std::size_t>> between = IndicesBetweenCursors();
    if (!between)
        return;
    const QString offered
        = QStringLiteral("rows-%1-%2.csv").arg(Data().RowNumber(between->first)).arg(Data().RowNumber(between->second));
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Export rows between cursors"), offered, QStringLiteral("CSV files (*.csv)"));
    if (path.isEmpty())
        return;
    const QString problem = ExportBetweenCursors(path);
    if (!problem.isEmpty())
        QMessageBox::warning(this, QStringLiteral("pellomir-view"), problem);
}

} // namespace pellomir::view
