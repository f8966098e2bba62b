#include "viewer/PollPolicy.h"

#include <gtest/gtest.h>

using namespace pellomir::view;

namespace {

TEST(PlanAfterPoll, TheTimerSlowsOnlyWhileTheWatcherToldOfTheLastNews)
{
    struct {
        const char* Name;
        PollState Before;
        PollFindings Found;
        bool Trusted;
        int TimerMs;
        bool AgainAtOnce;
    } const cases[] = {
        {"ToldOfNewsInTheWatchedLog", {true, false, false}, {true, true, false}, true, kToldPollMs, false},
        {"NewsTheWatcherDidNotTellOf", {false, true, false}, {true, true, false}, false, kPollMs, false},
        // Only the folder is watched: a told change may be another file's.
        {"ToldButOnlyTheFolderWatched", {true, false, false}, {true, false, false}, false, kPollMs, false},
        {"NothingNewKeepsTrust", {false, true, false}, {false, true, false}, true, kToldPollMs, false},
        {"ToldOfNothingNewKeepsDoubt", {true, false, false}, {false, true, false}, false, kPollMs, false},
        // The rest of a long file says nothing of the watcher, either way.
        {"ReadingOnKeepsTrust", {false, true, true}, {true, true, false}, true, kToldPollMs, false},
        {"ReadingOnKeepsDoubt", {true, false, true}, {true, true, false}, false, kPollMs, false},
        {"MoreToReadPollsAgainAtOnce", {true, false, false}, {true, true, true}, true, kToldPollMs, true},
    };
    for (const auto& c : cases) {
        const PollPlan plan = PlanAfterPoll(c.Before, c.Found);
        EXPECT_EQ(plan.State.Trusted, c.Trusted) << c.Name;
        EXPECT_EQ(plan.TimerMs, c.TimerMs) << c.Name;
        EXPECT_EQ(plan.AgainAtOnce, c.AgainAtOnce) << c.Name;
        EXPECT_EQ(plan.State.ReadingOn, c.Found.MoreToRead) << c.Name;
        EXPECT_FALSE(plan.State.Told) << c.Name << ": a told change is one poll's";
    }
}

// A long file read in slices after the watcher told of it, then a row the
// timer finds alone: trust goes with that row, not with the slices.
TEST(PlanAfterPoll, ALongFileReadInSlicesAndThenAnUntoldRow)
{
    PollState state;
    state.Told = true;
    PollPlan plan = PlanAfterPoll(state, {true, true, true});
    EXPECT_TRUE(plan.State.Trusted);
    EXPECT_TRUE(plan.AgainAtOnce);
    plan = PlanAfterPoll(plan.State, {true, true, true});
    plan = PlanAfterPoll(plan.State, {true, true, false});
    EXPECT_TRUE(plan.State.Trusted);
    EXPECT_FALSE(plan.AgainAtOnce);
    EXPECT_EQ(plan.TimerMs, kToldPollMs);

    plan = PlanAfterPoll(plan.State, {true, true, false});
    EXPECT_FALSE(plan.State.Trusted);
    EXPECT_EQ(plan.TimerMs, kPollMs);
}

// However fast rows come, the watcher's news draws at most once per gap; a
// row after a quiet spell is drawn at once.
TEST(WaitBeforePoll, NewsDrawsAtOncePerGapAtMost)
{
    struct {
        const char* Name;
        std::optional<std::int64_t> LastDrawMs;
        std::int64_t NowMs;
        int WaitMs;
    } const cases[] = {
        {"NeverDrawn", std::nullopt, 5, 0},
        {"JustDrawn", 1000, 1000, kLeastDrawGapMs},
        {"WithinTheGap", 1000, 1030, kLeastDrawGapMs - 30},
        {"GapJustOver", 1000, 1000 + kLeastDrawGapMs, 0},
        {"QuietForLong", 1000, 60'000, 0},
        {"RowsAtTenASecond", 1000, 1100, 0},
        {"ClockBack", 1000, 900, kLeastDrawGapMs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WaitBeforePoll(c.LastDrawMs, c.NowMs), c.WaitMs) << c.Name;

    // Rows written every millisecond for a second: the draws they cause.
    std::optional<std::int64_t> lastDraw;
    std::int64_t dueAt = -1;
    int draws = 0;
    for (std::int64_t now = 0; now < 1000; ++now) {
        if (dueAt == now) {
            lastDraw = now;
            ++draws;
            dueAt = -1;
        }
        if (dueAt < 0)
            dueAt = now + WaitBeforePoll(lastDraw, now);
        if (dueAt == now) {
            lastDraw = now;
            ++draws;
            dueAt = -1;
        }
    }
    EXPECT_EQ(draws, 1000 / kLeastDrawGapMs + 1);
}

} // namespace
