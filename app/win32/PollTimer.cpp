#include "PollTimer.h"

#include <algorithm>
#include <stdexcept>

#include <mmsystem.h>

namespace pellomir::win32 {

namespace {

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

} // namespace

void TimerResolution::Acquire() noexcept
{
    if (!Held)
        Held = ::timeBeginPeriod(1) == TIMERR_NOERROR;
}

void TimerResolution::Release() noexcept
{
    if (Held)
        ::timeEndPeriod(1);
    Held = false;
}

TPollTimer::TPollTimer(std::int64_t intervalMs)
{
    // Manual reset: the timer stays signalled until it is armed again, so
    // both the loop's wait and a check from a modal loop see the deadline.
    constexpr DWORD access = TIMER_MODIFY_STATE | SYNCHRONIZE;
    Timer.Reset(::CreateWaitableTimerExW(
        nullptr, nullptr, CREATE_WAITABLE_TIMER_MANUAL_RESET | CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, access));
    HighResolution = static_cast<bool>(Timer);
    if (!Timer)
        Timer.Reset(::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_MANUAL_RESET, access));
    if (!Timer)
        throw std::runtime_error("Cannot create the poll timer");
    LARGE_INTEGER frequency {};
    ::QueryPerformanceFrequency(&frequency);
    Frequency = std::max<std::int64_t>(frequency.QuadPart, 1);
    Interval = intervalMs * Frequency / 1000;
}

std::int64_t TPollTimer::Now() const
{
    LARGE_INTEGER now {};
    ::QueryPerformanceCounter(&now);
    return now.QuadPart;
}

void TPollTimer::ArmAt(std::int64_t deadline)
{
    const std::int64_t wait = std::max<std::int64_t>(deadline - Now(), 0);
    // Relative due times (negative, in 100 ns) follow the performance
    // counter, not the wall clock, so setting the clock moves no deadline.
    LARGE_INTEGER due {};
    due.QuadPart = -std::max<std::int64_t>(wait * 10'000'000 / Frequency, 1);
    ::SetWaitableTimer(Timer.Get(), &due, 0, nullptr, nullptr, FALSE);
}

void TPollTimer::Enable()
{
    if (On)
        return;
    if (!HighResolution)
        FineClock.Acquire();
    On = true;
    AtOnce = false;
    Anchor = Now();
    Slot = 1;
    ArmAt(Anchor + Interval);
}

void TPollTimer::Disable()
{
    if (!On)
        return;
    On = false;
    AtOnce = false;
    ::CancelWaitableTimer(Timer.Get());
    FineClock.Release();
}

bool TPollTimer::Due() const
{
    return On && (AtOnce || ::WaitForSingleObject(Timer.Get(), 0) == WAIT_OBJECT_0);
}

void TPollTimer::TickDone()
{
    if (!On)
        return;
    const std::int64_t now = Now();
    // The first grid point after now, and never the one just served again,
    // should the timer and the counter disagree by a hair.
    const std::int64_t next = std::max((now - Anchor) / Interval + 1, Slot + 1);
    if (next > Slot + 1) {
        // The tick overran a deadline: one tick at once stands for the missed ones.
        Slot = next - 1;
        AtOnce = true;
        return;
    }
    Slot = next;
    AtOnce = false;
    ArmAt(Anchor + Slot * Interval);
}

} // namespace pellomir::win32
