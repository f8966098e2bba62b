#pragma once

#include "Handles.h"

#include <cstdint>

namespace pellomir::win32 {

// The poll timer. A message-loop timer on Windows fires on the system clock
// tick and late every period, so this one keeps its own grid of deadlines,
// 100 ms apart from the moment it is enabled, on a waitable timer the message
// loop waits for. A tick that ends after the next deadline has passed is
// followed by one tick at once, not by a burst, and the grid goes on.
class TPollTimer {
public:
    explicit TPollTimer(std::int64_t intervalMs);

    // Enabling an enabled timer keeps its rhythm.
    void Enable();
    void Disable();
    bool Enabled() const { return On; }

    // What the message loop waits for while the timer is enabled.
    HANDLE WaitHandle() const { return Timer.Get(); }
    // Whether a tick is due now.
    bool Due() const;
    // After each tick: arms the next deadline.
    void TickDone();

private:
    std::int64_t Now() const;
    void ArmAt(std::int64_t deadline);

    UniqueKernelHandle Timer;
    TimerResolution FineClock; // only where the system has no high-resolution waitable timer
    bool HighResolution = false;
    std::int64_t Frequency = 1; // performance counter counts per second
    std::int64_t Interval = 0;  // in counts
    std::int64_t Anchor = 0;    // when the timer was enabled
    std::int64_t Slot = 0;      // the grid point the next tick belongs to
    bool On = false;
    bool AtOnce = false;
};

} // namespace pellomir::win32
