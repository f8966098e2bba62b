#include "tests/board/SimLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>

namespace {

constexpr std::uint32_t kPm5 = 0x3031E142u;

bool UnwrittenFrom(const std::array<char, 260>& bytes, std::size_t from)
{
    return std::all_of(
        bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), [](char c) { return c == 0x55; });
}

bool Untouched(const SimLibrary::NameResult& name)
{
    return name.Length == 260 && UnwrittenFrom(name.Bytes, 0);
}

TEST(DeviceIndex, OutsideTheBoardsIsRefusedByEveryFunctionWithoutWriting)
{
    SimLibrary library;
    ASSERT_EQ(library.Highest(), 1);
    for (const std::int64_t device : {std::int64_t {-1}, std::int64_t {2}, std::int64_t {1} << 32,
             std::int64_t {INT64_MIN}, std::int64_t {INT64_MAX}}) {
        const auto scan = library.Scan(device, kPm5);
        EXPECT_EQ(scan.Status, 1u) << device;
        EXPECT_TRUE(std::all_of(scan.Values.begin(), scan.Values.end(), [](double v) {
            return v == SimLibrary::kSentinel;
        })) << device;
        const auto name = library.Name(device);
        EXPECT_EQ(name.Status, 1u) << device;
        EXPECT_TRUE(Untouched(name)) << device;
        EXPECT_EQ(library.Reset(device), 1u) << device;
    }
}

TEST(Scan, WritesExactlySixteenValues)
{
    SimLibrary library;
    std::array<double, 32> buffer;
    buffer.fill(SimLibrary::kSentinel);
    ASSERT_EQ(library.ScanFn(0, buffer.data(), kPm5), 0u);
    EXPECT_TRUE(std::none_of(buffer.begin(), buffer.begin() + 16, [](double v) { return v == SimLibrary::kSentinel; }));
    EXPECT_TRUE(std::all_of(buffer.begin() + 16, buffer.end(), [](double v) { return v == SimLibrary::kSentinel; }));
}

TEST(Scan, NullBufferAndUnknownRangeAreRefusedWithoutWriting)
{
    SimLibrary library;
    EXPECT_EQ(library.ScanFn(0, nullptr, kPm5), 3u);
    const auto scan = library.Scan(0, 0x3031E143u);
    EXPECT_EQ(scan.Status, 2u);
    EXPECT_TRUE(
        std::all_of(scan.Values.begin(), scan.Values.end(), [](double v) { return v == SimLibrary::kSentinel; }));
}

TEST(Name, WritesTheBytesAndTheirLengthWithinTheCapacity)
{
    SimLibrary library(SimSetup().Config("boards = 3\nboard.1.name = \"exactly8\"\nboard.2.name = \"\"\n"));
    const auto first = library.Name(0);
    ASSERT_EQ(first.Status, 0u);
    EXPECT_EQ(first.Name, "Simulated board 0");
    EXPECT_EQ(first.Length, 17u);
    EXPECT_EQ(first.Bytes[17], '\0') << "terminated where there is room";
    EXPECT_TRUE(UnwrittenFrom(first.Bytes, 18));

    // A name that just fits is written without a terminator beyond the capacity.
    const auto fits = library.Name(1, 8);
    ASSERT_EQ(fits.Status, 0u);
    EXPECT_EQ(fits.Name, "exactly8");
    EXPECT_TRUE(UnwrittenFrom(fits.Bytes, 8));

    const auto tooSmall = library.Name(1, 7);
    EXPECT_EQ(tooSmall.Status, 4u);
    EXPECT_TRUE(Untouched(tooSmall));

    const auto empty = library.Name(2);
    ASSERT_EQ(empty.Status, 0u);
    EXPECT_EQ(empty.Length, 0u);
    EXPECT_EQ(empty.Name, "");
}

TEST(Name, NullPointersAreRefused)
{
    SimLibrary library;
    char buffer[260] {};
    std::uint32_t length = 260;
    EXPECT_EQ(library.GetNameFn(0, 260, nullptr, &length), 3u);
    EXPECT_EQ(length, 260u);
    EXPECT_EQ(library.GetNameFn(0, 260, buffer, nullptr), 3u);
    EXPECT_EQ(buffer[0], '\0');
}

// Reset starts the board over: its scan count, seen through a failure window,
// and its time, seen on a ramp whose time is pinned to the scan count (100 ms
// a scan), so each scan's value is known however fast the machine runs.
TEST(Reset, StartsTheScanCountAndTheSignalsAfresh)
{
    SimLibrary library(SimSetup().Config("boards = 1\n"
                                         "board.0.time_per_scan_ms = 100\n"
                                         "board.0.scan_fail_from = 3\n"
                                         "board.0.scan_fail_count = 1\n"
                                         "board.0.channel.0.kind = ramp\n"
                                         "board.0.channel.0.amplitude = 4\n"
                                         "board.0.channel.0.frequency = 0.1\n"));
    // The ramp climbs 0.8 V/s from -4 V; a step of the +-5 V range is 10/65536 V.
    const auto rampAt = [](double seconds) { return -4.0 + 0.8 * seconds; };
    constexpr double kStep = 10.0 / 65536;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(library.Reset(0), 0u);
        const auto first = library.Scan(0, kPm5);
        EXPECT_EQ(first.Status, 0u);
        EXPECT_NEAR(first.Values[0], rampAt(0.1), kStep);
        EXPECT_EQ(library.Scan(0, kPm5).Status, 0u);
        EXPECT_EQ(library.Scan(0, kPm5).Status, 5u);
        const auto fourth = library.Scan(0, kPm5);
        EXPECT_EQ(fourth.Status, 0u);
        EXPECT_NEAR(fourth.Values[0], rampAt(0.4), kStep) << "a failed scan counts";
    }
}

// On the clock, a scan samples once its delay is over: however slow the
// machine, never earlier.
TEST(Scan, SamplesAfterItsDelay)
{
    SimLibrary library(SimSetup().Config("boards = 1\n"
                                         "board.0.scan_delay_ms = 100\n"
                                         "board.0.channel.0.kind = ramp\n"
                                         "board.0.channel.0.amplitude = 4\n"
                                         "board.0.channel.0.frequency = 0.01\n"));
    ASSERT_EQ(library.Reset(0), 0u);
    const auto scan = library.Scan(0, kPm5);
    ASSERT_EQ(scan.Status, 0u);
    // 0.08 V/s from -4 V, once around in 100 s.
    EXPECT_GT(scan.Values[0], -4.0 + 0.08 * 0.1 - 10.0 / 65536);
}

// The configuration is read at the first call and kept: a file changed later changes nothing.
TEST(Configuration, IsReadOnceAtTheFirstCall)
{
    SimLibrary library(SimSetup().Config("boards = 3\n"));
    EXPECT_EQ(library.Highest(), 2);
    std::ofstream(library.Folder() / "boards.conf", std::ios::binary) << "boards = 0\n";
    EXPECT_EQ(library.Highest(), 2);
    EXPECT_EQ(library.Scan(2, kPm5).Status, 0u);
}

} // namespace

// The program links the library at load time; so does this test, with no configuration.
TEST(LinkedLibrary, ServesTwoDefaultBoards)
{
    SetVariable("TARVIX_SIM_CONFIG", std::nullopt);
    SetVariable("TARVIX_SIM_TRACE", std::nullopt);
    ASSERT_EQ(BRD_GetHighestBoardIndex(), 1);
    for (std::int64_t device = 0; device <= 1; ++device) {
        char name[260] {};
        std::uint32_t length = 260;
        ASSERT_EQ(BRD_GetNameA(device, 260, name, &length), 0u);
        EXPECT_EQ(std::string(name, length), "Simulated board " + std::to_string(device));
        EXPECT_EQ(BRD_Reset(device), 0u);
        double values[16] {};
        EXPECT_EQ(ADC_GetImmediateScanV(device, values, kPm5), 0u);
    }
}
