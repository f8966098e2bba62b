#pragma once

// When the live plot looks at its files again. The file watcher only hastens
// a poll; the timer alone would find every change, on a file system that
// reports none, say. While the watcher has told of the last change found,
// the timer polls once a second rather than ten times.
namespace pellomir::view {

inline constexpr int kPollMs = 100;
inline constexpr int kToldPollMs = 1000;

struct PollState {
    bool Told = false;      // the watcher told of a change since the last poll
    bool Trusted = false;   // it told of the last change a poll found
    bool ReadingOn = false; // this poll goes on reading a long file
};

struct PollFindings {
    bool News = false;       // rows or times came, or a file started over
    bool LogWatched = false; // the watcher watches the log itself, not only its folder
    bool MoreToRead = false; // bytes wait that this poll left for the next
};

struct PollPlan {
    PollState State;
    int TimerMs = kPollMs;
    bool AgainAtOnce = false; // a long file is read a slice at a time, so the window stays alive
};

// What follows a poll. The rest of a long file read on tells nothing of the
// watcher.
PollPlan PlanAfterPoll(const PollState& before, const PollFindings& found);

} // namespace pellomir::view
