#include "app/win32/PollTimer.h"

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

TPollTimer::TPollTimer()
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
}

void TPollTimer::ArmAt(Clock::time_point deadline)
{
    if (!On && !HighResolution)
        FineClock.Acquire();
    On = true;
    const Clock::duration wait = deadline - Clock::now();
    AtOnce = wait <= Clock::duration::zero();
    if (AtOnce)
        return;
    // Relative due times (negative, in 100 ns) follow the performance
    // counter, not the wall clock, so setting the clock moves no deadline.
    const auto hundredNs
        = std::chrono::duration_cast<std::chrono::duration<long long, std::ratio<1, 10'000'000>>>(wait);
    LARGE_INTEGER due {};
    due.QuadPart = -std::max<long long>(hundredNs.count(), 1);
    ::SetWaitableTimer(Timer.Get(), &due, 0, nullptr, nullptr, FALSE);
}

void TPollTimer::Disarm()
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

} // namespace pellomir::win32
