/*
 * Provides the four driver entry points with C linkage, all answering from one process-wide Driver
 * that tests reach through Board() and clear with ResetBoard(). Each entry point appends a Call
 * with its arguments before it answers, so calls stay visible even when the scripted answer is an
 * error. Names come from Names by device index, and scans come from the Scans queue in order, then
 * from Repeat.
 */
#include "tests/support/FakeDriver.h"

#include <TARVIX.h>

#include <algorithm>
#include <cstring>

namespace fake {

namespace {
Driver theDriver;
}

Driver& Board()
{
    return theDriver;
}

void ResetBoard()
{
    // Assigning a fresh Driver clears the scripted answers, the DuringScan hook and the recorded
    // calls together.
    theDriver = Driver {};
}

std::vector<Call> Driver::CallsTo(const std::string& function) const
{
    std::vector<Call> matching;
    std::copy_if(Calls.begin(), Calls.end(), std::back_inserter(matching),
        [&](const Call& call) { return call.Function == function; });
    return matching;
}

} // namespace fake

extern "C" {

int32_t TARVIX_CALL BRD_GetHighestBoardIndex(void)
{
    fake::theDriver.Calls.push_back({.Function = "BRD_GetHighestBoardIndex"});
    return fake::theDriver.HighestIndex;
}

uint32_t TARVIX_CALL BRD_GetNameA(int64_t deviceIndex, uint32_t nameCapacity, char* name, uint32_t* nameLength)
{
    fake::Call call {.Function = "BRD_GetNameA", .DeviceIndex = deviceIndex, .NameCapacity = nameCapacity};
    // All nameCapacity bytes are read before anything is written, so a test can see whether the
    // caller zeroed the buffer; nameLength must point to readable memory.
    call.NameBufferZeroed = std::all_of(name, name + nameCapacity, [](char c) { return c == 0; });
    call.NameLengthOnEntry = *nameLength;
    fake::theDriver.Calls.push_back(call);

    fake::NameAnswer answer;
    // A negative index or one past Names answers "Board <i>": with one scripted name, index 2 gets
    // "Board 2".
    if (deviceIndex >= 0 && static_cast<std::size_t>(deviceIndex) < fake::theDriver.Names.size())
        answer = fake::theDriver.Names[static_cast<std::size_t>(deviceIndex)];
    else
        answer.Bytes = "Board " + std::to_string(deviceIndex);
    if (answer.Status != 0)
        return answer.Status;
    // At most nameCapacity bytes are copied and no terminator is added, while the reported length
    // can exceed what was copied, so a test can script a name that does not fit.
    const std::size_t copied = std::min<std::size_t>(answer.Bytes.size(), nameCapacity);
    std::memcpy(name, answer.Bytes.data(), copied);
    *nameLength = answer.ReportedLength.value_or(static_cast<uint32_t>(answer.Bytes.size()));
    return 0;
}

uint32_t TARVIX_CALL BRD_Reset(int64_t deviceIndex)
{
    fake::theDriver.Calls.push_back({.Function = "BRD_Reset", .DeviceIndex = deviceIndex});
    return fake::theDriver.ResetStatus;
}

uint32_t TARVIX_CALL ADC_GetImmediateScanV(int64_t deviceIndex, double* values, uint32_t rangeCode)
{
    fake::Call call {.Function = "ADC_GetImmediateScanV", .DeviceIndex = deviceIndex, .RangeCode = rangeCode};
    // The caller's buffer is read as 16 doubles to record whether it arrived zeroed.
    call.ValuesZeroed = std::all_of(values, values + 16, [](double v) { return v == 0.0; });
    fake::theDriver.Calls.push_back(call);
    // The hook runs after the call is recorded and before the answer is chosen, standing in for
    // the time a real board spends in the scan.
    if (fake::theDriver.DuringScan)
        fake::theDriver.DuringScan();

    fake::ScanAnswer answer = fake::theDriver.Repeat;
    if (!fake::theDriver.Scans.empty()) {
        answer = fake::theDriver.Scans.front();
        fake::theDriver.Scans.pop_front();
    }
    // A nonzero status returns before the copy, so the caller's values stay as they were.
    if (answer.Status != 0)
        return answer.Status;
    std::copy(answer.Volts.begin(), answer.Volts.end(), values);
    return 0;
}

} // extern "C"
