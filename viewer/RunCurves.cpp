#include "viewer/RunCurves.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pellomir::view {

void RunCurves::Envelope(std::size_t channel, std::size_t first, std::size_t last, int columns, QList<QPointF>& points,
    const XScale& scale) const
{
    auto xAt = [&](std::size_t index) -> std::optional<double> {
        if (!scale.ByTime)
            return static_cast<double>(Data.RowNumber(index));
        const std::optional<double> ms = Data.TimeMsAt(index, scale.Steady);
        if (!ms)
            return std::nullopt;
        return (*ms - scale.OriginMs) / scale.MsPerUnit;
    };
    points.clear();
    last = std::min(last, Data.Size());
    if (first >= last || columns <= 0)
        return;
    const std::size_t rows = last - first;
    if (rows <= 2 * static_cast<std::size_t>(columns)) {
        points.reserve(static_cast<qsizetype>(rows));
        Data.ForEachChunk(first, last, [&](std::size_t from, std::size_t to, const RunData::HeldRows& held) {
            for (std::size_t i = from; i < to; ++i) {
                const float value = held.Value(channel, i);
                if (!std::isfinite(value))
                    continue;
                if (const std::optional<double> x = xAt(i))
                    points.append(QPointF(*x, value));
            }
        });
        return;
    }

    points.reserve(2 * columns);
    const std::size_t perColumn = rows / static_cast<std::size_t>(columns);
    // Columns that start on block boundaries are read from the blocks alone.
    // Where a column holds a thousand rows or more its bounds fall on the
    // summary's lines of 1,024, so that a long run is drawn from the summary
    // without a chunk read back but at its two ends: a column may take up to
    // 1,023 rows of its neighbour, which no pixel shows (this is drawing,
    // not measuring).
    const std::size_t snap = perColumn >= RunData::kSummaryRows ? RunData::kSummaryRows
        : perColumn >= RunData::kBlockRows                      ? RunData::kBlockRows
                                                                : 0;
    std::size_t from = first;
    for (int column = 1; column <= columns; ++column) {
        std::size_t to = first + rows * static_cast<std::size_t>(column) / static_cast<std::size_t>(columns);
        if (snap > 0 && column < columns)
            to = std::max(from, to / snap * snap);
        if (to <= from)
            continue;
        const RunData::Extent extent = Data.ExtentOf(channel, from, to);
        const std::optional<double> x = extent.Least <= extent.Greatest ? xAt(from) : std::nullopt;
        if (x) {
            points.append(QPointF(*x, extent.Least));
            if (extent.Greatest != extent.Least)
                points.append(QPointF(*x, extent.Greatest));
        }
        from = to;
    }
}

void RunCurves::FindBreaks()
{
    if (Data.RowClears() != RowClears) {
        RowClears = Data.RowClears();
        Gaps.ClearRows(); // the times' stay with the times
        RowsLookedAt = 0;
    }
    if (Data.TimeClears() != TimeClears) {
        TimeClears = Data.TimeClears();
        Gaps.ClearTimes();
        TimesLookedAt = 0;
    }
    for (std::size_t index = std::max<std::size_t>(RowsLookedAt, 1); index < Data.Size(); ++index)
        Gaps.AddRow(index, Data.RowNumber(index - 1), Data.RowNumber(index));
    RowsLookedAt = Data.Size();
    if (Data.TimesCount() > TimesLookedAt) {
        Gaps.AddTimes(Data.TimesKept(), TimesLookedAt);
        TimesLookedAt = Data.TimesCount();
    }
}

const CurveBreaks& RunCurves::Breaks()
{
    FindBreaks();
    return Gaps;
}

void RunCurves::BreaksIn(std::size_t from, std::size_t last, const XScale& scale, std::vector<std::size_t>& indices)
{
    indices.clear();
    last = std::min(last, Data.Size());
    if (from >= last)
        return;
    FindBreaks();
    const std::vector<std::size_t>& rows = Gaps.BeforeIndices();
    indices.assign(std::lower_bound(rows.begin(), rows.end(), from), std::lower_bound(rows.begin(), rows.end(), last));
    if (!scale.ByTime)
        return;
    const std::vector<std::int64_t>& timed = scale.Steady ? Gaps.BeforeElapsedRows() : Gaps.BeforeTimedRows();
    const std::size_t before = indices.size();
    for (auto at = std::lower_bound(timed.begin(), timed.end(), Data.RowNumber(from));
         at != timed.end() && *at <= Data.RowNumber(last - 1); ++at) {
        const std::size_t index = Data.IndexAtOrAfter(*at);
        if (index >= from && index < last)
            indices.push_back(index);
    }
    if (indices.size() != before) {
        std::inplace_merge(indices.begin(), indices.begin() + static_cast<std::ptrdiff_t>(before), indices.end());
        indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    }
}

void RunCurves::KeepVisibleBreaks(
    std::size_t first, std::size_t last, int columns, const XScale& scale, std::vector<std::size_t>& breaks) const
{
    // More breaks than pixel columns: most are gaps narrower than a column,
    // which no one could see, and drawn piece by piece they would cost as
    // much as every row. Those wider than a column stay, and so do those of
    // a clock set back or a row without a time; at most `columns` are wider.
    const auto xAt = [&](std::size_t index) -> std::optional<double> {
        if (!scale.ByTime)
            return static_cast<double>(Data.RowNumber(index));
        return Data.TimeMsAt(index, scale.Steady);
    };
    const std::optional<double> from = xAt(first);
    const std::optional<double> to = xAt(last - 1);
    if (!from || !to || *to <= *from)
        return;
    const double column = (*to - *from) / std::max(columns, 1);
    const auto hidden = [&](std::size_t index) {
        if (index == 0)
            return false;
        const std::optional<double> before = xAt(index - 1);
        const std::optional<double> after = xAt(index);
        return before && after && *after >= *before && *after - *before <= column;
    };
    breaks.erase(std::remove_if(breaks.begin(), breaks.end(), hidden), breaks.end());
}

void RunCurves::Curve(std::size_t channel, std::size_t first, std::size_t last, int columns, QList<QPointF>& points,
    const XScale& scale, bool continues)
{
    last = std::min(last, Data.Size());
    // The 16 channels of a redraw share their breaks: found for the first.
    BreaksDrawn& cached = LastBreaks;
    if (!cached.Valid || cached.First != first || cached.Last != last || cached.Rows != Data.Size()
        || cached.Times != Data.TimesCount() || cached.RowClears != Data.RowClears()
        || cached.TimeClears != Data.TimeClears() || cached.Columns != columns || cached.Continues != continues
        || cached.Scale.ByTime != scale.ByTime || cached.Scale.Steady != scale.Steady
        || cached.Scale.OriginMs != scale.OriginMs || cached.Scale.MsPerUnit != scale.MsPerUnit) {
        cached = {first, last, Data.Size(), Data.TimesCount(), Data.RowClears(), Data.TimeClears(), columns, scale,
            continues, true, {}};
        if (first < last)
            BreaksIn(continues ? first : first + 1, last, scale, cached.Breaks);
        if (cached.Breaks.size() > static_cast<std::size_t>(std::max(columns, 1)))
            KeepVisibleBreaks(first, last, columns, scale, cached.Breaks);
    }
    const std::vector<std::size_t>& breaks = cached.Breaks;
    if (breaks.empty()) {
        Envelope(channel, first, last, columns, points, scale);
        return;
    }
    points.clear();
    const double rows = static_cast<double>(last - first);
    bool broken = false; // a break since the last point
    std::size_t from = first;
    QList<QPointF> piece;
    for (std::size_t b = 0; b <= breaks.size(); ++b) {
        const std::size_t to = b < breaks.size() ? breaks[b] : last;
        if (to > from) {
            // Each piece its share of the columns, and at least one.
            const int share
                = std::max(1, static_cast<int>(std::lround(columns * static_cast<double>(to - from) / rows)));
            Envelope(channel, from, to, share, piece, scale);
            if (!piece.isEmpty()) {
                if (broken && (continues || !points.isEmpty()))
                    points.append(QPointF(piece.front().x(), std::numeric_limits<double>::quiet_NaN()));
                points.append(piece);
                broken = false;
            }
        }
        broken = broken || b < breaks.size();
        from = to;
    }
}

} // namespace pellomir::view
