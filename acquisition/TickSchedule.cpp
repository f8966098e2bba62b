#include "TickSchedule.h"

#include <algorithm>

namespace pellomir {

std::int64_t TickSchedule::SlotAt(Clock::time_point time) const
{
    if (time < Anchor)
        return -1;
    return static_cast<std::int64_t>((time - Anchor) / Period);
}

void TickSchedule::Scanned(Clock::time_point began, Clock::time_point ended)
{
    // A late scan stands for every slot passed when it began; one that fired
    // a hair early, for the slot it was armed for, never the one before.
    const std::int64_t served = std::max(Slot, SlotAt(began));
    const std::int64_t passed = SlotAt(ended);
    if (passed > served) {
        AtOnce = true;
        Slot = passed;
        return;
    }
    AtOnce = false;
    Slot = served + 1;
    if (Anchor + Slot * Period < began + Period / 2)
        ++Slot;
}

} // namespace pellomir
