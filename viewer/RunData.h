#pragma once

#include "viewer/RowNumberRuns.h"
#include "viewer/RowSource.h"
#include "viewer/TimeColumns.h"

#include "acquisition/Channels.h"
#include "acquisition/LogReader.h"

#include <QList>
#include <QPointF>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace pellomir::view {

// Where a row stands along the x axis: its number, or its time, in
// milliseconds since `OriginMs` divided by `MsPerUnit`.
struct RowScale {
    bool ByTime = false;
    double OriginMs = 0;
    double MsPerUnit = 1;
    // The time is the steady clock's elapsed time (as milliseconds), not the
    // wall clock's.
    bool Steady = false;
};

// The least and greatest of some values.
struct ValueExtent {
    float Least;
    float Greatest;
};

// What a block of rows, or more, gives the summary of one channel.
struct BlockFigures {
    ValueExtent Range;
    std::size_t Finite;
    double Sum;
    double Squares;
};

// The rows of the run on show, one column of values per channel, with the
// least and greatest value of each block of rows kept beside them so that a
// whole day's run is drawn from its blocks rather than from every row (see
// RunCurves, which draws them).
// The columns grow a chunk of rows at a time, never copied and with no room
// held in reserve beyond the last chunk, whose untouched pages take no
// memory; row numbers are kept as runs of consecutive numbers, one for a
// whole run as the window writes it.
//
// A summary of every 1,024 rows and of every chunk (each channel's least and
// greatest finite value, how many are finite, their sum and the sum of their
// squares) is kept for good, at 26 bytes a channel per 1,024 rows. With a
// source set, the chunks themselves are held only up to a budget: the one
// used longest ago is let go first (never the last, which grows), and read
// back from the source whole when a row of it is asked for again. A long run
// is drawn, searched and measured from the summary, reading back only the
// chunks at the edges of what is asked, so its memory stays flat in its
// length.
//
// Who may call what:
// - Clear, Append, SetSource, SetResidentBudget and the times' calls change
//   the run: only on the thread that owns it, and never while another thread
//   reads it.
// - The rows' readers (Value, ExtentOf, SumsOf, Hold, ForEachChunk, Size,
//   RowNumber, IndexAtOrAfter, NearestIndex) may be called from several
//   threads at once while nothing changes the run. A chunk another thread
//   reads is never let go under it: whatever reads a chunk holds it (Value
//   for its one row, a HeldRows while it lives).
// - RunData calls RowSource::Reread one call at a time, under its own lock,
//   from whichever thread asked for the rows: the source needs no lock of its
//   own, and must not call back into this RunData.
// - The times (TimeAt, TimeMsAt and the like) are read on the owning thread
//   only.
class RunData {
public:
    static constexpr std::size_t kBlockRows = 128;
    static constexpr std::size_t kSummaryRows = 1024;
    static constexpr std::size_t kChunkRows = 16 * 1024;
    // What the chunks held may take by default, with a source set.
    static constexpr std::size_t kDefaultResidentBytes = std::size_t {256} * 1024 * 1024;

    using XScale = RowScale;

    RunData();
    ~RunData();
    RunData(RunData&&) noexcept;
    RunData& operator=(RunData&&) noexcept;

    void Clear();
    // Where rows let go of to bound the memory are read again; with none,
    // every row is held.
    void SetSource(RowSource* source);
    // How much memory the chunks held may take (at least two chunks' worth);
    // more only for as long as more chunks are held by readers at once.
    void SetResidentBudget(std::size_t bytes);
    std::size_t ResidentBudgetChunks() const noexcept { return BudgetChunks; }
    // What the budget has done since the run was last cleared: chunks held
    // now and at most, read back, and read back in vain (the source no longer
    // had them; their rows are then not a number until the run is cleared).
    struct PagingCounts {
        std::size_t Held = 0;
        std::size_t PeakHeld = 0;
        std::size_t ReadBack = 0;
        std::size_t Rereads = 0; // calls of the source, a run of chunks each
        std::size_t Failed = 0;
    };
    PagingCounts Paging() const;

    void Append(const std::vector<LogSample>& rows);
    void Append(const LogSample& row);
    // The same rows as columns: the numbers, and each channel's volts from
    // volts[channel], as many as there are numbers.
    void Append(std::span<const std::int64_t> numbers, const std::array<const float*, kChannelCount>& volts);

    std::size_t Size() const noexcept { return Count; }
    std::int64_t RowNumber(std::size_t index) const { return Numbers.At(index); }
    // One row's value; a chunk let go of is read back for it. Where many rows
    // are read, Hold or ForEachChunk cost less.
    float Value(std::size_t channel, std::size_t index) const
    {
        if (!Paged)
            return Slots[index / kChunkRows].Rows->Values[channel][index % kChunkRows];
        return PagedValue(channel, index);
    }

    // The chunk of rows holding one row, kept from being let go while this
    // lives. Its values are read straight from memory.
    class HeldRows {
    public:
        HeldRows(HeldRows&& other) noexcept;
        HeldRows& operator=(HeldRows&&) = delete;
        HeldRows(const HeldRows&) = delete;
        ~HeldRows();
        // The rows [First(), End()).
        std::size_t First() const noexcept { return Begin; }
        std::size_t End() const noexcept { return Begin + Count; }
        // The values of rows First() on; not a number for every row where
        // the source no longer had them.
        const float* Column(std::size_t channel) const noexcept { return Columns[channel]; }
        float Value(std::size_t channel, std::size_t index) const noexcept { return Columns[channel][index - Begin]; }

    private:
        friend class RunData;
        HeldRows() = default;
        const RunData* Data = nullptr; // null once moved from, or where nothing is pinned
        const void* Rows = nullptr;    // the chunk; null for rows the source no longer had
        std::size_t Chunk = 0;
        std::size_t Begin = 0;
        std::size_t Count = 0;
        std::array<const float*, kChannelCount> Columns {};
    };
    // The chunk of row `index` (< Size()); a chunk let go of is read back,
    // with those after it up to the row before `readAheadTo` that are let go
    // of too, in one call of the source.
    HeldRows Hold(std::size_t index, std::size_t readAheadTo = 0) const;
    // Calls take(from, to, held) for the rows [first, last) a chunk at a time
    // in order, each chunk held while `take` runs; `take` must not ask for
    // other rows of this run, lest more chunks be held than the budget.
    template <class Take> void ForEachChunk(std::size_t first, std::size_t last, Take&& take) const
    {
        last = std::min(last, Count);
        for (std::size_t at = first; at < last;) {
            const HeldRows held = Hold(at, last);
            const std::size_t to = std::min(last, held.End());
            take(at, to, held);
            at = to;
        }
    }
    // Whether the chunks of the rows [first, last) can all be held at once:
    // a pass over them reads each back at most once. Always with no source.
    bool HeldAtOnce(std::size_t first, std::size_t last) const noexcept;

    // The first row whose number is at least `rowNumber` (Size() if none).
    // Every row is kept as written, also where numbers fall; the first such
    // row in the file then, too.
    std::size_t IndexAtOrAfter(std::int64_t rowNumber) const { return Numbers.IndexAtOrAfter(rowNumber); }
    // The row whose number is nearest `rowNumber`; Size() when there are none.
    std::size_t NearestIndex(double rowNumber) const;

    // The least and greatest finite value of one channel over the rows
    // [first, last), from the summaries where whole blocks lie within: only
    // the rows at its ends that fill no whole 1,024 are read, and no chunk
    // is read back for a span that starts and ends on such edges. Least
    // above greatest for none.
    using Extent = ValueExtent;
    Extent ExtentOf(std::size_t channel, std::size_t first, std::size_t last) const;
    // The finite values of one channel over the rows [first, last): how many,
    // their sum and the sum of their squares, from the summaries in the same
    // way.
    struct Sums {
        std::size_t Finite = 0;
        double Sum = 0;
        double Squares = 0;
    };
    Sums SumsOf(std::size_t channel, std::size_t first, std::size_t last) const;

    // The times of rows, from a side file that gives them by row number.
    // They are kept apart from the rows: either file may start over alone,
    // and as compactly as the rows (see TimeColumns).
    void ClearTimes();
    void SetTimeSource(TimeSource* source) { Times.SetSource(source); }
    void SetTimesBudget(std::size_t bytes) { Times.SetResidentBudget(bytes); }
    void AppendTimes(const std::vector<RowTime>& times);
    std::size_t TimesCount() const noexcept { return Times.Size(); }
    // The number of the last row with a time; only while TimesCount() > 0.
    std::int64_t LastTimedRow() const { return Times.LastRow(); }
    // UTC milliseconds of the row at `index`, when its time is known.
    std::optional<std::int64_t> TimeAt(std::size_t index) const;
    // Whether every time so far comes with the steady clock's elapsed time.
    bool HasElapsed() const noexcept { return !Times.Empty() && Times.AllElapsed(); }
    // The row's time in milliseconds: UTC, or elapsed on the steady clock.
    std::optional<double> TimeMsAt(std::size_t index, bool steady) const;
    // The rows [0, TimedEnd()) are those up to the last one with a time.
    std::size_t TimedEnd() const;
    // The time of the first row that has one.
    std::optional<std::int64_t> FirstTime() const;
    // The first row whose time is at least `ms` (Size() if none).
    std::size_t IndexAtOrAfterTime(double ms, bool steady = false) const;
    // The row whose time is nearest `ms`; Size() when no row has a time.
    std::size_t NearestIndexAtTime(double ms, bool steady = false) const;
    const TimeColumns& TimesKept() const noexcept { return Times; }

    // How often the rows, and the times, were cleared: what was found of
    // them before is stale once these change.
    std::size_t RowClears() const noexcept { return RowsCleared; }
    std::size_t TimeClears() const noexcept { return TimesCleared; }

private:
    // The index among the times of the row at `index`, if it has one.
    std::optional<std::size_t> TimeIndexOf(std::size_t index) const;
    struct Chunk {
        std::array<std::array<float, kChunkRows>, kChannelCount> Values;
        std::array<std::array<Extent, kChunkRows / kBlockRows>, kChannelCount> Blocks;
    };

    // Chunks are carved from regions of large pages: 4 KiB pages, each
    // faulted in on its first write, cost a long log's read more than its
    // parse.
    class Region {
    public:
        // `touchers` threads write its pages in ahead of its chunks, side by
        // side.
        Region(std::size_t bytes, unsigned touchers);
        ~Region();
        Region(const Region&) = delete;
        Region& operator=(const Region&) = delete;
        // Room for one more chunk, or null when full.
        Chunk* Carve();

    private:
        void TouchUpTo(std::size_t end);

        char* Base = nullptr;
        std::size_t Size = 0;
        std::size_t Used = 0;
        std::size_t Touched = 0;
        unsigned Touchers = 1;
    };
    static constexpr std::size_t kChunksARegion = 16;
    // A long log read at once takes larger regions, their pages written in
    // by several threads at once; zeroing them is most of the cost.
    static constexpr std::size_t kChunksABulkRegion = 32;
    void AddChunk(bool bulk = false);
    // Memory for a chunk: one let go of, or new. Under the lock.
    Chunk* Room(bool bulk) const;
    // Lets go of chunks used longest ago, of those no reader holds, until at
    // most `keep` are held. Under the lock.
    void LetGo(std::size_t keep) const;
    // The chunk, read back with those after it up to `aheadTo` if let go of;
    // null where the source no longer has its rows. Under the lock.
    Chunk* Load(std::size_t chunk, std::size_t aheadTo) const;
    void Unpin(std::size_t chunk) const;
    float PagedValue(std::size_t channel, std::size_t index) const;

    // The summary of every 1,024 rows, or every chunk, per channel.
    struct Moments {
        double Sum;
        double Squares;
    };
    struct Level {
        std::array<std::vector<Extent>, kChannelCount> Extents;
        std::array<std::vector<Moments>, kChannelCount> Sums;
        std::array<std::vector<std::uint16_t>, kChannelCount> Finite;
        void Clear();
        void Push(std::size_t channel, const BlockFigures& figures);
    };
    // Walks the rows [first, last): edge(from, to) for the rows at either
    // end that no summary line covers whole, line(level, index) for the
    // coarsest lines that lie within. Defined where used.
    template <typename Edge, typename Line>
    void OverSummary(std::size_t first, std::size_t last, Edge edge, Line line) const;
    // Closes the blocks of 128 rows of the last chunk that end within
    // [from, to), and the summaries that end with them.
    void CloseBlocks(std::size_t from, std::size_t to);
    // What the rows [from, to), within one chunk, give: by its blocks where
    // whole, else row by row.
    void ExtentInChunk(
        std::size_t channel, const HeldRows& held, std::size_t from, std::size_t to, Extent& extent) const;

    struct Slot {
        Chunk* Rows = nullptr;
        std::uint64_t Used = 0; // when last read, on the tick below
        std::uint32_t Pins = 0;
        bool Lost = false; // the source no longer had its rows
    };

    RowSource* Source = nullptr;
    // Whether chunks may be let go of, and so are read under the lock.
    bool Paged = false;
    std::size_t BudgetChunks = 0;
    // Under the lock while Paged.
    mutable std::vector<Slot> Slots;
    mutable std::vector<std::size_t> HeldChunks; // indexes of the slots holding rows
    mutable std::vector<Chunk*> FreeChunks;
    mutable std::vector<std::unique_ptr<Region>> Regions;
    mutable std::uint64_t Tick = 0;
    mutable PagingCounts Counts;
    mutable std::vector<std::int64_t> ReadNumbers;
    mutable std::unique_ptr<std::mutex> Lock;

    std::size_t Count = 0;
    Level Fine;   // a line a kSummaryRows
    Level Coarse; // a line a kChunkRows
    // The summaries being gathered for the 1,024 rows and the chunk the last
    // row lies in.
    std::array<BlockFigures, kChannelCount> FineSoFar {};
    std::array<BlockFigures, kChannelCount> CoarseSoFar {};
    RowNumberRuns Numbers;
    TimeColumns Times;
    std::size_t RowsCleared = 0;
    std::size_t TimesCleared = 0;
};

} // namespace pellomir::view
