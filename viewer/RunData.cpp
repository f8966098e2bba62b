#include "viewer/RunData.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <thread>
#include <vector>

#include <sys/mman.h>

namespace pellomir::view {

namespace {

constexpr float kNone = std::numeric_limits<float>::infinity();
constexpr std::size_t kLargePage = 2 * 1024 * 1024;
constexpr std::size_t kSmallPage = 4096;
// What one thread writes in at a time.
constexpr std::size_t kChunkBytes = 1024 * 1024;

} // namespace

RunData::Region::Region(std::size_t bytes, unsigned touchers)
    : Touchers(touchers)
{
    Size = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    void* const base = ::mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        throw std::bad_alloc();
    Base = static_cast<char*>(base);
#ifdef MADV_HUGEPAGE
    // Only advice: without large pages the region works as any other.
    ::madvise(Base, Size, MADV_HUGEPAGE);
#endif
}

RunData::Region::~Region()
{
    ::munmap(Base, Size);
}

void RunData::Region::TouchUpTo(std::size_t end)
{
    // A few chunks ahead at a time, so that no more is held than is filled
    // soon: each thread writes in the pages of a chunk.
    end = std::min(Size, std::max(end, Touched + Touchers * kChunkBytes));
    std::vector<std::jthread> threads;
    for (std::size_t from = Touched; from < end; from += kChunkBytes) {
        threads.emplace_back([this, from, to = std::min(end, from + kChunkBytes)] {
            for (std::size_t at = from; at < to; at += kSmallPage)
                static_cast<volatile char*>(Base)[at] = 0;
        });
    }
    Touched = end;
}

RunData::Chunk* RunData::Region::Carve()
{
    constexpr std::size_t room = (sizeof(Chunk) + alignof(Chunk) - 1) / alignof(Chunk) * alignof(Chunk);
    if (Size - Used < room)
        return nullptr;
    if (Touchers > 1 && Used + room > Touched)
        TouchUpTo(Used + room);
    Chunk* const chunk = ::new (Base + Used) Chunk; // uninitialised: a page costs memory once written
    Used += room;
    return chunk;
}

void RunData::AddChunk(bool bulk)
{
    Chunk* chunk = Regions.empty() ? nullptr : Regions.back()->Carve();
    if (chunk == nullptr) {
        // Only once the run is long: a short log read at once never needs
        // its pages written in ahead.
        const bool large = bulk && !Regions.empty();
        const unsigned touchers = large ? std::clamp(std::thread::hardware_concurrency(), 1u, 8u) : 1;
        Regions.push_back(
            std::make_unique<Region>((large ? kChunksABulkRegion : kChunksARegion) * sizeof(Chunk), touchers));
        chunk = Regions.back()->Carve();
    }
    Chunks.push_back(chunk);
}

void RunData::Clear()
{
    Chunks.clear();
    Regions.clear();
    Count = 0;
    Numbers.Clear();
    ++RowsCleared;
}

void RunData::Append(const std::vector<LogSample>& rows)
{
    for (const LogSample& row : rows)
        Append(row);
}

void RunData::Append(const LogSample& row)
{
    const std::size_t at = Count % kChunkRows;
    if (at == 0)
        AddChunk();
    Chunk& chunk = *Chunks.back();
    Numbers.Append(row.RowNumber);
    const bool blockStarts = at % kBlockRows == 0;
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        const float value = static_cast<float>(row.Volts[channel]);
        chunk.Values[channel][at] = value;
        Extent& block = chunk.Blocks[channel][at / kBlockRows];
        if (blockStarts)
            block = {kNone, -kNone};
        if (std::isfinite(value)) {
            block.Least = std::min(block.Least, value);
            block.Greatest = std::max(block.Greatest, value);
        }
    }
    ++Count;
}

void RunData::Append(std::span<const std::int64_t> numbers, const std::array<const float*, kChannelCount>& volts)
{
    for (std::size_t done = 0; done < numbers.size();) {
        const std::size_t at = Count % kChunkRows;
        if (at == 0)
            AddChunk(true); // only a long stretch read at once comes as columns
        Chunk& chunk = *Chunks.back();
        const std::size_t n = std::min(numbers.size() - done, kChunkRows - at);
        for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
            const float* const from = volts[channel] + done;
            std::copy_n(from, n, chunk.Values[channel].data() + at);
            // The blocks' extents as the rows' one by one would leave them.
            for (std::size_t i = at; i < at + n;) {
                const std::size_t end = std::min(at + n, (i / kBlockRows + 1) * kBlockRows);
                Extent& block = chunk.Blocks[channel][i / kBlockRows];
                if (i % kBlockRows == 0)
                    block = {kNone, -kNone};
                // In locals: through the reference, every value would wait
                // on the last one's store.
                float least = block.Least;
                float greatest = block.Greatest;
                for (; i < end; ++i) {
                    const float value = chunk.Values[channel][i];
                    const bool finite = std::isfinite(value);
                    least = std::min(least, finite ? value : kNone);
                    greatest = std::max(greatest, finite ? value : -kNone);
                }
                block = {least, greatest};
            }
        }
        for (std::size_t i = done; i < done + n; ++i)
            Numbers.Append(numbers[i]);
        Count += n;
        done += n;
    }
}

std::size_t RunData::NearestIndex(double rowNumber) const
{
    if (Count == 0)
        return 0;
    const double clamped
        = std::clamp(rowNumber, static_cast<double>(RowNumber(0)), static_cast<double>(RowNumber(Count - 1)));
    const std::size_t after = IndexAtOrAfter(static_cast<std::int64_t>(std::ceil(clamped)));
    if (after >= Count)
        return Count - 1;
    if (after > 0
        && clamped - static_cast<double>(RowNumber(after - 1)) < static_cast<double>(RowNumber(after)) - clamped)
        return after - 1;
    return after;
}

RunData::Extent RunData::ExtentOf(std::size_t channel, std::size_t first, std::size_t last) const
{
    Extent extent {kNone, -kNone};
    auto take = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const float value = Value(channel, i);
            if (std::isfinite(value)) {
                extent.Least = std::min(extent.Least, value);
                extent.Greatest = std::max(extent.Greatest, value);
            }
        }
    };
    const std::size_t firstWhole = (first + kBlockRows - 1) / kBlockRows;
    const std::size_t lastWhole = last / kBlockRows;
    if (firstWhole >= lastWhole) {
        take(first, last);
        return extent;
    }
    take(first, firstWhole * kBlockRows);
    for (std::size_t block = firstWhole; block < lastWhole; ++block) {
        extent.Least = std::min(extent.Least, Block(channel, block).Least);
        extent.Greatest = std::max(extent.Greatest, Block(channel, block).Greatest);
    }
    take(lastWhole * kBlockRows, last);
    return extent;
}

void RunData::ClearTimes()
{
    Times.Clear();
    ++TimesCleared;
}

void RunData::AppendTimes(const std::vector<RowTime>& times)
{
    for (const RowTime& time : times)
        Times.Append(time);
}

std::optional<std::size_t> RunData::TimeIndexOf(std::size_t index) const
{
    const std::int64_t row = RowNumber(index);
    // Usually the side file holds a line for every row, in step with the log.
    if (index < Times.Size() && Times.Row(index) == row)
        return index;
    return Times.Find(row);
}

std::optional<std::int64_t> RunData::TimeAt(std::size_t index) const
{
    const std::optional<std::size_t> at = TimeIndexOf(index);
    return at ? Times.KnownUtcMs(*at) : std::nullopt;
}

std::optional<double> RunData::TimeMsAt(std::size_t index, bool steady) const
{
    if (!steady) {
        const std::optional<std::int64_t> ms = TimeAt(index);
        return ms ? std::optional<double>(static_cast<double>(*ms)) : std::nullopt;
    }
    if (!HasElapsed())
        return std::nullopt;
    const std::optional<std::size_t> at = TimeIndexOf(index);
    const std::optional<std::int64_t> us = at ? Times.KnownElapsedUs(*at) : std::nullopt;
    return us ? std::optional<double>(static_cast<double>(*us) / 1000.0) : std::nullopt;
}

std::size_t RunData::TimedEnd() const
{
    if (Times.Empty())
        return 0;
    return IndexAtOrAfter(Times.LastRow() + 1);
}

std::optional<std::int64_t> RunData::FirstTime() const
{
    if (Times.Empty())
        return std::nullopt;
    const std::size_t end = TimedEnd();
    for (std::size_t index = IndexAtOrAfter(Times.FirstRow()); index < end; ++index) {
        if (const std::optional<std::int64_t> ms = TimeAt(index))
            return ms;
    }
    return std::nullopt;
}

std::size_t RunData::IndexAtOrAfterTime(double ms, bool steady) const
{
    // Wall clock times rise unless the clock was set back; then this is
    // merely a row near the time. Steady times always rise.
    const std::size_t j = steady ? Times.IndexAtOrAfterElapsed(ms * 1000.0) : Times.IndexAtOrAfterMs(ms);
    if (j == Times.Size())
        return Size();
    return IndexAtOrAfter(Times.Row(j));
}

std::size_t RunData::NearestIndexAtTime(double ms, bool steady) const
{
    if (Times.Empty() || Count == 0 || (steady && !HasElapsed()))
        return Size();
    const CompactColumn& times = steady ? Times.ElapsedColumn() : Times.MsColumn();
    const double at = steady ? ms * 1000.0 : ms;
    std::size_t j = times.LowerBound(at);
    if (j == times.Size()
        || (j > 0 && at - static_cast<double>(times.At(j - 1)) < static_cast<double>(times.At(j)) - at))
        j = j == 0 ? 0 : j - 1;
    return NearestIndex(static_cast<double>(Times.Row(j)));
}

} // namespace pellomir::view
