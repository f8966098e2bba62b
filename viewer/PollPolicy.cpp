#include "PollPolicy.h"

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

} // namespace pellomir::view
