/*
 * Builds a channel's polyline from RunData's rows. Breaks between rows are found once and kept in
 * Gaps. BreaksIn picks those in a range, by row number and, on a time axis, by time. Curve splits
 * the range at them, draws each piece as an envelope and puts a NaN point between pieces. One
 * range's breaks are cached in LastBreaks for every channel drawn with the same key.
 */
#include "RunData.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pellomir::view {

void RunData::FindRowBreaks() const
{
    // Starts at 1 because each check compares a row with the one before, and resumes where the
    // last call stopped.
    for (std::size_t index = std::max<std::size_t>(RowsLookedAt, 1); index < Size(); ++index)
        Gaps.AddRow(index, RowNumber(index - 1), RowNumber(index));
    RowsLookedAt = Size();
}

const CurveBreaks& RunData::Breaks() const
{
    FindRowBreaks();
    return Gaps;
}

void RunData::BreaksIn(std::size_t from, std::size_t last, const XScale& scale, std::vector<std::size_t>& indices) const
{
    indices.clear();
    last = std::min(last, Size());
    if (from >= last)
        return;
    FindRowBreaks();
    const std::vector<std::size_t>& rows = Gaps.BeforeIndices();
    // Breaks by row number are stored sorted by index, and the two bounds slice out those in
    // [from, last).
    indices.assign(std::lower_bound(rows.begin(), rows.end(), from), std::lower_bound(rows.begin(), rows.end(), last));
    if (!scale.ByTime)
        return;
    const std::vector<std::int64_t>& timed = scale.Steady ? Gaps.BeforeElapsedRows() : Gaps.BeforeTimedRows();
    const std::size_t before = indices.size();
    for (auto at = std::lower_bound(timed.begin(), timed.end(), RowNumber(from));
         at != timed.end() && *at <= RowNumber(last - 1); ++at) {
        // A time break is kept as a row number; IndexAtOrAfter maps it to the first index reaching
        // it, and only indexes inside the range count.
        const std::size_t index = IndexAtOrAfter(*at);
        if (index >= from && index < last)
            indices.push_back(index);
    }
    if (indices.size() != before) {
        // Both halves are sorted; once merged, a row that breaks both by number and by time
        // appears once.
        std::inplace_merge(indices.begin(), indices.begin() + static_cast<std::ptrdiff_t>(before), indices.end());
        indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    }
}

void RunData::KeepVisibleBreaks(
    std::size_t first, std::size_t last, int columns, const XScale& scale, std::vector<std::size_t>& breaks) const
{
    // More breaks than pixel columns: most are gaps narrower than a column,
    // which no one could see, and drawn piece by piece they would cost as
    // much as every row. Those wider than a column stay, and so do those of
    // a clock set back or a row without a time; at most `columns` are wider.
    const auto xAt = [&](std::size_t index) -> std::optional<double> {
        if (!scale.ByTime)
            return static_cast<double>(RowNumber(index));
        return TimeMsAt(index, scale.Steady);
    };
    const std::optional<double> from = xAt(first);
    const std::optional<double> to = xAt(last - 1);
    if (!from || !to || *to <= *from)
        return;
    // Width of one pixel column in x: from 0 to 1,000 over 200 columns gives 5, so a gap of 4 is
    // dropped and one of 6 kept.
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

void RunData::Curve(std::size_t channel, std::size_t first, std::size_t last, int columns, QList<QPointF>& points,
    const XScale& scale, bool continues) const
{
    last = std::min(last, Size());
    // The 16 channels of a redraw share their breaks: found for the first.
    BreaksDrawn& cached = LastBreaks;
    if (!cached.Valid || cached.First != first || cached.Last != last || cached.Rows != Size()
        || cached.Times != TimesCount() || cached.Clears != Clears || cached.Columns != columns
        || cached.Continues != continues || cached.Scale.ByTime != scale.ByTime || cached.Scale.Steady != scale.Steady
        || cached.Scale.OriginMs != scale.OriginMs || cached.Scale.MsPerUnit != scale.MsPerUnit) {
        cached = {first, last, Size(), TimesCount(), Clears, columns, scale, continues, true, {}};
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
                // A NaN point at the piece's first x marks the gap; at the very start it is left
                // out unless the curve continues earlier points.
                if (broken && (continues || !points.isEmpty()))
                    points.append(QPointF(piece.front().x(), std::numeric_limits<double>::quiet_NaN()));
                points.append(piece);
                broken = false;
            }
        }
        // A break stays pending past empty pieces until the next piece that has points.
        broken = broken || b < breaks.size();
        from = to;
    }
}

} // namespace pellomir::view
