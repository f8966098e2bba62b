#include "RunControl.h"

#include "RangeTable.h"
#include "Text.h"

#include <TARVIX.h>

#include <stdexcept>

namespace pellomir {

void RunControl::Start(std::int32_t devicePosition, std::ptrdiff_t rangePosition, const std::string& logName)
{
    const std::int64_t deviceIndex = devicePosition;
    const std::optional<std::uint32_t> rangeCode = RangeCodeAt(rangePosition);
    if (!rangeCode)
        throw std::invalid_argument("No input range is selected");

    BRD_Reset(deviceIndex);

    // The chosen board and range take effect only once the log is open: a
    // start that fails must not change what a run still going writes.
    auto log = std::make_unique<LogFile>(LogFile::OpenForRun(logName));
    RunState.DeviceIndex = deviceIndex;
    RunState.RangeCode = *rangeCode;
    LogFil = std::move(log);
    RunState.RowNum = 0;
    SetPolling(true);
}

void RunControl::Tick(std::string_view separator)
{
    if (!RunState.Polling)
        return;

    ScanBuffer volts {};
    const std::uint32_t status = ADC_GetImmediateScanV(RunState.DeviceIndex, volts.data(), RunState.RangeCode);
    if (status != 0) {
        View.ShowErrorLine(ScanErrorLine(status));
        SetPolling(false);
        return;
    }

    std::array<std::string, kChannelCount> lines;
    for (std::size_t channel = 0; channel < kChannelCount; ++channel)
        lines[channel] = ChannelLine(static_cast<int>(channel), volts[channel], separator);
    View.ShowChannelLines(lines);

    const std::string row = LogRow(RunState.RowNum, volts, separator);
    // Wraps like the 32-bit counter it is, after some 6 years at 10 rows a second.
    RunState.RowNum = static_cast<std::int32_t>(static_cast<std::uint32_t>(RunState.RowNum) + 1u);
    if (LogFil)
        LogFil->Append(row);
}

void RunControl::Stop()
{
    SetPolling(false);
    // The field is empty before the stream closes.
    const std::unique_ptr<LogFile> closing = std::move(LogFil);
}

void RunControl::SetPolling(bool enabled)
{
    RunState.Polling = enabled;
    View.SetPolling(enabled);
}

} // namespace pellomir
