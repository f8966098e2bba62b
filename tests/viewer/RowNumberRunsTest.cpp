#include "viewer/RowNumberRuns.h"
#include "viewer/TimeColumns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

using namespace pellomir::view;

namespace {

// Against the plain list: every number as it came, and for every number the
// first index in that order whose number is at least it, also where the
// numbers fall.
TEST(RowNumberRuns, AnswersAsThePlainListInTheOrderNumbersCame)
{
    constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
    const struct {
        const char* Name;
        std::vector<std::int64_t> Numbers;
    } cases[] = {
        {"none", {}},
        {"one run", {0, 1, 2, 3, 4}},
        {"gaps", {5, 6, 9, 10, 20}},
        {"repeated", {3, 3, 4, 4}},
        // A falling run between two rising ones: a search by each run's last
        // number alone lands past row 8.
        {"falls and rises again", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 5, 6, 20, 21, 22}},
        {"starts high, then low", {10, 11, 12, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"falling throughout", {9, 8, 7, 6}},
        {"at the end of the numbers", {kMost - 2, kMost - 1, kMost, kMost}},
    };
    for (const auto& c : cases) {
        RowNumberRuns runs;
        for (const std::int64_t number : c.Numbers)
            runs.Append(number);
        ASSERT_EQ(runs.Size(), c.Numbers.size()) << c.Name;
        for (std::size_t i = 0; i < c.Numbers.size(); ++i)
            ASSERT_EQ(runs.At(i), c.Numbers[i]) << c.Name << " at " << i;
        std::vector<std::int64_t> asked {std::numeric_limits<std::int64_t>::min(), kMost};
        for (const std::int64_t number : c.Numbers) {
            asked.push_back(number);
            if (number > std::numeric_limits<std::int64_t>::min())
                asked.push_back(number - 1);
            if (number < kMost)
                asked.push_back(number + 1);
        }
        for (const std::int64_t number : asked) {
            const auto first = std::find_if(c.Numbers.begin(), c.Numbers.end(), [&](std::int64_t n) {
                return n >= number;
            }) - c.Numbers.begin();
            EXPECT_EQ(runs.IndexAtOrAfter(number), static_cast<std::size_t>(first)) << c.Name << ", " << number;
        }
    }
}

// The log keeps every row as written; the side file takes only times whose
// row comes after the last one's, since the others could be any row's.
TEST(RowNumberRuns, TheLogKeepsFallingNumbersTheTimesRefuseThem)
{
    TimeColumns times;
    for (const std::int64_t row : {0, 1, 2, 1, 5})
        times.Append({row, 1000 * row, std::nullopt});
    ASSERT_EQ(times.Size(), 4u);
    EXPECT_EQ(times.Row(3), 5);
    EXPECT_EQ(times.IndexAtOrAfterRow(3), 3u);
    EXPECT_EQ(times.Find(1), std::optional<std::size_t>(1));
}

} // namespace
