#pragma once

// The one clock of the tests, the harness and the benchmarks: steady, in
// nanoseconds, comparable between processes of one boot on Linux.
#include <chrono>
#include <cstdint>

inline std::int64_t MonotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
