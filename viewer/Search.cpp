#include "viewer/Search.h"

#include <cmath>

namespace pellomir::view {

namespace {

constexpr std::size_t kBlock = RunData::kBlockRows;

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

BlockSide SideOfBlock(const RunData& rows, std::size_t channel, double level, std::size_t first)
{
    const RunData::Extent extent = rows.ExtentOf(channel, first, first + kBlock);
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
        if (index % kBlock == 0 && index >= kBlock && SideOfBlock(rows, channel, level, index - kBlock).Empty) {
            index -= kBlock;
            continue;
        }
        --index;
        if (const float value = rows.Value(channel, index); std::isfinite(value))
            return static_cast<double>(value) >= level;
    }
    return std::nullopt;
}

// The first finite row in [first, end), or `end`.
std::size_t FirstFinite(const RunData& rows, std::size_t channel, std::size_t first, std::size_t end)
{
    while (first < end && !std::isfinite(rows.Value(channel, first)))
        ++first;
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
        if (index % kBlock == 0 && index + kBlock <= end) {
            const BlockSide block = SideOfBlock(rows, channel, level, index);
            // A block all on one side crosses nowhere within; only at its
            // first finite row, where that side is not the one reached.
            if (block.Empty || (block.Above && (!above || *above == *block.Above))) {
                if (block.Above)
                    above = block.Above;
                index += kBlock;
                continue;
            }
        }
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
        if (index % kBlock == 0 && index >= kBlock) {
            const std::size_t first = index - kBlock;
            const BlockSide block = SideOfBlock(rows, channel, level, first);
            if (block.Empty || (block.Above && later && later->Above == *block.Above)) {
                if (block.Above)
                    later->Index = FirstFinite(rows, channel, first, index);
                index = first;
                continue;
            }
        }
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
