/* The board driver library over comedi: the four functions on the boards the
 * kernel's comedi drivers attach.
 *
 * Serves: every attached comedi device with an analog-input subdevice, in
 * device order, as indices 0..n-1; names with their device node; one
 * immediate read of up to 16 channels in one system call, at the board's
 * smallest range that holds the range code's span, converted to volts by the
 * board's calibration; NaN for channels the board lacks.
 *
 * Does not serve: devices attached after the last discovery (the programs
 * discover once, at start), streaming acquisition, or calls from several
 * threads at once (the programs make every call on one thread). */
#include "board/comedi/Boards.h"
#include "board/comedi/Statuses.h"

#include <TARVIX.h>

#include <optional>

using namespace pellomir::comedi;

namespace {

// The kernel's list of attached devices, readable by every user.
constexpr const char* kDeviceList = "/proc/comedi";

std::optional<Boards> TheBoards;

// Nothing thrown may reach a C caller; only allocation throws here, and it
// leaves the caller's buffers as they were.
template <typename Result, typename Body> Result Answer(Result onFault, Body body) noexcept
{
    try {
        if (!TheBoards)
            TheBoards.emplace(kDeviceList);
        return body(*TheBoards);
    } catch (...) {
        return onFault;
    }
}

} // namespace

extern "C" {

TARVIX_API int32_t TARVIX_CALL BRD_GetHighestBoardIndex(void)
{
    return Answer(std::int32_t {-1}, [](Boards& boards) { return boards.Discover(); });
}

TARVIX_API uint32_t TARVIX_CALL BRD_GetNameA(
    int64_t deviceIndex, uint32_t nameCapacity, char* name, uint32_t* nameLength)
{
    return Answer(std::uint32_t {kLibraryFault},
        [=](Boards& boards) { return boards.Name(deviceIndex, nameCapacity, name, nameLength); });
}

TARVIX_API uint32_t TARVIX_CALL BRD_Reset(int64_t deviceIndex)
{
    return Answer(std::uint32_t {kLibraryFault}, [=](Boards& boards) { return boards.Reset(deviceIndex); });
}

TARVIX_API uint32_t TARVIX_CALL ADC_GetImmediateScanV(int64_t deviceIndex, double* values, uint32_t rangeCode)
{
    return Answer(
        std::uint32_t {kLibraryFault}, [=](Boards& boards) { return boards.Scan(deviceIndex, values, rangeCode); });
}

} // extern "C"
