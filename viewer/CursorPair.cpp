/*
 * Keeps the cursors on row numbers and asks where each row stands only at a click; TableRoom
 * remembers how much the window grew for the table.
 */
#include "viewer/CursorPair.h"

#include <algorithm>

namespace pellomir::view {

std::size_t CursorPair::ForClick(double x, const PlaceOfRow& placeOf)
{
    std::array<std::optional<double>, kCursors> placed;
    for (std::size_t cursor = 0; cursor < kCursors; ++cursor) {
        if (!Rows[cursor])
            continue;
        // A row with no place now is taken off, so CursorForClick sees that cursor as unplaced and
        // hands the click to it.
        placed[cursor] = placeOf(*Rows[cursor]);
        if (!placed[cursor])
            Rows[cursor].reset();
    }
    return CursorForClick(placed, x);
}

std::optional<std::pair<std::int64_t, std::int64_t>> CursorPair::Between() const
{
    if (!Both())
        return std::nullopt;
    return std::pair {std::min(*Rows[0], *Rows[1]), std::max(*Rows[0], *Rows[1])};
}

int TableRoom::GrowBy(int width, int narrowed, std::optional<int> spare)
{
    // A width other than the one last made means a resize by hand, and the growth is forgotten.
    if (GrownFor && GrownFor->To != width)
        GrownFor.reset(); // resized by hand since
    // Limited to the screen's spare room and never below zero: narrowed 120 with spare 80 gives
    // 80.
    return std::max(0, spare ? std::min(narrowed, *spare) : narrowed);
}

void TableRoom::Grew(int by, int width)
{
    // Growths add up: 50 and then 30 give By 80, so all of it is given back.
    GrownFor = Growth {(GrownFor ? GrownFor->By : 0) + by, width};
}

std::optional<int> TableRoom::Gone(int width)
{
    // The record is cleared either way: By 80 and To 1080, gone at width 1080, give back 1000.
    const std::optional<Growth> grown = std::exchange(GrownFor, std::nullopt);
    if (grown && grown->To == width)
        return width - grown->By;
    return std::nullopt;
}

} // namespace pellomir::view
