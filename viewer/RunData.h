#pragma once

#include "viewer/RowNumberRuns.h"
#include "viewer/RowSource.h"
#include "viewer/TimeColumns.h"

#include "acquisition/Channels.h"
#include "acquisition/LogReader.h"

#include <QList>
#include <QPointF>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// The rows of the run on show, one column of values per channel, with the
// least and greatest value of each block of rows kept beside them so that a
// whole day's run is drawn from its blocks rather than from every row (see
// RunCurves, which draws them).
// The columns grow a chunk of rows at a time, never copied and with no room
// held in reserve beyond the last chunk, whose untouched pages take no
// memory; row numbers are kept as runs of consecutive numbers, one for a
// whole run as the window writes it.
class RunData {
public:
    static constexpr std::size_t kBlockRows = 128;
    static constexpr std::size_t kChunkRows = 16 * 1024;

    using XScale = RowScale;

    void Clear();
    // Where rows let go of to bound the memory are read again; with none,
    // every row is held.
    void SetSource(RowSource* source) noexcept { Source = source; }
    void Append(const std::vector<LogSample>& rows);
    void Append(const LogSample& row);
    // The same rows as columns: the numbers, and each channel's volts from
    // volts[channel], as many as there are numbers.
    void Append(std::span<const std::int64_t> numbers, const std::array<const float*, kChannelCount>& volts);

    std::size_t Size() const noexcept { return Count; }
    std::int64_t RowNumber(std::size_t index) const { return Numbers.At(index); }
    float Value(std::size_t channel, std::size_t index) const
    {
        return Chunks[index / kChunkRows]->Values[channel][index % kChunkRows];
    }

    // The first row whose number is at least `rowNumber` (Size() if none).
    // Every row is kept as written, also where numbers fall; the first such
    // row in the file then, too.
    std::size_t IndexAtOrAfter(std::int64_t rowNumber) const { return Numbers.IndexAtOrAfter(rowNumber); }
    // The row whose number is nearest `rowNumber`; Size() when there are none.
    std::size_t NearestIndex(double rowNumber) const;

    // The least and greatest finite value of one channel over the rows
    // [first, last), from the blocks' summaries where whole blocks lie within;
    // least above greatest for none.
    struct Extent {
        float Least;
        float Greatest;
    };
    Extent ExtentOf(std::size_t channel, std::size_t first, std::size_t last) const;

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

    const Extent& Block(std::size_t channel, std::size_t block) const
    {
        constexpr std::size_t perChunk = kChunkRows / kBlockRows;
        return Chunks[block / perChunk]->Blocks[channel][block % perChunk];
    }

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

    RowSource* Source = nullptr;
    std::vector<Chunk*> Chunks;
    std::vector<std::unique_ptr<Region>> Regions;
    std::size_t Count = 0;
    RowNumberRuns Numbers;
    TimeColumns Times;
    std::size_t RowsCleared = 0;
    std::size_t TimesCleared = 0;
};

} // namespace pellomir::view
