#include "Discovery.h"

#include "Text.h"

#include <TARVIX.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace pellomir {

std::vector<std::string> DiscoverDevices()
{
    std::vector<std::string> entries;
    const std::int32_t highest = BRD_GetHighestBoardIndex();
    for (std::int64_t index = 0; index <= highest; ++index) {
        std::array<char, kNameCapacity> name {};
        std::uint32_t nameLength = kNameCapacity;
        const std::uint32_t status = BRD_GetNameA(index, kNameCapacity, name.data(), &nameLength);
        if (status == 0) {
            // A driver that reports more than it was given room for must not
            // make us read past the buffer.
            const std::size_t kept = std::min<std::size_t>(nameLength, name.size());
            entries.push_back(DeviceEntry(index, std::string_view(name.data(), kept)));
        } else {
            entries.push_back(DeviceEntry(index, NameLookupErrorText(status)));
        }
    }
    return entries;
}

} // namespace pellomir
