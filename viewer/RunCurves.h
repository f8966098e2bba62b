#pragma once

#include "viewer/CurveBreaks.h"
#include "viewer/RunData.h"

#include <QList>
#include <QPointF>

#include <cstddef>
#include <vector>

namespace pellomir::view {

// The curves drawn from a run's rows: their envelopes, decimated to the
// plot's columns from the blocks' summaries, and broken where the run
// breaks. What it finds of the breaks it keeps, taking only rows and times
// appended since, until the data is cleared.
class RunCurves {
public:
    using XScale = RowScale;

    explicit RunCurves(const RunData& data)
        : Data(data)
    {
    }

    // The rows [first, last) of one channel as at most two points per column
    // of `columns`: the least and the greatest value in the column, placed at
    // its first row's number. Fewer rows than that are given as they are.
    // Values that are not finite are left out; they have no place on a plot.
    // Against time, rows without a time are left out.
    void Envelope(std::size_t channel, std::size_t first, std::size_t last, int columns, QList<QPointF>& points,
        const XScale& scale = {}) const;
    // The same, broken where the run breaks (see CurveBreaks): each unbroken
    // piece is drawn alone, and a point whose y is NaN, at the x of the next
    // point, stands between two pieces. With `continues` the points go on a
    // curve drawn up to the row before `first`, so a break just before
    // `first` counts too.
    void Curve(std::size_t channel, std::size_t first, std::size_t last, int columns, QList<QPointF>& points,
        const XScale& scale = {}, bool continues = false);
    // The indices in [from, last) of rows the curve breaks before, rising.
    void BreaksIn(std::size_t from, std::size_t last, const XScale& scale, std::vector<std::size_t>& indices);
    const CurveBreaks& Breaks();

private:
    // Takes in the rows and times appended since, and forgets what was
    // cleared.
    void FindBreaks();
    void KeepVisibleBreaks(
        std::size_t first, std::size_t last, int columns, const XScale& scale, std::vector<std::size_t>& breaks) const;

    const RunData& Data;
    CurveBreaks Gaps;
    std::size_t RowsLookedAt = 0;
    std::size_t TimesLookedAt = 0;
    std::size_t RowClears = 0;
    std::size_t TimeClears = 0;
    // The breaks of the last curve drawn, for the other channels of a redraw.
    struct BreaksDrawn {
        std::size_t First = 0, Last = 0, Rows = 0, Times = 0, RowClears = 0, TimeClears = 0;
        int Columns = 0;
        RowScale Scale;
        bool Continues = false;
        bool Valid = false;
        std::vector<std::size_t> Breaks;
    };
    BreaksDrawn LastBreaks;
};

} // namespace pellomir::view
