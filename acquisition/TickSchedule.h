#pragma once

#include <chrono>
#include <cstdint>

namespace pellomir {

// How often a run scans, in the window and by default in the logger.
inline constexpr std::chrono::milliseconds kPollInterval {100};

// When the next scan of a run is due. Scans keep to a grid of whole periods
// from the anchor (Go), so a healthy board logs at the full rate with no
// drift however late each timer fires. This is what a coalescing message-loop
// timer gives, without its coarse clock:
// - a slot that passes while a scan runs is served by one scan at once, when
//   that scan ends; missed slots never pile up into a burst;
// - a scan that began late (the process was stopped, the machine slept) is
//   itself that one scan, and the next follows on the first slot at least
//   half a period after it began, so two rows never stand for one instant.
// A board slower than the period is thus scanned back to back.
class TickSchedule {
public:
    using Clock = std::chrono::steady_clock;

    explicit TickSchedule(Clock::duration period = kPollInterval)
        : Period(period)
    {
    }

    // A run begins at `now`; its first scan is due on slot `firstSlot`: one
    // period later by default, or at once for 0.
    void Start(Clock::time_point now, std::int64_t firstSlot = 1)
    {
        Anchor = now;
        Slot = firstSlot;
        AtOnce = false;
    }

    // When the next scan is due. A scan owed at once is due now.
    Clock::time_point Due(Clock::time_point now) const { return AtOnce ? now : Anchor + Slot * Period; }

    // The wait from `now` until the next scan, zero when it is due.
    Clock::duration WaitFrom(Clock::time_point now) const
    {
        const Clock::time_point due = Due(now);
        return due > now ? due - now : Clock::duration::zero();
    }

    // A scan ran from `began` to `ended`: the next one is scheduled.
    void Scanned(Clock::time_point began, Clock::time_point ended);

    Clock::duration Interval() const { return Period; }

private:
    // The last slot that has begun at `time`, -1 before the anchor.
    std::int64_t SlotAt(Clock::time_point time) const;

    Clock::duration Period;
    Clock::time_point Anchor {};
    std::int64_t Slot = 1; // the slot the next scan serves
    bool AtOnce = false;
};

} // namespace pellomir
