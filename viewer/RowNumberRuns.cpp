/*
 * Stores row numbers as runs rising by one, so a log numbered in step costs one entry; lookups
 * binary-search the runs by starting index or by running greatest number.
 */
#include "viewer/RowNumberRuns.h"

#include <algorithm>
#include <limits>

namespace pellomir::view {

void RowNumberRuns::Append(std::int64_t number)
{
    // The max check keeps Last() + 1 from overflowing. After 5, 6, 7, an 8 extends the run, and a
    // 3 opens a new run at index 3.
    const bool goesOn = Count > 0 && Last() != std::numeric_limits<std::int64_t>::max() && number == Last() + 1;
    if (goesOn)
        Runs.back().Greatest = std::max(Runs.back().Greatest, number);
    else
        Runs.push_back({Count, number, Runs.empty() ? number : std::max(Runs.back().Greatest, number)});
    ++Count;
}

std::int64_t RowNumberRuns::AtInRuns(std::size_t index) const
{
    // The last run starting at or before index holds it; the list must not be empty.
    const auto run = std::upper_bound(Runs.begin(), Runs.end(), index, [](std::size_t value, const Run& r) {
        return value < r.Index;
    }) - 1;
    return run->First + static_cast<std::int64_t>(index - run->Index);
}

std::size_t RowNumberRuns::IndexAtOrAfter(std::int64_t number) const
{
    // Every number before the first run to reach `number` is below it, and
    // within that run numbers rise by one.
    const auto run = std::lower_bound(
        Runs.begin(), Runs.end(), number, [](const Run& r, std::int64_t value) { return r.Greatest < value; });
    if (run == Runs.end())
        return Count;
    if (number <= run->First)
        return run->Index;
    return run->Index + static_cast<std::size_t>(number - run->First);
}

} // namespace pellomir::view
