/*
 * Computes the legend's double-click toggle: show one channel alone, or restore every channel when
 * it already stood alone.
 */
#include "viewer/ChannelChoice.h"

namespace pellomir::view {

ChannelSet AfterDoubleClick(const ChannelSet& shown, std::size_t channel)
{
    ChannelSet alone {};
    alone[channel] = true;
    if (shown == alone) {
        ChannelSet all;
        all.fill(true);
        return all;
    }
    return alone;
}

} // namespace pellomir::view
