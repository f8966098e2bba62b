#pragma once

#include "LogFollower.h"
#include "RunData.h"

#include <QChartView>
#include <QMainWindow>

#include <array>
#include <cmath>

class QCheckBox;
class QLineSeries;
class QDoubleSpinBox;
class QFileSystemWatcher;
class QLabel;
class QLineSeries;
class QSpinBox;
class QTimer;
class QValueAxis;

namespace pellomir::view {

class CurveItem;

// The plot, telling where the pointer is over it.
class PlotView : public QChartView {
    Q_OBJECT

public:
    using QChartView::QChartView;

signals:
    void PointerAt(double x);
    void PointerGone();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// Follows one log and plots its 16 channels against the row number.
class ViewerWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int kPollMs = 100;
    // The window logs a row per tick of this length.
    static constexpr double kSecondsPerRow = 0.1;

    explicit ViewerWindow(const QString& path, QWidget* parent = nullptr);
    ~ViewerWindow() override;

    // Reads what was appended and redraws; the timer and the file watcher
    // call it, and so may a test.
    void PollNow();
    bool SavePlot(const QString& path);

    const RunData& Rows() const noexcept { return Data; }
    QLineSeries* Series(std::size_t channel) const { return Curves[channel]; }
    // The drawn points of a channel, in row numbers and volts.
    const QList<QPointF>& CurvePoints(std::size_t channel) const;
    bool ChannelShown(std::size_t channel) const;
    QValueAxis* AxisX() const noexcept { return XAxis; }
    QValueAxis* AxisY() const noexcept { return YAxis; }
    QString StateText() const;
    QString MalformedText() const;
    QString ReadoutText() const;

    void ShowWholeRun(bool whole);
    void ShowLastSeconds(int seconds);
    void SetAutoscale(bool on);
    void SetFixedRange(double least, double greatest);
    void SetChannelShown(std::size_t channel, bool shown);

private:
    void BuildControls();
    void BuildPlot();
    void Redraw();
    void ShowState();
    void ShowReadout();
    void WatchFile();
    void AskWhereToSave();

    LogFollower Follower;
    RunData Data;
    QString ShownPath;

    QChart* Plot = nullptr;
    PlotView* View = nullptr;
    QValueAxis* XAxis = nullptr;
    QValueAxis* YAxis = nullptr;
    std::array<QLineSeries*, kChannelCount> Curves {};
    CurveItem* Drawn = nullptr; // owned by the chart's scene

    QCheckBox* WholeRun = nullptr;
    QSpinBox* SpanSeconds = nullptr;
    QCheckBox* Autoscale = nullptr;
    QDoubleSpinBox* Least = nullptr;
    QDoubleSpinBox* Greatest = nullptr;
    QLabel* Readout = nullptr;
    QLabel* State = nullptr;
    QLabel* Malformed = nullptr;
    QTimer* PollTimer = nullptr;
    QFileSystemWatcher* Watcher = nullptr;

    double PointerRow = std::nan("");
    bool PollQueued = false;
    bool RedrawQueued = false;
    int Columns = 0; // pixel columns of the last redraw
};

} // namespace pellomir::view
