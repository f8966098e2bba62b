// The stand-in's waves, converter and range codes as pure functions, at fixed
// times, against values worked out by hand.
#include "board/sim/Signal.h"
#include "board/sim/Config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace pellomir::sim;

// Times are in nanoseconds, so 250 * kMs is a quarter of a 1 Hz period.
constexpr std::int64_t kMs = 1'000'000;

// One range code with the full scale DecodeRange must give, or nullopt where it must reject the
// code; Name becomes the test's name and what gtest prints for the row.
struct RangeRow {
    const char* Name;
    std::uint32_t Code;
    std::optional<double> FullScale;
    friend std::ostream& operator<<(std::ostream& out, const RangeRow& c) { return out << c.Name; }
};

// The first seven rows are the accepted codes. A decoder that ignored the low or the second byte,
// or read the bytes in reverse order, would accept one of the rows that must fail.
const RangeRow kRangeRows[] = {
    {"Pm12", 0x3432E142u, 12.0},
    {"Pm5", 0x3031E142u, 5.0},
    {"Pm2_5", 0x3530E142u, 2.5},
    {"Pm1_25", 0xBD32E142u, 1.25},
    {"Pm0_625", 0xBC31E142u, 0.625},
    {"Pm0_3125", 0x3835E142u, 0.3125},
    {"Pm10", 0x3032E142u, 10.0},
    // Neighbours of real codes, a code with its bytes reversed, and the extremes.
    {"Zero", 0u, std::nullopt},
    {"AllOnes", 0xFFFFFFFFu, std::nullopt},
    {"LowByteOneUp", 0x3031E143u, std::nullopt},
    {"SecondByteOneDown", 0x3031E042u, std::nullopt},
    {"BytesReversed", 0x42E13130u, std::nullopt},
    {"TenVoltsLowByteOneDown", 0x3032E141u, std::nullopt},
};

class RangeCodes : public testing::TestWithParam<RangeRow> { };

TEST_P(RangeCodes, DecodeToTheirFullScaleOrToNothing)
{
    // Comparing optionals checks both whether a full scale came back and its value, so 5.0 against
    // nullopt fails.
    EXPECT_EQ(DecodeRange(GetParam().Code), GetParam().FullScale);
}

// Each instance is named after its row, for example
// Codes/RangeCodes.DecodeToTheirFullScaleOrToNothing/Pm5.
INSTANTIATE_TEST_SUITE_P(
    Codes, RangeCodes, testing::ValuesIn(kRangeRows), [](const auto& info) { return std::string(info.param.Name); });

// Expected values are exact binary fractions, so the test below compares them with EXPECT_EQ and
// no tolerance.
struct ConverterRow {
    const char* Name;
    double Volts;
    double FullScale;
    double Expected;
    friend std::ostream& operator<<(std::ostream& out, const ConverterRow& c) { return out << c.Name; }
};

// One step of +-5 V is 10 / 65536 = 0.000152587890625 V; of +-0.3125 V, 9.5367431640625e-06 V.
const ConverterRow kConverterRows[] = {
    {"Zero", 0.0, 5.0, 0.0},
    {"GridPoint", 0.3125, 5.0, 0.3125},
    {"LessThanHalfAStepUp", 0.3125 + 0.49 * 0.000152587890625, 5.0, 0.3125},
    {"LessThanHalfAStepDown", 0.3125 - 0.49 * 0.000152587890625, 5.0, 0.3125},
    {"MoreThanHalfAStepUp", 0.3125 + 0.51 * 0.000152587890625, 5.0, 0.312652587890625},
    {"MoreThanHalfAStepDown", 0.3125 - 0.51 * 0.000152587890625, 5.0, 0.312347412109375},
    {"TwoAndAHalfStepsUp", 0.3125 + 2.51 * 0.000152587890625, 5.0, 0.312957763671875},
    {"FullScaleIsOneStepShort", 5.0, 5.0, 4.999847412109375},
    {"FarAboveClamps", 100.0, 5.0, 4.999847412109375},
    {"NegativeFullScale", -5.0, 5.0, -5.0},
    {"FarBelowClamps", -100.0, 5.0, -5.0},
    {"SmallestRangeTop", 0.3125, 0.3125, 0.3124904632568359375},
    {"SmallestRangeBottom", -0.3125, 0.3125, -0.3125},
    {"PlusInfinity", std::numeric_limits<double>::infinity(), 12.0, 11.999633789062500},
    {"MinusInfinity", -std::numeric_limits<double>::infinity(), 12.0, -12.0},
    {"NotANumberReadsAsTheMiddleCode", std::numeric_limits<double>::quiet_NaN(), 12.0, 0.0},
};

class Converter : public testing::TestWithParam<ConverterRow> { };

TEST_P(Converter, RoundsToTheNearestOf65536StepsAndClampsToItsEnds)
{
    // The codes run from -32768 to 32767 steps, so the bottom of the range is reachable and the
    // top is one step short. For example, 0.3125 V on ±5 V is exactly 2048 steps, and 0.51 of a
    // step more rounds to 2049 steps, 0.312652587890625. Infinity on ±12 V clamps to 12 - 24 /
    // 65536 = 11.9996337890625.
    EXPECT_EQ(QuantizeVolts(GetParam().Volts, GetParam().FullScale), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Levels, Converter, testing::ValuesIn(kConverterRows),
    [](const auto& info) { return std::string(info.param.Name); });

// ElapsedNs is the time since reset at which the wave is sampled, and Volts is its expected value.
struct WaveRow {
    const char* Name;
    WaveKind Kind;
    std::int64_t ElapsedNs;
    double Volts;
    friend std::ostream& operator<<(std::ostream& out, const WaveRow& c) { return out << c.Name; }
};

// Amplitude 2 V, 1 Hz, offset 0.5 V: every kind at the quarters of its
// period and past the first period's end.
const WaveRow kWaveRows[] = {
    {"DcAtZero", WaveKind::Dc, 0, 0.5},
    {"DcLater", WaveKind::Dc, 1125 * kMs, 0.5},
    {"SineAtZero", WaveKind::Sine, 0, 0.5},
    {"SineAtAQuarter", WaveKind::Sine, 250 * kMs, 2.5},
    {"SineAtAHalf", WaveKind::Sine, 500 * kMs, 0.5},
    {"SineAtThreeQuarters", WaveKind::Sine, 750 * kMs, -1.5},
    {"SineInTheSecondPeriod", WaveKind::Sine, 1125 * kMs, 1.9142135623730951},
    {"TriangleAtZero", WaveKind::Triangle, 0, 0.5},
    {"TriangleAtAnEighth", WaveKind::Triangle, 125 * kMs, 1.5},
    {"TriangleAtAQuarter", WaveKind::Triangle, 250 * kMs, 2.5},
    {"TriangleAtAHalf", WaveKind::Triangle, 500 * kMs, 0.5},
    {"TriangleAtThreeQuarters", WaveKind::Triangle, 750 * kMs, -1.5},
    {"TriangleInTheSecondPeriod", WaveKind::Triangle, 1125 * kMs, 1.5},
    {"SquareAtZero", WaveKind::Square, 0, 2.5},
    {"SquareJustBeforeAHalf", WaveKind::Square, 499 * kMs, 2.5},
    {"SquareJustAfterAHalf", WaveKind::Square, 501 * kMs, -1.5},
    {"SquareInTheSecondPeriod", WaveKind::Square, 1125 * kMs, 2.5},
    {"RampAtZero", WaveKind::Ramp, 0, -1.5},
    {"RampAtAQuarter", WaveKind::Ramp, 250 * kMs, -0.5},
    {"RampAtAHalf", WaveKind::Ramp, 500 * kMs, 0.5},
    {"RampAtThreeQuarters", WaveKind::Ramp, 750 * kMs, 1.5},
    {"RampInTheSecondPeriod", WaveKind::Ramp, 1125 * kMs, -1.0},
};

class Waves : public testing::TestWithParam<WaveRow> { };

TEST_P(Waves, TakeTheirValueAtTheTimeSinceReset)
{
    // Fields are kind, amplitude 2 V, frequency 1 Hz, offset 0.5 V and noise 0, so no random term
    // enters these rows.
    const ChannelSignal signal {GetParam().Kind, 2.0, 1.0, 0.5, 0.0};
    // The two zeros are the board and the channel, which only the noise depends on. Sine at 1125
    // ms is 0.5 + 2 sin(2π · 0.125) = 1.9142. Ramp starts at offset minus amplitude, -1.5, and
    // climbs 4 V per period, so it reads -1.5 + 0.125 · 4 = -1.0. The 1e-9 tolerance covers the
    // sine's rounding.
    EXPECT_NEAR(WaveVolts(signal, 0, 0, GetParam().ElapsedNs), GetParam().Volts, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Waves, testing::ValuesIn(kWaveRows), [](const auto& info) { return std::string(info.param.Name); });

// A board with a time per scan samples at the scan count, whatever the clock
// says; one without follows the clock.
TEST(SampleTime, IsTheClockOrTheScanCountTimesTheTimePerScan)
{
    // A default BoardConfig has no time per scan, so the sample time is the clock argument, 1234,
    // and the scan count 3 is ignored.
    BoardConfig clocked;
    BoardConfig pinned;
    pinned.TimePerScanMs = 100;
    EXPECT_EQ(SampleTimeNs(clocked, 3, 1234), 1234);
    // With 100 ms per scan, scan 1 samples at 100 ms and scan 3 at 300 ms, even when the clock
    // reads 99 s.
    EXPECT_EQ(SampleTimeNs(pinned, 1, 1234), 100 * kMs);
    EXPECT_EQ(SampleTimeNs(pinned, 3, 99'000 * kMs), 300 * kMs);
    pinned.TimePerScanMs = 3'600'000;
    // 3,600,000 ms times 1,000,000 scans is 3.6e18 ns, which still fits below the int64 maximum of
    // about 9.22e18, so this product must come back exact.
    EXPECT_EQ(SampleTimeNs(pinned, 1'000'000, 0), std::int64_t {3'600'000} * 1'000'000 * kMs);
    // The largest scan count overflows any product; the test only requires that the result is not
    // negative, not any particular value.
    EXPECT_GE(SampleTimeNs(pinned, std::numeric_limits<std::uint64_t>::max(), 0), 0) << "never negative";
}

TEST(Noise, StaysWithinItsPeakIsFixedByBoardChannelAndTimeAndVaries)
{
    // A DC signal at 2 V with a noise peak of 0.5 V, so every sample must lie in [1.5, 2.5).
    const ChannelSignal noisy {WaveKind::Dc, 0.0, 0.0, 2.0, 0.5};
    double lowest = 1e9;
    double highest = -1e9;
    for (std::int64_t ms = 0; ms < 200; ++ms) {
        const double volts = WaveVolts(noisy, 0, 0, ms * kMs);
        EXPECT_GE(volts, 1.5);
        EXPECT_LT(volts, 2.5);
        // The noise depends only on board, channel and time, so the same sample computed twice
        // must match exactly.
        EXPECT_EQ(volts, WaveVolts(noisy, 0, 0, ms * kMs)) << "a scan can be recomputed";
        lowest = std::min(lowest, volts);
        highest = std::max(highest, volts);
    }
    // A spread over 0.5 of the possible 1 V shows the noise actually varies over 200 samples.
    EXPECT_GT(highest - lowest, 0.5) << "two hundred noisy samples nearly alike";
    EXPECT_NE(WaveVolts(noisy, 0, 0, 7 * kMs), WaveVolts(noisy, 0, 1, 7 * kMs)) << "channels differ";
    EXPECT_NE(WaveVolts(noisy, 0, 0, 7 * kMs), WaveVolts(noisy, 1, 0, 7 * kMs)) << "boards differ";
}

// Board b's channel c carries board 0's channel (c + 5 b) mod 16 at 1 + b times its frequency.
TEST(DefaultBoards, CarryTheirDocumentedSignals)
{
    const SimConfig config = DefaultConfig();
    // The rows below index both boards, so a missing second board must stop the test before it
    // reads out of range.
    ASSERT_EQ(config.Boards.size(), 2u);
    const struct {
        std::size_t Board;
        std::size_t Channel;
        WaveKind Kind;
        double Amplitude;
        double Frequency;
        double Offset;
        double Noise;
    } rows[] = {
        {0, 0, WaveKind::Sine, 1.0, 0.5, 0.0, 0.0},
        {0, 6, WaveKind::Ramp, 4.0, 0.1, 0.0, 0.0},
        {0, 7, WaveKind::Dc, 0.0, 0.0, 1.0, 0.0},
        {0, 11, WaveKind::Dc, 0.0, 0.0, 0.0, 0.2},
        {0, 15, WaveKind::Dc, 0.0, 0.0, 4.75, 0.0},
        {1, 0, WaveKind::Square, 2.0, 1.0, 0.0, 0.0},
        {1, 2, WaveKind::Dc, 0.0, 0.0, 1.0, 0.0},
        {1, 10, WaveKind::Dc, 0.0, 0.0, 4.75, 0.0},
        {1, 11, WaveKind::Sine, 1.0, 1.0, 0.0, 0.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("board " + std::to_string(row.Board) + " channel " + std::to_string(row.Channel));
        const ChannelSignal& signal = config.Boards[row.Board].Channels[row.Channel];
        EXPECT_EQ(signal.Kind, row.Kind);
        EXPECT_EQ(signal.Amplitude, row.Amplitude);
        EXPECT_EQ(signal.Frequency, row.Frequency);
        EXPECT_EQ(signal.Offset, row.Offset);
        EXPECT_EQ(signal.Noise, row.Noise);
    }
    EXPECT_EQ(config.Boards[0].Name, "Simulated board 0");
    EXPECT_EQ(config.Boards[1].Name, "Simulated board 1");
}

} // namespace
