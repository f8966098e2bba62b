/*
 * Couples the run control, its tick schedule and the error reports behind Go, Stop and Tick, each
 * returning Next(): the schedule's due time while polling, none otherwise.
 */
#include "app/WindowRun.h"

#include <utility>

namespace pellomir {

WindowRun::WindowRun(RunView& lines, ErrorBoxView& box, std::function<Clock::time_point()> now)
    : Now(std::move(now))
    , Reports(box)
    , Run(lines)
{
}

WindowRun::NextTick WindowRun::Go(std::int32_t devicePosition, std::ptrdiff_t rangePosition)
{
    // Read before Start, so a Go while polling keeps the schedule; only a fresh start restarts it
    // at now.
    const bool wasPolling = Run.Current().Polling;
    // A refused Start is reported by Guarded and skips RunStarted.
    if (!Reports.Guarded([&] { Run.Start(devicePosition, rangePosition); }))
        return Next();
    Reports.RunStarted();
    if (!wasPolling)
        Schedule.Start(Now());
    return Next();
}

WindowRun::NextTick WindowRun::Stop()
{
    Reports.Guarded([this] { Run.Stop(); });
    return Next();
}

WindowRun::NextTick WindowRun::Tick(std::string_view decimalSeparator)
{
    // Taken before the scan, so the schedule sees the scan's whole duration.
    const Clock::time_point began = Now();
    TickResult tick;
    const bool returned = Reports.Guarded([&] { tick = Run.Tick(decimalSeparator); }, ErrorOrigin::Tick);
    if (returned && tick.What == TickResult::Kind::RowWritten)
        Reports.RowWritten();
    if (Run.Current().Polling)
        Schedule.Scanned(began, Now());
    return Next();
}

WindowRun::NextTick WindowRun::Next() const
{
    if (!Run.Current().Polling)
        return std::nullopt;
    return Schedule.Due(Now());
}

} // namespace pellomir
