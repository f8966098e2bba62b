#pragma once

#include "viewer/RunData.h"

#include <cstddef>
#include <optional>

// Finding where a channel crosses a level. A row is above the level when its
// value is at or above it; a crossing is a row on the other side from the
// last row before it with a finite value, so rows that are not a number (or
// infinite) break no run of rows on one side, and crossings alternate,
// rising and falling. The extents the run keeps of its chunks, of every
// 1,024 rows and of each block pass over those that all lie on the side
// already reached, widest first, so a long run is searched in the time of
// its summary, reading back only the chunks that may hold the crossing.
namespace pellomir::view {

enum class Direction { Rising, Falling, Either };

struct Crossing {
    std::size_t Index = 0; // of the first row past the level
    bool Rising = false;
};

// The first crossing at or after the row at `from`, of rows up to Size().
std::optional<Crossing> NextCrossing(
    const RunData& rows, std::size_t channel, double level, Direction direction, std::size_t from);

// The last crossing before the row at `before`.
std::optional<Crossing> PreviousCrossing(
    const RunData& rows, std::size_t channel, double level, Direction direction, std::size_t before);

} // namespace pellomir::view
