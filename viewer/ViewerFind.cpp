// The window's binding of finding: the go-to entry and the search for
// crossings, both centring the span on show on what they find, and the
// volts taken by the wheel and the drag.
#include "viewer/ClockText.h"
#include "viewer/FindBar.h"
#include "viewer/GoTo.h"
#include "viewer/PlotAxes.h"
#include "viewer/PlotGestures.h"
#include "viewer/PlotToolbar.h"
#include "viewer/PlotView.h"
#include "viewer/Search.h"
#include "viewer/ViewerWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLocale>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QValueAxis>

#include <cmath>

namespace pellomir::view {

namespace {

// Numbers the channel in upper-case hexadecimal, so channel 10 reads "ChA" and channel 3 "Ch3".
QString ChannelText(std::size_t channel)
{
    return QStringLiteral("Ch") + QString::number(channel, 16).toUpper();
}

// Uses the default locale's digits and separator with up to six significant digits, so 2.5 volts
// reads "2.5 V" where the point is the decimal sign.
QString LevelText(double volts)
{
    return QLocale().toString(volts, 'g', 6) + QStringLiteral(" V");
}

// A crossing found is named by the way it really went, whatever was asked; only when none is found
// does the way asked name it, and a way that is neither rising nor falling reads "crosses".
QString Crosses(Direction way, bool found, bool rising)
{
    if (found)
        return rising ? QStringLiteral("rises through") : QStringLiteral("falls through");
    return way == Direction::Rising ? QStringLiteral("rises through")
        : way == Direction::Falling ? QStringLiteral("falls through")
                                    : QStringLiteral("crosses");
}

} // namespace

// The finding actions are added to the window itself, so their shortcuts work without a toolbar
// showing them; the find bar and its note sit in the status bar at permanent places 1 and 2.
void ViewerWindow::BuildFinding()
{
    Finder = new FindBar(statusBar());
    FoundNote = new QLabel(statusBar());
    // After the row count, before the count of malformed lines.
    statusBar()->insertPermanentWidget(1, Finder);
    statusBar()->insertPermanentWidget(2, FoundNote);

    // Each action is owned by the window and added to it, which keeps its keys live anywhere in
    // the window.
    const auto action = [this](const QString& text, const QList<QKeySequence>& keys, const QString& tip) {
        auto* made = new QAction(text, this);
        made->setShortcuts(keys);
        made->setToolTip(tip);
        addAction(made);
        return made;
    };
    QAction* goTo = action(QStringLiteral("&Go to..."), {QKeySequence(Qt::CTRL | Qt::Key_G)},
        QStringLiteral("Go to a row or a time (Ctrl+G)"));
    QAction* find = action(QStringLiteral("Find &crossing..."), {QKeySequence(Qt::CTRL | Qt::Key_F)},
        QStringLiteral("Find where a channel crosses a level (Ctrl+F)"));
    QAction* next
        = action(QStringLiteral("Find &next"), {QKeySequence(Qt::Key_F3)}, QStringLiteral("The next crossing (F3)"));
    QAction* previous = action(QStringLiteral("Find &previous"), {QKeySequence(Qt::SHIFT | Qt::Key_F3)},
        QStringLiteral("The previous crossing (Shift+F3)"));
    connect(goTo, &QAction::triggered, this, [this] { Finder->Open(FindBar::Part::GoTo); });
    connect(find, &QAction::triggered, this, [this] { Finder->Open(FindBar::Part::Crossing); });
    // Next and previous search straight away with the level already in the bar; FindCrossing opens
    // the bar itself when that level cannot be read.
    connect(next, &QAction::triggered, this, [this] { FindCrossing(true); });
    connect(previous, &QAction::triggered, this, [this] { FindCrossing(false); });

    connect(Finder, &FindBar::GoAsked, this, [this] {
        // Gone there, the entry closes; a mistake stays in it to be mended.
        if (GoTo(Finder->GoToText()).isEmpty())
            Finder->Close();
    });
    // Connected directly, so the signal's argument decides whether the search goes to the next
    // crossing or the previous one.
    connect(Finder, &FindBar::FindAsked, this, &ViewerWindow::FindCrossing);
    // The keys zoom and pan again.
    connect(Finder, &FindBar::Closed, this, [this] { View->setFocus(Qt::OtherFocusReason); });

    connect(Gestures, &PlotGestures::VoltsZoomAt, this, &ViewerWindow::ZoomVolts);
    // The range at the start of the drag is kept, so each dragged offset is measured from it and
    // the steps of one drag do not add up.
    connect(Gestures, &PlotGestures::VoltsPanStarted, this, [this] {
        VoltsDragFrom = {Axes->Y()->min(), Axes->Y()->max()};
    });
    connect(Gestures, &PlotGestures::VoltsPanDragged, this, &ViewerWindow::PanVolts);
}

QString ViewerWindow::FindNote() const
{
    return FoundNote->text();
}

void ViewerWindow::Note(const QString& text)
{
    FoundNote->setText(text);
}

// Fails and moves nothing when the index is past the rows, when the row has no place on the shown
// axis (no time on a time axis), or when no row has a place at all.
bool ViewerWindow::CentreOnRow(std::size_t index)
{
    const XMode mode = ShownXMode();
    const std::optional<double> x = index < Data().Size() ? XOf(index, Scale(mode)) : std::nullopt;
    const std::optional<XBounds> bounds = Bounds();
    if (!x || !bounds)
        return false;
    Moved(Navigation.CentreOn(*x, *bounds, mode));
    return true;
}

// Returns the problem, or an empty string once the span is centred; a reading error comes first,
// and the elapsed scale is offered to the search only when the run's times are usable.
QString ViewerWindow::GoTo(const QString& where)
{
    const GoToRead read = ReadGoTo(where, ShownXMode());
    QString problem = read.Error;
    if (read.Target) {
        const GoToRow row
            = FindGoTo(Data(), *read.Target, Run->TimesUsable() ? std::optional(Scale(XMode::Elapsed)) : std::nullopt);
        problem = row.Error;
        // A row found but without a place on this axis replaces the search's own error.
        if (row.Index && !CentreOnRow(*row.Index))
            problem = QStringLiteral("Row %1 has no time, so no place on this axis.").arg(Data().RowNumber(*row.Index));
        if (problem.isEmpty())
            Note(QStringLiteral("Row %1").arg(Data().RowNumber(*row.Index)));
    }
    if (!problem.isEmpty())
        Note(problem);
    return problem;
}

void ViewerWindow::FindCrossing(bool next)
{
    const FindBar::Level level = Finder->LevelAsked();
    // An unreadable level reopens the crossing part of the bar so that it can be mended, with the
    // reason in the note.
    if (!level.Volts) {
        Finder->Open(FindBar::Part::Crossing);
        Note(level.Error);
        return;
    }
    const std::size_t count = Data().Size();
    if (count == 0) {
        Note(QStringLiteral("No rows yet to search."));
        return;
    }
    // Rows were cleared since the last search, so the index last found may now point at other rows
    // and is forgotten.
    if (Data().RowClears() != CrossingClears) {
        LastCrossing.reset();
        CrossingClears = Data().RowClears();
    }
    // On from the crossing last found while it is on show, else from the
    // middle of what is.
    const XMode mode = ShownXMode();
    const RunData::XScale scale = Scale(mode);
    const XRange shown = Navigation.Shown();
    std::size_t from = 0;
    const std::optional<double> lastX
        = LastCrossing && *LastCrossing < count ? XOf(*LastCrossing, scale) : std::nullopt;
    if (lastX && *lastX >= shown.Left && *lastX <= shown.Right) {
        // Next starts one past the last crossing so that it is not found again; previous passes
        // the crossing's own index.
        from = next ? *LastCrossing + 1 : *LastCrossing;
    } else {
        // NearestRow can return the row count when it finds nothing, so the start is held at most
        // at count.
        from = std::min(NearestRow(mode, (shown.Left + shown.Right) / 2), count);
    }

    const std::size_t channel = Finder->Channel();
    const Direction way = Finder->Way();
    const std::optional<Crossing> found = next ? NextCrossing(Data(), channel, *level.Volts, way, from)
                                               : PreviousCrossing(Data(), channel, *level.Volts, way, from);
    const QString what = QStringLiteral("%1 %2 %3")
                             .arg(ChannelText(channel), Crosses(way, found.has_value(), found && found->Rising),
                                 LevelText(*level.Volts));
    if (!found) {
        // The row named in the failure: for next the one before the start (0 at the start), for
        // previous the start clamped to the last row; with 100 rows and a start of 100 the row
        // named is index 99.
        const std::size_t edge = next ? (from > 0 ? from - 1 : 0) : std::min(from, count - 1);
        Note(QStringLiteral("%1 nowhere %2 row %3")
                 .arg(what, next ? QStringLiteral("after") : QStringLiteral("before"))
                 .arg(Data().RowNumber(edge)));
        return;
    }
    LastCrossing = found->Index;
    QString text = QStringLiteral("%1 at row %2").arg(what).arg(Data().RowNumber(found->Index));
    // A time is added only where times are usable: the first clock line against the clock, seconds
    // to three decimals against elapsed time, and nothing against the row.
    if (const std::optional<double> ms = Run->TimesUsable() ? Data().TimeMsAt(found->Index, false) : std::nullopt) {
        if (mode == XMode::Clock)
            text += QStringLiteral(", ") + ClockLines(static_cast<qint64>(*ms), false).value(0);
        else if (const std::optional<double> x = XOf(found->Index, Scale(XMode::Elapsed)); x && mode == XMode::Elapsed)
            text += QStringLiteral(", %1 s in").arg(QLocale().toString(*x, 'f', 3));
    }
    // The crossing is still noted and remembered when it cannot be centred.
    if (!CentreOnRow(found->Index))
        text += QStringLiteral(" (it has no time, so no place on this axis)");
    Note(text);
}

// Maps the pointer's height linearly onto the volts shown, the top edge being Greatest; with top
// 10, height 200 and -10 to 10 V, y 60 gives 10 − 50/200 × 20 = 5 V. Otherwise NaN is passed as
// the centre.
void ViewerWindow::ZoomVolts(double y, double factor)
{
    const YRange shown {Axes->Y()->min(), Axes->Y()->max()};
    const QRectF area = PlotArea();
    // Lanes have each their own volts up the plot: they zoom about their middles.
    double at = std::nan("");
    if (!std::isnan(y) && !LanesShown() && area.height() > 0)
        at = shown.Greatest - (y - area.top()) / area.height() * (shown.Greatest - shown.Least);
    HoldVolts(VoltsZoomedAround(shown, at, factor));
}

// With lanes shown, one lane's height is the area divided among the channels shown (at least one),
// and a drag of one lane height shifts by the whole range; with 300 px, 3 lanes and 20 V, a 50 px
// drag moves by 10 V.
void ViewerWindow::PanVolts(double dy)
{
    const QRectF area = PlotArea();
    std::size_t lanes = 1;
    if (LanesShown()) {
        lanes = 0;
        for (std::size_t channel = 0; channel < kChannelCount; ++channel)
            lanes += ChannelShown(channel) ? 1 : 0;
    }
    const double height = area.height() / static_cast<double>(std::max<std::size_t>(lanes, 1));
    if (height > 0)
        HoldVolts(VoltsPanned(VoltsDragFrom, dy / height * (VoltsDragFrom.Greatest - VoltsDragFrom.Least)));
}

// Only one of two things follows: unticking the autoscale box, or a direct Redraw.
void ViewerWindow::HoldVolts(YRange range)
{
    {
        // One redraw for the two bounds and the box.
        const QSignalBlocker quietLeast(Tools->Least());
        const QSignalBlocker quietGreatest(Tools->Greatest());
        Tools->Least()->setValue(range.Least);
        Tools->Greatest()->setValue(range.Greatest);
    }
    if (Tools->Autoscale()->isChecked())
        Tools->Autoscale()->setChecked(false);
    else
        Redraw();
}

} // namespace pellomir::view
