#pragma once

#include <QObject>

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QMainWindow;
class QSpinBox;
class QToolBar;
class QWidget;

namespace pellomir::view {

// The plot's two tool bars: the axis, the span and the scale in the first,
// the lanes, the channels and the files in the second. The window connects
// them. The keys stay with the plot whatever control was used last: a click
// on a box leaves the focus with it, and a choice made or a value entered
// hands it back.
class PlotToolbar : public QObject {
    Q_OBJECT

public:
    // Made on `window`, handing the keys back to `plot`.
    PlotToolbar(QMainWindow* window, QWidget* plot);

    QToolBar* First() const noexcept { return Tools; }
    QComboBox* XChoice() const noexcept { return Axis; }
    QCheckBox* WholeRun() const noexcept { return Whole; }
    QSpinBox* SpanSeconds() const noexcept { return Span; }
    QCheckBox* Autoscale() const noexcept { return Scale; }
    QDoubleSpinBox* Least() const noexcept { return Low; }
    QDoubleSpinBox* Greatest() const noexcept { return High; }
    QCheckBox* Lanes() const noexcept { return LanesBox; }
    QAction* AllChannels() const noexcept { return AllAction; }
    QAction* SavePng() const noexcept { return SaveAction; }
    QAction* ExportCsv() const noexcept { return ExportAction; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* Plot;
    QToolBar* Tools = nullptr;
    QComboBox* Axis = nullptr;
    QCheckBox* Whole = nullptr;
    QSpinBox* Span = nullptr;
    QCheckBox* Scale = nullptr;
    QDoubleSpinBox* Low = nullptr;
    QDoubleSpinBox* High = nullptr;
    QCheckBox* LanesBox = nullptr;
    QAction* AllAction = nullptr;
    QAction* SaveAction = nullptr;
    QAction* ExportAction = nullptr;
};

} // namespace pellomir::view
