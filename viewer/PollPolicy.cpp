#include "viewer/PollPolicy.h"

#include <algorithm>

namespace pellomir::view {

PollPlan PlanAfterPoll(const PollState& before, const PollFindings& found)
{
    PollPlan plan;
    plan.State.Trusted = found.News && !before.ReadingOn ? before.Told && found.LogWatched : before.Trusted;
    plan.State.ReadingOn = found.MoreToRead;
    plan.TimerMs = plan.State.Trusted ? kToldPollMs : kPollMs;
    plan.AgainAtOnce = found.MoreToRead;
    return plan;
}

int WaitBeforePoll(std::optional<std::int64_t> lastDrawMs, std::int64_t nowMs)
{
    if (!lastDrawMs)
        return 0;
    // A clock that seems to go back (never, for a monotonic one) waits one gap.
    const std::int64_t since = nowMs - *lastDrawMs;
    if (since < 0)
        return kLeastDrawGapMs;
    return static_cast<int>(std::max<std::int64_t>(0, kLeastDrawGapMs - since));
}

} // namespace pellomir::view
