#pragma once

#include "viewer/Measurements.h"

#include "acquisition/Channels.h"

#include <QColor>
#include <QScrollArea>
#include <QStringList>

#include <array>
#include <vector>

class QLabel;

namespace pellomir::view {

// The cursors' table beside the readout: plain lines in the fixed font, the
// channels' lines marked with their colours, scrolled upright where the
// window is shorter than the table. It changes only when a cursor moves, so
// a label's layout on each change costs nothing that matters.
class CursorPanel : public QScrollArea {
public:
    explicit CursorPanel(QWidget* parent = nullptr);

    void SetColours(const std::array<QColor, kChannelCount>& colours) { Colours = colours; }
    // The table's lines: a head of `headLines`, then one per channel.
    void Show(const QStringList& lines, int headLines);
    // The cursors' table and the measurements beneath it. While it is on
    // show the panel only grows, so that the plot beside it keeps its width
    // as a cursor is dragged.
    void Show(const std::vector<TableLine>& table, const std::vector<TableLine>& measurements = {});
    void Hide();
    // The table's lines, and the measurements' (empty for none), as plain text.
    QString Text() const { return PlainText(Table); }
    QString MeasurementText() const { return PlainText(Measurements); }
    // The width the panel takes to show `lines`.
    int WidthFor(const QStringList& lines) const;

    QSize sizeHint() const override;

    // The lines of a table of `headLines` and a line per channel.
    static std::vector<TableLine> Lines(const QStringList& lines, int headLines);

private:
    static QString PlainText(const std::vector<TableLine>& lines);

    QLabel* Label;
    std::vector<TableLine> Table;
    std::vector<TableLine> Measurements;
    std::array<QColor, kChannelCount> Colours;
};

} // namespace pellomir::view
