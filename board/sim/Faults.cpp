/*
 * Turns a board's configuration into injected failures and delays: a scan fails with the
 * configured status while its number is in the window from ScanFailFrom, every name lookup fails
 * when NameStatus is non-zero, and each scan can sleep ScanDelayMs.
 */
#include "board/sim/Faults.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <thread>
#endif

namespace pellomir::sim {

std::optional<std::uint32_t> InjectedScanFailure(const BoardConfig& board, std::uint64_t scanNumber)
{
    if (board.ScanFailFrom == 0 || scanNumber < board.ScanFailFrom)
        return std::nullopt;
    // For example, ScanFailFrom 3 with ScanFailCount 2 fails scans 3 and 4; for scan 5, 5-3=2 is
    // not below 2, so it passes.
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

std::chrono::milliseconds ScanDelay(const BoardConfig& board)
{
    return std::chrono::milliseconds(board.ScanDelayMs);
}

void SimulateScanDelay(const BoardConfig& board)
{
    const std::chrono::milliseconds delay = ScanDelay(board);
    if (delay.count() == 0)
        return;
#if defined(_WIN32)
    // std::this_thread is missing from some MinGW thread models.
    Sleep(static_cast<DWORD>(delay.count()));
#else
    std::this_thread::sleep_for(delay);
#endif
}

} // namespace pellomir::sim
