#pragma once

// Waiting for a condition, never for a time: the limit only says when a hang
// counts as one.
#include <chrono>
#include <thread>

// Generous, for a sanitized program on a busy machine.
inline constexpr std::chrono::seconds kHangLimit {120};

// Polls `done` until it holds; whether it did before `limit` ran out.
template <typename Condition> bool WaitUntil(Condition&& done, std::chrono::milliseconds limit = kHangLimit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
