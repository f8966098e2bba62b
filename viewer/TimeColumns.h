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

class TimeChunks;

// A column of 64-bit numbers that mostly lie close together (times, a row's
// apart), kept exactly in about four bytes each: chunk by chunk, a base and
// 32-bit offsets from it. A chunk with a value too far from its base (a clock
// set by hours) keeps its values whole. Chunks are never copied and hold no
// room in reserve beyond the last one.
// Each chunk keeps for good its first, last, least and greatest value and
// whether it is whole, so that its values may be let go of (see TimeColumns)
// while a search still halves over every chunk without them.
class CompactColumn {
public:
    static constexpr std::size_t kChunkValues = 1024;

    CompactColumn() = default;
    CompactColumn(const CompactColumn&) = delete;
    CompactColumn& operator=(const CompactColumn&) = delete;
    CompactColumn(CompactColumn&&) noexcept = default;
    CompactColumn& operator=(CompactColumn&&) noexcept = default;
    ~CompactColumn() = default;

    void Clear();
    void Append(std::int64_t value);
    std::size_t Size() const noexcept { return Count; }
    // The value; one let go of is read again, and one that can no longer be
    // read is its chunk's first (see Known).
    std::int64_t At(std::size_t index) const;
    // The value, unless it was let go of and can no longer be read.
    std::optional<std::int64_t> Known(std::size_t index) const;
    // The first index whose value is not below `value`, found by halving as
    // std::lower_bound does, so that values that do not rise (a clock set
    // back) give the same answer as a plain list would; Size() if none. A
    // chunk's least and greatest answer where they can, so that values let go
    // of are read again for a chunk or two at most where the values rise.
    std::size_t LowerBound(double value) const;
    // Whether the chunk holding `index` keeps its values whole.
    bool IsWhole(std::size_t index) const { return Chunks[index / kChunkValues].Whole; }

private:
    friend class TimeChunks;
    friend class TimeColumns;

    struct Chunk {
        std::int64_t First = 0; // the base of the offsets
        std::int64_t Last = 0;
        std::int64_t Least = 0;
        std::int64_t Greatest = 0;
        // Offsets from First, or the low halves of whole values; null while
        // let go of.
        std::unique_ptr<std::int32_t[]> Low;
        std::unique_ptr<std::int32_t[]> High; // the high halves of whole values
        bool Whole = false;
    };
    static std::int64_t HeldAt(const Chunk& chunk, std::size_t at)
    {
        if (!chunk.Whole)
            return chunk.First + chunk.Low[at];
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(chunk.High[at])) << 32)
            | static_cast<std::uint32_t>(chunk.Low[at]));
    }
    // What the kept values alone tell of the value at `index`.
    std::optional<std::int64_t> KeptAt(std::size_t index) const;
    std::size_t LowerBoundHeld(double value) const;
    std::unique_ptr<std::int32_t[]> TakeBlock();

    std::vector<Chunk> Chunks;
    std::size_t Count = 0;
    // Where the chunks' memory comes from and is read again; none for a
    // column held whole.
    TimeChunks* Owner = nullptr;
};

// The times of a run's rows from its side file, by strictly rising row
// number (a time for a number not above the last could be any row's, and is
// refused, where the log's rows are all kept): the numbers as runs of
// consecutive ones (a side file in step with its log is
// one run), the UTC milliseconds and the elapsed microseconds as compact
// columns. Elapsed times are kept only while every time has one.
//
// With a source set, the chunks of times beyond a budget are let go of, the
// least recently used first but never the last (growing) one, and read again
// from the source when asked for; their memory goes to the next chunk held,
// so that no more than the budget is ever held. The row numbers are kept
// whole: they are tiny. A chunk the source can no longer give (the file was
// replaced or cut short) has no times until the times are cleared.
//
// Threads: the times may be read from several threads at once (the
// measurements between the cursors read them on a thread a channel); with a
// source set, a lock makes a chunk read again or let go of one at a time.
// Appending, clearing and the settings are for one thread while no other
// reads, as for the rows.
class TimeColumns {
public:
    // 4,096 chunks of both columns as offsets: four million times, nearly
    // five days at 10 rows a second.
    static constexpr std::size_t kDefaultBudget = std::size_t {32} << 20;

    TimeColumns();
    ~TimeColumns();
    TimeColumns(TimeColumns&& other);
    TimeColumns& operator=(TimeColumns&& other);
    TimeColumns(const TimeColumns&) = delete;
    TimeColumns& operator=(const TimeColumns&) = delete;

    void Clear();
    // Where times let go of to bound the memory are read again; with none,
    // every time is held.
    void SetSource(TimeSource* source);
    // The bytes of chunks held at most while a source is set. The last chunk
    // and one read again are held however small it is.
    void SetResidentBudget(std::size_t bytes);
    // Whether the time was taken: one whose row does not come after the last
    // one's could belong to any row, and is of no use.
    bool Append(const RowTime& time);

    std::size_t Size() const noexcept { return Ms.Size(); }
    bool Empty() const noexcept { return Size() == 0; }
    std::int64_t Row(std::size_t index) const { return Rows.At(index); }
    // The time, or for one that can no longer be read its chunk's first (for
    // the gaps drawn, where nothing better is had); see KnownUtcMs.
    std::int64_t UtcMs(std::size_t index) const { return Ms.At(index); }
    // Only while AllElapsed().
    std::int64_t ElapsedUs(std::size_t index) const { return Elapsed.At(index); }
    // The time, unless it was let go of and can no longer be read.
    std::optional<std::int64_t> KnownUtcMs(std::size_t index) const { return Ms.Known(index); }
    // Only while AllElapsed().
    std::optional<std::int64_t> KnownElapsedUs(std::size_t index) const { return Elapsed.Known(index); }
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

    // What is held, and what was read again, since the times were cleared.
    struct Residency {
        std::size_t Bytes = 0; // of chunks held or kept for the next one
        std::size_t PeakBytes = 0;
        std::size_t Rereads = 0;  // calls to the source
        std::size_t ReadBack = 0; // chunks read again
        std::size_t Lost = 0;     // chunks the source could not give
    };
    Residency Held() const;

private:
    void Attach();

    RowNumberRuns Rows;
    CompactColumn Ms;
    CompactColumn Elapsed;
    bool EveryElapsed = true;
    std::unique_ptr<TimeChunks> Chunks;
};

} // namespace pellomir::view
