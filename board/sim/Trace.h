// The call trace: one line per library call, appended and flushed at once so a crash loses none.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

namespace pellomir::sim {

struct TraceCall {
    const char* Function;
    std::optional<std::int64_t> Device;    // device index as passed
    std::optional<std::uint32_t> Capacity; // name capacity in bytes
    std::optional<std::uint32_t> Range;    // range code as passed
    std::int64_t Status;                   // the result; signed for the highest board index
};

class Trace {
public:
    // Opens path for appending; a null or empty path traces nothing.
    explicit Trace(const char* path);
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    // A line that cannot be made (out of memory) is dropped rather than failing the call.
    void Write(const TraceCall& call) noexcept;

private:
    std::FILE* File = nullptr;
};

// Monotonic time in nanoseconds, the clock of the trace and of the signals.
// The library has its own: it stands in for a closed library and shares no
// code with the program or its tests.
std::int64_t MonotonicNs();

} // namespace pellomir::sim
