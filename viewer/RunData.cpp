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
    Gaps.ClearRows(); // the times' stay with the times
    RowsLookedAt = 0;
    ++Clears;
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        Values[channel].clear();
        Blocks[channel].clear();
    }
}

void RunData::Append(const std::vector<LogSample>& rows)
{
    // Room for the whole batch at once, but still growing by doubling: an
    // exact reserve would copy every column again for each row that arrives.
    if (RowNumbers.capacity() < RowNumbers.size() + rows.size())
        RowNumbers.reserve(std::max(RowNumbers.size() + rows.size(), 2 * RowNumbers.capacity()));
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

void RunData::Envelope(std::size_t channel, std::size_t first, std::size_t last, int columns, QList<QPointF>& points,
    const XScale& scale) const
{
    auto xAt = [&](std::size_t index) -> std::optional<double> {
        if (!scale.ByTime)
            return static_cast<double>(RowNumbers[index]);
        const std::optional<double> ms = TimeMsAt(index, scale.Steady);
        if (!ms)
            return std::nullopt;
        return (*ms - scale.OriginMs) / scale.MsPerUnit;
    };
    points.clear();
    last = std::min(last, Size());
    if (first >= last || columns <= 0)
        return;
    const std::size_t rows = last - first;
    const std::vector<float>& values = Values[channel];
    if (rows <= 2 * static_cast<std::size_t>(columns)) {
        points.reserve(static_cast<qsizetype>(rows));
        for (std::size_t i = first; i < last; ++i) {
            if (!std::isfinite(values[i]))
                continue;
            if (const std::optional<double> x = xAt(i))
                points.append(QPointF(*x, values[i]));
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
        const std::optional<double> x = extent.Least <= extent.Greatest ? xAt(from) : std::nullopt;
        if (x) {
            points.append(QPointF(*x, extent.Least));
            if (extent.Greatest != extent.Least)
                points.append(QPointF(*x, extent.Greatest));
        }
        from = to;
    }
}

void RunData::ClearTimes()
{
    TimeRows.clear();
    TimeMs.clear();
    TimeElapsedUs.clear();
    AllElapsed = true;
    Gaps.ClearTimes();
    ++Clears;
}

void RunData::AppendTimes(const std::vector<RowTime>& times)
{
    const std::size_t known = TimeRows.size();
    for (const RowTime& time : times) {
        // Out of order, a time could belong to any row; it is of no use.
        if (!TimeRows.empty() && time.RowNumber <= TimeRows.back())
            continue;
        TimeRows.push_back(time.RowNumber);
        TimeMs.push_back(time.UtcMs);
        TimeElapsedUs.push_back(time.ElapsedUs.value_or(CurveBreaks::kNoElapsed));
        AllElapsed = AllElapsed && time.ElapsedUs;
    }
    static const std::vector<std::int64_t> none;
    Gaps.AddTimes(TimeRows, TimeMs, AllElapsed ? TimeElapsedUs : none, known);
}

std::optional<std::int64_t> RunData::TimeAt(std::size_t index) const
{
    const std::int64_t row = RowNumbers[index];
    // Usually the side file holds a line for every row, in step with the log.
    if (index < TimeRows.size() && TimeRows[index] == row)
        return TimeMs[index];
    const auto found = std::lower_bound(TimeRows.begin(), TimeRows.end(), row);
    if (found == TimeRows.end() || *found != row)
        return std::nullopt;
    return TimeMs[static_cast<std::size_t>(found - TimeRows.begin())];
}

std::optional<double> RunData::TimeMsAt(std::size_t index, bool steady) const
{
    if (!steady) {
        const std::optional<std::int64_t> ms = TimeAt(index);
        return ms ? std::optional<double>(static_cast<double>(*ms)) : std::nullopt;
    }
    if (!HasElapsed())
        return std::nullopt;
    const std::int64_t row = RowNumber(index);
    std::size_t at = index;
    if (at >= TimeRows.size() || TimeRows[at] != row) {
        const auto found = std::lower_bound(TimeRows.begin(), TimeRows.end(), row);
        if (found == TimeRows.end() || *found != row)
            return std::nullopt;
        at = static_cast<std::size_t>(found - TimeRows.begin());
    }
    return static_cast<double>(TimeElapsedUs[at]) / 1000.0;
}

std::size_t RunData::TimedEnd() const
{
    if (TimeRows.empty())
        return 0;
    return IndexAtOrAfter(TimeRows.back() + 1);
}

std::optional<std::int64_t> RunData::FirstTime() const
{
    if (TimeRows.empty())
        return std::nullopt;
    const std::size_t end = TimedEnd();
    for (std::size_t index = IndexAtOrAfter(TimeRows.front()); index < end; ++index) {
        if (const std::optional<std::int64_t> ms = TimeAt(index))
            return ms;
    }
    return std::nullopt;
}

std::size_t RunData::IndexAtOrAfterTime(double ms, bool steady) const
{
    // Wall clock times rise unless the clock was set back; then this is
    // merely a row near the time. Steady times always rise.
    const std::size_t j = steady ? ElapsedIndexAtOrAfter(ms * 1000.0) : WallIndexAtOrAfter(ms);
    if (j == TimeRows.size())
        return Size();
    return IndexAtOrAfter(TimeRows[j]);
}

std::size_t RunData::NearestIndexAtTime(double ms, bool steady) const
{
    if (TimeMs.empty() || RowNumbers.empty() || (steady && !HasElapsed()))
        return Size();
    const std::vector<std::int64_t>& times = steady ? TimeElapsedUs : TimeMs;
    const double at = steady ? ms * 1000.0 : ms;
    std::size_t j = steady ? ElapsedIndexAtOrAfter(at) : WallIndexAtOrAfter(at);
    if (j == times.size() || (j > 0 && at - static_cast<double>(times[j - 1]) < static_cast<double>(times[j]) - at))
        j = j == 0 ? 0 : j - 1;
    return NearestIndex(static_cast<double>(TimeRows[j]));
}

std::size_t RunData::WallIndexAtOrAfter(double ms) const
{
    return static_cast<std::size_t>(
        std::lower_bound(TimeMs.begin(), TimeMs.end(), ms,
            [](std::int64_t time, double value) { return static_cast<double>(time) < value; })
        - TimeMs.begin());
}

std::size_t RunData::ElapsedIndexAtOrAfter(double us) const
{
    if (!HasElapsed())
        return TimeRows.size();
    return static_cast<std::size_t>(
        std::lower_bound(TimeElapsedUs.begin(), TimeElapsedUs.end(), us,
            [](std::int64_t time, double value) { return static_cast<double>(time) < value; })
        - TimeElapsedUs.begin());
}

} // namespace pellomir::view
