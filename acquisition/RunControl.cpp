#include "acquisition/RunControl.h"

#include "acquisition/RangeTable.h"
#include "acquisition/Text.h"

#include <TARVIX.h>

#include <stdexcept>
#include <utility>

namespace pellomir {

namespace {

std::uint32_t RangeCodeOrThrow(std::ptrdiff_t rangePosition)
{
    const std::optional<std::uint32_t> rangeCode = RangeCodeAt(rangePosition);
    if (!rangeCode)
        throw std::invalid_argument("No input range is selected");
    return *rangeCode;
}

} // namespace

void RunControl::Start(std::int32_t devicePosition, std::ptrdiff_t rangePosition, const std::string& logName)
{
    RangeCodeOrThrow(rangePosition);
    // A refused start touches nothing: the log comes first, since a held log
    // (a second Go, a second copy of the program) refuses it, and only then
    // is the board reset and the run's state changed. Resetting first would
    // restart the signals and scan count of a board that is still logging.
    Start(devicePosition, rangePosition,
        logName == kStandardOutputName ? LogFile::OverStandardOutput() : LogFile::OpenForRun(logName));
}

void RunControl::Start(std::int32_t devicePosition, std::ptrdiff_t rangePosition, LogFile log)
{
    const std::int64_t deviceIndex = devicePosition;
    const std::uint32_t rangeCode = RangeCodeOrThrow(rangePosition);
    // The reset's status is not acted on: a board that cannot reset cannot
    // scan either, and the first tick shows that scan's own error line.
    BRD_Reset(deviceIndex);
    RunState.DeviceIndex = deviceIndex;
    RunState.RangeCode = rangeCode;
    LogFil = std::move(log);
    RunState.RowNum = 0;
    RunState.Polling = true;
}

TickResult RunControl::Tick(std::string_view separator)
{
    if (!RunState.Polling || !LogFil)
        return {};

    ScanBuffer volts {};
    const std::uint32_t status = ADC_GetImmediateScanV(RunState.DeviceIndex, volts.data(), RunState.RangeCode);
    if (status != 0) {
        TickResult failed {TickResult::Kind::ScanFailed, ScanErrorLine(status)};
        View.ShowErrorLine(failed.ErrorLine);
        RunState.Polling = false;
        return failed;
    }

    std::array<std::string, kChannelCount> lines;
    for (std::size_t channel = 0; channel < kChannelCount; ++channel)
        lines[channel] = ChannelLine(static_cast<int>(channel), volts[channel], separator);
    View.ShowChannelLines(lines);

    const std::string row = LogRow(RunState.RowNum, volts, separator);
    // Wraps like the 32-bit counter it is, after some 6 years at 10 rows a second.
    const std::int32_t number
        = std::exchange(RunState.RowNum, static_cast<std::int32_t>(static_cast<std::uint32_t>(RunState.RowNum) + 1u));
    try {
        LogFil->Append(row);
    } catch (const OutputBusyError&) {
        RunState.RowNum = number;
        throw;
    }
    return {TickResult::Kind::RowWritten, {}};
}

void RunControl::SwitchLog(const std::string& logName)
{
    SwitchLog(LogFile::OpenForRun(logName));
}

std::optional<LogFile> RunControl::SwitchLog(LogFile next)
{
    std::optional<LogFile> previous = std::exchange(LogFil, std::move(next));
    RunState.RowNum = 0;
    return previous;
}

void RunControl::SyncLog()
{
    if (LogFil)
        LogFil->Sync();
}

void RunControl::Stop()
{
    RunState.Polling = false;
    // The field is empty before the stream closes.
    const std::optional<LogFile> closing = std::exchange(LogFil, std::nullopt);
}

} // namespace pellomir
