#include "board/sim/Signal.h"

#include <array>
#include <cmath>
#include <numbers>

namespace pellomir::sim {

namespace {

struct RangeEntry {
    std::uint32_t Code;
    double FullScale; // volts
};

// The board's own table: the program's table is deliberately not shared, so a wrong code there
// fails the scan instead of passing unseen.
constexpr std::array<RangeEntry, 7> kRangeCodes {{
    {0x3432E142u, 12.0},
    {0x3031E142u, 5.0},
    {0x3530E142u, 2.5},
    {0xBD32E142u, 1.25},
    {0xBC31E142u, 0.625},
    {0x3835E142u, 0.3125},
    {0x3032E142u, 10.0},
}};

constexpr double kConverterCodes = 65536.0;

std::uint64_t Mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Uniform in [-1, 1), fixed by board, channel and time so a scan can be recomputed.
double NoiseUnit(std::uint32_t board, std::uint32_t channel, std::int64_t elapsedNs)
{
    const std::uint64_t h = Mix(Mix((std::uint64_t {board} << 8) | channel) ^ static_cast<std::uint64_t>(elapsedNs));
    return static_cast<double>(h >> 11) * 0x1.0p-52 - 1.0;
}

} // namespace

std::optional<double> DecodeRange(std::uint32_t rangeCode)
{
    for (const RangeEntry& entry : kRangeCodes)
        if (entry.Code == rangeCode)
            return entry.FullScale;
    return std::nullopt;
}

std::int64_t SampleTimeNs(const BoardConfig& board, std::uint64_t scanNumber, std::int64_t clockNs)
{
    if (board.TimePerScanMs == 0)
        return clockNs;
    // In unsigned 63 bits: some 292 years of signal time, then it starts over rather than overflow.
    const std::uint64_t ns = scanNumber * board.TimePerScanMs * 1'000'000ull;
    return static_cast<std::int64_t>(ns & 0x7FFF'FFFF'FFFF'FFFFull);
}

double WaveVolts(const ChannelSignal& signal, std::uint32_t board, std::uint32_t channel, std::int64_t elapsedNs)
{
    const double seconds = static_cast<double>(elapsedNs) * 1e-9;
    const double cycles = signal.Frequency * seconds;
    const double phase = cycles - std::floor(cycles); // 0..1 within the period
    double wave = 0.0;
    switch (signal.Kind) {
    case WaveKind::Dc:
        break;
    case WaveKind::Sine:
        wave = std::sin(2.0 * std::numbers::pi * phase);
        break;
    case WaveKind::Triangle: // starts at 0 rising, like the sine
        wave = phase < 0.25 ? 4.0 * phase : phase < 0.75 ? 2.0 - 4.0 * phase : 4.0 * phase - 4.0;
        break;
    case WaveKind::Square:
        wave = phase < 0.5 ? 1.0 : -1.0;
        break;
    case WaveKind::Ramp: // -1 up to 1, then back
        wave = 2.0 * phase - 1.0;
        break;
    }
    double volts = signal.Offset + signal.Amplitude * wave;
    if (signal.Noise != 0.0)
        volts += signal.Noise * NoiseUnit(board, channel, elapsedNs);
    return volts;
}

double QuantizeVolts(double volts, double fullScale)
{
    const double step = 2.0 * fullScale / kConverterCodes;
    double code = std::isnan(volts) ? kConverterCodes / 2.0 : std::floor((volts + fullScale) / step + 0.5);
    if (code < 0.0)
        code = 0.0;
    if (code > kConverterCodes - 1.0)
        code = kConverterCodes - 1.0;
    return -fullScale + code * step;
}

} // namespace pellomir::sim
