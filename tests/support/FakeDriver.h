#pragma once

// A scriptable stand-in for the driver's four functions, linked into tests in
// place of the library. It records every call with its arguments and answers
// what the test scripted.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fake {

struct Call {
    std::string Function;
    std::int64_t DeviceIndex = 0;
    std::uint32_t NameCapacity = 0;      // BRD_GetNameA
    bool NameBufferZeroed = false;       // BRD_GetNameA: all 260 bytes zero on entry
    std::uint32_t NameLengthOnEntry = 0; // BRD_GetNameA
    bool ValuesZeroed = false;           // ADC_GetImmediateScanV: all 16 zero on entry
    std::uint32_t RangeCode = 0;         // ADC_GetImmediateScanV
};

struct NameAnswer {
    std::uint32_t Status = 0;
    std::string Bytes;                           // copied into the buffer, at most its capacity
    std::optional<std::uint32_t> ReportedLength; // defaults to Bytes.size()
};

struct ScanAnswer {
    std::uint32_t Status = 0;
    std::array<double, 16> Volts {};
};

struct Driver {
    std::int32_t HighestIndex = -1;
    std::vector<NameAnswer> Names; // by device index; missing ones answer "Board <i>"
    std::deque<ScanAnswer> Scans;  // answered in order, then Repeat
    ScanAnswer Repeat;             // answer once Scans is used up
    std::uint32_t ResetStatus = 0;
    std::function<void()> DuringScan; // runs inside every scan, as a slow board's wait would
    std::vector<Call> Calls;

    std::vector<Call> CallsTo(const std::string& function) const;
};

// The one driver the four functions answer from; tests reset it in SetUp.
Driver& Board();
void ResetBoard();

} // namespace fake
