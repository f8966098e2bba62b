#pragma once

#include <cstdint>

namespace pellomir::comedi {

// Every non-zero status this library returns; board/comedi/README.md gives
// each one's cause and cure.
enum Status : std::uint32_t {
    kOk = 0,
    kBadDevice = 1,     // device index outside 0 .. highest
    kBadRange = 2,      // not one of the seven range codes
    kNullPointer = 3,   // a buffer or length pointer is null
    kNoRange = 4,       // the board has no range that contains the code's span
    kVanished = 5,      // the device went away (unplugged, driver detached)
    kBusy = 6,          // another program runs or holds the analog inputs
    kNoPermission = 7,  // the device node may not be opened (group iocard)
    kMissing = 8,       // the device node does not exist
    kNoAnalogInput = 9, // once opened, the board turned out to have no analog inputs
    kReadFailed = 10,   // the driver refused the read for another reason
    kLibraryFault = 11, // the library itself failed (out of memory)
};

} // namespace pellomir::comedi
