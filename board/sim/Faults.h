// Failures and slowness a configuration can ask of a board, kept apart from the healthy path.
#pragma once

#include "board/sim/SimTypes.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace pellomir::sim {

// The status a scan fails with, if its 1-based number since reset falls in the configured window.
std::optional<std::uint32_t> InjectedScanFailure(const BoardConfig& board, std::uint64_t scanNumber);

// The status every name lookup fails with, if one is configured.
std::optional<std::uint32_t> InjectedNameFailure(const BoardConfig& board);

// How long every scan of the board takes.
std::chrono::milliseconds ScanDelay(const BoardConfig& board);

// Blocks the caller for the board's ScanDelay.
void SimulateScanDelay(const BoardConfig& board);

} // namespace pellomir::sim
