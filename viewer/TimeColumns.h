#pragma once

#include "viewer/RowNumberRuns.h"
#include "viewer/RowSource.h"

#include "acquisition/RowTimes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace pellomir::view {

// A column of 64-bit numbers that mostly lie close together (times, a row's
// apart), kept exactly in about four bytes each: chunk by chunk, a base and
// 32-bit offsets from it. A chunk with a value too far from its base (a clock
// set by hours) keeps its values whole. Chunks are never copied and hold no
// room in reserve beyond the last one.
class CompactColumn {
public:
    static constexpr std::size_t kChunkValues = 1024;

    void Clear()
    {
        Chunks.clear();
        Count = 0;
    }
    void Append(std::int64_t value);
    std::size_t Size() const noexcept { return Count; }
    std::int64_t At(std::size_t index) const
    {
        const Chunk& chunk = Chunks[index / kChunkValues];
        const std::size_t at = index % kChunkValues;
        return chunk.Whole ? chunk.Whole[at] : chunk.Base + chunk.Offsets[at];
    }
    // The first index whose value is not below `value`, found by halving as
    // std::lower_bound does, so that values that do not rise (a clock set
    // back) give the same answer as a plain list would; Size() if none.
    std::size_t LowerBound(double value) const;
    // Whether the chunk holding `index` keeps its values whole.
    bool IsWhole(std::size_t index) const { return Chunks[index / kChunkValues].Whole != nullptr; }

private:
    struct Chunk {
        std::int64_t Base = 0;
        std::unique_ptr<std::int32_t[]> Offsets;
        std::unique_ptr<std::int64_t[]> Whole;
    };
    std::vector<Chunk> Chunks;
    std::size_t Count = 0;
};

// The times of a run's rows from its side file, by strictly rising row
// number (a time for a number not above the last could be any row's, and is
// refused, where the log's rows are all kept): the numbers as runs of
// consecutive ones (a side file in step with its log is
// one run), the UTC milliseconds and the elapsed microseconds as compact
// columns. Elapsed times are kept only while every time has one.
class TimeColumns {
public:
    void Clear();
    // Where times let go of to bound the memory are read again; with none,
    // every time is held.
    void SetSource(TimeSource* source) noexcept { Source = source; }
    // Whether the time was taken: one whose row does not come after the last
    // one's could belong to any row, and is of no use.
    bool Append(const RowTime& time);

    std::size_t Size() const noexcept { return Ms.Size(); }
    bool Empty() const noexcept { return Size() == 0; }
    std::int64_t Row(std::size_t index) const { return Rows.At(index); }
    std::int64_t UtcMs(std::size_t index) const { return Ms.At(index); }
    // Only while AllElapsed().
    std::int64_t ElapsedUs(std::size_t index) const { return Elapsed.At(index); }
    bool AllElapsed() const noexcept { return EveryElapsed; }
    std::int64_t FirstRow() const { return Rows.First(); }
    std::int64_t LastRow() const { return Rows.Last(); }

    // The index of the time of row `row`, if it has one.
    std::optional<std::size_t> Find(std::int64_t row) const;
    // The first index whose row is at least `row`; Size() if none.
    std::size_t IndexAtOrAfterRow(std::int64_t row) const { return Rows.IndexAtOrAfter(row); }
    std::size_t IndexAtOrAfterMs(double ms) const { return Ms.LowerBound(ms); }
    // Size() unless AllElapsed().
    std::size_t IndexAtOrAfterElapsed(double us) const { return EveryElapsed ? Elapsed.LowerBound(us) : Size(); }

    const CompactColumn& MsColumn() const noexcept { return Ms; }
    const CompactColumn& ElapsedColumn() const noexcept { return Elapsed; }
    std::size_t RunCount() const noexcept { return Rows.RunCount(); }

private:
    TimeSource* Source = nullptr;
    RowNumberRuns Rows;
    CompactColumn Ms;
    CompactColumn Elapsed;
    bool EveryElapsed = true;
};

} // namespace pellomir::view
