#pragma once

// One run of the window for both faces: Go, Stop and the tick over the run
// control, its schedule and the error reporting. A face binds its buttons and
// keys to Go and Stop, its timer to the tick and to the time each returns,
// and shows the lines and the box it is handed. Free of any toolkit.
#include "app/ErrorReports.h"

#include "acquisition/RunControl.h"
#include "acquisition/TickSchedule.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace pellomir {

class WindowRun {
public:
    using Clock = TickSchedule::Clock;
    // When the next tick is due; none while no run polls, and then the
    // face's timer is off.
    using NextTick = std::optional<Clock::time_point>;

    // `now` is the clock the schedule follows; a test passes one it moves.
    WindowRun(RunView& lines, ErrorBoxView& box, std::function<Clock::time_point()> now = &Clock::now);

    // The device list's and the range choice's selected positions, -1 for
    // none. A refused Go says why in the box and changes nothing; a Go while
    // the run polls keeps its rhythm.
    NextTick Go(std::int32_t devicePosition, std::ptrdiff_t rangePosition);
    NextTick Stop();
    // One scan, due or not; the face calls it when its timer fires.
    // decimalSeparator is the user's, as 8-bit text.
    NextTick Tick(std::string_view decimalSeparator);
    NextTick Next() const;

    // For what the face runs of its own (the device list at creation).
    template <class Handler> bool Guarded(Handler&& handler, ErrorOrigin origin = ErrorOrigin::UserAction) noexcept
    {
        return Reports.Guarded(std::forward<Handler>(handler), origin);
    }
    ErrorReports& Errors() { return Reports; }
    const ErrorReports& Errors() const { return Reports; }

    const RunControl::State& State() const { return Run.Current(); }
    bool LogOpen() const { return Run.LogOpen(); }

private:
    std::function<Clock::time_point()> Now;
    ErrorReports Reports;
    TickSchedule Schedule;
    RunControl Run;
};

} // namespace pellomir
