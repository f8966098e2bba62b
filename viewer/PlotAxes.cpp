#include "viewer/PlotAxes.h"

#include "viewer/ClockText.h"

#include <QCategoryAxis>
#include <QChart>
#include <QValueAxis>

#include <cmath>
#include <limits>

namespace pellomir::view {

namespace {

// A range that holds no value, so an autoscale fits anew.
constexpr YRange kNoRange {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};

} // namespace

PlotAxes::PlotAxes(QChart* plot)
{
    XAxis = new QValueAxis(plot);
    XAxis->setTitleText(QStringLiteral("Row"));
    XAxis->setLabelFormat(QStringLiteral("%.0f"));
    XAxis->setTickType(QValueAxis::TicksDynamic);
    XAxis->setTickAnchor(0);
    ClockAxis = new QCategoryAxis(plot);
    ClockAxis->setTitleText(QStringLiteral("Local time"));
    ClockAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    ClockAxis->setVisible(false);
    YAxis = new QValueAxis(plot);
    YAxis->setTitleText(QStringLiteral("V"));
    // Labels on round values inside the range, however it falls.
    YAxis->setTickType(QValueAxis::TicksDynamic);
    YAxis->setTickAnchor(0);
    plot->addAxis(XAxis, Qt::AlignBottom);
    plot->addAxis(ClockAxis, Qt::AlignBottom);
    plot->addAxis(YAxis, Qt::AlignLeft);
    // The axes' lines as one-pixel cosmetic lines, as the theme draws them
    // on screen: a line of a set width works out its outline as a path each
    // time the repaint of a strip asks where it lies.
    for (QAbstractAxis* axis : {static_cast<QAbstractAxis*>(XAxis), static_cast<QAbstractAxis*>(ClockAxis),
             static_cast<QAbstractAxis*>(YAxis)}) {
        for (auto [get, set] : {std::pair {&QAbstractAxis::gridLinePen, &QAbstractAxis::setGridLinePen},
                 std::pair {&QAbstractAxis::minorGridLinePen, &QAbstractAxis::setMinorGridLinePen},
                 std::pair {&QAbstractAxis::linePen, &QAbstractAxis::setLinePen}}) {
            QPen pen = (axis->*get)();
            pen.setWidth(0);
            (axis->*set)(pen);
        }
    }
}

void PlotAxes::SetX(XMode mode, double left, double right, double areaWidth)
{
    if (mode != Drawn) {
        XAxis->setVisible(mode != XMode::Clock);
        ClockAxis->setVisible(mode == XMode::Clock);
        XAxis->setTitleText(mode == XMode::Row ? QStringLiteral("Row") : QStringLiteral("Elapsed s"));
        Drawn = mode;
    }
    if (mode == XMode::Clock) {
        const double from = std::floor(left), to = std::ceil(right);
        // A label's room: the time of day, or the date beneath it.
        constexpr double kLabelWidth = 110;
        const int labels = std::max(2, static_cast<int>(areaWidth / kLabelWidth));
        if (ClockAxis->min() != from || ClockAxis->max() != to || ClockLabels != labels) {
            ClockLabels = labels;
            ClockAxis->setRange(from, to);
            for (const QString& label : ClockAxis->categoriesLabels())
                ClockAxis->remove(label);
            ClockAxis->setStartValue(from);
            for (const ClockTick& tick : ClockTicks(static_cast<qint64>(from), static_cast<qint64>(to), labels)) {
                if (tick.Ms > from)
                    ClockAxis->append(tick.Label, static_cast<double>(tick.Ms));
            }
        }
    } else {
        // Labels on round rows or seconds, whole ones while they tell the
        // rows apart.
        YTicks ticks = TicksFor(right - left);
        if (mode == XMode::Row || ticks.Step >= 1)
            ticks = {std::max(1.0, ticks.Step), 0};
        const QString format = QStringLiteral("%.%1f").arg(ticks.Decimals);
        if (XAxis->labelFormat() != format)
            XAxis->setLabelFormat(format);
        if (ticks.Step > 0 && XAxis->tickInterval() != ticks.Step)
            XAxis->setTickInterval(ticks.Step);
        XAxis->setRange(left, right);
    }
}

void PlotAxes::SetY(double least, double greatest, const std::optional<YRange>& fixed)
{
    YRange range = fixed.value_or(YRange {});
    if (!fixed) {
        const YRange shown = RefitDue ? kNoRange : YRange {YAxis->min(), YAxis->max()};
        const std::optional<YChange> change = AutoscaledRange(shown, least, greatest);
        // Refit once there is something to fit.
        if (least <= greatest)
            RefitDue = false;
        if (!change)
            return;
        range = change->Range;
    }
    YAxis->setRange(range.Least, range.Greatest);
    const YTicks ticks = TicksFor(range.Greatest - range.Least);
    if (ticks.Step > 0) {
        YAxis->setTickInterval(ticks.Step);
        YAxis->setLabelFormat(QStringLiteral("%.%1f").arg(ticks.Decimals));
    }
}

void PlotAxes::SetLanes(const std::array<double, kChannelCount>& least,
    const std::array<double, kChannelCount>& greatest, const std::optional<YRange>& fixed)
{
    // Kept while their values fill them, as the one axis is: lanes whose
    // scale moved with every row would be hard to read.
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        YRange& range = Lanes[channel];
        if (fixed)
            range = *fixed;
        else if (const std::optional<YChange> change = AutoscaledRange(range, least[channel], greatest[channel]))
            range = change->Range;
    }
}

} // namespace pellomir::view
