#pragma once

#include "acquisition/Channels.h"

#include <QRegion>
#include <QSize>
#include <QString>

#include <array>
#include <string>

class QListWidget;

namespace pellomir {

class ChannelLineDelegate;

// The channel list's content: a line per channel after each good scan, or
// the line of a failed one. A new scan touches only the lines that changed,
// and of those only the cells of their changed characters.
class ChannelLines {
public:
    // Gives `list` its fixed-pitch font and the drawing of its lines.
    explicit ChannelLines(QListWidget* list);

    // `lines` are the core's 8-bit text; the changed cells are painted by
    // PaintChanged.
    void Show(const std::array<std::string, kChannelCount>& lines);
    void ShowError(const QString& line);
    // Paints now what Show changed since the last call.
    void PaintChanged();

    // The least size of the list that shows every channel's line, each as
    // wide as `widestLine` (the core's 8-bit text), whole.
    QSize LeastSize(const std::string& widestLine) const;

private:
    QListWidget* List;
    ChannelLineDelegate* Drawer;
    // The 8-bit lines the list shows, so an unchanged line costs nothing.
    std::array<std::string, kChannelCount> Shown;
    QRegion Changed; // in the list's viewport
};

} // namespace pellomir
