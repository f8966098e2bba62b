// A seeded random loop that plays a hostile driver against discovery and the
// run: any status, name lengths of 0, 260 and above, names of any bytes,
// highest indices negative, zero and large, and voltages that are NaN,
// infinite, huge or denormal. Every entry, line and row is checked against
// what it must be, so a cut or overflowed text fails here and a read or write
// out of bounds fails under the sanitizers.
#include "tests/drills/DrillSupport.h"

#include "acquisition/Discovery.h"
#include "tests/support/FakeDriver.h"
#include "acquisition/RangeTable.h"
#include "acquisition/RunControl.h"
#include "tests/support/TempFolder.h"
#include "acquisition/Text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

using namespace pellomir;

// Large highest indices are capped here so that one round stays quick; the
// program itself walks whatever the driver reports.
constexpr std::int32_t kLargestHighestIndex = 3000;

// Every random choice of the drill comes from this one engine, seeded once, so a failing round is
// replayed by the same seed and round count. The order of draws matters: adding a draw anywhere
// shifts every later value.
class Dice {
public:
    explicit Dice(std::uint64_t seed)
        : Engine(seed)
    {
    }
    std::uint64_t Bits() { return Engine(); }
    // 0 to n - 1.
    std::uint64_t Below(std::uint64_t n) { return Engine() % n; }
    // Only a draw of 0 counts, so the chance is 1 in n. OneIn(2) picks each sign half the time.
    bool OneIn(std::uint64_t n) { return Below(n) == 0; }

private:
    std::mt19937_64 Engine;
};

// Draws one of twelve kinds of voltage. Draws 9 to 11 all fall to the default, so a quarter of the
// values are ordinary converter readings and the rest probe the edges of the formatting.
double HostileVolts(Dice& dice)
{
    constexpr double kMax = std::numeric_limits<double>::max();
    constexpr double kDenormal = std::numeric_limits<double>::denorm_min();
    switch (dice.Below(12)) {
    case 0:
        return std::numeric_limits<double>::quiet_NaN();
    case 1:
        return std::bit_cast<double>(0xfff4000000000001ull); // negative signalling NaN
    case 2:
        return dice.OneIn(2) ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    case 3:
        return dice.OneIn(2) ? 1e300 : -1e300;
    case 4:
        return dice.OneIn(2) ? kMax : -kMax;
    case 5:
        // Multiplies the smallest denormal by up to 2^20 - 1, with either sign. The result stays
        // far below the smallest normal double, and a multiple of 0 gives zero.
        return kDenormal * static_cast<double>(dice.Below(1u << 20)) * (dice.OneIn(2) ? 1 : -1);
    case 6:
        return dice.OneIn(2) ? 0.0 : -0.0;
    case 7: {
        // Any bit pattern at all.
        return std::bit_cast<double>(dice.Bits());
    }
    case 8: {
        // Halfway between two shown values, where rounding has to decide.
        const double step = dice.OneIn(2) ? 1e-4 : 1e-7;
        // Spans -99999.5 to 99999.5 steps. With step 1e-4, a draw of 100003 gives 3.5 * 1e-4,
        // between 0.0003 and 0.0004. The 1e-7 step sits at the last digit of the %10.7f channel
        // line.
        return (static_cast<double>(dice.Below(200000)) - 100000.0 + 0.5) * step;
    }
    default: {
        // A 16-bit converter over the widest range.
        return (static_cast<double>(dice.Below(65536)) - 32768.0) * (12.0 / 32768.0);
    }
    }
}

// Never returns zero, so every status it gives marks a failed call. The first two cases are
// nonzero constants and the default sets the low bit.
std::uint32_t HostileStatus(Dice& dice)
{
    switch (dice.Below(4)) {
    case 0:
        return 0x80000000u;
    case 1:
        return std::numeric_limits<std::uint32_t>::max();
    default:
        return static_cast<std::uint32_t>(dice.Bits()) | 1u;
    }
}

// Half the draws, 4 to 7, give a small index of 0 to 7. The rest give the most negative int32,
// another negative from -1 to -1000, zero, or 0 to kLargestHighestIndex.
std::int32_t HostileHighestIndex(Dice& dice)
{
    switch (dice.Below(8)) {
    case 0:
        return std::numeric_limits<std::int32_t>::min();
    case 1:
        return -1 - static_cast<std::int32_t>(dice.Below(1000));
    case 2:
        return 0;
    case 3:
        return static_cast<std::int32_t>(dice.Below(kLargestHighestIndex + 1));
    default:
        return static_cast<std::int32_t>(dice.Below(8));
    }
}

// One answer in six is a failed status with no bytes. Otherwise the bytes and the reported length
// are drawn apart, so the length can claim fewer, as many, or more bytes than were written, up to
// the largest uint32.
fake::NameAnswer HostileName(Dice& dice)
{
    fake::NameAnswer answer;
    if (dice.OneIn(6)) {
        answer.Status = HostileStatus(dice);
        return answer;
    }
    std::size_t size = 0;
    // Sizes are empty, exactly the capacity, capacity + 1 to capacity + 200, or 0 to 39.
    switch (dice.Below(5)) {
    case 0:
        size = 0;
        break;
    case 1:
        size = kNameCapacity;
        break;
    case 2:
        size = kNameCapacity + 1 + dice.Below(200);
        break;
    default:
        size = dice.Below(40);
    }
    for (std::size_t i = 0; i < size; ++i)
        answer.Bytes.push_back(static_cast<char>(dice.Below(256)));
    // ReportedLength is left unset in two of six draws, and ExpectedEntry then takes the byte
    // count as the reported length.
    switch (dice.Below(6)) {
    case 0:
        answer.ReportedLength = 0;
        break;
    case 1:
        answer.ReportedLength = kNameCapacity;
        break;
    case 2:
        answer.ReportedLength = kNameCapacity + 1 + static_cast<std::uint32_t>(dice.Below(1000));
        break;
    case 3:
        answer.ReportedLength = std::numeric_limits<std::uint32_t>::max();
        break;
    default:
        break; // the true length
    }
    return answer;
}

// What the entry must read: the name is what the driver put in the zeroed
// buffer, cut to the reported length and to the buffer.
std::string ExpectedEntry(std::int64_t index, const fake::NameAnswer& answer)
{
    // A failed status replaces the name entirely. For example, index 3 with status 5 reads "[3]
    // <Error 5 from BRD_GetName>".
    if (answer.Status != 0)
        return "[" + std::to_string(index) + "] <Error " + std::to_string(answer.Status) + " from BRD_GetName>";
    // The buffer starts zeroed and takes at most kNameCapacity bytes. A reported length past the
    // bytes written therefore yields zero characters, and one past the capacity is cut at the
    // capacity. For example, 5 bytes reported as 8 end the entry in three zero characters.
    std::string buffer(kNameCapacity, '\0');
    std::memcpy(buffer.data(), answer.Bytes.data(), std::min<std::size_t>(answer.Bytes.size(), kNameCapacity));
    const std::uint32_t reported = answer.ReportedLength.value_or(static_cast<std::uint32_t>(answer.Bytes.size()));
    return "[" + std::to_string(index) + "] " + buffer.substr(0, std::min<std::size_t>(reported, kNameCapacity));
}

// Each test starts and ends with a fresh driver double. Folder is the temporary working folder
// whose log Folder.Read returns.
class HostileDriverDrill : public ::testing::Test {
protected:
    void SetUp() override { fake::ResetBoard(); }
    void TearDown() override { fake::ResetBoard(); }

    TempWorkingFolder Folder;
};

TEST_F(HostileDriverDrill, DiscoveryKeepsEveryEntryWhole)
{
    const std::uint64_t seed = drills::FromEnvironment("PELLOMIR_DRILL_SEED", 20261215);
    // Discovery rounds are cheap, so it gets more of them.
    const std::uint64_t rounds = 10 * drills::FromEnvironment("PELLOMIR_DRILL_ROUNDS", 400);
    Dice dice(seed);
    for (std::uint64_t round = 0; round < rounds; ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
        // Reset each round so that names and recorded calls from earlier rounds cannot reach this
        // round's checks.
        fake::ResetBoard();
        fake::Driver& board = fake::Board();
        board.HighestIndex = HostileHighestIndex(dice);
        // At most 64 answers are scripted, even for highest indices up to 3000. Entries past them
        // are expected to read "Board i", as the check loop below builds them.
        const std::size_t scripted = board.HighestIndex < 0 ? 0 : std::min<std::size_t>(board.HighestIndex + 1u, 64);
        for (std::size_t i = 0; i < scripted; ++i)
            board.Names.push_back(HostileName(dice));

        const std::vector<std::string> entries = DiscoverDevices();

        // A negative highest index, down to the most negative int32, must give no entries at all.
        const std::size_t expectedCount = board.HighestIndex < 0 ? 0 : static_cast<std::size_t>(board.HighestIndex) + 1;
        ASSERT_EQ(entries.size(), expectedCount);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            fake::NameAnswer answer;
            if (i < board.Names.size())
                answer = board.Names[i];
            else
                answer.Bytes = "Board " + std::to_string(i);
            ASSERT_EQ(entries[i], ExpectedEntry(static_cast<std::int64_t>(i), answer)) << "entry " << i;
        }
        // Every name call must get a zeroed buffer whose length on entry and capacity both equal
        // kNameCapacity. The expected entries above start from that zeroed buffer.
        for (const fake::Call& call : board.CallsTo("BRD_GetNameA")) {
            ASSERT_TRUE(call.NameBufferZeroed) << "device " << call.DeviceIndex;
            ASSERT_EQ(call.NameLengthOnEntry, kNameCapacity);
            ASSERT_EQ(call.NameCapacity, kNameCapacity);
        }
    }
}

TEST_F(HostileDriverDrill, RunKeepsEveryLineAndRowWhole)
{
    const std::uint64_t seed = drills::FromEnvironment("PELLOMIR_DRILL_SEED", 20261215);
    const std::uint64_t rounds = drills::FromEnvironment("PELLOMIR_DRILL_ROUNDS", 400);
    // A two-byte separator shows whether it is counted as one character.
    const std::array<std::string, 3> separators {".", ",", "\xc2\xb7"};
    // Device positions include both int32 extremes. The scan-call check after Stop requires each
    // one to reach the driver unchanged.
    const std::array<std::int32_t, 5> positions {
        -1, 0, 3, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    // Uses a seed different from discovery's, so the two tests do not draw the same sequence.
    Dice dice(seed ^ 0x5eed);
    drills::RecordingView view;
    for (std::uint64_t round = 0; round < rounds; ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
        fake::ResetBoard();
        // A fresh view each round, so ChannelShows and ErrorLine reflect only this round.
        view = drills::RecordingView {};
        const std::string separator = separators[dice.Below(separators.size())];
        const std::int32_t devicePosition = positions[dice.Below(positions.size())];
        // Positions run from -1 to kRanges.size(), one past each end of the table, so both
        // out-of-range sides are tried.
        const std::ptrdiff_t rangePosition = static_cast<std::ptrdiff_t>(dice.Below(kRanges.size() + 2)) - 1;

        RunControl run(view);
        // An unknown range must throw with no log opened and no polling started. The round then
        // ends there.
        if (!RangeCodeAt(rangePosition)) {
            ASSERT_THROW(run.Start(devicePosition, rangePosition), std::invalid_argument);
            ASSERT_FALSE(run.LogOpen());
            ASSERT_FALSE(run.Current().Polling);
            continue;
        }
        run.Start(devicePosition, rangePosition);

        std::int32_t goodScans = 0;
        const std::uint64_t ticks = 1 + dice.Below(40);
        // The loop ends early once a failed scan has stopped polling.
        for (std::uint64_t tick = 0; tick < ticks && run.Current().Polling; ++tick) {
            fake::ScanAnswer answer;
            if (dice.OneIn(12))
                answer.Status = HostileStatus(dice);
            for (double& volts : answer.Volts)
                volts = HostileVolts(dice);
            fake::Board().Scans.push_back(answer);
            // Read before each tick, so the tick's own additions are exactly the bytes beyond this
            // prefix.
            const std::string before = Folder.Read();

            run.Tick(separator);

            // A failed scan must show only its error line, stop polling, leave the log byte for
            // byte as it was, and not count as a good scan.
            if (answer.Status != 0) {
                ASSERT_EQ(view.ErrorLine, "Error " + std::to_string(answer.Status) + ".");
                ASSERT_FALSE(run.Current().Polling);
                ASSERT_EQ(Folder.Read(), before) << "a failed scan wrote to the log";
                continue;
            }
            // All 16 channel lines must match their volts, including NaN, infinities and
            // denormals.
            for (int channel = 0; channel < 16; ++channel) {
                const std::string problem = drills::CheckChannelLine(
                    view.Lines[static_cast<std::size_t>(channel)], channel, answer.Volts[channel], separator);
                ASSERT_EQ(problem, "");
            }
            const std::string after = Folder.Read();
            ASSERT_EQ(after.substr(0, before.size()), before) << "the log changed behind its end";
            // The tail must be exactly one row, numbered by the good scans before it, so rows run
            // 0, 1, 2 and so on.
            const std::string problem = drills::CheckRow(
                std::string_view(after).substr(before.size()), goodScans, answer.Volts.data(), separator);
            ASSERT_EQ(problem, "");
            ++goodScans;
        }
        run.Stop();

        // The channels must be shown once per good scan and never for a failed one.
        ASSERT_EQ(view.ChannelShows, goodScans);
        // Each scan call must carry the chosen device position unchanged, the range code the table
        // gives for the chosen position, and a zeroed values buffer.
        for (const fake::Call& call : fake::Board().CallsTo("ADC_GetImmediateScanV")) {
            ASSERT_EQ(call.DeviceIndex, static_cast<std::int64_t>(devicePosition));
            ASSERT_EQ(call.RangeCode, *RangeCodeAt(rangePosition));
            ASSERT_TRUE(call.ValuesZeroed);
        }
        std::vector<std::int64_t> rowNumbers;
        // After Stop, the whole log must parse as a header followed by rows numbered 0 to
        // goodScans - 1.
        ASSERT_EQ(drills::CheckWholeLog(Folder.Read(), separator, rowNumbers), "");
        ASSERT_EQ(drills::CheckNumberedFromZero(rowNumbers), "");
        ASSERT_EQ(rowNumbers.size(), static_cast<std::size_t>(goodScans));
    }
}

} // namespace
