#pragma once

#include <Channels.h>
#include <LogReader.h>

#include <QList>
#include <QPointF>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace pellomir::view {

// Where a row stands along the x axis: its number, or its time, in
// milliseconds since `OriginMs` divided by `MsPerUnit`.
struct RowScale {
    bool ByTime = false;
    double OriginMs = 0;
    double MsPerUnit = 1;
};

// The rows of the run on show, one column of values per channel, with the
// least and greatest value of each block of rows kept beside them so that a
// whole day's run is drawn from its blocks rather than from every row.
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
    void Append(const std::vector<LogSample>& rows);
    void Append(const LogSample& row);

    std::size_t Size() const noexcept { return Count; }
    std::int64_t RowNumber(std::size_t index) const
    {
        if (Numbers.size() == 1)
            return Numbers.front().First + static_cast<std::int64_t>(index);
        return RowNumberInRuns(index);
    }
    float Value(std::size_t channel, std::size_t index) const
    {
        return Chunks[index / kChunkRows]->Values[channel][index % kChunkRows];
    }

    // The first row whose number is at least `rowNumber` (Size() if none).
    std::size_t IndexAtOrAfter(std::int64_t rowNumber) const;
    // The row whose number is nearest `rowNumber`; Size() when there are none.
    std::size_t NearestIndex(double rowNumber) const;

    // The rows [first, last) of one channel as at most two points per column
    // of `columns`: the least and the greatest value in the column, placed at
    // its first row's number. Fewer rows than that are given as they are.
    // Values that are not finite are left out; they have no place on a plot.
    // Against time, rows without a time are left out.
    void Envelope(std::size_t channel, std::size_t first, std::size_t last, int columns, QList<QPointF>& points,
        const XScale& scale = {}) const;

    // The times of rows, from a side file that gives them by row number.
    // They are kept apart from the rows: either file may start over alone.
    void ClearTimes();
    void AppendTimes(const std::vector<RowTime>& times);
    std::size_t TimesCount() const noexcept { return TimeRows.size(); }
    // The number of the last row with a time; only while TimesCount() > 0.
    std::int64_t LastTimedRow() const { return TimeRows.back(); }
    // UTC milliseconds of the row at `index`, when its time is known.
    std::optional<std::int64_t> TimeAt(std::size_t index) const;
    // The rows [0, TimedEnd()) are those up to the last one with a time.
    std::size_t TimedEnd() const;
    // The time of the first row that has one.
    std::optional<std::int64_t> FirstTime() const;
    // The first row whose time is at least `ms` (Size() if none).
    std::size_t IndexAtOrAfterTime(double ms) const;
    // The row whose time is nearest `ms`; Size() when no row has a time.
    std::size_t NearestIndexAtTime(double ms) const;

private:
    struct Extent {
        float Least;
        float Greatest;
    };
    struct Chunk {
        std::array<std::array<float, kChunkRows>, kChannelCount> Values;
        std::array<std::array<Extent, kChunkRows / kBlockRows>, kChannelCount> Blocks;
    };
    // Rows from `Index` on are numbered from `First` up by one.
    struct NumberRun {
        std::size_t Index;
        std::int64_t First;
    };

    Extent ExtentOf(std::size_t channel, std::size_t first, std::size_t last) const;
    const Extent& Block(std::size_t channel, std::size_t block) const
    {
        constexpr std::size_t perChunk = kChunkRows / kBlockRows;
        return Chunks[block / perChunk]->Blocks[channel][block % perChunk];
    }
    std::int64_t RowNumberInRuns(std::size_t index) const;

    std::vector<std::unique_ptr<Chunk>> Chunks;
    std::size_t Count = 0;
    std::vector<NumberRun> Numbers;
    std::vector<std::int64_t> TimeRows; // rising row numbers
    std::vector<std::int64_t> TimeMs;
};

} // namespace pellomir::view
