// The 32-bit program and the stand-in DLL must agree on how a 64-bit device
// index travels: a caller and a library that disagree on the convention see a
// different index, or a range code made of its upper half. The stand-in's
// trace shows what arrived.
#include "acquisition/RangeTable.h"
#include "acquisition/RunControl.h"

#include "tests/support/RecordingView.h"
#include "tests/support/TempFolder.h"

#include <TARVIX.h>

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

using namespace pellomir;

namespace {

// In the temporary folder, named for this process, so that test processes run
// side by side keep apart; the library opens it at its first call.
std::string TracePath()
{
    char folder[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathA(sizeof folder, folder);
    return std::string(folder, length) + "windows_tests-trace-" + std::to_string(::GetCurrentProcessId()) + ".txt";
}

class DriverBindingTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static const bool traced = [] {
            ::DeleteFileA(TracePath().c_str());
            return _putenv_s("TARVIX_SIM_TRACE", TracePath().c_str()) == 0 && _putenv_s("TARVIX_SIM_CONFIG", "") == 0;
        }();
        ASSERT_TRUE(traced);
    }

    static void TearDownTestSuite() { ::DeleteFileA(TracePath().c_str()); }

    void SetUp() override { LinesBefore = TraceLines().size(); }

    static std::vector<std::string> TraceLines()
    {
        std::ifstream in(TracePath(), std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // What the library recorded since the test began, without the time stamps.
    std::vector<std::string> NewCalls() const
    {
        const std::vector<std::string> lines = TraceLines();
        std::vector<std::string> calls;
        for (std::size_t i = LinesBefore; i < lines.size(); ++i)
            calls.push_back(lines[i].substr(lines[i].find(' ') + 1));
        return calls;
    }

    std::size_t LinesBefore = 0;
};

std::string Hex64(std::int64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, static_cast<std::uint64_t>(value));
    return text;
}

std::string Hex32(std::uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08" PRIx32, value);
    return text;
}

struct IndexCase {
    const char* Name;
    std::int64_t Index;
    std::uint32_t RangeCode;
};

class IndexArrives : public DriverBindingTest, public testing::WithParamInterface<IndexCase> { };

TEST_P(IndexArrives, WithAllSixtyFourBitsAndTheArgumentsAfterItIntact)
{
    const IndexCase& c = GetParam();
    double values[16] = {};
    char name[260] = {};
    std::uint32_t nameLength = 260;
    const std::uint32_t scanStatus = ADC_GetImmediateScanV(c.Index, values, c.RangeCode);
    const std::uint32_t resetStatus = BRD_Reset(c.Index);
    const std::uint32_t nameStatus = BRD_GetNameA(c.Index, 260, name, &nameLength);

    const std::string dev = " dev=" + Hex64(c.Index);
    EXPECT_EQ(NewCalls(),
        (std::vector<std::string> {
            "ADC_GetImmediateScanV" + dev + " range=" + Hex32(c.RangeCode) + " status=" + std::to_string(scanStatus),
            "BRD_Reset" + dev + " status=" + std::to_string(resetStatus),
            "BRD_GetNameA" + dev + " cap=260 status=" + std::to_string(nameStatus),
        }));
}

INSTANTIATE_TEST_SUITE_P(Table, IndexArrives,
    testing::Values(IndexCase {"NoSelection", -1, 0x3031E142u}, IndexCase {"FirstBoard", 0, 0x3432E142u},
        IndexCase {"SecondBoard", 1, 0x3032E142u}, IndexCase {"HalvesThatDiffer", 0x0123456789ABCDEF, 0xBC31E142u},
        IndexCase {"LowestIndex", std::numeric_limits<std::int64_t>::min(), 0xFFFFFFFFu}),
    [](const testing::TestParamInfo<IndexCase>& info) { return info.param.Name; });

TEST_F(DriverBindingTest, GoodScanThroughTheDllFillsSixteenValues)
{
    ASSERT_GE(BRD_GetHighestBoardIndex(), 0) << "the stand-in has boards by default";
    double values[17] = {};
    values[16] = 12345.0;
    ASSERT_EQ(ADC_GetImmediateScanV(0, values, kRanges[kDefaultRangePosition].Code), 0u);
    for (int channel = 0; channel < 16; ++channel) {
        EXPECT_LE(values[channel], 5.0) << channel;
        EXPECT_GE(values[channel], -5.0) << channel;
    }
    EXPECT_EQ(values[16], 12345.0) << "the scan wrote past 16 values";
}

// The whole road: the list's "nothing selected" widens with its sign on the
// program's side and arrives as all bits set on the library's.
TEST_F(DriverBindingTest, RunWithNothingSelectedAddressesAllBitsSet)
{
    TempWorkingFolder folder;
    RecordingView view;
    RunControl run(view);
    run.Start(-1, 1);
    run.Tick(".");
    run.Stop();

    const std::vector<std::string> calls = NewCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].rfind("BRD_Reset dev=ffffffffffffffff status=", 0), 0u) << calls[0];
    EXPECT_EQ(calls[1].rfind("ADC_GetImmediateScanV dev=ffffffffffffffff range=3031e142 status=", 0), 0u) << calls[1];
    const std::string status = calls[1].substr(calls[1].rfind('=') + 1);
    EXPECT_NE(status, "0") << "no board has index -1";
    EXPECT_EQ(view.ErrorLine, "Error " + status + ".");
}

TEST(TarvixDll, ExportsTheFourUndecoratedNames)
{
    const HMODULE library = ::GetModuleHandleA("TARVIX.dll");
    ASSERT_NE(library, nullptr) << "linked at load time, so loaded before main";
    for (const char* name : {"BRD_GetHighestBoardIndex", "BRD_GetNameA", "BRD_Reset", "ADC_GetImmediateScanV"})
        EXPECT_NE(::GetProcAddress(library, name), nullptr) << name;
    EXPECT_EQ(::GetProcAddress(library, "BRD_Reset@8"), nullptr) << "a standard-call name";
    EXPECT_EQ(::GetProcAddress(library, "_BRD_Reset"), nullptr);
}

} // namespace
