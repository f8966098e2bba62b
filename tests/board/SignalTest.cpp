#include "SimLibrary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <thread>

namespace {

struct RangeCase {
    const char* Name;
    std::uint32_t Code;
    double FullScale;
    friend std::ostream& operator<<(std::ostream& out, const RangeCase& c) { return out << c.Name; }
};

const RangeCase kRangeCases[] = {
    {"Pm12", 0x3432E142u, 12.0},
    {"Pm5", 0x3031E142u, 5.0},
    {"Pm2_5", 0x3530E142u, 2.5},
    {"Pm1_25", 0xBD32E142u, 1.25},
    {"Pm0_625", 0xBC31E142u, 0.625},
    {"Pm0_3125", 0x3835E142u, 0.3125},
    {"Pm10", 0x3032E142u, 10.0},
};

double Step(double fullScale)
{
    return 2.0 * fullScale / 65536.0;
}

// Channels 0..5 hold DC levels that probe both ends of every range and the middle.
const char* const kProbeBoard = R"(boards = 1
board.0.channel.0.kind = dc
board.0.channel.0.offset = 100
board.0.channel.1.kind = dc
board.0.channel.1.offset = -100
board.0.channel.2.kind = dc
board.0.channel.2.offset = 0
board.0.channel.3.kind = dc
board.0.channel.3.offset = 0.3125
board.0.channel.4.kind = dc
board.0.channel.4.offset = -0.3125
board.0.channel.5.kind = dc
board.0.channel.5.offset = 0.1
)";

class RangeDecoding : public testing::TestWithParam<RangeCase> { };

// The ends of each range show its code was read as the right span; the converter's top code is
// one step short of full scale, as on a bipolar 16-bit converter.
TEST_P(RangeDecoding, ClampsToTheSpanOfItsCodeOnAGridOf65536Steps)
{
    const RangeCase& range = GetParam();
    SimLibrary library(SimSetup().Config(kProbeBoard));
    const auto scan = library.Scan(0, range.Code);
    ASSERT_EQ(scan.Status, 0u);
    const double step = Step(range.FullScale);
    EXPECT_EQ(scan.Values[0], range.FullScale - step);
    EXPECT_EQ(scan.Values[1], -range.FullScale);
    EXPECT_EQ(scan.Values[2], 0.0);
    if (range.FullScale == 0.3125) {
        EXPECT_EQ(scan.Values[3], 0.3125 - step);
        EXPECT_EQ(scan.Values[4], -0.3125);
    }
    for (int channel = 0; channel < 6; ++channel) {
        const double codes = (scan.Values[channel] + range.FullScale) / step;
        EXPECT_EQ(codes, std::round(codes)) << "channel " << channel << " is off the converter's grid";
    }
    // Inside the span a level comes back as the nearest point of the grid.
    for (int channel = 3; channel < 6; ++channel) {
        const double level[] = {0.3125, -0.3125, 0.1};
        if (range.FullScale > 0.3125) {
            EXPECT_LE(std::abs(scan.Values[channel] - level[channel - 3]), step / 2) << "channel " << channel;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllSeven, RangeDecoding, testing::ValuesIn(kRangeCases),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(RangeDecoding, RejectsAnyOtherCodeAndWritesNothing)
{
    SimLibrary library(SimSetup().Config(kProbeBoard));
    // Neighbours of real codes, a code with its bytes reversed, and the extremes.
    for (const std::uint32_t code : {0u, 0xFFFFFFFFu, 0x3031E143u, 0x3031E042u, 0x42E13130u, 0x3032E141u}) {
        const auto scan = library.Scan(0, code);
        EXPECT_EQ(scan.Status, 2u) << std::hex << code;
        for (const double value : scan.Values)
            EXPECT_EQ(value, SimLibrary::kSentinel) << std::hex << code;
    }
}

TEST(Quantization, RoundsToTheNearestStepOfTheSpanOver65536)
{
    // Around 0.3125 V, a point of the +-5 V grid: levels a little less and a little more than half a
    // step away.
    const double step = Step(5.0);
    const struct {
        double StepsAway;
        double Expected;
    } cases[] = {
        {0.0, 0.3125},
        {0.49, 0.3125},
        {-0.49, 0.3125},
        {0.51, 0.3125 + step},
        {-0.51, 0.3125 - step},
        {1.0, 0.3125 + step},
        {2.51, 0.3125 + 3 * step},
    };
    std::string config = "boards = 1\n";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        char level[64];
        std::snprintf(level, sizeof level, "%.17g", 0.3125 + cases[i].StepsAway * step);
        const std::string prefix = "board.0.channel." + std::to_string(i) + ".";
        config += prefix + "kind = dc\n" + prefix + "offset = " + level + "\n";
    }
    SimLibrary library(SimSetup().Config(config));
    const auto scan = library.Scan(0, 0x3031E142u);
    ASSERT_EQ(scan.Status, 0u);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(scan.Values[i], cases[i].Expected) << cases[i].StepsAway << " steps away";
}

// The waves, sampled at a time known to within the span of two calls: between the reset and the
// scan the test waits, and the value must lie where the wave was during that window.
double Ideal(const std::string& kind, double amplitude, double frequency, double offset, double seconds)
{
    const double cycles = frequency * seconds;
    const double phase = cycles - std::floor(cycles);
    double wave = 0.0;
    if (kind == "sine")
        wave = std::sin(2 * std::numbers::pi * phase);
    else if (kind == "triangle")
        wave = phase < 0.25 ? 4 * phase : phase < 0.75 ? 2 - 4 * phase : 4 * phase - 4;
    else if (kind == "square")
        wave = phase < 0.5 ? 1 : -1;
    else if (kind == "ramp")
        wave = 2 * phase - 1;
    return offset + amplitude * wave;
}

TEST(Waves, EachKindFollowsItsShapeInTimeSinceReset)
{
    const char* const kinds[] = {"dc", "sine", "triangle", "square", "ramp"};
    const double amplitude = 4.0, frequency = 0.1, offset = 1.0;
    std::string config = "boards = 1\n";
    for (int channel = 0; channel < 5; ++channel) {
        const std::string prefix = "board.0.channel." + std::to_string(channel) + ".";
        config += prefix + "kind = " + kinds[channel] + "\n" + prefix + "amplitude = 4\n" + prefix + "frequency = 0.1\n"
            + prefix + "offset = 1\n";
    }
    SimLibrary library(SimSetup().Config(config));
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    ASSERT_EQ(library.Reset(0), 0u);
    const auto t1 = Clock::now();
    // A quarter of a second moves every wave well away from its value at zero.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const auto t2 = Clock::now();
    const auto scan = library.Scan(0, 0x3432E142u);
    const auto t3 = Clock::now();
    ASSERT_EQ(scan.Status, 0u);
    const double earliest = std::chrono::duration<double>(t2 - t1).count();
    const double latest = std::chrono::duration<double>(t3 - t0).count();
    if (latest >= 0.25 / frequency)
        GTEST_SKIP() << "the scan came later than a quarter period after the reset";
    for (int channel = 0; channel < 5; ++channel) {
        // Every shape is monotonic in its first quarter period, so the window's ends bound it.
        const double atEarliest = Ideal(kinds[channel], amplitude, frequency, offset, earliest);
        const double atLatest = Ideal(kinds[channel], amplitude, frequency, offset, latest);
        const double low = std::min(atEarliest, atLatest);
        const double high = std::max(atEarliest, atLatest);
        const double step = Step(12.0);
        EXPECT_GE(scan.Values[channel], low - step) << kinds[channel];
        EXPECT_LE(scan.Values[channel], high + step) << kinds[channel];
    }
}

TEST(Waves, NoiseStaysWithinItsPeakAndVaries)
{
    SimLibrary library(SimSetup().Config("boards = 1\n"
                                         "board.0.channel.0.kind = dc\n"
                                         "board.0.channel.0.offset = 2\n"
                                         "board.0.channel.0.noise = 0.5\n"
                                         "board.0.channel.1.kind = dc\n"
                                         "board.0.channel.1.offset = 2\n"));
    double lowest = 1e9, highest = -1e9;
    for (int i = 0; i < 50; ++i) {
        const auto scan = library.Scan(0, 0x3031E142u);
        ASSERT_EQ(scan.Status, 0u);
        lowest = std::min(lowest, scan.Values[0]);
        highest = std::max(highest, scan.Values[0]);
        EXPECT_LE(std::abs(scan.Values[1] - 2.0), Step(5.0) / 2) << "a channel without noise is steady";
    }
    EXPECT_GE(lowest, 1.5 - Step(5.0));
    EXPECT_LE(highest, 2.5 + Step(5.0));
    EXPECT_GT(highest - lowest, 0.01) << "fifty noisy scans all alike";
}

TEST(DefaultBoards, CarryTheirDocumentedLevelsAndDifferFromEachOther)
{
    SimLibrary library;
    ASSERT_EQ(library.Highest(), 1);
    const auto first = library.Scan(0, 0x3432E142u);
    const auto second = library.Scan(1, 0x3432E142u);
    ASSERT_EQ(first.Status, 0u);
    ASSERT_EQ(second.Status, 0u);
    const double step = Step(12.0);
    // Board 0's steady channels, and the same levels five channels earlier on board 1.
    EXPECT_NEAR(first.Values[7], 1.0, step);
    EXPECT_NEAR(first.Values[8], -2.5, step);
    EXPECT_NEAR(first.Values[15], 4.75, step);
    EXPECT_NEAR(second.Values[2], 1.0, step);
    EXPECT_NEAR(second.Values[3], -2.5, step);
    EXPECT_NEAR(second.Values[10], 4.75, step);
    EXPECT_NE(first.Values, second.Values);
    for (const double value : first.Values) {
        EXPECT_GE(value, -12.0);
        EXPECT_LT(value, 12.0);
    }
}

} // namespace
