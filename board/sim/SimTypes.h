// Private to the stand-in library: the configuration it reads and the state of each board.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pellomir::sim {

inline constexpr std::size_t kChannelCount = 16;

// The statuses the library answers with on its own; injected failures use configured ones.
enum Status : std::uint32_t {
    kOk = 0,
    kBadDevice = 1,       // index outside 0..highest, -1 included
    kBadRange = 2,        // not one of the seven range codes
    kNullPointer = 3,     // a buffer or length pointer is null
    kNameTooLong = 4,     // the name does not fit the given capacity
    kScanFailDefault = 5, // injected scan failure when no status is configured
    kSimulatorFault = 6   // the simulator itself failed, e.g. out of memory while setting up
};

enum class WaveKind { Dc, Sine, Triangle, Square, Ramp };

struct ChannelSignal {
    WaveKind Kind = WaveKind::Dc;
    double Amplitude = 0.0; // volts, peak
    double Frequency = 0.0; // hertz
    double Offset = 0.0;    // volts, added to the wave
    double Noise = 0.0;     // volts, peak of a uniform noise added to the wave
};

// What the configuration says about one board; the defaults are a healthy board.
struct BoardConfig {
    std::string Name;                                // raw 8-bit bytes, NUL allowed
    std::uint32_t NameStatus = 0;                    // non-zero: every name lookup fails with it
    std::optional<std::uint32_t> ReportedNameLength; // bytes; set: reported instead of the name's length
    std::uint64_t ScanFailFrom = 0;                  // 1-based scan number since reset; 0: scans never fail
    std::uint64_t ScanFailCount = 0;                 // scans that fail from ScanFailFrom on; 0: all of them
    std::uint32_t ScanFailStatus = kScanFailDefault; // status of an injected scan failure
    std::uint32_t ScanDelayMs = 0;                   // milliseconds every scan takes
    std::uint32_t TimePerScanMs = 0;                 // non-zero: scan n samples the signals at n times this
    std::array<ChannelSignal, kChannelCount> Channels {};
};

struct SimConfig {
    std::vector<BoardConfig> Boards;
};

// A board while the process runs; rebuilt from its configuration on reset.
struct Board {
    const BoardConfig* Config = nullptr;
    std::uint32_t Index = 0;
    std::int64_t StartNs = 0;    // monotonic nanoseconds at reset: the signals' time zero
    std::uint64_t ScanCount = 0; // scans answered since reset
};

} // namespace pellomir::sim
