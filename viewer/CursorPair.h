#pragma once

#include "viewer/Cursors.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace pellomir::view {

// Which rows the two cursors stand on, by row number, so that they stay on
// their rows whatever the axis, the zoom or the rows that arrive; and what a
// click does to them.
class CursorPair {
public:
    std::optional<std::int64_t> Row(std::size_t cursor) const { return Rows[cursor]; }
    void Place(std::size_t cursor, std::int64_t row) { Rows[cursor] = row; }
    void Clear() { Rows.fill(std::nullopt); }
    bool Any() const noexcept { return Rows[0] || Rows[1]; }
    bool Both() const noexcept { return Rows[0] && Rows[1]; }

    // Where a row stands on the axis now; none where it has no place on it.
    using PlaceOfRow = std::function<std::optional<double>(std::int64_t row)>;
    // The cursor a click at `x` places: the first one not placed, else the
    // nearer. One whose row has no place on the axis now is taken off first,
    // so that the click places it again.
    std::size_t ForClick(double x, const PlaceOfRow& placeOf);

    // The rows of the two cursors, the lower first, while both are placed.
    std::optional<std::pair<std::int64_t, std::int64_t>> Between() const;

private:
    std::array<std::optional<std::int64_t>, kCursors> Rows;
};

// The room the window makes for the cursors' table: it grows by what the
// table takes from the plot as the table comes or widens, and gives that back
// as the table goes, so that the plot keeps its width. The room is given back
// only to a window still as wide as it was made; one resized since by hand
// keeps its width, which is the user's now.
class TableRoom {
public:
    // The table came or widened and took `narrowed` pixels from the plot of a
    // window `width` wide, with `spare` pixels of the screen beside its frame
    // (none where the screen is not known): by how much the window grows.
    int GrowBy(int width, int narrowed, std::optional<int> spare);
    // The window grew by `by` and is `width` wide now.
    void Grew(int by, int width);
    // The table went from a window `width` wide: the width to go back to,
    // none where it keeps its own.
    std::optional<int> Gone(int width);

private:
    struct Growth {
        int By = 0; // how much wider the window was made
        int To = 0; // the width it was made
    };
    std::optional<Growth> GrownFor;
};

} // namespace pellomir::view
