// The search for a crossing on a run of six million rows (a week at 10 rows
// a second), held as the live plot holds them: how long one F3 takes where
// the next crossing is far away, beside a walk over every row. A harness:
// the rows are made in memory, not read from a file, and no window draws
// what is found.
#include "viewer/Search.h"

#include <chrono>
#include <cmath>
#include <cstdio>

using namespace pellomir;
using namespace pellomir::view;

namespace {

constexpr std::size_t kRows = 6'000'000;

template <typename Find> double MsOf(int times, Find find)
{
    const auto start = std::chrono::steady_clock::now();
    for (int time = 0; time < times; ++time)
        find();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / times;
}

} // namespace

int main()
{
    RunData rows;
    LogSample sample;
    for (std::size_t index = 0; index < kRows; ++index) {
        sample.RowNumber = static_cast<std::int64_t>(index);
        // Noise about 1 V, then one step to 4 V for the last thousand rows;
        // channel 1 noise about the level itself.
        const double noise = 0.5 * std::sin(static_cast<double>(index) * 0.37);
        sample.Volts[0] = (index + 1000 >= kRows ? 4.0 : 1.0) + noise;
        sample.Volts[1] = 2.5 + noise;
        rows.Append(sample);
    }

    std::size_t found = 0;
    const double far = MsOf(20, [&] {
        const std::optional<Crossing> next = NextCrossing(rows, 0, 2.5, Direction::Rising, 0);
        found += next ? next->Index : 0;
    });
    const double farBack = MsOf(20, [&] {
        const std::optional<Crossing> previous = PreviousCrossing(rows, 0, 2.5, Direction::Either, kRows - 1000);
        found += previous ? 1 : 0;
    });
    const double near = MsOf(1000, [&] {
        const std::optional<Crossing> next = NextCrossing(rows, 1, 2.5, Direction::Either, kRows / 2);
        found += next ? next->Index : 0;
    });
    // Every row compared, as a search without the blocks' extents would.
    const double walk = MsOf(5, [&] {
        std::optional<bool> above;
        for (std::size_t index = 0; index < kRows; ++index) {
            const float value = rows.Value(0, index);
            if (!std::isfinite(value))
                continue;
            const bool side = value >= 2.5;
            if (above && !*above && side) {
                found += index;
                break;
            }
            above = side;
        }
    });
    std::printf("rows %zu\n", kRows);
    std::printf("next crossing 6 million rows on:     %8.3f ms\n", far);
    std::printf("previous crossing, none in the run:  %8.3f ms\n", farBack);
    std::printf("next crossing a few rows on:         %8.3f us\n", near * 1000);
    std::printf("the same far one row by row:         %8.3f ms\n", walk);
    std::printf("(found %zu)\n", found);
    return 0;
}
