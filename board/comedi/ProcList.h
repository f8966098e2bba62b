#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pellomir::comedi {

// One attached device as the kernel lists it.
struct AttachedDevice {
    unsigned Minor = 0;    // N of /dev/comediN
    std::string BoardName; // the kernel's name of the board
};

// The attached devices of the kernel's device list, in its order (ascending
// minor numbers, with gaps where no board is attached). Lines that are not
// device lines, such as the header and the driver list, are skipped.
std::vector<AttachedDevice> ParseDeviceList(std::string_view text);

// The device list read from a file; empty when the file cannot be read (no
// comedi in the running kernel).
std::vector<AttachedDevice> ReadDeviceList(const std::string& path);

} // namespace pellomir::comedi
