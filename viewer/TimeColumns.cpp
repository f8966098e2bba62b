#include "viewer/TimeColumns.h"

#include <algorithm>
#include <limits>
#include <ranges>

namespace pellomir::view {

namespace {

// Whether `value - base` fits 32 bits, without overflowing on the way.
bool FitsOffset(std::int64_t value, std::int64_t base)
{
    const auto v = static_cast<std::uint64_t>(value);
    const auto b = static_cast<std::uint64_t>(base);
    constexpr std::uint64_t up = std::numeric_limits<std::int32_t>::max();
    return value >= base ? v - b <= up : b - v <= up + 1;
}

} // namespace

void CompactColumn::Append(std::int64_t value)
{
    const std::size_t at = Count % kChunkValues;
    if (at == 0) {
        // Uninitialised: a page costs memory once written.
        Chunks.push_back({value, std::unique_ptr<std::int32_t[]>(new std::int32_t[kChunkValues]), nullptr});
    }
    Chunk& chunk = Chunks.back();
    if (!chunk.Whole && !FitsOffset(value, chunk.Base)) {
        chunk.Whole.reset(new std::int64_t[kChunkValues]);
        for (std::size_t i = 0; i < at; ++i)
            chunk.Whole[i] = chunk.Base + chunk.Offsets[i];
        chunk.Offsets.reset();
    }
    if (chunk.Whole)
        chunk.Whole[at] = value;
    else
        chunk.Offsets[at]
            = static_cast<std::int32_t>(static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(chunk.Base));
    ++Count;
}

std::size_t CompactColumn::LowerBound(double value) const
{
    const auto indices = std::views::iota(std::size_t {0}, Count);
    const auto found = std::ranges::lower_bound(
        indices, value, std::less<double> {}, [this](std::size_t index) { return static_cast<double>(At(index)); });
    return static_cast<std::size_t>(found - indices.begin());
}

void TimeColumns::Clear()
{
    Rows.Clear();
    Ms.Clear();
    Elapsed.Clear();
    EveryElapsed = true;
}

bool TimeColumns::Append(const RowTime& time)
{
    if (!Empty() && time.RowNumber <= LastRow())
        return false;
    Rows.Append(time.RowNumber);
    if (EveryElapsed && !time.ElapsedUs)
        Elapsed.Clear(); // never asked for again until the times start over
    EveryElapsed = EveryElapsed && time.ElapsedUs;
    if (EveryElapsed)
        Elapsed.Append(*time.ElapsedUs);
    Ms.Append(time.UtcMs);
    return true;
}

std::optional<std::size_t> TimeColumns::Find(std::int64_t row) const
{
    const std::size_t at = IndexAtOrAfterRow(row);
    if (at == Size() || Row(at) != row)
        return std::nullopt;
    return at;
}

} // namespace pellomir::view
