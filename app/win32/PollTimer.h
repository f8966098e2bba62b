#pragma once

#include "app/win32/Handles.h"

#include "acquisition/TickSchedule.h"

namespace pellomir::win32 {

// The clockwork of the poll timer. A message-loop timer on Windows fires on
// the system clock tick and late every period, so the run's schedule is kept
// on a waitable timer the message loop waits for. Whether it runs at all is
// the run's to say: the window arms it while the run polls.
class TPollTimer {
public:
    using Clock = TickSchedule::Clock;

    TPollTimer();

    // The next tick is due at `deadline`; at once when that has passed.
    void ArmAt(Clock::time_point deadline);
    void Disarm();
    bool Armed() const { return On; }

    // What the message loop waits for while the timer is armed.
    HANDLE WaitHandle() const { return Timer.Get(); }
    // Whether the armed deadline has come.
    bool Due() const;

private:
    UniqueKernelHandle Timer;
    TimerResolution FineClock; // only where the system has no high-resolution waitable timer
    bool HighResolution = false;
    bool On = false;
    bool AtOnce = false;
};

} // namespace pellomir::win32
