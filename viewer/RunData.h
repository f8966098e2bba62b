#pragma once

#include <Channels.h>
#include <LogReader.h>

#include <QList>
#include <QPointF>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pellomir::view {

// The rows of the run on show, one column of values per channel, with the
// least and greatest value of each block of rows kept beside them so that a
// whole day's run is drawn from its blocks rather than from every row.
class RunData {
public:
    static constexpr std::size_t kBlockRows = 64;

    void Clear();
    void Append(const std::vector<LogSample>& rows);

    std::size_t Size() const noexcept { return RowNumbers.size(); }
    std::int64_t RowNumber(std::size_t index) const { return RowNumbers[index]; }
    float Value(std::size_t channel, std::size_t index) const { return Values[channel][index]; }

    // The first row whose number is at least `rowNumber` (Size() if none).
    std::size_t IndexAtOrAfter(std::int64_t rowNumber) const;
    // The row whose number is nearest `rowNumber`; Size() when there are none.
    std::size_t NearestIndex(double rowNumber) const;

    // The rows [first, last) of one channel as at most two points per column
    // of `columns`: the least and the greatest value in the column, placed at
    // its first row's number. Fewer rows than that are given as they are.
    // Values that are not finite are left out; they have no place on a plot.
    void Envelope(std::size_t channel, std::size_t first, std::size_t last, int columns, QList<QPointF>& points) const;

private:
    struct Extent {
        float Least;
        float Greatest;
    };
    Extent ExtentOf(std::size_t channel, std::size_t first, std::size_t last) const;

    std::vector<std::int64_t> RowNumbers;
    std::array<std::vector<float>, kChannelCount> Values;
    std::array<std::vector<Extent>, kChannelCount> Blocks;
};

} // namespace pellomir::view
