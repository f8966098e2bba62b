#pragma once

#include "viewer/RunCurves.h"

#include "acquisition/Channels.h"

#include <QList>
#include <QPointF>

#include <array>
#include <cstddef>

namespace pellomir::view {

class CurveItem;

// What the plot draws of the run: the shown channels' curves over a span of
// rows, handed to the CurveItem that paints them. While the span starts at
// the same row and is drawn row by row, a redraw only adds the rows that
// came since; otherwise it draws the span anew. It keeps the least and
// greatest values drawn, which the axes are scaled by.
class CurveSet {
public:
    CurveSet(RunCurves& curves, CurveItem* drawn)
        : Curves(curves)
        , Drawn(drawn)
    {
    }

    // Draws the rows [first, end) of the channels the CurveItem shows, at
    // most two points per column of `columns`, against `scale`; `byRow` for
    // the row axis, the only one whose earlier rows never change place.
    void Draw(std::size_t first, std::size_t end, int columns, const RowScale& scale, bool byRow);
    // Nothing to draw: no row has a place on the axis.
    void DrawNone();
    // The next draw draws anew: the rows drawn are not the run's any more.
    void Forget() noexcept { Extendable = false; }
    // Whether the last draw drew these rows at these columns.
    bool Drew(std::size_t first, std::size_t end, int columns) const noexcept
    {
        return first == Last.First && end == Last.End && columns == Last.Columns;
    }

    // Of the values drawn, least above greatest for none.
    double Least() const noexcept { return Last.Least; }
    double Greatest() const noexcept { return Last.Greatest; }
    const std::array<double, kChannelCount>& ChannelLeast() const noexcept { return Last.ChannelLeast; }
    const std::array<double, kChannelCount>& ChannelGreatest() const noexcept { return Last.ChannelGreatest; }

private:
    void ForgetValues();

    RunCurves& Curves;
    CurveItem* Drawn;                                  // owned by the chart's scene
    std::array<QList<QPointF>, kChannelCount> Scratch; // the next points, reused
    // What the last draw drew, so that the next may add to it.
    struct Extent {
        std::size_t First = 0;
        std::size_t End = 0;
        int Columns = 0;
        std::array<bool, kChannelCount> Shown {};
        double Least = 0;
        double Greatest = 0;
        std::array<double, kChannelCount> ChannelLeast {};
        std::array<double, kChannelCount> ChannelGreatest {};
    } Last;
    bool Extendable = false; // the rows of Last are still those of the run
};

} // namespace pellomir::view
