/*
 * Finds the rows where the plotted curves break. Rows break where a row is not the next after its
 * neighbour; times break where they go back, or where they step more than kGapFactor times the
 * usual step, which is the median of the first kUsualSteps steps between neighbouring rows. Where
 * every row has a steady time, that clock judges the gaps, and a wall clock that moves apart from
 * it by more than kClockStepMs is recorded as a step of the clock. AddTimes takes new rows as they
 * come and finds every break again when the usual step changes.
 */
#include "viewer/CurveBreaks.h"

#include <algorithm>
#include <cmath>

namespace pellomir::view {

bool RowsBreak(std::int64_t before, std::int64_t after)
{
    // 5 then 6 is no break; 5 then 7, or 5 then 5, is one.
    return after != before + 1;
}

bool TimesBreak(TimedRow before, TimedRow after, double usualStep)
{
    const std::int64_t step = after.Time - before.Time;
    // With no usual step known (0), only breaks in the rows and steps backwards count; a step of
    // zero is no break.
    return RowsBreak(before.Row, after.Row) || step < 0
        || (usualStep > 0 && static_cast<double>(step) > kGapFactor * usualStep);
}

double UsualStep(std::vector<std::int64_t> steps)
{
    if (steps.empty())
        return 0;
    // The lower median: of 10, 20, 30, 40 the middle is at index 1, giving 20. The steps are taken
    // by value, so the caller's order is kept.
    const auto middle = steps.begin() + static_cast<std::ptrdiff_t>((steps.size() - 1) / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    return static_cast<double>(*middle);
}

std::optional<std::int64_t> ClockStepBetween(const RowTime& before, const RowTime& after)
{
    if (!before.ElapsedUs || !after.ElapsedUs)
        return std::nullopt;
    const double steadyMs = static_cast<double>(*after.ElapsedUs - *before.ElapsedUs) / 1000.0;
    // The wall clock's step less the steady clock's: 1000 ms of wall time over 1,000,000 µs of
    // steady time gives 0, and no step.
    const double step = static_cast<double>(after.UtcMs - before.UtcMs) - steadyMs;
    if (std::abs(step) <= static_cast<double>(kClockStepMs))
        return std::nullopt;
    return static_cast<std::int64_t>(std::llround(step));
}

void CurveBreaks::ClearTimes()
{
    TimeBreaks.clear();
    ElapsedBreaks.clear();
    Steps.clear();
    WallSteps.clear();
    SteadySteps.clear();
    Usual = 0;
    UsualSteady = 0;
}

void CurveBreaks::AddTimes(const TimeColumns& times, std::size_t from)
{
    const bool elapsed = times.AllElapsed();
    // The count of samples before this call, to tell whether any were learnt.
    const std::size_t sampled = WallSteps.size() + SteadySteps.size();
    for (std::size_t i = std::max<std::size_t>(from, 1); i < times.Size(); ++i) {
        // Only steps between neighbours that moved on tell the pace.
        if (times.Row(i) != times.Row(i - 1) + 1)
            continue;
        const std::int64_t ms = times.UtcMs(i), msBefore = times.UtcMs(i - 1);
        if (WallSteps.size() < kUsualSteps && ms > msBefore)
            WallSteps.push_back(ms - msBefore);
        if (elapsed && SteadySteps.size() < kUsualSteps) {
            const std::int64_t us = times.ElapsedUs(i), usBefore = times.ElapsedUs(i - 1);
            if (us > usBefore)
                SteadySteps.push_back(us - usBefore);
        }
        // Once both samples are full no more are taken, and from then on the pace stays fixed.
        if (WallSteps.size() == kUsualSteps && (!elapsed || SteadySteps.size() == kUsualSteps))
            break;
    }
    const bool learnt = WallSteps.size() + SteadySteps.size() != sampled;
    // The median is taken again only where the samples grew.
    const double usual = learnt ? UsualStep(WallSteps) : Usual;
    const double usualSteady = learnt ? UsualStep(SteadySteps) : UsualSteady;
    if (usual != Usual || usualSteady != UsualSteady) {
        // A new pace moves the gaps: all are found again, over the few times
        // of a run's start or once for a file read whole.
        Usual = usual;
        UsualSteady = usualSteady;
        TimeBreaks.clear();
        ElapsedBreaks.clear();
        Steps.clear();
        // From index 1, so every pair is judged again against the new pace.
        FindTimeBreaks(times, 1);
    } else {
        // `from` is the first new index, so the pair of the last old time and the first new one is
        // judged too.
        FindTimeBreaks(times, std::max<std::size_t>(from, 1));
    }
}

void CurveBreaks::FindTimeBreaks(const TimeColumns& times, std::size_t from)
{
    const bool elapsed = times.AllElapsed();
    const auto timeAt = [&](std::size_t i) {
        return RowTime {
            times.Row(i), times.UtcMs(i), elapsed ? std::optional<std::int64_t>(times.ElapsedUs(i)) : std::nullopt};
    };
    // Nothing new to judge; callers pass `from` of 1 or more, so the time before it exists.
    if (from >= times.Size())
        return;
    // Each time read once, as the later of a pair and then the earlier.
    RowTime before = timeAt(from - 1);
    for (std::size_t i = from; i < times.Size(); ++i) {
        const RowTime after = timeAt(i);
        if (!elapsed) {
            // Without steady times every row is listed as a break of the elapsed curve.
            ElapsedBreaks.push_back(after.RowNumber);
            if (TimesBreak({before.RowNumber, before.UtcMs}, {after.RowNumber, after.UtcMs}, Usual))
                TimeBreaks.push_back(after.RowNumber);
        } else {
            // The steady clock tells a gap from a step of the wall clock.
            const bool gap
                = TimesBreak({before.RowNumber, *before.ElapsedUs}, {after.RowNumber, *after.ElapsedUs}, UsualSteady);
            const std::optional<std::int64_t> step = ClockStepBetween(before, after);
            if (gap)
                ElapsedBreaks.push_back(after.RowNumber);
            if (gap || step)
                TimeBreaks.push_back(after.RowNumber);
            if (step)
                Steps.push_back({after.RowNumber, *step});
        }
        before = after;
    }
}

} // namespace pellomir::view
