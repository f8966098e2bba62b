#pragma once

#include "viewer/RowSource.h"
#include "viewer/RunData.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

namespace pellomir::view::fake {

// The values of a run made up for tests: row `index`, channel `channel`. A
// few of channel 3 are NaN or infinite.
inline float MadeUpVolts(std::size_t index, std::size_t channel)
{
    if (channel == 3 && index % 1009 == 17)
        return std::numeric_limits<float>::quiet_NaN();
    if (channel == 3 && index % 2003 == 5)
        return std::numeric_limits<float>::infinity();
    const double wave = std::sin(static_cast<double>(index) * (0.0007 + 0.0003 * static_cast<double>(channel)));
    const double jitter = static_cast<double>((index * 2654435761U + channel * 40503U) % 1000) * 1e-4;
    return static_cast<float>((1.0 + static_cast<double>(channel)) * wave + jitter);
}

// A log that gives its rows again as first read, computed from their index;
// it counts its calls, and can be told to fail.
class FakeRowSource final : public RowSource {
public:
    enum class Fault { None, Refuses, WrongNumbers, Throws };

    std::function<float(std::size_t, std::size_t)> Volts = MadeUpVolts;
    std::int64_t FirstNumber = 0;
    // Rereads that reach this row or beyond fail so.
    std::size_t FailFrom = std::numeric_limits<std::size_t>::max();
    Fault FailsAs = Fault::Refuses;

    std::atomic<std::size_t> Calls {0};
    std::atomic<std::size_t> RowsRead {0};
    std::atomic<int> MostAtOnce {0};

    bool Reread(
        std::size_t first, std::span<std::int64_t> numbers, const std::array<float*, kChannelCount>& volts) override
    {
        const int atOnce = ++InFlight;
        int most = MostAtOnce.load();
        while (atOnce > most && !MostAtOnce.compare_exchange_weak(most, atOnce)) { }
        ++Calls;
        RowsRead += numbers.size();
        bool read = true;
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            numbers[i] = FirstNumber + static_cast<std::int64_t>(first + i);
            for (std::size_t channel = 0; channel < kChannelCount; ++channel)
                volts[channel][i] = Volts(first + i, channel);
        }
        if (first + numbers.size() > FailFrom) {
            switch (FailsAs) {
            case Fault::None:
                break;
            case Fault::Refuses:
                read = false;
                break;
            case Fault::WrongNumbers:
                numbers[numbers.size() - 1] += 1; // another run's rows in the file now
                break;
            case Fault::Throws:
                --InFlight;
                throw std::runtime_error("cannot read");
            }
        }
        --InFlight;
        return read;
    }

private:
    std::atomic<int> InFlight {0};
};

// Appends the source's first `rows` rows to `data`, a row at a time or as
// columns of uneven lengths.
inline void AppendMadeUp(RunData& data, const FakeRowSource& source, std::size_t rows, bool asColumns)
{
    if (!asColumns) {
        for (std::size_t index = data.Size(); index < rows; ++index) {
            LogSample sample;
            sample.RowNumber = source.FirstNumber + static_cast<std::int64_t>(index);
            for (std::size_t channel = 0; channel < kChannelCount; ++channel)
                sample.Volts[channel] = source.Volts(index, channel);
            data.Append(sample);
        }
        return;
    }
    std::size_t piece = 1000;
    for (std::size_t at = data.Size(); at < rows; piece = piece * 7 % 30011 + 1) {
        const std::size_t n = std::min(piece, rows - at);
        std::vector<std::int64_t> numbers(n);
        std::vector<std::vector<float>> columns(kChannelCount, std::vector<float>(n));
        std::array<const float*, kChannelCount> volts {};
        for (std::size_t i = 0; i < n; ++i) {
            numbers[i] = source.FirstNumber + static_cast<std::int64_t>(at + i);
            for (std::size_t channel = 0; channel < kChannelCount; ++channel)
                columns[channel][i] = source.Volts(at + i, channel);
        }
        for (std::size_t channel = 0; channel < kChannelCount; ++channel)
            volts[channel] = columns[channel].data();
        data.Append(numbers, volts);
        at += n;
    }
}

// Room for this many chunks of rows.
inline std::size_t ChunksBudget(std::size_t chunks)
{
    // A chunk's values and its blocks' extremes, a little over a mebibyte.
    constexpr std::size_t chunk = kChannelCount * RunData::kChunkRows * sizeof(float)
        + kChannelCount * (RunData::kChunkRows / RunData::kBlockRows) * sizeof(RunData::Extent);
    return chunks * chunk + 1024;
}

} // namespace pellomir::view::fake
