#pragma once

#include <array>
#include <cstddef>

namespace pellomir {

inline constexpr std::size_t kChannelCount = 16;

// Volts of one scan, channel 0 first.
using ScanBuffer = std::array<double, kChannelCount>;

} // namespace pellomir
