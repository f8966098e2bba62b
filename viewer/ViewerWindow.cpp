#include "ViewerWindow.h"

#include "CurveItem.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFontDatabase>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QValueAxis>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace pellomir::view {

namespace {

// Sixteen colours that stay apart from each other on a white plot.
// Widths that differ by a label's change of size share one envelope.
constexpr int kColumnSlack = 40;

constexpr std::array<QRgb, kChannelCount> kColours = {0x1f77b4, 0xff7f0e, 0x2ca02c, 0xd62728, 0x9467bd, 0x8c564b,
    0xe377c2, 0x7f7f7f, 0xbcbd22, 0x17becf, 0x000080, 0x008000, 0x800000, 0xff00ff, 0x808000, 0x00a0a0};

QString ChannelName(std::size_t channel)
{
    return QStringLiteral("Ch%1")
        .arg(static_cast<int>(channel), 0, 16)
        .toUpper()
        .replace(QLatin1String("CH"), QLatin1String("Ch"));
}

QString VoltText(float value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Inf") : QStringLiteral("Inf");
    return QLocale().toString(static_cast<double>(value), 'f', 4);
}

} // namespace

void PlotView::mouseMoveEvent(QMouseEvent* event)
{
    QChartView::mouseMoveEvent(event);
    if (chart()->plotArea().contains(event->position()))
        emit PointerAt(chart()->mapToValue(event->position()).x());
    else
        emit PointerGone();
}

void PlotView::leaveEvent(QEvent* event)
{
    QChartView::leaveEvent(event);
    emit PointerGone();
}

ViewerWindow::ViewerWindow(const QString& path, QWidget* parent)
    : QMainWindow(parent)
    , Follower(QFile::encodeName(path).toStdString())
    , ShownPath(QFileInfo(path).absoluteFilePath())
{
    setWindowTitle(QStringLiteral("%1 - pellomir-view").arg(QFileInfo(path).fileName()));
    BuildPlot();
    BuildControls();

    PollTimer = new QTimer(this);
    PollTimer->setInterval(kPollMs);
    PollTimer->setTimerType(Qt::CoarseTimer);
    Watcher = new QFileSystemWatcher(this);

    // The curves follow the plot area at once; the envelope is remade only
    // when the area's width changes, and later, outside the chart's layout:
    // a redraw changes axis labels, and so the area, again.
    connect(Plot, &QChart::plotAreaChanged, this, [this] {
        Drawn->PlotAreaChanged();
        const int width = static_cast<int>(Plot->plotArea().width());
        if (std::abs(width - Columns) > kColumnSlack && !RedrawQueued) {
            RedrawQueued = true;
            QTimer::singleShot(0, this, &ViewerWindow::Redraw);
        }
    });
    connect(PollTimer, &QTimer::timeout, this, &ViewerWindow::PollNow);
    // The watcher only hastens a poll; the timer alone would find every change.
    connect(Watcher, &QFileSystemWatcher::fileChanged, this, &ViewerWindow::PollNow);
    connect(Watcher, &QFileSystemWatcher::directoryChanged, this, &ViewerWindow::PollNow);
    connect(View, &PlotView::PointerAt, this, [this](double x) {
        PointerRow = x;
        ShowReadout();
    });
    connect(View, &PlotView::PointerGone, this, [this] {
        PointerRow = std::nan("");
        ShowReadout();
    });

    resize(1000, 620);
    PollNow();
    PollTimer->start();
}

ViewerWindow::~ViewerWindow() = default;

void ViewerWindow::BuildPlot()
{
    Plot = new QChart;
    Plot->setAnimationOptions(QChart::NoAnimation);
    Plot->legend()->setAlignment(Qt::AlignBottom);
    Plot->layout()->setContentsMargins(0, 0, 0, 0);
    XAxis = new QValueAxis(Plot);
    XAxis->setTitleText(QStringLiteral("Row"));
    XAxis->setLabelFormat(QStringLiteral("%.0f"));
    YAxis = new QValueAxis(Plot);
    YAxis->setTitleText(QStringLiteral("V"));
    Plot->addAxis(XAxis, Qt::AlignBottom);
    Plot->addAxis(YAxis, Qt::AlignLeft);

    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        auto* series = new QLineSeries(Plot);
        series->setName(ChannelName(channel));
        QPen pen(QColor::fromRgb(kColours[channel]));
        pen.setWidth(1);
        series->setPen(pen);
        Plot->addSeries(series);
        series->attachAxis(XAxis);
        series->attachAxis(YAxis);
        Curves[channel] = series;
    }
    Drawn = new CurveItem(Plot);
    for (std::size_t channel = 0; channel < kChannelCount; ++channel)
        Drawn->SetColour(channel, QColor::fromRgb(kColours[channel]));

    // A click on a channel's legend entry hides or shows its curve; the entry
    // stays, greyed, so it can be clicked again.
    const QList<QLegendMarker*> markers = Plot->legend()->markers();
    for (std::size_t channel = 0; channel < kChannelCount && channel < static_cast<std::size_t>(markers.size());
         ++channel) {
        connect(markers[static_cast<qsizetype>(channel)], &QLegendMarker::clicked, this,
            [this, channel] { SetChannelShown(channel, !Drawn->IsShown(channel)); });
    }

    View = new PlotView(Plot, this);
    Plot->scene()->addItem(Drawn);
    View->setRenderHint(QPainter::Antialiasing, false);
    View->setMouseTracking(true);
}

void ViewerWindow::BuildControls()
{
    auto* tools = addToolBar(QStringLiteral("Plot"));
    tools->setMovable(false);

    WholeRun = new QCheckBox(QStringLiteral("&Whole run"), tools);
    SpanSeconds = new QSpinBox(tools);
    SpanSeconds->setRange(1, 7 * 24 * 3600);
    SpanSeconds->setValue(60);
    SpanSeconds->setPrefix(QStringLiteral("Last "));
    SpanSeconds->setSuffix(QStringLiteral(" s"));
    SpanSeconds->setAccelerated(true);
    Autoscale = new QCheckBox(QStringLiteral("&Autoscale"), tools);
    Autoscale->setChecked(true);
    Least = new QDoubleSpinBox(tools);
    Greatest = new QDoubleSpinBox(tools);
    for (QDoubleSpinBox* bound : {Least, Greatest}) {
        bound->setRange(-1000.0, 1000.0);
        bound->setDecimals(3);
        bound->setSingleStep(0.5);
        bound->setSuffix(QStringLiteral(" V"));
        bound->setEnabled(false);
    }
    Least->setValue(-10.0);
    Greatest->setValue(10.0);

    tools->addWidget(SpanSeconds);
    tools->addWidget(WholeRun);
    tools->addSeparator();
    tools->addWidget(Autoscale);
    tools->addWidget(new QLabel(QStringLiteral(" from "), tools));
    tools->addWidget(Least);
    tools->addWidget(new QLabel(QStringLiteral(" to "), tools));
    tools->addWidget(Greatest);
    tools->addSeparator();
    QAction* save = tools->addAction(QStringLiteral("&Save PNG..."));
    save->setShortcut(QKeySequence::Save);

    connect(WholeRun, &QCheckBox::toggled, this, [this](bool whole) {
        SpanSeconds->setEnabled(!whole);
        Redraw();
    });
    connect(SpanSeconds, &QSpinBox::valueChanged, this, &ViewerWindow::Redraw);
    connect(Autoscale, &QCheckBox::toggled, this, [this](bool on) {
        Least->setEnabled(!on);
        Greatest->setEnabled(!on);
        Redraw();
    });
    connect(Least, &QDoubleSpinBox::valueChanged, this, &ViewerWindow::Redraw);
    connect(Greatest, &QDoubleSpinBox::valueChanged, this, &ViewerWindow::Redraw);
    connect(save, &QAction::triggered, this, &ViewerWindow::AskWhereToSave);

    Readout = new QLabel(this);
    Readout->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Readout->setTextFormat(Qt::RichText);
    Readout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    Readout->setMinimumWidth(Readout->fontMetrics().horizontalAdvance(QStringLiteral("ChF  -10.0000 V  ")));

    auto* centre = new QWidget(this);
    auto* layout = new QHBoxLayout(centre);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(View, 1);
    layout->addWidget(Readout);
    setCentralWidget(centre);

    State = new QLabel(this);
    Malformed = new QLabel(this);
    statusBar()->addWidget(State, 1);
    statusBar()->addPermanentWidget(Malformed);
}

void ViewerWindow::PollNow()
{
    PollQueued = false;
    LogFollower::Update update = Follower.Poll();
    if (update.Restarted) {
        Data.Clear();
        PointerRow = std::nan("");
    }
    const bool changed = update.Restarted || !update.Rows.empty();
    Data.Append(update.Rows);
    if (changed)
        Redraw();
    ShowState();
    WatchFile();
    // A long file is read a slice at a time, so the window stays alive.
    if (Follower.MoreToRead() && !PollQueued) {
        PollQueued = true;
        QTimer::singleShot(0, this, &ViewerWindow::PollNow);
    }
}

void ViewerWindow::WatchFile()
{
    const QString folder = QFileInfo(ShownPath).absolutePath();
    if (!Watcher->directories().contains(folder) && QFileInfo(folder).isDir())
        Watcher->addPath(folder);
    if (Watcher->files().isEmpty() && Follower.CurrentState() == LogFollower::State::Following)
        Watcher->addPath(ShownPath);
}

void ViewerWindow::Redraw()
{
    RedrawQueued = false;
    const std::size_t count = Data.Size();
    if (count == 0) {
        for (std::size_t channel = 0; channel < kChannelCount; ++channel)
            Drawn->Points(channel).clear();
        XAxis->setRange(0, WholeRun->isChecked() ? 1 : SpanSeconds->value() / kSecondsPerRow);
        if (Autoscale->isChecked())
            YAxis->setRange(-1, 1);
        else
            YAxis->setRange(Least->value(), std::max(Least->value() + 0.001, Greatest->value()));
        Drawn->SetRanges(XAxis->min(), XAxis->max(), YAxis->min(), YAxis->max());
        ShowReadout();
        return;
    }

    const double lastRow = static_cast<double>(Data.RowNumber(count - 1));
    double left = static_cast<double>(Data.RowNumber(0));
    double right = std::max(lastRow, left + 1);
    std::size_t first = 0;
    if (!WholeRun->isChecked()) {
        const double span = std::round(SpanSeconds->value() / kSecondsPerRow);
        left = std::max(left, lastRow - span + 1);
        right = left + span;
        first = Data.IndexAtOrAfter(static_cast<std::int64_t>(left));
    }
    XAxis->setRange(left, right);

    Columns = static_cast<int>(Plot->plotArea().width());
    const int columns = std::max(16, Columns);
    double least = std::numeric_limits<double>::infinity();
    double greatest = -least;
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        if (!Drawn->IsShown(channel))
            continue;
        QList<QPointF>& points = Drawn->Points(channel);
        Data.Envelope(channel, first, count, columns, points);
        for (const QPointF& point : std::as_const(points)) {
            least = std::min(least, point.y());
            greatest = std::max(greatest, point.y());
        }
    }

    if (!Autoscale->isChecked()) {
        YAxis->setRange(Least->value(), std::max(Least->value() + 0.001, Greatest->value()));
    } else if (least > greatest) {
        YAxis->setRange(-1, 1);
    } else {
        const double margin = std::max(0.05 * (greatest - least), 0.01);
        YAxis->setRange(least - margin, greatest + margin);
        YAxis->applyNiceNumbers();
    }
    Drawn->SetRanges(XAxis->min(), XAxis->max(), YAxis->min(), YAxis->max());
    ShowReadout();
}

void ViewerWindow::ShowState()
{
    switch (Follower.CurrentState()) {
    case LogFollower::State::Waiting:
        State->setText(QStringLiteral("Waiting for %1").arg(ShownPath));
        break;
    case LogFollower::State::Removed:
        State->setText(QStringLiteral("%1 was removed; waiting for it to come back").arg(ShownPath));
        break;
    case LogFollower::State::Unreadable:
        State->setText(
            QStringLiteral("Cannot read %1: %2").arg(ShownPath, QString::fromLocal8Bit(Follower.Problem().c_str())));
        break;
    case LogFollower::State::Following:
        State->setText(Follower.MoreToRead()
                ? QStringLiteral("Reading %1: %2 rows so far").arg(ShownPath).arg(Data.Size())
                : QStringLiteral("Following %1: %2 rows").arg(ShownPath).arg(Data.Size()));
        break;
    }
    const std::size_t malformed = Follower.MalformedLines();
    Malformed->setText(malformed == 0 ? QString()
            : malformed == 1          ? QStringLiteral("1 malformed line skipped")
                                      : QStringLiteral("%1 malformed lines skipped").arg(malformed));
}

void ViewerWindow::ShowReadout()
{
    const std::size_t count = Data.Size();
    if (count == 0) {
        Readout->setText(QStringLiteral("No rows yet"));
        return;
    }
    // The row under the pointer, or the latest while the pointer is away.
    const std::size_t index = std::isnan(PointerRow) ? count - 1 : Data.NearestIndex(PointerRow);
    QString text = QStringLiteral("<b>Row %1</b><br>").arg(Data.RowNumber(index));
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        const QString colour
            = Drawn->IsShown(channel) ? QColor::fromRgb(kColours[channel]).name() : QStringLiteral("#c0c0c0");
        text += QStringLiteral("<span style=\"color:%1\">&#9632;</span> %2 %3 V<br>")
                    .arg(colour, ChannelName(channel),
                        VoltText(Data.Value(channel, index))
                            .rightJustified(8)
                            .replace(QLatin1Char(' '), QLatin1String("&nbsp;")));
    }
    Readout->setText(text);
}

const QList<QPointF>& ViewerWindow::CurvePoints(std::size_t channel) const
{
    return Drawn->Points(channel);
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
    return Readout->text();
}

void ViewerWindow::ShowWholeRun(bool whole)
{
    WholeRun->setChecked(whole);
}

void ViewerWindow::ShowLastSeconds(int seconds)
{
    WholeRun->setChecked(false);
    SpanSeconds->setValue(seconds);
}

void ViewerWindow::SetAutoscale(bool on)
{
    Autoscale->setChecked(on);
}

void ViewerWindow::SetFixedRange(double least, double greatest)
{
    Autoscale->setChecked(false);
    Least->setValue(least);
    Greatest->setValue(greatest);
}

void ViewerWindow::SetChannelShown(std::size_t channel, bool shown)
{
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
    Redraw();
}

bool ViewerWindow::SavePlot(const QString& path)
{
    if (View->grab().save(path, "PNG"))
        return true;
    QMessageBox::warning(
        this, QStringLiteral("pellomir-view"), QStringLiteral("Cannot save the plot as %1.").arg(path));
    return false;
}

void ViewerWindow::AskWhereToSave()
{
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save plot"), QStringLiteral("plot.png"), QStringLiteral("PNG images (*.png)"));
    if (!path.isEmpty())
        SavePlot(path);
}

} // namespace pellomir::view
