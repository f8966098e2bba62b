#pragma once

#include "acquisition/Channels.h"

#include <QColor>
#include <QLabel>
#include <QStringList>

#include <array>

namespace pellomir::view {

// The cursors' table beside the readout: plain lines in the fixed font, the
// channels' lines marked with their colours. It changes only when a cursor
// moves, so a label's layout on each change costs nothing that matters.
class CursorPanel : public QLabel {
public:
    explicit CursorPanel(QWidget* parent = nullptr);

    void SetColours(const std::array<QColor, kChannelCount>& colours) { Colours = colours; }
    // The table's lines: a head of `headLines`, then one per channel. While
    // it is on show the panel only grows, so that the plot beside it keeps
    // its width as a cursor is dragged.
    void Show(const QStringList& lines, int headLines);
    void Hide();
    QString Text() const { return Lines.join(QLatin1Char('\n')); }
    // The width the panel takes to show `lines`.
    int WidthFor(const QStringList& lines) const;

private:
    QStringList Lines;
    std::array<QColor, kChannelCount> Colours;
};

} // namespace pellomir::view
