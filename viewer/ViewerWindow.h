#pragma once

#include "viewer/ChannelChoice.h"
#include "viewer/CommandLine.h"
#include "viewer/CursorPair.h"
#include "viewer/Cursors.h"
#include "viewer/LiveRun.h"
#include "viewer/Measurements.h"
#include "viewer/Navigation.h"
#include "viewer/PlotNavigation.h"
#include "viewer/RunCurves.h"
#include "viewer/RunData.h"
#include "viewer/SpanExport.h"
#include "viewer/StatusText.h"
#include "viewer/VisibleSpan.h"

#include <QChartView>
#include <QElapsedTimer>
#include <QMainWindow>

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QCategoryAxis;
class QDoubleSpinBox;
class QLabel;
class QLegendMarker;
class QLineSeries;
class QSpinBox;
class QValueAxis;

namespace pellomir::view {

class CurveItem;
class CursorLines;
class CursorPanel;
class CurveSet;
class FindBar;
class PlotAxes;
class PlotToolbar;
class PlotView;
class PlotGestures;
class ReadoutPanel;

// Follows one log and plots its 16 channels against the row number, or
// against time where a logger wrote the rows' times beside the log.
class ViewerWindow : public QMainWindow {
    Q_OBJECT

public:
    using XMode = view::XMode;

    explicit ViewerWindow(const QString& path, QWidget* parent = nullptr);
    // The same with the clock the run is measured on, which a test moves.
    ViewerWindow(const QString& path, LiveRun::Clock clock, QWidget* parent = nullptr);
    // The parts of a split run as one run, where they meet marked on the plot.
    explicit ViewerWindow(SplitParts parts, LiveRun::Clock clock = {}, QWidget* parent = nullptr);
    ~ViewerWindow() override;

    // Reads what was appended and redraws; the run's timer and file watcher
    // call it, and so may a test.
    void PollNow();
    const LiveRun& Followed() const noexcept { return *Run; }
    bool SavePlot(const QString& path);
    // What a saved plot is named by: the log and the rows on show.
    PlotNaming Naming() const;
    // Writes the rows within the span on show as a log of their own; gives
    // why not, or nothing when written.
    QString ExportCsv(const QString& path);

    const RunData& Rows() const noexcept { return Run->Data(); }
    // The legend's entry of a channel, which a click hides or shows.
    QLegendMarker* LegendMarker(std::size_t channel) const;
    // The drawn points of a channel, in row numbers and volts; a NaN volt
    // stands where the curve breaks.
    const QList<QPointF>& CurvePoints(std::size_t channel) const;
    // The marks on the plot, such as a step of the wall clock.
    QStringList MarkerLabels() const;
    bool ChannelShown(std::size_t channel) const;
    QValueAxis* AxisX() const noexcept;
    QCategoryAxis* AxisClock() const noexcept;
    QValueAxis* AxisY() const noexcept;
    QLegend* Legend() const;
    QString StateText() const;
    QString MalformedText() const;
    QString ReadoutText() const;
    bool ReadoutGreyed(std::size_t channel) const;
    // What the x axis is against now: the chosen mode, or Row while no
    // times of this run are beside the log.
    XMode ShownXMode() const;
    bool TimesAvailable() const noexcept { return Run->TimesUsable(); }

    void ShowWholeRun(bool whole);
    void ShowLastSeconds(int seconds);
    void SetAutoscale(bool on);
    void SetFixedRange(double least, double greatest);
    // One lane per shown channel, each with its own scale.
    void SetLanes(bool on);
    bool LanesShown() const;
    // The volts a channel's lane runs over.
    YRange LaneRange(std::size_t channel) const;
    void SetChannelShown(std::size_t channel, bool shown);
    void ShowChannels(const ChannelSet& shown);
    void ShowAllChannels();
    QChartView* PlotWidget() const noexcept;
    void SetXMode(XMode mode);
    // The span, axis and channels the command line asked for.
    void ShowAsAsked(const ViewerOptions& options);
    // Where the pointer is over the plot, in the x axis' values; NaN for away.
    void PointAt(double x);

    // Whether the shown span follows the run, or stays where the user took it.
    bool FollowingRun() const noexcept { return Navigation.Following(); }
    void FollowRun();
    // The span last drawn, in the x axis' values.
    XRange ShownRange() const noexcept { return Navigation.Shown(); }
    // The plot's viewport, which the mouse and keys act on, and the plot
    // area across it in its pixels.
    QWidget* PlotViewport() const;
    QRectF PlotArea() const;
    double ValueAtPixel(double x) const;
    double PixelOfValue(double x) const;

    // The two cursors, each on a row: placed at the row nearest `x` in the
    // x axis' values, or cleared.
    void PlaceCursor(std::size_t cursor, double x);
    void ClearCursors();
    std::optional<std::int64_t> CursorRowNumber(std::size_t cursor) const { return CursorsPlaced.Row(cursor); }
    // The cursors' table, as lines of plain text; empty while none is placed.
    QString CursorText() const;
    // The measurements between the cursors beneath it; empty unless both are placed.
    QString MeasurementText() const;
    // Writes the rows from one cursor to the other as a log of their own;
    // gives why not, or nothing when written.
    QString ExportBetweenCursors(const QString& path);
    QAction* ExportBetweenCursorsAction() const noexcept { return ExportBetweenAction; }

    // Finding (ViewerFind.cpp). Centres the span on show on a row or a time,
    // as the go-to entry reads them; gives why not, or nothing.
    QString GoTo(const QString& where);
    // The next or previous crossing of the level the entry asks for, centred.
    void FindCrossing(bool next);
    // What the last go-to or search found, or why it found nothing.
    QString FindNote() const;

private:
    void BuildControls();
    void BuildPlot();
    void Redraw();
    void ShowState();
    void ShowMalformed(const QString& timesName);
    void ShowReadout();
    bool DatesShown(XMode mode) const;
    void AskWhereToSave();
    void AskWhereToExport();
    // Writes `rows` as `path` and their times beside it, or says why not,
    // naming them `what` ("the rows on show").
    QString WriteExport(const QString& path, const std::optional<ExportedText>& rows, const QString& what);
    void RunStartedOver();
    void RunFilled();
    // The curves drawn from the rows Run shows now.
    void BindCurves();
    void RunChanged();
    // The axes against time, offered while the times are the run's.
    void EnableTimeAxes(bool usable);
    const RunData& Data() const noexcept { return Run->Data(); }
    RunData::XScale Scale(XMode mode) const;
    std::optional<double> XOf(std::size_t index, const RunData::XScale& scale) const;
    // The range Autoscale's absence sets.
    std::optional<YRange> FixedYRange() const;
    void MarkShown(std::size_t channel, bool shown);
    void SetLaneRanges();
    void MarkClockSteps(XMode mode);
    ChannelSet ShownChannels() const;
    void LegendClicked(std::size_t channel);
    void LegendDoubleClicked(QPointF scenePosition);

    // Navigation (ViewerNavigation.cpp).
    struct Reach {
        std::optional<double> FirstX, LastX; // of the first and last row with a place on the axis
        std::size_t End = 0;                 // the rows that may have one
    };
    Reach RunReach(XMode mode, const RunData::XScale& scale) const;
    void BuildNavigation();
    std::optional<XBounds> Bounds() const;
    // After a gesture: redrawn where it moved the span held.
    void Moved(bool changed);
    PlotNavigation::Pixels AreaPixels() const;
    // What was under the pointer of a zoom, put back under it should the
    // plot area have moved.
    void KeepAnchor();
    // The readout of the row now under a pointer that did not move.
    void PointerStill();
    void ZoomAt(double pixel, double factor);
    // The rows a held span draws, [first, end), with one beyond each edge.
    std::pair<std::size_t, std::size_t> HeldRows(const RunData::XScale& scale, std::size_t end) const;
    // Whether the rows a held span shows are those drawn: rows that arrive
    // beyond it change nothing on show.
    bool HeldRowsDrawn() const;
    // A held span, from the axis it was held on to `mode`'s, by its rows.
    void CarryHeldTo(XMode mode);
    void ForgetNavigation();
    // The rows of the held span as the status bar names them.
    std::optional<FollowedLog::RowSpan> HeldRowNumbers() const;
    // The first and last row numbers within `range` of the axis shown.
    std::optional<FollowedLog::RowSpan> RowNumbersWithin(XRange range) const;

    // Follows the whole run or the last seconds.
    void AskSpan(bool whole);
    // The span's controls say what is followed, and nothing while held.
    void ShowSpanChoice();

    // Finding, and the volts taken by the mouse (ViewerFind.cpp).
    void BuildFinding();
    // Centres the span on show on the row at `index`; false where it has no
    // place on the axis.
    bool CentreOnRow(std::size_t index);
    void Note(const QString& text);
    void ZoomVolts(double y, double factor);
    void PanVolts(double dy);
    // Holds the volts at `range`, Autoscale off, until it is ticked again.
    void HoldVolts(YRange range);

    // Cursors (ViewerCursors.cpp).
    void BuildCursors();
    // The row nearest `x` in the x axis' values of `mode`; Size() if none.
    std::size_t NearestRow(XMode mode, double x) const;
    void ShowCursors();
    // The index of the row a cursor is on, while that row is held.
    std::optional<std::size_t> CursorIndex(std::size_t cursor) const;
    // The cursors' rows by index, the earlier first, while both are on rows held.
    std::optional<std::pair<std::size_t, std::size_t>> IndicesBetweenCursors() const;
    std::vector<TableLine> MeasurementsBetween(XMode mode, std::size_t first, std::size_t last);
    void AskWhereToExportBetween();
    // A width that holds the plot with its legend in a row, the readout and
    // the cursors' table.
    int WidthForCursors() const;

    // Split runs (ViewerParts.cpp).
    ViewerWindow(LiveRun* run, const QString& name, QWidget* parent);
    // Where the parts of a split run begin, in the x axis' values, and what
    // the marks there say.
    std::vector<std::pair<double, QString>> PartMarks() const;

    LiveRun* Run = nullptr; // a child
    std::unique_ptr<RunCurves> CurvesOfRun; // drawn from Run's rows
    const RunData* CurvesData = nullptr;    // the rows CurvesOfRun draws

    QChart* Plot = nullptr;
    PlotView* View = nullptr;
    std::unique_ptr<PlotAxes> Axes;
    std::array<QLineSeries*, kChannelCount> Curves {};
    CurveItem* Drawn = nullptr; // owned by the chart's scene

    PlotToolbar* Tools = nullptr; // a child
    ReadoutPanel* Readout = nullptr;
    QLabel* State = nullptr;
    QLabel* Malformed = nullptr;
    QElapsedTimer StateShown; // when the row count was last shown
    double PointerX = std::nan("");
    bool RedrawQueued = false;
    int Columns = 0; // pixel columns of the last redraw
    XSpan ShownSpan; // of the last redraw, in the units of ShownScale
    RunData::XScale ShownScale;
    std::unique_ptr<CurveSet> Shapes; // what Drawn draws
    // The readout's values and their texts, kept from row to row.
    std::array<float, kChannelCount> ReadoutValues {};
    std::array<QString, kChannelCount> ReadoutTexts;
    bool ReadoutKnown = false;

    PlotNavigation Navigation; // the span on show, followed or held
    PlotGestures* Gestures = nullptr;
    QAction* FollowAction = nullptr;

    // Finding.
    FindBar* Finder = nullptr;               // in the status bar
    QLabel* FoundNote = nullptr;             // what was found, or why not
    std::optional<std::size_t> LastCrossing; // the row index of the crossing last found
    std::size_t CrossingClears = 0;          // the rows' clears it was found among
    YRange VoltsDragFrom;


    // Cursors (ViewerCursors.cpp).
    CursorPair CursorsPlaced;
    TableRoom RoomForTable;
    MeasurementCache Measured;
    CursorLines* CursorMarks = nullptr; // owned by the chart's scene
    CursorPanel* CursorTableView = nullptr;
    QAction* ClearCursorsAction = nullptr;
    QAction* ExportBetweenAction = nullptr;
    int LegendRowWidth = 0; // the legend's entries side by side
    // The legend's last click, which a double click begins with.
    std::optional<std::size_t> LastClicked;
    ChannelSet ShownBeforeClick {};
    QElapsedTimer LastClickTime;
};

} // namespace pellomir::view
