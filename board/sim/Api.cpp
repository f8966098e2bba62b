/* Stand-in for the board driver library: simulated boards behind its four functions.
 *
 * Simulates: a configurable number of boards (two by default), each with a name and 16 analog
 * inputs carrying steady waves that depend only on board, channel, range and the time since the
 * board's reset, read through a 16-bit bipolar converter at one of the seven input ranges; bad
 * device indices and range codes; and, when configured, failing name lookups, failing scans and
 * slow scans. Every call can be traced to a file.
 *
 * Does not simulate: hardware timing jitter, input impedance, crosstalk, settling after a range
 * change, calls from several threads at once (the program makes every call on one thread), or
 * any function beyond these four. */
#include "board/sim/Config.h"
#include "board/sim/Faults.h"
#include "board/sim/Signal.h"
#include "board/sim/SimTypes.h"
#include "board/sim/Trace.h"

#include <TARVIX.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pellomir::sim {

namespace {

// First initialisation and reset alike: the board starts its time and its scan count afresh.
void InitBoard(Board& board, const BoardConfig& config, std::uint32_t index)
{
    board.Config = &config;
    board.Index = index;
    board.StartNs = MonotonicNs();
    board.ScanCount = 0;
}

struct Library {
    SimConfig Config;
    std::vector<Board> Boards;
    Trace CallTrace;

    Library(SimConfig config, const char* tracePath)
        : Config(std::move(config))
        , Boards(Config.Boards.size())
        , CallTrace(tracePath)
    {
        for (std::uint32_t index = 0; index < Boards.size(); ++index)
            InitBoard(Boards[index], Config.Boards[index], index);
    }
};

const char* Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

SimConfig ConfiguredBoards()
{
    const char* path = Variable("TARVIX_SIM_CONFIG");
    return path ? LoadConfigFile(path) : DefaultConfig();
}

// Set up once, at the first call, so the environment the process has by then decides.
Library& TheLibrary()
{
    static Library library(ConfiguredBoards(), Variable("TARVIX_SIM_TRACE"));
    return library;
}

Board* FindBoard(Library& library, std::int64_t deviceIndex)
{
    if (deviceIndex < 0 || static_cast<std::uint64_t>(deviceIndex) >= library.Boards.size())
        return nullptr;
    return &library.Boards[static_cast<std::size_t>(deviceIndex)];
}

std::uint32_t GetName(
    Library& library, std::int64_t deviceIndex, std::uint32_t nameCapacity, char* name, std::uint32_t* nameLength)
{
    Board* board = FindBoard(library, deviceIndex);
    if (!board)
        return kBadDevice;
    if (!name || !nameLength)
        return kNullPointer;
    if (const auto failure = InjectedNameFailure(*board->Config))
        return *failure;
    const std::string& text = board->Config->Name;
    if (text.size() > nameCapacity)
        return kNameTooLong;
    std::memcpy(name, text.data(), text.size());
    if (text.size() < nameCapacity)
        name[text.size()] = '\0';
    *nameLength = board->Config->ReportedNameLength.value_or(static_cast<std::uint32_t>(text.size()));
    return kOk;
}

std::uint32_t Reset(Library& library, std::int64_t deviceIndex)
{
    Board* board = FindBoard(library, deviceIndex);
    if (!board)
        return kBadDevice;
    InitBoard(*board, *board->Config, board->Index);
    return kOk;
}

std::uint32_t Scan(Library& library, std::int64_t deviceIndex, double* values, std::uint32_t rangeCode)
{
    Board* board = FindBoard(library, deviceIndex);
    if (!board)
        return kBadDevice;
    const auto fullScale = DecodeRange(rangeCode);
    if (!fullScale)
        return kBadRange;
    if (!values)
        return kNullPointer;
    SimulateScanDelay(*board->Config);
    const std::uint64_t scanNumber = ++board->ScanCount;
    if (const auto failure = InjectedScanFailure(*board->Config, scanNumber))
        return *failure;
    // Every channel is sampled at one instant, taken after the delay, as the scan completes.
    const std::int64_t elapsedNs = SampleTimeNs(*board->Config, scanNumber, MonotonicNs() - board->StartNs);
    std::array<double, kChannelCount> scan;
    for (std::uint32_t channel = 0; channel < kChannelCount; ++channel)
        scan[channel] = ChannelVolts(board->Config->Channels[channel], board->Index, channel, *fullScale, elapsedNs);
    std::copy(scan.begin(), scan.end(), values);
    return kOk;
}

// Nothing thrown may reach a C caller. Only setting the library up allocates, so a fault leaves
// the caller's buffers as they were.
template <typename Body> std::int64_t Answer(TraceCall call, std::int64_t onFault, Body&& body) noexcept
{
    try {
        Library& library = TheLibrary();
        call.Status = body(library);
        library.CallTrace.Write(call);
        return call.Status;
    } catch (...) {
        return onFault;
    }
}

} // namespace

} // namespace pellomir::sim

using namespace pellomir::sim;

extern "C" {

TARVIX_API int32_t TARVIX_CALL BRD_GetHighestBoardIndex(void)
{
    return static_cast<std::int32_t>(Answer({"BRD_GetHighestBoardIndex", {}, {}, {}, 0}, -1,
        [](Library& library) { return static_cast<std::int64_t>(library.Boards.size()) - 1; }));
}

TARVIX_API uint32_t TARVIX_CALL BRD_GetNameA(
    int64_t deviceIndex, uint32_t nameCapacity, char* name, uint32_t* nameLength)
{
    return static_cast<std::uint32_t>(Answer({"BRD_GetNameA", deviceIndex, nameCapacity, {}, 0}, kSimulatorFault,
        [&](Library& library) { return GetName(library, deviceIndex, nameCapacity, name, nameLength); }));
}

TARVIX_API uint32_t TARVIX_CALL BRD_Reset(int64_t deviceIndex)
{
    return static_cast<std::uint32_t>(Answer({"BRD_Reset", deviceIndex, {}, {}, 0}, kSimulatorFault,
        [&](Library& library) { return Reset(library, deviceIndex); }));
}

TARVIX_API uint32_t TARVIX_CALL ADC_GetImmediateScanV(int64_t deviceIndex, double* values, uint32_t rangeCode)
{
    return static_cast<std::uint32_t>(Answer({"ADC_GetImmediateScanV", deviceIndex, {}, rangeCode, 0}, kSimulatorFault,
        [&](Library& library) { return Scan(library, deviceIndex, values, rangeCode); }));
}

} // extern "C"
