#include "Faults.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <chrono>
#include <thread>
#endif

namespace pellomir::sim {

std::optional<std::uint32_t> InjectedScanFailure(const BoardConfig& board, std::uint64_t scanNumber)
{
    if (board.ScanFailFrom == 0 || scanNumber < board.ScanFailFrom)
        return std::nullopt;
    if (board.ScanFailCount != 0 && scanNumber - board.ScanFailFrom >= board.ScanFailCount)
        return std::nullopt;
    return board.ScanFailStatus;
}

std::optional<std::uint32_t> InjectedNameFailure(const BoardConfig& board)
{
    if (board.NameStatus == 0)
        return std::nullopt;
    return board.NameStatus;
}

void SimulateScanDelay(const BoardConfig& board)
{
    if (board.ScanDelayMs == 0)
        return;
#if defined(_WIN32)
    // std::this_thread is missing from some MinGW thread models.
    Sleep(board.ScanDelayMs);
#else
    std::this_thread::sleep_for(std::chrono::milliseconds(board.ScanDelayMs));
#endif
}

} // namespace pellomir::sim
