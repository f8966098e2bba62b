#include "RunData.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pellomir::view {

namespace {

constexpr float kNone = std::numeric_limits<float>::infinity();

} // namespace

void RunData::Clear()
{
    RowNumbers.clear();
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        Values[channel].clear();
        Blocks[channel].clear();
    }
}

void RunData::Append(const std::vector<LogSample>& rows)
{
    RowNumbers.reserve(RowNumbers.size() + rows.size());
    for (const LogSample& row : rows) {
        const std::size_t index = RowNumbers.size();
        RowNumbers.push_back(row.RowNumber);
        for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
            const float value = static_cast<float>(row.Volts[channel]);
            Values[channel].push_back(value);
            if (index % kBlockRows == 0)
                Blocks[channel].push_back({kNone, -kNone});
            if (std::isfinite(value)) {
                Extent& block = Blocks[channel].back();
                block.Least = std::min(block.Least, value);
                block.Greatest = std::max(block.Greatest, value);
            }
        }
    }
}

std::size_t RunData::IndexAtOrAfter(std::int64_t rowNumber) const
{
    // Row numbers rise within a run; a hand-edited file may break that, and
    // then the answer is merely some nearby row.
    return static_cast<std::size_t>(
        std::lower_bound(RowNumbers.begin(), RowNumbers.end(), rowNumber) - RowNumbers.begin());
}

std::size_t RunData::NearestIndex(double rowNumber) const
{
    if (RowNumbers.empty())
        return 0;
    const double clamped
        = std::clamp(rowNumber, static_cast<double>(RowNumbers.front()), static_cast<double>(RowNumbers.back()));
    const std::size_t after = IndexAtOrAfter(static_cast<std::int64_t>(std::ceil(clamped)));
    if (after >= RowNumbers.size())
        return RowNumbers.size() - 1;
    if (after > 0
        && clamped - static_cast<double>(RowNumbers[after - 1]) < static_cast<double>(RowNumbers[after]) - clamped)
        return after - 1;
    return after;
}

RunData::Extent RunData::ExtentOf(std::size_t channel, std::size_t first, std::size_t last) const
{
    Extent extent {kNone, -kNone};
    const std::vector<float>& values = Values[channel];
    auto take = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (std::isfinite(values[i])) {
                extent.Least = std::min(extent.Least, values[i]);
                extent.Greatest = std::max(extent.Greatest, values[i]);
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
        extent.Least = std::min(extent.Least, Blocks[channel][block].Least);
        extent.Greatest = std::max(extent.Greatest, Blocks[channel][block].Greatest);
    }
    take(lastWhole * kBlockRows, last);
    return extent;
}

void RunData::Envelope(
    std::size_t channel, std::size_t first, std::size_t last, int columns, QList<QPointF>& points) const
{
    points.clear();
    last = std::min(last, Size());
    if (first >= last || columns <= 0)
        return;
    const std::size_t rows = last - first;
    const std::vector<float>& values = Values[channel];
    if (rows <= 2 * static_cast<std::size_t>(columns)) {
        points.reserve(static_cast<qsizetype>(rows));
        for (std::size_t i = first; i < last; ++i) {
            if (std::isfinite(values[i]))
                points.append(QPointF(static_cast<double>(RowNumbers[i]), values[i]));
        }
        return;
    }

    points.reserve(2 * columns);
    const std::size_t perColumn = rows / static_cast<std::size_t>(columns);
    // Columns that start on block boundaries are read from the blocks alone.
    const bool snap = perColumn >= kBlockRows;
    std::size_t from = first;
    for (int column = 1; column <= columns; ++column) {
        std::size_t to = first + rows * static_cast<std::size_t>(column) / static_cast<std::size_t>(columns);
        if (snap && column < columns)
            to = std::max(from, to / kBlockRows * kBlockRows);
        if (to <= from)
            continue;
        const Extent extent = ExtentOf(channel, from, to);
        if (extent.Least <= extent.Greatest) {
            const double x = static_cast<double>(RowNumbers[from]);
            points.append(QPointF(x, extent.Least));
            if (extent.Greatest != extent.Least)
                points.append(QPointF(x, extent.Greatest));
        }
        from = to;
    }
}

} // namespace pellomir::view
