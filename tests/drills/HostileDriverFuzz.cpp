// libFuzzer form of the hostile driver drill: the input bytes script the
// driver double's answers to one discovery and one run. Any broken entry,
// line or row aborts with what was wrong.
#include "tests/drills/DrillSupport.h"

#include "acquisition/Discovery.h"
#include "tests/support/FakeDriver.h"
#include "acquisition/RangeTable.h"
#include "acquisition/RunControl.h"
#include "acquisition/Text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace pellomir;

constexpr std::int32_t kLargestHighestIndex = 300; // keeps one input quick

// Hands out the fuzzer's bytes in order. Once they run out, every further Take yields zero, so any
// input, even an empty one, scripts a complete discovery and run.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size)
        : Data(data)
        , Size(size)
    {
    }

    template <class T> T Take()
    {
        T value {};
        // A short tail fills only the first bytes of the value and leaves the rest zero. n is at
        // most Size - At, so At never passes Size.
        const std::size_t n = std::min(sizeof value, Size - At);
        std::memcpy(&value, Data + At, n);
        At += n;
        return value;
    }
    bool Empty() const { return At >= Size; }

private:
    const std::uint8_t* Data;
    std::size_t Size;
    std::size_t At = 0;
};

// Aborting lets libFuzzer record the input as a crash, with the reason printed first.
[[noreturn]] void Fail(const std::string& problem)
{
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::abort();
}

void Expect(const std::string& problem)
{
    if (!problem.empty())
        Fail(problem);
}

// Reads the log from the current folder, which LLVMFuzzerTestOneInput has made the log folder. A
// missing file reads as empty.
std::string ReadLog()
{
    std::ifstream in(std::string(kLogFileName), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Discovery(Input& input)
{
    fake::ResetBoard();
    fake::Driver& board = fake::Board();
    board.HighestIndex = input.Take<std::int32_t>();
    // Negatives stand, and values above the cap are folded: 1000 becomes 1000 % 301 = 97.
    if (board.HighestIndex > kLargestHighestIndex)
        board.HighestIndex %= kLargestHighestIndex + 1;
    // scripted is the number of entries discovery must return. If the input runs out first, fewer
    // names are scripted, and the remaining entries must read "Board i".
    const std::size_t scripted = board.HighestIndex < 0 ? 0 : static_cast<std::size_t>(board.HighestIndex) + 1;
    for (std::size_t i = 0; i < scripted && !input.Empty(); ++i) {
        fake::NameAnswer answer;
        // A first byte under 32, one in eight, scripts a status from the next four bytes. Those
        // bytes may still give zero, which counts as success.
        answer.Status = input.Take<std::uint8_t>() < 32 ? input.Take<std::uint32_t>() : 0;
        // Name sizes run from 0 to 399 bytes.
        answer.Bytes.resize(input.Take<std::uint16_t>() % 400);
        for (char& byte : answer.Bytes)
            byte = static_cast<char>(input.Take<std::uint8_t>());
        // Half the byte values script a reported length. Otherwise the byte count stands in, as it
        // does in the expected entry below.
        if (input.Take<std::uint8_t>() < 128)
            answer.ReportedLength = input.Take<std::uint32_t>();
        board.Names.push_back(answer);
    }

    const std::vector<std::string> entries = DiscoverDevices();
    if (entries.size() != scripted)
        Fail("wrong number of entries");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Builds each expected entry three ways: the "Board i" default, the error text, or the
        // zeroed buffer cut to the reported length and to the capacity.
        std::string expected = "[" + std::to_string(i) + "] ";
        if (i >= board.Names.size()) {
            expected += "Board " + std::to_string(i);
        } else if (board.Names[i].Status != 0) {
            expected += "<Error " + std::to_string(board.Names[i].Status) + " from BRD_GetName>";
        } else {
            const fake::NameAnswer& answer = board.Names[i];
            std::string buffer(kNameCapacity, '\0');
            std::memcpy(buffer.data(), answer.Bytes.data(), std::min<std::size_t>(answer.Bytes.size(), kNameCapacity));
            const std::uint32_t reported
                = answer.ReportedLength.value_or(static_cast<std::uint32_t>(answer.Bytes.size()));
            expected += buffer.substr(0, std::min<std::size_t>(reported, kNameCapacity));
        }
        if (entries[i] != expected)
            Fail("entry " + std::to_string(i) + " is not what the driver reported");
    }
}

void Run(Input& input)
{
    fake::ResetBoard();
    drills::RecordingView view;
    // One byte chooses both the separator (choice % 3) and the range position (choice %
    // kRanges.size()), so the range is always in the table. The device position is any int32.
    const std::uint8_t choice = input.Take<std::uint8_t>();
    const std::string separator = choice % 3 == 0 ? "." : choice % 3 == 1 ? "," : "\xc2\xb7";
    RunControl run(view);
    run.Start(input.Take<std::int32_t>(), static_cast<std::ptrdiff_t>(choice % kRanges.size()));

    std::int32_t goodScans = 0;
    while (!input.Empty() && run.Current().Polling) {
        fake::ScanAnswer answer;
        // A first byte under 16 scripts a status, one in sixteen. Eight bytes per channel give any
        // double bit pattern.
        answer.Status = input.Take<std::uint8_t>() < 16 ? input.Take<std::uint32_t>() : 0;
        for (double& volts : answer.Volts)
            volts = input.Take<double>();
        fake::Board().Scans.push_back(answer);
        const std::string before = ReadLog();
        run.Tick(separator);
        const std::string after = ReadLog();
        if (answer.Status != 0) {
            // A failed scan must show its error line, stop polling and leave the log unchanged.
            if (view.ErrorLine != "Error " + std::to_string(answer.Status) + "." || run.Current().Polling
                || after != before)
                Fail("a failed scan was not shown as its error line alone");
            continue;
        }
        for (int channel = 0; channel < 16; ++channel)
            Expect(drills::CheckChannelLine(view.Lines[static_cast<std::size_t>(channel)], channel,
                answer.Volts[static_cast<std::size_t>(channel)], separator));
        // The earlier bytes must stay, and the new tail must be exactly the row numbered
        // goodScans.
        if (after.compare(0, before.size(), before) != 0)
            Fail("the log changed behind its end");
        Expect(
            drills::CheckRow(std::string_view(after).substr(before.size()), goodScans, answer.Volts.data(), separator));
        ++goodScans;
    }
    run.Stop();
}

} // namespace

namespace {
// The log goes to the working folder, so each input runs in a folder of its
// own and goes back, leaving corpus and crash files where the user said.
std::string LogFolder;
// Descriptor of the folder the fuzzer started in, opened once so each input can return there with
// fchdir.
int StartFolder = -1;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // mkdtemp replaces the trailing XXXXXX in place, so the array must be writable. The folder is
    // made once and entered by every input.
    char folder[] = "/tmp/pellomir-fuzz-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        Fail("cannot make a working folder");
    LogFolder = folder;
    StartFolder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (StartFolder == -1)
        Fail("cannot open the working folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Entering the log folder before each input keeps the log out of the folder where libFuzzer
    // writes corpus and crash files.
    if (::chdir(LogFolder.c_str()) != 0)
        Fail("cannot enter the log folder");
    Input input(data, size);
    // Discovery consumes the first bytes and Run the rest, so an input always scripts the same
    // pair of scenarios.
    Discovery(input);
    Run(input);
    if (::fchdir(StartFolder) != 0)
        Fail("cannot go back to the working folder");
    return 0;
}
