// What a scan returns: the range codes the board knows, the simulated waves and the converter.
#pragma once

#include "board/sim/SimTypes.h"

#include <cstdint>
#include <optional>

namespace pellomir::sim {

// Full-scale voltage of a range code (the range is +-that), or nothing for an unknown code.
std::optional<double> DecodeRange(std::uint32_t rangeCode);

// The wave on a channel before the converter, in volts, at elapsedNs after the board's reset.
double WaveVolts(const ChannelSignal& signal, std::uint32_t board, std::uint32_t channel, std::int64_t elapsedNs);

// The time since reset at which scan `scanNumber` (from 1) samples the board's signals: the clock's
// `clockNs`, or, with a time per scan set, that many scans' worth, so a test sees the same values
// however fast or slow the machine runs.
std::int64_t SampleTimeNs(const BoardConfig& board, std::uint64_t scanNumber, std::int64_t clockNs);

// A 16-bit bipolar converter over +-fullScale: clamps to its ends and returns the code's voltage.
double QuantizeVolts(double volts, double fullScale);

inline double ChannelVolts(
    const ChannelSignal& signal, std::uint32_t board, std::uint32_t channel, double fullScale, std::int64_t elapsedNs)
{
    return QuantizeVolts(WaveVolts(signal, board, channel, elapsedNs), fullScale);
}

} // namespace pellomir::sim
