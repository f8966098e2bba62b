#pragma once

#include "viewer/VisibleSpan.h"

#include "acquisition/Channels.h"

#include <QLocale>
#include <QStringList>
#include <QTimeZone>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Two cursors on the plot, each on a row: which one a click places, and the
// table beside the plot of where they stand, what every channel reads at
// each, and the differences.
namespace pellomir::view {

inline constexpr std::size_t kCursors = 2;

// The cursor a click at `x` places: the first one not placed, else the one
// nearer `x`. Positions are along the x axis, none for a cursor not placed.
std::size_t CursorForClick(const std::array<std::optional<double>, kCursors>& placed, double x);

// A cursor's row.
struct CursorRow {
    std::int64_t Row = 0;
    std::optional<std::int64_t> UtcMs; // where the row's time is known
    std::array<float, kChannelCount> Volts {};
};

// A span of time: "12.345 s" under a minute, "1:02:03.500" from one on.
QString DurationText(double seconds, const QLocale& locale = QLocale());

// Lines of cells: the first column to the left, the others to the right,
// each as wide as its widest cell, two blanks apart, no blanks at the end.
QStringList AlignedColumns(const std::vector<std::vector<QString>>& cells);

// The table's lines: a head, the row of each cursor, its time (elapsed
// seconds from `originMs`, or time of day in `zone`) against time, then a
// line per channel. A column for each cursor, and the second less the first,
// each as wide as its widest cell.
QStringList CursorTable(XMode mode, const std::array<std::optional<CursorRow>, kCursors>& cursors,
    std::int64_t originMs, const QLocale& locale = QLocale(), const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace pellomir::view
