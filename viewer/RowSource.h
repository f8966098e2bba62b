#pragma once

#include "acquisition/Channels.h"
#include "acquisition/RowTimes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace pellomir::view {

// Where rows the run no longer holds in memory are read again: the log they
// were first read from. Indexes count the rows of the run on show, from 0 at
// its first row, as RunData numbers them.
class RowSource {
public:
    // Reads the rows [first, first + numbers.size()) into numbers[i] and
    // volts[channel][i]; false when the file no longer holds them (it was
    // replaced, cut short or cannot be read), and then nothing read counts.
    virtual bool Reread(std::size_t first, std::span<std::int64_t> numbers,
        const std::array<float*, kChannelCount>& volts) = 0;

protected:
    ~RowSource() = default;
};

// The same for the times of the side file, indexed as the times taken (a
// time whose row does not rise past the last one's is not taken, and counts
// no index).
class TimeSource {
public:
    // Reads the times [first, first + times.size()); false as for rows.
    virtual bool Reread(std::size_t first, std::span<RowTime> times) = 0;

protected:
    ~TimeSource() = default;
};

} // namespace pellomir::view
