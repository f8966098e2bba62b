#pragma once

#include "board/comedi/ProcList.h"

#include <comedilib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pellomir::comedi {

// One board of the list: an attached device, opened when it can be.
struct Board {
    AttachedDevice Attached;
    std::string Path;                            // /dev/comediN
    comedi_t* Handle = nullptr;                  // null until it opens
    std::uint32_t OpenStatus = 0;                // why Handle is null
    unsigned Subdevice = 0;                      // the first analog-input subdevice
    unsigned Channels = 0;                       // its channels, at most 16 of them read
    unsigned Reference = AREF_GROUND;            // single-ended where the board can
    comedi_calibration_t* Calibration = nullptr; // soft calibration, where the board has a file
};

// The boards behind the four driver functions: the attached devices with an
// analog-input subdevice, as indices 0..n-1 in device order.
class Boards {
public:
    explicit Boards(std::string deviceListPath);
    ~Boards();
    Boards(const Boards&) = delete;
    Boards& operator=(const Boards&) = delete;

    // Finds the boards afresh; the highest index, -1 for none.
    std::int32_t Discover();
    std::uint32_t Name(std::int64_t index, std::uint32_t capacity, char* name, std::uint32_t* length);
    std::uint32_t Reset(std::int64_t index);
    std::uint32_t Scan(std::int64_t index, double* values, std::uint32_t rangeCode);

private:
    Board* Find(std::int64_t index);
    void CloseAll();

    std::string DeviceListPath;
    bool Discovered = false;
    std::vector<Board> List;
};

// The half span in volts of a range code, 0 for an unknown code.
double RangeHalfSpan(std::uint32_t rangeCode);

// The name the library reports: the board's name and its device, such as
// "pci-6221 (/dev/comedi0)", the board's name shortened to fit capacity.
std::string BoardName(const std::string& board, const std::string& path, std::size_t capacity);

} // namespace pellomir::comedi
