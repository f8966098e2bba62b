#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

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
        EndSlot = std::numeric_limits<std::int64_t>::max();
    }

    // Grid points at or after `end` are not part of the run: a skip past
    // them is no miss.
    void EndAt(Clock::time_point end);

    // When the next scan is due. A scan owed at once is due now.
    Clock::time_point Due(Clock::time_point now) const { return AtOnce ? now : Anchor + Slot * Period; }

    // The wait from `now` until the next scan, zero when it is due.
    Clock::duration WaitFrom(Clock::time_point now) const
    {
        const Clock::time_point due = Due(now);
        return due > now ? due - now : Clock::duration::zero();
    }

    // A scan ran from `began` to `ended`: the next one is scheduled. Returns
    // how many grid points are left without a scan of their own: passed
    // before it began (it began late) and while it ran (it ended late).
    std::int64_t Scanned(Clock::time_point began, Clock::time_point ended);

    // The grid point a scan beginning at `began` stands for: the one it was
    // due on, or the last one passed when it began late.
    std::int64_t SlotServedBy(Clock::time_point began) const;
    Clock::time_point SlotTime(std::int64_t slot) const { return Anchor + slot * Period; }
    // The slot the next scan is due on: armed, or passed while the last scan ran.
    std::int64_t DueSlot() const { return Slot; }
    // How long after its grid point such a scan begins; never negative.
    Clock::duration LatenessAt(Clock::time_point began) const
    {
        const Clock::time_point point = SlotTime(SlotServedBy(began));
        return began > point ? began - point : Clock::duration::zero();
    }

    Clock::duration Interval() const { return Period; }

private:
    // The last slot that has begun at `time`, -1 before the anchor.
    std::int64_t SlotAt(Clock::time_point time) const;

    Clock::duration Period;
    Clock::time_point Anchor {};
    std::int64_t Slot = 1; // the slot the next scan serves
    bool AtOnce = false;
    std::int64_t EndSlot = std::numeric_limits<std::int64_t>::max(); // the first slot past the run
};

} // namespace pellomir
