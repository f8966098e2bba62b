#include "viewer/PlotToolbar.h"

#include "viewer/CommandLine.h"
#include "viewer/VisibleSpan.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QSpinBox>
#include <QToolBar>

#include <initializer_list>

namespace pellomir::view {

PlotToolbar::PlotToolbar(QMainWindow* window, QWidget* plot)
    : QObject(window)
    , Plot(plot)
{
    Tools = window->addToolBar(QStringLiteral("Plot"));
    Tools->setMovable(false);

    Axis = new QComboBox(Tools);
    Axis->addItem(QStringLiteral("Against row"), static_cast<int>(XMode::Row));
    Axis->addItem(QStringLiteral("Against elapsed time"), static_cast<int>(XMode::Elapsed));
    Axis->addItem(QStringLiteral("Against time of day"), static_cast<int>(XMode::Clock));
    Axis->setToolTip(QStringLiteral("Times come from the side file of row times beside the log."));
    Whole = new QCheckBox(QStringLiteral("&Whole run"), Tools);
    Span = new QSpinBox(Tools);
    Span->setRange(kLeastSpanSeconds, kGreatestSpanSeconds);
    Span->setValue(60);
    Span->setPrefix(QStringLiteral("Last "));
    Span->setSuffix(QStringLiteral(" s"));
    Span->setAccelerated(true);
    Scale = new QCheckBox(QStringLiteral("&Autoscale"), Tools);
    Scale->setChecked(true);
    Low = new QDoubleSpinBox(Tools);
    High = new QDoubleSpinBox(Tools);
    for (QDoubleSpinBox* bound : {Low, High}) {
        bound->setRange(-1000.0, 1000.0);
        bound->setDecimals(3);
        bound->setSingleStep(0.5);
        bound->setSuffix(QStringLiteral(" V"));
        bound->setEnabled(false);
    }
    Low->setValue(-10.0);
    High->setValue(10.0);

    Tools->addWidget(Axis);
    Tools->addSeparator();
    Tools->addWidget(Span);
    Tools->addWidget(Whole);
    Tools->addSeparator();
    Tools->addWidget(Scale);
    Tools->addWidget(new QLabel(QStringLiteral(" from "), Tools));
    Tools->addWidget(Low);
    Tools->addWidget(new QLabel(QStringLiteral(" to "), Tools));
    Tools->addWidget(High);
    // The channels and the files in a row of their own: one row would not
    // hold them beside the span and the scale at the window's first width.
    window->addToolBarBreak();
    auto* more = window->addToolBar(QStringLiteral("Channels and files"));
    more->setMovable(false);
    LanesBox = new QCheckBox(QStringLiteral("&Lanes"), more);
    LanesBox->setToolTip(QStringLiteral("One lane per channel, each with its own scale"));
    more->addWidget(LanesBox);
    AllAction = more->addAction(QStringLiteral("All &channels"));
    AllAction->setToolTip(QStringLiteral("Shows every channel again. A double click on a legend entry shows that "
                                         "channel alone."));
    more->addSeparator();
    SaveAction = more->addAction(QStringLiteral("&Save PNG..."));
    SaveAction->setShortcut(QKeySequence::Save);
    ExportAction = more->addAction(QStringLiteral("&Export CSV..."));
    ExportAction->setToolTip(QStringLiteral("Writes the rows on show as a log of their own (Ctrl+E)"));
    ExportAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));

    // The keys zoom, pan and place cursors whatever control was used last: a
    // click on a box leaves the focus with the plot, and a choice made or a
    // value entered hands it back. Tab still reaches every control.
    for (QCheckBox* box : {Whole, Scale, LanesBox})
        box->setFocusPolicy(Qt::TabFocus);
    connect(Axis, &QComboBox::activated, this, [this] { Plot->setFocus(Qt::OtherFocusReason); });
    for (QAbstractSpinBox* box : std::initializer_list<QAbstractSpinBox*> {Span, Low, High})
        box->installEventFilter(this);
}

bool PlotToolbar::eventFilter(QObject* watched, QEvent* event)
{
    // Enter or Esc in a box of values hands the keys back to the plot.
    auto* box = qobject_cast<QAbstractSpinBox*>(watched);
    if (box && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            box->interpretText();
            Plot->setFocus(Qt::OtherFocusReason);
            return key == Qt::Key_Escape;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace pellomir::view
