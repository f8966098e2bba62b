#pragma once

#include <cstdint>
#include <optional>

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

// A poll that brings rows draws them, and a frame costs far more than
// reading a row: polls the watcher asks for come at most once per this gap,
// however fast rows are written, so the plot is drawn at most 11 times a
// second and a row waits at most this long to be drawn.
inline constexpr int kLeastDrawGapMs = 90;

// How long a poll the watcher asks for at `nowMs` waits, when the last poll
// that drew was at `lastDrawMs` (none yet: nothing): not at all once the gap
// is over, so a lone row is drawn at once; else until it is over.
int WaitBeforePoll(std::optional<std::int64_t> lastDrawMs, std::int64_t nowMs);

} // namespace pellomir::view
