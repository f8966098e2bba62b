#include "viewer/CurveSet.h"

#include "viewer/CurveItem.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace pellomir::view {

void CurveSet::ForgetValues()
{
    Last.Least = std::numeric_limits<double>::infinity();
    Last.Greatest = -Last.Least;
    Last.ChannelLeast.fill(Last.Least);
    Last.ChannelGreatest.fill(Last.Greatest);
}

void CurveSet::DrawNone()
{
    Extendable = false;
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        Scratch[channel].clear();
        Drawn->Replace(channel, Scratch[channel]);
    }
    ForgetValues();
}

void CurveSet::Draw(std::size_t first, std::size_t end, int columns, const RowScale& scale, bool byRow)
{
    std::array<bool, kChannelCount> shown {};
    for (std::size_t channel = 0; channel < kChannelCount; ++channel)
        shown[channel] = Drawn->IsShown(channel);
    // While the span still starts at the same row and is drawn row by row,
    // the curves drawn are those of the last draw and the rows added since:
    // only those are looked at.
    const auto undecimated = [&](std::size_t to) { return to - first <= 2 * static_cast<std::size_t>(columns); };
    const bool extend = Extendable && byRow && first == Last.First && Last.End <= end && columns == Last.Columns
        && shown == Last.Shown && undecimated(Last.End) && undecimated(end);
    const std::size_t from = extend ? Last.End : first;
    if (!extend)
        ForgetValues();
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        QList<QPointF>& points = Scratch[channel];
        points.clear();
        if (shown[channel])
            Curves.Curve(channel, from, end, columns, points, scale, extend);
        for (const QPointF& point : std::as_const(points)) {
            if (std::isnan(point.y()))
                continue; // a break
            Last.ChannelLeast[channel] = std::min(Last.ChannelLeast[channel], point.y());
            Last.ChannelGreatest[channel] = std::max(Last.ChannelGreatest[channel], point.y());
        }
        Last.Least = std::min(Last.Least, Last.ChannelLeast[channel]);
        Last.Greatest = std::max(Last.Greatest, Last.ChannelGreatest[channel]);
        if (extend)
            Drawn->Append(channel, points);
        else
            Drawn->Replace(channel, points);
    }
    Last.First = first;
    Last.End = end;
    Last.Columns = columns;
    Last.Shown = shown;
    Extendable = byRow; // against time, earlier rows may gain a time later
}

} // namespace pellomir::view
