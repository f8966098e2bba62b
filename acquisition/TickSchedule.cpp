#include "acquisition/TickSchedule.h"

#include <algorithm>

namespace pellomir {

std::int64_t TickSchedule::SlotAt(Clock::time_point time) const
{
    if (time < Anchor)
        return -1;
    return static_cast<std::int64_t>((time - Anchor) / Period);
}

std::int64_t TickSchedule::SlotServedBy(Clock::time_point began) const
{
    // A late scan stands for every slot passed when it began; one that fired
    // a hair early, for the slot it was armed for, never the one before.
    return std::max(Slot, SlotAt(began));
}

void TickSchedule::EndAt(Clock::time_point end)
{
    // The first slot whose time is not before the end.
    EndSlot = end <= Anchor ? 0 : (end - Anchor + Period - Clock::duration(1)) / Period;
}

std::int64_t TickSchedule::Scanned(Clock::time_point began, Clock::time_point ended)
{
    const std::int64_t armed = Slot;
    const std::int64_t served = SlotServedBy(began);
    const std::int64_t passed = SlotAt(ended);
    if (passed > served) {
        AtOnce = true;
        Slot = passed;
    } else {
        AtOnce = false;
        Slot = served + 1;
        if (Anchor + Slot * Period < began + Period / 2)
            ++Slot;
    }
    // Every slot from the armed one up to the next, but the one served.
    const std::int64_t until = std::min(Slot, EndSlot);
    if (until <= armed)
        return 0;
    return until - armed - (served < until ? 1 : 0);
}

} // namespace pellomir
