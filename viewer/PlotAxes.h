#pragma once

#include "viewer/VisibleSpan.h"

#include "acquisition/Channels.h"

#include <array>
#include <optional>

class QCategoryAxis;
class QChart;
class QValueAxis;

namespace pellomir::view {

// The plot's axes: the row or elapsed axis and the time of day's, one shown
// at a time, and the volts', with the lanes' ranges beside it. They keep
// their ranges from redraw to redraw; labels stand on round values.
class PlotAxes {
public:
    // Made on `plot`, which owns them.
    explicit PlotAxes(QChart* plot);

    QValueAxis* X() const noexcept { return XAxis; }
    QCategoryAxis* Clock() const noexcept { return ClockAxis; }
    QValueAxis* Y() const noexcept { return YAxis; }
    // The mode the horizontal axis was last set for.
    XMode Mode() const noexcept { return Drawn; }

    // The horizontal span, in `mode`'s values, labelled for a plot area this wide.
    void SetX(XMode mode, double left, double right, double areaWidth);
    // The volts for values from `least` to `greatest` (least above greatest
    // for none): `fixed`, or else autoscaled.
    void SetY(double least, double greatest, const std::optional<YRange>& fixed);
    // Each lane's the same way, from its own channel's values.
    void SetLanes(const std::array<double, kChannelCount>& least, const std::array<double, kChannelCount>& greatest,
        const std::optional<YRange>& fixed);
    YRange Lane(std::size_t channel) const { return Lanes[channel]; }
    // The next autoscale fits the values anew, as after a change of the
    // channels shown, rather than keep a range that still holds them.
    void Refit() noexcept { RefitDue = true; }

private:
    QValueAxis* XAxis = nullptr;
    QCategoryAxis* ClockAxis = nullptr; // labelled on round times of day
    int ClockLabels = 0;                // at most, for the plot's width
    QValueAxis* YAxis = nullptr;
    XMode Drawn = XMode::Row;
    std::array<YRange, kChannelCount> Lanes {};
    bool RefitDue = false;
};

} // namespace pellomir::view
