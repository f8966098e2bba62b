#pragma once

#include "acquisition/Channels.h"

#include <array>
#include <cstddef>

// Which channels the plot shows, as the legend sets them.
namespace pellomir::view {

using ChannelSet = std::array<bool, kChannelCount>;

// What a double click on a channel's legend entry leaves shown: that channel
// alone, or every channel again when it was the one shown alone.
ChannelSet AfterDoubleClick(const ChannelSet& shown, std::size_t channel);

} // namespace pellomir::view
