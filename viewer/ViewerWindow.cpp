#include "viewer/ViewerWindow.h"

#include "viewer/ClockText.h"
#include "viewer/CurveItem.h"
#include "viewer/CurveSet.h"
#include "viewer/PlotAxes.h"
#include "viewer/PlotToolbar.h"
#include "viewer/PlotView.h"
#include "viewer/ReadoutPanel.h"
#include "viewer/SpanExport.h"
#include "viewer/StatusText.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QValueAxis>

#include "acquisition/RowTimes.h"
#include "acquisition/SystemText.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <tuple>
#include <utility>

namespace pellomir::view {

namespace {

// Widths that differ by a label's change of size share one envelope.
constexpr int kColumnSlack = 40;
// Against the row, the span moves on by at least the rows of this long: rows
// that come fast would otherwise move it, and redraw it whole, many times a
// second.
constexpr double kStepSeconds = 2;

// Sixteen colours that stay apart from each other on a white plot.
constexpr std::array<QRgb, kChannelCount> kColours = {0x1f77b4, 0xff7f0e, 0x2ca02c, 0xd62728, 0x9467bd, 0x8c564b,
    0xe377c2, 0x7f7f7f, 0xbcbd22, 0x17becf, 0x000080, 0x008000, 0x800000, 0xff00ff, 0x808000, 0x00a0a0};

std::optional<int> EndShownRead(const std::optional<LiveRun::ReadShare>& read)
{
    if (!read || read->Of == 0)
        return std::nullopt;
    return static_cast<int>(std::min<std::uint64_t>(read->Read, read->Of) * 100 / read->Of);
}

QString ChannelName(std::size_t channel)
{
    return QStringLiteral("Ch%1")
        .arg(static_cast<int>(channel), 0, 16)
        .toUpper()
        .replace(QLatin1String("CH"), QLatin1String("Ch"));
}

} // namespace

ViewerWindow::ViewerWindow(const QString& path, QWidget* parent)
    : ViewerWindow(path, LiveRun::Clock(), parent)
{
}

ViewerWindow::ViewerWindow(const QString& path, LiveRun::Clock clock, QWidget* parent)
    : ViewerWindow(new LiveRun(path, std::move(clock)), QFileInfo(path).fileName(), parent)
{
}

ViewerWindow::ViewerWindow(LiveRun* run, const QString& name, QWidget* parent)
    : QMainWindow(parent)
    , Run(run)
    , CurvesOfRun(std::make_unique<RunCurves>(Run->Data()))
    , CurvesData(&Run->Data())
{
    Run->setParent(this);
    setWindowTitle(QStringLiteral("%1 - pellomir-view").arg(name));
    BuildPlot();
    BuildControls();
    BuildNavigation();
    BuildCursors();
    BuildFinding();

    // The curves follow the plot area at once; the envelope is remade only
    // when the area's width changes, and later, outside the chart's layout:
    // a redraw changes axis labels, and so the area, again.
    connect(Plot, &QChart::plotAreaChanged, this, [this] {
        // A legend that no longer fits in a row beneath the plot goes beside
        // it, in a column, rather than cut the channels' names.
        const Qt::Alignment place = Plot->size().width() < LegendRowWidth ? Qt::AlignRight : Qt::AlignBottom;
        if (Plot->legend()->alignment() != place)
            Plot->legend()->setAlignment(place);
        Drawn->PlotAreaChanged();
        const int width = static_cast<int>(Plot->plotArea().width());
        if (std::abs(width - Columns) > kColumnSlack && !RedrawQueued) {
            RedrawQueued = true;
            QTimer::singleShot(0, this, &ViewerWindow::Redraw);
        }
    });
    connect(Run, &LiveRun::StartedOver, this, &ViewerWindow::RunStartedOver);
    connect(Run, &LiveRun::Filled, this, &ViewerWindow::RunFilled);
    connect(Run, &LiveRun::Changed, this, &ViewerWindow::RunChanged);
    connect(Run, &LiveRun::TimesUsableChanged, this, &ViewerWindow::EnableTimeAxes);
    connect(Run, &LiveRun::Polled, this, &ViewerWindow::ShowState);
    connect(View, &PlotView::PointerAt, this, [this](double x) { PointAt(Drawn->ValueAt(x)); });
    connect(View, &PlotView::PointerGone, this, [this] { PointAt(std::nan("")); });

    // Wide enough for the cursors' table beside the readout while the legend
    // stays in a row, where the screen has room.
    const int available = screen() ? screen()->availableGeometry().width() - 16 : 1000;
    resize(std::max(std::min(WidthForCursors(), available), std::min(1000, available)), 620);
    EnableTimeAxes(false);
    Run->PollNow();
    Run->Start();
}

ViewerWindow::~ViewerWindow() = default;

void ViewerWindow::BuildPlot()
{
    Plot = new QChart;
    Plot->setAnimationOptions(QChart::NoAnimation);
    // The axes' numbers in the user's decimal separator, as the readout's;
    // row numbers without grouping, as the log writes them.
    QLocale numbers;
    numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    Plot->setLocale(numbers);
    Plot->setLocalizeNumbers(true);
    // The chart fills its background as a path over its whole size, even to
    // repaint the strip a new row lands in; the view fills just that strip.
    Plot->setBackgroundVisible(false);
    Plot->legend()->setAlignment(Qt::AlignBottom);
    Plot->layout()->setContentsMargins(0, 0, 0, 0);
    Axes = std::make_unique<PlotAxes>(Plot);

    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        auto* series = new QLineSeries(Plot);
        series->setName(ChannelName(channel));
        QPen pen(QColor::fromRgb(kColours[channel]));
        pen.setWidth(1);
        series->setPen(pen);
        Plot->addSeries(series);
        series->attachAxis(Axes->X());
        series->attachAxis(Axes->Y());
        Curves[channel] = series;
    }
    Drawn = new CurveItem(Plot);
    Shapes = std::make_unique<CurveSet>(*CurvesOfRun, Drawn);
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        Drawn->SetColour(channel, QColor::fromRgb(kColours[channel]));
        Drawn->SetName(channel, ChannelName(channel));
    }

    // The legend's entries side by side, each its swatch, name and spacing;
    // known before the chart is laid out.
    {
        const QFontMetrics metrics(Plot->legend()->font());
        LegendRowWidth = 0;
        for (std::size_t channel = 0; channel < kChannelCount; ++channel)
            LegendRowWidth += metrics.horizontalAdvance(ChannelName(channel)) + metrics.height() + 12;
    }

    // A click on a channel's legend entry hides or shows its curve; the entry
    // stays, greyed, so it can be clicked again. A double click shows it alone.
    const QList<QLegendMarker*> markers = Plot->legend()->markers();
    for (std::size_t channel = 0; channel < kChannelCount && channel < static_cast<std::size_t>(markers.size());
         ++channel) {
        connect(markers[static_cast<qsizetype>(channel)], &QLegendMarker::clicked, this,
            [this, channel] { LegendClicked(channel); });
    }

    View = new PlotView(Plot, this);
    connect(View, &PlotView::DoubleClicked, this, &ViewerWindow::LegendDoubleClicked);
    Plot->scene()->addItem(Drawn);
    View->setRenderHint(QPainter::Antialiasing, false);
    // The theme's background is a gradient from white to white; a gradient
    // is filled a line at a time, even for a strip.
    View->setBackgroundBrush(QColor(Qt::white));
    View->setMouseTracking(true);
}

void ViewerWindow::BuildControls()
{
    Tools = new PlotToolbar(this, View);
    connect(Tools->XChoice(), &QComboBox::currentIndexChanged, this, [this] {
        PointerX = std::nan("");
        Redraw();
    });
    connect(Tools->WholeRun(), &QCheckBox::toggled, this, &ViewerWindow::AskSpan);
    connect(Tools->SpanSeconds(), &QSpinBox::valueChanged, this, &ViewerWindow::Redraw);
    connect(Tools->Autoscale(), &QCheckBox::toggled, this, [this](bool on) {
        Tools->Least()->setEnabled(!on);
        Tools->Greatest()->setEnabled(!on);
        if (on)
            Axes->Refit();
        Redraw();
    });
    connect(Tools->Least(), &QDoubleSpinBox::valueChanged, this, &ViewerWindow::Redraw);
    connect(Tools->Greatest(), &QDoubleSpinBox::valueChanged, this, &ViewerWindow::Redraw);
    connect(Tools->SavePng(), &QAction::triggered, this, &ViewerWindow::AskWhereToSave);
    connect(Tools->ExportCsv(), &QAction::triggered, this, &ViewerWindow::AskWhereToExport);
    connect(Tools->Lanes(), &QCheckBox::toggled, this, [this](bool on) {
        Drawn->SetLanes(on);
        // Each lane tells its own scale; the one axis of volts would mislead.
        Axes->Y()->setVisible(!on);
        Redraw();
    });
    connect(Tools->AllChannels(), &QAction::triggered, this, &ViewerWindow::ShowAllChannels);

    Readout = new ReadoutPanel(this);
    std::array<QColor, kChannelCount> colours;
    for (std::size_t channel = 0; channel < kChannelCount; ++channel)
        colours[channel] = QColor::fromRgb(kColours[channel]);
    Readout->SetColours(colours);

    auto* centre = new QWidget(this);
    auto* layout = new QHBoxLayout(centre);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(View, 1);
    layout->addWidget(Readout, 0, Qt::AlignTop);
    setCentralWidget(centre);

    State = new QLabel(this);
    Malformed = new QLabel(this);
    statusBar()->addWidget(State, 1);
    statusBar()->addPermanentWidget(Malformed);
}

void ViewerWindow::PollNow()
{
    Run->PollNow();
}

void ViewerWindow::RunStartedOver()
{
    // The rows may be others than those held before, such as a long log's
    // end shown while the log was read.
    BindCurves();
    PointerX = std::nan("");
    ForgetNavigation();
    CursorsPlaced.Clear();
}

void ViewerWindow::RunFilled()
{
    // The whole run in place of its end: rows by number, times, the span held
    // and the cursors stand as they were; only what was found by index is
    // found again.
    BindCurves();
    LastCrossing.reset();
    Measured = MeasurementCache();
    // Elapsed time from a side file without the steady clock's counts from
    // the first row with a time: the end's until now, the run's from here.
    const std::optional<XRange>& held = Navigation.HeldSpan();
    if (held && Navigation.HeldMode() == XMode::Elapsed && ShownScale.ByTime && !ShownScale.Steady) {
        const RunData::XScale now = Scale(XMode::Elapsed);
        if (!now.Steady) {
            const double shift = (ShownScale.OriginMs - now.OriginMs) / now.MsPerUnit;
            Navigation.Hold({held->Left + shift, held->Right + shift}, XMode::Elapsed);
        }
    }
}

void ViewerWindow::BindCurves()
{
    CurvesOfRun = std::make_unique<RunCurves>(Run->Data());
    CurvesData = &Run->Data();
    Shapes = std::make_unique<CurveSet>(*CurvesOfRun, Drawn);
}

void ViewerWindow::RunChanged()
{
    // A long log's end, shown before the log is read, is rows of its own.
    if (CurvesData != &Run->Data())
        BindCurves();
    if (HeldRowsDrawn())
        ShowReadout();
    else
        Redraw();
}

void ViewerWindow::EnableTimeAxes(bool usable)
{
    if (auto* model = qobject_cast<QStandardItemModel*>(Tools->XChoice()->model())) {
        for (int row = 1; row < model->rowCount(); ++row)
            model->item(row)->setEnabled(usable);
    }
}

ViewerWindow::XMode ViewerWindow::ShownXMode() const
{
    const auto chosen = static_cast<XMode>(Tools->XChoice()->currentData().toInt());
    return Run->TimesUsable() ? chosen : XMode::Row;
}

RunData::XScale ViewerWindow::Scale(XMode mode) const
{
    switch (mode) {
    case XMode::Row:
        break;
    case XMode::Elapsed:
        // The steady clock's elapsed times where the side file has them: a
        // step of the wall clock then moves no row.
        if (Data().HasElapsed())
            return {true, 0.0, 1000.0, true};
        return {true, static_cast<double>(Data().FirstTime().value_or(0)), 1000.0};
    case XMode::Clock:
        return {true, 0.0, 1.0};
    }
    return {};
}

std::optional<double> ViewerWindow::XOf(std::size_t index, const RunData::XScale& scale) const
{
    if (!scale.ByTime)
        return static_cast<double>(Data().RowNumber(index));
    const std::optional<double> ms = Data().TimeMsAt(index, scale.Steady);
    if (!ms)
        return std::nullopt;
    return (*ms - scale.OriginMs) / scale.MsPerUnit;
}

std::optional<YRange> ViewerWindow::FixedYRange() const
{
    if (Tools->Autoscale()->isChecked())
        return std::nullopt;
    return FixedRange(Tools->Least()->value(), Tools->Greatest()->value());
}

void ViewerWindow::Redraw()
{
    RedrawQueued = false;
    const XMode mode = ShownXMode();
    if (Navigation.HeldOnOther(mode))
        CarryHeldTo(mode);
    const RunData::XScale scale = Scale(mode);
    const Reach reach = RunReach(mode, scale);
    const std::optional<double> firstX = reach.FirstX, lastX = reach.LastX;
    std::size_t end = reach.End;
    ShowSpanChoice();
    if (Navigation.StatusStale())
        ShowState();
    const std::optional<XRange>& held = Navigation.HeldSpan();
    const XSpan span = held ? XSpan {held->Left, held->Right, true}
                            : VisibleSpan(mode, Navigation.WholeAsked(), Tools->SpanSeconds()->value(), firstX, lastX,
                                static_cast<double>(QDateTime::currentMSecsSinceEpoch()),
                                mode == XMode::Row ? kStepSeconds * Run->RowsASecond() : 0, 0.0);
    Axes->SetX(mode, span.Left, span.Right, Plot->plotArea().width());
    Navigation.Drew({span.Left, span.Right});
    ShownSpan = span;
    ShownScale = scale;
    MarkClockSteps(mode);

    if (!firstX || !lastX) {
        Shapes->DrawNone();
        Axes->SetY(1, -1, FixedYRange());
        SetLaneRanges();
        Drawn->SetRanges(span.Left, span.Right, Axes->Y()->min(), Axes->Y()->max());
        Drawn->Commit();
        ShowReadout();
        ShowCursors();
        return;
    }

    std::size_t first = 0;
    if (held) {
        std::tie(first, end) = HeldRows(scale, end);
    } else if (span.Cut) {
        first = scale.ByTime ? Data().IndexAtOrAfterTime(span.Left * scale.MsPerUnit + scale.OriginMs, scale.Steady)
                             : Data().IndexAtOrAfter(static_cast<std::int64_t>(std::ceil(span.Left)));
    }

    Columns = static_cast<int>(Plot->plotArea().width());
    Shapes->Draw(first, end, std::max(16, Columns), scale, mode == XMode::Row);
    Axes->SetY(Shapes->Least(), Shapes->Greatest(), FixedYRange());
    SetLaneRanges();
    Drawn->SetRanges(span.Left, span.Right, Axes->Y()->min(), Axes->Y()->max());
    Drawn->Commit();
    ShowReadout();
    ShowCursors();
}

void ViewerWindow::MarkClockSteps(XMode mode)
{
    // Against the time of day, rows stand where the wall clock put them; a
    // step of it is marked where the rows after it start.
    std::vector<CurveItem::Marker> markers;
    if (mode == XMode::Clock) {
        for (const ClockStep& step : CurvesOfRun->Breaks().ClockSteps()) {
            const std::size_t index = Data().IndexAtOrAfter(step.RowNumber);
            if (index >= Data().Size() || Data().RowNumber(index) != step.RowNumber)
                continue;
            if (const std::optional<double> ms = Data().TimeMsAt(index, false))
                markers.push_back({*ms, ClockStepText(step.StepMs)});
        }
    }
    for (auto& [x, label] : PartMarks())
        markers.push_back({x, std::move(label)});
    Drawn->SetMarkers(std::move(markers));
}

void ViewerWindow::SetLaneRanges()
{
    Axes->SetLanes(Shapes->ChannelLeast(), Shapes->ChannelGreatest(), FixedYRange());
    for (std::size_t channel = 0; channel < kChannelCount; ++channel)
        Drawn->SetLaneRange(channel, Axes->Lane(channel).Least, Axes->Lane(channel).Greatest);
}

void ViewerWindow::SetLanes(bool on)
{
    Tools->Lanes()->setChecked(on);
}

bool ViewerWindow::LanesShown() const
{
    return Tools->Lanes()->isChecked();
}

void ViewerWindow::PointAt(double x)
{
    PointerX = x;
    ShowReadout();
}

void ViewerWindow::ShowState()
{
    const QString times = QFileInfo(Run->TimesPath()).fileName();
    bool due = true;
    if (Run->Log().CurrentState() == LogFollower::State::Following) {
        // The count alone changes with each row; once a second is enough for
        // it, and spares the status bar a layout per row.
        const std::optional<LiveRun::Silence> silent = Run->Silent();
        const int key = (Run->Log().MoreToRead() ? 1 : 0) | (Run->TimesUsable() ? 2 : 0) | (silent ? 4 : 0)
            | (silent && silent->Held ? 8 : 0) | (silent && silent->Held == false ? 16 : 0)
            | (Tools->XChoice()->currentIndex() << 5);
        due = State->property("key").toInt() != key || !StateShown.isValid() || StateShown.elapsed() >= 1000
            || Navigation.StatusStale();
        if (due) {
            State->setProperty("key", key);
            StateShown.start();
        }
    } else {
        StateShown.invalidate();
    }
    if (due) {
        const std::optional<LiveRun::Silence> silent = Run->Silent();
        const FollowedLog log {Run->Log().CurrentState(), Run->Path(),
            QString::fromLocal8Bit(Run->Log().Problem().c_str()), Run->Log().MoreToRead(), Data().Size(),
            Run->TimesUsable() ? times : QString(),
            static_cast<XMode>(Tools->XChoice()->currentData().toInt()) != XMode::Row, HeldRowNumbers(),
            silent ? std::optional(silent->Ms) : std::nullopt, silent ? silent->Held : std::nullopt,
            EndShownRead(Run->Previewing())};
        const QString text = view::StateText(log);
        Navigation.Stated();
        if (State->text() != text)
            State->setText(text);
    }
    ShowMalformed(times);
}

bool ViewerWindow::DatesShown(XMode mode) const
{
    // The date where the times on show pass midnight: those of the axis, or
    // else those of the whole run.
    if (mode == XMode::Clock)
        return PassesMidnight(static_cast<qint64>(Axes->Clock()->min()), static_cast<qint64>(Axes->Clock()->max()));
    const std::optional<std::int64_t> first = Data().FirstTime();
    const std::size_t end = Data().TimedEnd();
    std::optional<std::int64_t> last;
    for (std::size_t index = end; index > 0 && !last; --index)
        last = Data().TimeAt(index - 1);
    return first && last && PassesMidnight(*first, *last);
}

void ViewerWindow::ShowReadout()
{
    const std::size_t count = Data().Size();
    if (count == 0) {
        Readout->ShowMessage(QStringLiteral("No rows yet"));
        return;
    }
    // The row under the pointer, or the latest while the pointer is away.
    const XMode mode = ShownXMode();
    const RunData::XScale scale = Scale(mode);
    std::size_t index = count - 1;
    if (!std::isnan(PointerX)) {
        index = scale.ByTime ? Data().NearestIndexAtTime(PointerX * scale.MsPerUnit + scale.OriginMs, scale.Steady)
                             : Data().NearestIndex(PointerX);
        index = std::min(index, count - 1);
    }
    QStringList title {QStringLiteral("Row %1").arg(Data().RowNumber(index))};
    if (const std::optional<std::int64_t> ms = Run->TimesUsable() ? Data().TimeAt(index) : std::nullopt) {
        if (mode == XMode::Elapsed)
            title += QStringLiteral("%1 s").arg(QLocale().toString(
                (Data().TimeMsAt(index, scale.Steady).value_or(0) - scale.OriginMs) / 1000.0, 'f', 3));
        else
            title += ClockLines(*ms, DatesShown(mode));
    }
    // Consecutive rows often repeat a channel's value; its text stays.
    std::array<bool, kChannelCount> shown {};
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        const float value = Data().Value(channel, index);
        if (!ReadoutKnown || std::memcmp(&value, &ReadoutValues[channel], sizeof value) != 0) {
            ReadoutValues[channel] = value;
            ReadoutTexts[channel] = VoltText(value);
        }
        shown[channel] = Drawn->IsShown(channel);
    }
    ReadoutKnown = true;
    Readout->ShowRow(title, ReadoutTexts, shown);
}

QValueAxis* ViewerWindow::AxisX() const noexcept
{
    return Axes->X();
}

QCategoryAxis* ViewerWindow::AxisClock() const noexcept
{
    return Axes->Clock();
}

QValueAxis* ViewerWindow::AxisY() const noexcept
{
    return Axes->Y();
}

YRange ViewerWindow::LaneRange(std::size_t channel) const
{
    return Axes->Lane(channel);
}

QChartView* ViewerWindow::PlotWidget() const noexcept
{
    return View;
}

QLegend* ViewerWindow::Legend() const
{
    return Plot->legend();
}

QLegendMarker* ViewerWindow::LegendMarker(std::size_t channel) const
{
    return Plot->legend()->markers(Curves[channel]).value(0);
}

const QList<QPointF>& ViewerWindow::CurvePoints(std::size_t channel) const
{
    return Drawn->Points(channel);
}

QStringList ViewerWindow::MarkerLabels() const
{
    QStringList labels;
    for (const CurveItem::Marker& marker : Drawn->Markers())
        labels += marker.Label;
    return labels;
}

bool ViewerWindow::ChannelShown(std::size_t channel) const
{
    return Drawn->IsShown(channel);
}

QString ViewerWindow::StateText() const
{
    return State->text();
}

QString ViewerWindow::MalformedText() const
{
    return Malformed->text();
}

QString ViewerWindow::ReadoutText() const
{
    return Readout->Text();
}

bool ViewerWindow::ReadoutGreyed(std::size_t channel) const
{
    return Readout->Greyed(channel);
}

void ViewerWindow::SetXMode(XMode mode)
{
    Tools->XChoice()->setCurrentIndex(Tools->XChoice()->findData(static_cast<int>(mode)));
}

void ViewerWindow::ShowWholeRun(bool whole)
{
    AskSpan(whole);
}

void ViewerWindow::ShowLastSeconds(int seconds)
{
    {
        const QSignalBlocker quiet(Tools->SpanSeconds());
        Tools->SpanSeconds()->setValue(seconds);
    }
    AskSpan(false);
}

void ViewerWindow::SetAutoscale(bool on)
{
    Tools->Autoscale()->setChecked(on);
}

void ViewerWindow::SetFixedRange(double least, double greatest)
{
    Tools->Autoscale()->setChecked(false);
    Tools->Least()->setValue(least);
    Tools->Greatest()->setValue(greatest);
}

void ViewerWindow::SetChannelShown(std::size_t channel, bool shown)
{
    MarkShown(channel, shown);
    Redraw();
}

void ViewerWindow::ShowChannels(const ChannelSet& shown)
{
    for (std::size_t channel = 0; channel < kChannelCount; ++channel)
        MarkShown(channel, shown[channel]);
    Redraw();
}

void ViewerWindow::ShowAllChannels()
{
    ChannelSet all;
    all.fill(true);
    ShowChannels(all);
}

ChannelSet ViewerWindow::ShownChannels() const
{
    ChannelSet shown {};
    for (std::size_t channel = 0; channel < kChannelCount; ++channel)
        shown[channel] = Drawn->IsShown(channel);
    return shown;
}

void ViewerWindow::LegendClicked(std::size_t channel)
{
    // The press of a double click comes as a click too; the double click
    // decides, from what was shown before its first click.
    if (View->InDoubleClick())
        return;
    LastClicked = channel;
    ShownBeforeClick = ShownChannels();
    LastClickTime.start();
    SetChannelShown(channel, !Drawn->IsShown(channel));
}

void ViewerWindow::LegendDoubleClicked(QPointF scenePosition)
{
    const bool onLegend = Plot->legend()->mapRectToScene(Plot->legend()->rect()).contains(scenePosition);
    if (!onLegend || !LastClicked || !LastClickTime.isValid()
        || LastClickTime.elapsed() > 2 * QApplication::doubleClickInterval())
        return;
    const std::size_t channel = *LastClicked;
    LastClicked.reset();
    ShowChannels(AfterDoubleClick(ShownBeforeClick, channel));
}

void ViewerWindow::MarkShown(std::size_t channel, bool shown)
{
    // Tools->Autoscale() fits the channels now shown, not those shown before.
    if (Drawn->IsShown(channel) != shown)
        Axes->Refit();
    Drawn->SetShown(channel, shown);
    const QList<QLegendMarker*> markers = Plot->legend()->markers(Curves[channel]);
    for (QLegendMarker* marker : markers) {
        QColor label = Plot->legend()->labelColor();
        label.setAlphaF(shown ? 1.0 : 0.35);
        marker->setLabelBrush(label);
        QColor swatch = QColor::fromRgb(kColours[channel]);
        swatch.setAlphaF(shown ? 1.0 : 0.2);
        marker->setBrush(swatch);
        marker->setPen(QPen(swatch));
    }
}

PlotNaming ViewerWindow::Naming() const
{
    const std::optional<FollowedLog::RowSpan> rows
        = Data().Size() > 0 ? RowNumbersWithin(Navigation.Shown()) : std::nullopt;
    const XMode mode = ShownXMode();
    const QString against = mode == XMode::Row ? QStringLiteral("row")
        : mode == XMode::Elapsed               ? QStringLiteral("elapsed time")
                                               : QStringLiteral("time of day");
    return NamePlot(Run->Path(),
        rows ? std::optional(std::pair {std::min(rows->First, rows->Last), std::max(rows->First, rows->Last)})
             : std::nullopt,
        against);
}

bool ViewerWindow::SavePlot(const QString& path)
{
    // The image tells which log it shows, and which of its rows.
    QImage image = View->grab().toImage();
    image.setText(QStringLiteral("Title"), windowTitle());
    image.setText(QStringLiteral("Source"), Run->Path());
    image.setText(QStringLiteral("Description"), Naming().Description);
    image.setText(QStringLiteral("Software"), QStringLiteral("pellomir-view"));
    if (image.save(path, "PNG"))
        return true;
    QMessageBox::warning(
        this, QStringLiteral("pellomir-view"), QStringLiteral("Cannot save the plot as %1.").arg(path));
    return false;
}

void ViewerWindow::AskWhereToSave()
{
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save plot"), Naming().FileName, QStringLiteral("PNG images (*.png)"));
    if (!path.isEmpty())
        SavePlot(path);
}

QString ViewerWindow::ExportCsv(const QString& path)
{
    std::string separator(Run->Log().Syntax().DecimalSeparator());
    if (separator.empty())
        separator = SystemDecimalSeparator();
    return WriteExport(path, ExportedRows(Data(), ShownScale, ShownSpan.Left, ShownSpan.Right, separator),
        QStringLiteral("the rows on show"));
}

QString ViewerWindow::WriteExport(const QString& path, const std::optional<ExportedText>& rows, const QString& what)
{
    // Written over the log on show (or its times), the export would put an
    // end to the run it comes from.
    const auto followed = [this](const QString& file) {
        std::error_code ignored;
        const std::filesystem::path written(QFile::encodeName(file).toStdString());
        for (const std::string& read : {Run->Log().Path(), Run->Times().Path()}) {
            if (std::filesystem::equivalent(written, read, ignored)
                || QFileInfo(file).absoluteFilePath()
                    == QFileInfo(QFile::decodeName(QByteArray::fromStdString(read))).absoluteFilePath())
                return true;
        }
        return false;
    };
    if (followed(path))
        return QStringLiteral("Cannot export %1 as %2: it is the file they are read from.").arg(what, path);
    if (!rows)
        return QStringLiteral("Cannot export %1 as %2: a row's number is beyond those of a log.").arg(what, path);
    // The rows' times go beside the export as a logger's go beside its log,
    // so that it is plotted against the same times.
    const QString times
        = QFile::decodeName(QByteArray::fromStdString(TimesFileName(QFile::encodeName(path).toStdString())));
    if (!rows->Times.empty() && followed(times))
        return QStringLiteral("Cannot export %1 as %2: their times would go over %3, which they are read from.")
            .arg(what, path, times);
    std::vector<std::pair<QString, std::string_view>> files {{path, rows->Text}};
    if (!rows->Times.empty())
        files.emplace_back(times, rows->Times);
    if (const std::optional<WriteFailure> failure = WriteWholeFiles(files)) {
        if (failure->File > 0)
            return QStringLiteral("Cannot write the times of the rows exported as %1: %2").arg(times, failure->Problem);
        return QStringLiteral("Cannot export %1 as %2: %3").arg(what, path, failure->Problem);
    }
    statusBar()->showMessage(rows->Times.empty()
            ? QStringLiteral("%1 rows exported to %2").arg(rows->Rows).arg(path)
            : QStringLiteral("%1 rows exported to %2, their times to %3").arg(rows->Rows).arg(path, times),
        5000);
    return {};
}

void ViewerWindow::AskWhereToExport()
{
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Export rows on show"), QStringLiteral("rows.csv"), QStringLiteral("CSV files (*.csv)"));
    if (path.isEmpty())
        return;
    const QString problem = ExportCsv(path);
    if (!problem.isEmpty())
        QMessageBox::warning(this, QStringLiteral("pellomir-view"), problem);
}

} // namespace pellomir::view
