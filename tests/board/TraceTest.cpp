/*
 * Turns on the simulator library's trace and checks the file it writes. Each call appends one line
 * made of a timestamp in nanoseconds followed by the function name, its arguments and its status.
 * Other checks cover appending to an existing file, writing through without buffering, and a trace
 * path that cannot be opened. Each test loads its own SimLibrary, so each library reads its
 * configuration at its first call.
 */
#include "tests/board/SimLibrary.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

namespace {

// getline drops the final newline without adding an empty last element.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(Trace, OneLinePerCallWithItsArgumentsAndStatus)
{
    // One board whose second scan fails with status 0x80000000. The trace prints that status in
    // decimal, as 2147483648.
    SimLibrary library(
        SimSetup().Config("boards = 1\nboard.0.scan_fail_from = 2\nboard.0.scan_fail_status = 0x80000000\n").Traced());
    library.Highest();
    library.Name(0);
    library.Name(-1, 17);
    library.Reset(0);
    library.Scan(0, 0x3031E142u);
    library.Scan(0, 0xBD32E142u);
    library.Scan(0, 0x1u);
    library.Scan(-1, 0x3032E142u);

    // Devices are printed as 16 hex digits, so -1 appears as ffffffffffffffff. Ranges are printed
    // as 8 lowercase hex digits and statuses in decimal.
    const std::vector<std::string> expected = {
        "BRD_GetHighestBoardIndex status=0",
        "BRD_GetNameA dev=0000000000000000 cap=260 status=0",
        "BRD_GetNameA dev=ffffffffffffffff cap=17 status=1",
        "BRD_Reset dev=0000000000000000 status=0",
        "ADC_GetImmediateScanV dev=0000000000000000 range=3031e142 status=0",
        "ADC_GetImmediateScanV dev=0000000000000000 range=bd32e142 status=2147483648",
        "ADC_GetImmediateScanV dev=0000000000000000 range=00000001 status=2",
        "ADC_GetImmediateScanV dev=ffffffffffffffff range=3032e142 status=1",
    };
    const std::string text = library.TraceText();
    ASSERT_FALSE(text.empty());
    // The final line must end with a newline too, not only the lines between calls.
    EXPECT_EQ(text.back(), '\n');
    const auto lines = Lines(text);
    ASSERT_EQ(lines.size(), expected.size()) << text;
    // The first group is the timestamp, which must never decrease from one line to the next.
    const std::regex timed("([0-9]+) (.*)");
    long long previous = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(lines[i], parts, timed)) << lines[i];
        EXPECT_EQ(parts[2].str(), expected[i]);
        const long long ns = std::stoll(parts[1].str());
        EXPECT_GE(ns, previous) << "monotonic time went back at line " << i + 1;
        previous = ns;
    }
}

TEST(Trace, HighestIndexOfNoBoardsIsSigned)
{
    SimLibrary library(SimSetup().Config("boards = 0\n").Traced());
    library.Highest();
    const auto lines = Lines(library.TraceText());
    ASSERT_EQ(lines.size(), 1u);
    // With no boards, the highest index is -1, and the trace prints it signed rather than as
    // 4294967295.
    EXPECT_NE(lines[0].find(" BRD_GetHighestBoardIndex status=-1"), std::string::npos) << lines[0];
}

TEST(Trace, AppendsToWhatIsThereAndIsWrittenAtOnce)
{
    // holder is used only for its temporary folder, which outlives library; its own default setup
    // turns tracing off.
    SimLibrary holder;
    const auto path = holder.Folder() / "kept.trace";
    std::ofstream(path, std::ios::binary) << "earlier line\n";
    SimLibrary library(SimSetup().TraceAt(path.string()));
    // The default configuration has two boards, so device 1 is valid and Reset returns 0.
    library.Reset(1);
    // Read while the library is still loaded: nothing waits in a buffer.
    const auto lines = Lines(ReadWholeFile(path));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "earlier line");
    EXPECT_NE(lines[1].find(" BRD_Reset dev=0000000000000001 status=0"), std::string::npos) << lines[1];
}

TEST(Trace, UnopenableFileIsNamedAndCallsStillWork)
{
    SimLibrary holder;
    const std::string path = (holder.Folder() / "no-such-folder" / "trace.txt").string();
    // Capture has to span the first call, which is when the library reads its environment and
    // tries to open the trace.
    testing::internal::CaptureStderr();
    SimLibrary library(SimSetup().TraceAt(path));
    const std::int32_t highest = library.Highest();
    const std::string message = testing::internal::GetCapturedStderr();
    // A failed trace leaves the default two boards working: the highest index is 1 and a ±5 V scan
    // succeeds.
    EXPECT_EQ(highest, 1);
    EXPECT_NE(message.find(path + ": cannot open the trace"), std::string::npos) << message;
    EXPECT_EQ(library.Scan(0, 0x3031E142u).Status, 0u);
}

} // namespace
