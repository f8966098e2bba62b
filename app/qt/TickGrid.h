#pragma once

#include <chrono>

namespace pellomir {

// When the next tick is due. Ticks keep to a grid of whole periods from the
// start, so a healthy board logs at the full rate with no drift however late
// each timer fires. A tick that ends after its successor's slot moves the
// grid to its own end and asks for the next tick at once: a slow board's
// scans follow each other back to back, and missed slots never pile up into
// a burst of catch-up ticks.
class TickGrid {
public:
    using Clock = std::chrono::steady_clock;

    explicit TickGrid(Clock::duration period)
        : Period(period)
    {
    }

    // A run begins at `now`; the first tick is one period away.
    Clock::duration Start(Clock::time_point now)
    {
        Due = now + Period;
        return Period;
    }

    // A tick ended at `now`: the wait before the next, zero when overdue.
    Clock::duration Next(Clock::time_point now)
    {
        Due += Period;
        if (Due <= now) {
            Due = now;
            return Clock::duration::zero();
        }
        return Due - now;
    }

private:
    Clock::duration Period;
    Clock::time_point Due {};
};

} // namespace pellomir
