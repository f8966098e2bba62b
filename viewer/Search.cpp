#include "viewer/Search.h"

#include <cmath>

namespace pellomir::view {

namespace {

constexpr std::size_t kBlock = RunData::kBlockRows;
// The spans whose extents the run keeps, widest first: chunks and 1,024
// rows from the summary, which is always held, then the blocks of a chunk,
// which may have to be read back; so only chunks that may hold the crossing
// are read.
constexpr std::size_t kSpans[] = {RunData::kChunkRows, RunData::kSummaryRows, RunData::kBlockRows};

bool Wanted(Direction direction, bool rising)
{
    return direction == Direction::Either || (direction == Direction::Rising) == rising;
}

// Which side of the level every finite row of a block lies on; nothing
// where they lie on both, `empty` where none is finite.
struct BlockSide {
    bool Empty = false;
    std::optional<bool> Above;
};

BlockSide SideOfBlock(const RunData& rows, std::size_t channel, double level, std::size_t first, std::size_t size)
{
    const RunData::Extent extent = rows.ExtentOf(channel, first, first + size);
    if (extent.Least > extent.Greatest)
        return {true, std::nullopt};
    if (static_cast<double>(extent.Least) >= level)
        return {false, true};
    if (static_cast<double>(extent.Greatest) < level)
        return {false, false};
    return {};
}

// The side of the last finite row before `before`, if any.
std::optional<bool> SideBefore(const RunData& rows, std::size_t channel, double level, std::size_t before)
{
    std::size_t index = before;
    while (index > 0) {
        bool skipped = false;
        for (const std::size_t size : kSpans) {
            if (index % size == 0 && index >= size && SideOfBlock(rows, channel, level, index - size, size).Empty) {
                index -= size;
                skipped = true;
                break;
            }
        }
        if (skipped)
            continue;
        --index;
        if (const float value = rows.Value(channel, index); std::isfinite(value))
            return static_cast<double>(value) >= level;
    }
    return std::nullopt;
}

// The first finite row in [first, end), or `end`: where the summary counts
// every row of 1,024 finite, or none, without reading them.
std::size_t FirstFinite(const RunData& rows, std::size_t channel, std::size_t first, std::size_t end)
{
    constexpr std::size_t span = RunData::kSummaryRows;
    while (first < end) {
        if (first % span == 0 && first + span <= end) {
            const std::size_t finite = rows.SumsOf(channel, first, first + span).Finite;
            if (finite == span)
                return first;
            if (finite == 0) {
                first += span;
                continue;
            }
        }
        if (std::isfinite(rows.Value(channel, first)))
            return first;
        ++first;
    }
    return first;
}

} // namespace

std::optional<Crossing> NextCrossing(
    const RunData& rows, std::size_t channel, double level, Direction direction, std::size_t from)
{
    if (std::isnan(level) || channel >= kChannelCount)
        return std::nullopt;
    const std::size_t end = rows.Size();
    std::optional<bool> above = SideBefore(rows, channel, level, std::min(from, end));
    for (std::size_t index = from; index < end;) {
        bool skipped = false;
        for (const std::size_t size : kSpans) {
            if (index % size != 0 || index + size > end)
                continue;
            const BlockSide block = SideOfBlock(rows, channel, level, index, size);
            // A block all on one side crosses nowhere within; only at its
            // first finite row, where that side is not the one reached.
            if (block.Empty || (block.Above && (!above || *above == *block.Above))) {
                if (block.Above)
                    above = block.Above;
                index += size;
                skipped = true;
                break;
            }
        }
        if (skipped)
            continue;
        if (const float value = rows.Value(channel, index); std::isfinite(value)) {
            const bool side = static_cast<double>(value) >= level;
            if (above && *above != side && Wanted(direction, side))
                return Crossing {index, side};
            above = side;
        }
        ++index;
    }
    return std::nullopt;
}

std::optional<Crossing> PreviousCrossing(
    const RunData& rows, std::size_t channel, double level, Direction direction, std::size_t before)
{
    if (std::isnan(level) || channel >= kChannelCount)
        return std::nullopt;
    // The earliest finite row so far of the rows on one side that follow:
    // where they begin is the crossing, once a row on the other side is met.
    struct Later {
        std::size_t Index;
        bool Above;
    };
    std::optional<Later> later;
    std::size_t index = std::min(before, rows.Size());
    while (index > 0) {
        bool skipped = false;
        for (const std::size_t size : kSpans) {
            if (index % size != 0 || index < size)
                continue;
            const std::size_t first = index - size;
            const BlockSide block = SideOfBlock(rows, channel, level, first, size);
            if (block.Empty || (block.Above && later && later->Above == *block.Above)) {
                if (block.Above)
                    later->Index = FirstFinite(rows, channel, first, index);
                index = first;
                skipped = true;
                break;
            }
        }
        if (skipped)
            continue;
        --index;
        if (const float value = rows.Value(channel, index); std::isfinite(value)) {
            const bool side = static_cast<double>(value) >= level;
            if (later && later->Above != side && Wanted(direction, later->Above))
                return Crossing {later->Index, later->Above};
            later = Later {index, side};
        }
    }
    return std::nullopt;
}

} // namespace pellomir::view
