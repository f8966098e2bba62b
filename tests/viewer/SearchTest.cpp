/*
 * Checks NextCrossing and PreviousCrossing, which find rows where a channel passes a level in a
 * RunData. The inputs are fixed step signals, levels that are never crossed, and stretches of
 * non-finite rows, and the results are also compared with a reference row-by-row walk. The helpers
 * in the anonymous namespace build fully held runs from a per-row function and compute those
 * reference crossings, while paged runs come from a FakeRowSource under a two-chunk resident
 * budget. The tests expect a next search to include its start row and a previous search to exclude
 * it. The last test also bounds how many chunks a search reads back, through Paging().
 */
#include "viewer/Search.h"

#include "FakeRowSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using namespace pellomir;
using namespace pellomir::view;
using namespace pellomir::view::fake;

namespace {

// NaN and infinity are the rows that hold no number; both the searches and EveryCrossing must pass
// over them.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// `rows` rows, channel 0 at `volts(index)`, the others at 0.
RunData Rows(std::size_t rows, const std::function<double(std::size_t)>& volts)
{
    RunData data;
    for (std::size_t index = 0; index < rows; ++index) {
        LogSample sample;
        sample.RowNumber = static_cast<std::int64_t>(index);
        // The channel-3 test reads one of the channels left untouched here, so setting other
        // channels would change what that test checks.
        sample.Volts[0] = volts(index);
        data.Append(sample);
    }
    return data;
}

// Every crossing, row by row, with no block passed over.
std::vector<Crossing> EveryCrossing(const RunData& data, double level)
{
    std::vector<Crossing> all;
    // Holds the side of the last finite row and stays empty until the first one, so the first
    // finite row can never be a crossing.
    std::optional<bool> above;
    for (std::size_t index = 0; index < data.Size(); ++index) {
        const float value = data.Value(0, index);
        // Non-finite rows neither make nor break a crossing: 1.0, NaN, 3.0 at level 2 gives one
        // rising crossing, at the 3.0 row.
        if (!std::isfinite(value))
            continue;
        // A value exactly at the level counts as above: -0.5 then 0.0 at level 0 is a rising
        // crossing at the 0.0 row.
        const bool side = value >= level;
        if (above && *above != side)
            all.push_back({index, side});
        above = side;
    }
    return all;
}

bool Wanted(Direction direction, const Crossing& crossing)
{
    // Either accepts every crossing; Rising and Falling accept only crossings whose Rising flag
    // matches.
    return direction == Direction::Either || (direction == Direction::Rising) == crossing.Rising;
}

} // namespace

// Steps of 0 to 5 V: up at row 1000, down at 3000, up at the last row.
TEST(Search, FindsKnownCrossingsEitherWayAndBothDirections)
{
    // Level 2.5 lies between the steps, so the crossings are row 1000 rising, 3000 falling and
    // 4999 rising.
    const RunData data = Rows(5000, [](std::size_t i) { return (i >= 1000 && i < 3000) || i == 4999 ? 5.0 : 0.0; });
    // An empty Index means no crossing is expected, and Rising is then left unchecked.
    struct {
        const char* Name;
        bool Next;
        std::size_t From;
        Direction Way;
        std::optional<std::size_t> Index;
        bool Rising;
    } const cases[] = {
        {"NextFromTheFirstRow", true, 0, Direction::Either, 1000, true},
        {"NextFromTheCrossingItself", true, 1000, Direction::Either, 1000, true},
        {"NextAfterIt", true, 1001, Direction::Either, 3000, false},
        {"NextRisingPassesAFall", true, 1001, Direction::Rising, 4999, true},
        {"NextFalling", true, 0, Direction::Falling, 3000, false},
        {"TheLastRow", true, 3001, Direction::Either, 4999, true},
        {"NoneAfterTheLastRow", true, 5000, Direction::Either, std::nullopt, false},
        {"FromBeyondTheRun", true, 9000, Direction::Either, std::nullopt, false},
        {"PreviousFromTheEnd", false, 5000, Direction::Either, 4999, true},
        {"PreviousBeforeTheLastRow", false, 4999, Direction::Either, 3000, false},
        {"PreviousRising", false, 4999, Direction::Rising, 1000, true},
        {"PreviousBeforeTheFirstCrossing", false, 1000, Direction::Either, std::nullopt, false},
        {"PreviousFromBeyondTheRun", false, 9000, Direction::Falling, 3000, false},
        {"NothingBeforeTheFirstRow", false, 0, Direction::Either, std::nullopt, false},
    };
    // A start past the run still searches back over the whole run, so from 9000 a falling search
    // finds 3000.
    for (const auto& c : cases) {
        const std::optional<Crossing> found
            = c.Next ? NextCrossing(data, 0, 2.5, c.Way, c.From) : PreviousCrossing(data, 0, 2.5, c.Way, c.From);
        // ASSERT stops this test before Index is dereferenced when only one side has a value.
        ASSERT_EQ(found.has_value(), c.Index.has_value()) << c.Name;
        if (found) {
            EXPECT_EQ(found->Index, *c.Index) << c.Name;
            EXPECT_EQ(found->Rising, c.Rising) << c.Name;
        }
    }
}

TEST(Search, ALevelNeverCrossedOrNoLevelFindsNothing)
{
    // The sine stays within -1 to 1, so levels 1.5 and -1.5 are never reached; a NaN level must
    // also find nothing.
    const RunData data = Rows(3000, [](std::size_t i) { return std::sin(static_cast<double>(i) / 50.0); });
    for (const double level : {1.5, -1.5, kNaN}) {
        EXPECT_FALSE(NextCrossing(data, 0, level, Direction::Either, 0)) << level;
        EXPECT_FALSE(PreviousCrossing(data, 0, level, Direction::Either, data.Size())) << level;
    }
    // A channel at 0 throughout, and a channel beyond the sixteen.
    EXPECT_FALSE(NextCrossing(data, 3, 0.0, Direction::Either, 0));
    // kChannelCount is one past the last channel, so the search must return nothing rather than
    // read beyond the channels.
    EXPECT_FALSE(NextCrossing(data, kChannelCount, 0.0, Direction::Either, 0));
    EXPECT_FALSE(NextCrossing(RunData(), 0, 0.0, Direction::Either, 0));
    // An empty run with a start past its end.
    EXPECT_FALSE(PreviousCrossing(RunData(), 0, 0.0, Direction::Either, 10));
}

// Rows that are not a number break no run: the crossing is the first number
// on the other side, however many blocks of them lie between.
TEST(Search, CrossesOverRowsThatAreNoNumber)
{
    // Rows 100 to 899 alternate NaN and infinity between 1.0 below and 3.0 above level 2.0, so the
    // only crossing is rising at 900.
    const RunData data = Rows(2000, [](std::size_t i) {
        if (i >= 100 && i < 900)
            return i % 2 == 0 ? kNaN : kInf;
        return i < 100 ? 1.0 : 3.0;
    });
    // Starts before the gap, at its first row and inside it all land on 900.
    for (const std::size_t from : {std::size_t {0}, std::size_t {50}, std::size_t {100}, std::size_t {500}}) {
        const std::optional<Crossing> next = NextCrossing(data, 0, 2.0, Direction::Rising, from);
        ASSERT_TRUE(next) << from;
        EXPECT_EQ(next->Index, 900U) << from;
    }
    EXPECT_FALSE(NextCrossing(data, 0, 2.0, Direction::Either, 901));
    const std::optional<Crossing> previous = PreviousCrossing(data, 0, 2.0, Direction::Either, 2000);
    ASSERT_TRUE(previous);
    EXPECT_EQ(previous->Index, 900U);
    // Searching back from 900 excludes 900 itself, leaving nothing.
    EXPECT_FALSE(PreviousCrossing(data, 0, 2.0, Direction::Either, 900));
}

// Noise about the level, runs of whole blocks on one side of it, and of
// whole chunks, gaps of NaN within and across blocks, and a value exactly at
// the level: every search finds what a row-by-row walk finds, over a run
// held whole and one held within a budget of two chunks.
TEST(Search, FindsWhatARowByRowWalkFinds)
{
    // A fixed seed keeps the signal, and so the expected crossings, the same on every run.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<double> volts(110'000);
    for (std::size_t i = 0; i < volts.size(); ++i) {
        // Quiet above, quiet below, noisy, gaps; short stretches, then long.
        const std::size_t stretch = i < 40'000 ? i / 1500 % 4 : i / 17'000 % 4;
        // Stretch 0 stays within 3 to 5 V and stretch 1 within -5 to -3 V, whole blocks on one
        // side of the level; stretches 2 and 3 cross 0 often.
        volts[i] = stretch == 0 ? 4 + noise(random) : stretch == 1 ? -4 + noise(random) : noise(random);
        // Within stretch 3, the first 300 rows of every 700 are NaN.
        if (stretch == 3 && i % 700 < 300)
            volts[i] = kNaN;
        // This runs after the NaN gaps, so a multiple of 977 inside a gap becomes a finite 0.0 at
        // the level.
        if (i % 977 == 0)
            volts[i] = 0.0;
    }
    FakeRowSource source;
    source.Volts = [&](std::size_t index, std::size_t channel) {
        return channel == 0 ? static_cast<float>(volts[index]) : 0.0F;
    };
    RunData paged;
    paged.SetSource(&source);
    // Two chunks cannot hold 110000 rows, so searches on the paged run must read chunks back.
    paged.SetResidentBudget(ChunksBudget(2));
    AppendMadeUp(paged, source, volts.size(), true);
    const RunData held = Rows(volts.size(), [&](std::size_t i) { return volts[i]; });
    const std::vector<Crossing> all = EveryCrossing(held, 0.0);
    // Ensures the comparison below is not vacuous.
    ASSERT_GT(all.size(), 100U);
    for (const RunData* data : {&held, static_cast<const RunData*>(&paged)}) {
        SCOPED_TRACE(data == &paged ? "within a budget" : "held whole");
        for (const Direction way : {Direction::Rising, Direction::Falling, Direction::Either}) {
            // Steps by 1 up to 300, then by 197 (300, 497, ...), and ends past Size() to test
            // starts beyond the run.
            for (std::size_t from = 0; from <= data->Size() + 1; from += from < 300 ? 1 : 197) {
                std::optional<Crossing> next, previous;
                // Since all is in row order, the expected next is the first wanted crossing at or
                // after from, and the expected previous is the last one before it.
                for (const Crossing& crossing : all) {
                    if (Wanted(way, crossing) && crossing.Index >= from && !next)
                        next = crossing;
                    if (Wanted(way, crossing) && crossing.Index < from)
                        previous = crossing;
                }
                const std::optional<Crossing> foundNext = NextCrossing(*data, 0, 0.0, way, from);
                const std::optional<Crossing> foundPrevious = PreviousCrossing(*data, 0, 0.0, way, from);
                ASSERT_EQ(foundNext.has_value(), next.has_value()) << from;
                ASSERT_EQ(foundPrevious.has_value(), previous.has_value()) << from;
                if (next) {
                    ASSERT_EQ(foundNext->Index, next->Index) << from;
                    ASSERT_EQ(foundNext->Rising, next->Rising) << from;
                }
                if (previous) {
                    ASSERT_EQ(foundPrevious->Index, previous->Index) << from;
                    ASSERT_EQ(foundPrevious->Rising, previous->Rising) << from;
                }
            }
        }
    }
    // Across every search, no more than two chunks were held at once.
    EXPECT_LE(paged.Paging().PeakHeld, 2U);
}

// A long run held within a budget is searched by its summary: only the
// chunks that hold a crossing are read back, across quiet chunks and a
// chunk of nothing but NaN.
TEST(Search, ALongRunIsSearchedByItsSummary)
{
    constexpr std::size_t kChunk = RunData::kChunkRows;
    constexpr std::size_t kPulse = 7 * kChunk + 5000; // ten rows at 5 V
    // The pulse rises at kPulse and falls ten rows later in chunk 7; the spike rises at kSpike and
    // falls at kSpike + 1 in chunk 25.
    constexpr std::size_t kSpike = 25 * kChunk + 3;   // one row
    FakeRowSource source;
    source.Volts = [](std::size_t index, std::size_t channel) {
        if (channel != 0)
            return 0.0F;
        // Chunk 12 is entirely NaN; beyond chunk 20, the first 40 rows of every 5000 are NaN.
        if (index / kChunk == 12 || (index > 20 * kChunk && index % 5000 < 40))
            return std::numeric_limits<float>::quiet_NaN();
        return (index >= kPulse && index < kPulse + 10) || index == kSpike ? 5.0F : 0.0F;
    };
    RunData data;
    data.SetSource(&source);
    data.SetResidentBudget(ChunksBudget(2));
    AppendMadeUp(data, source, 30 * kChunk + 10, true);
    // ReadBack is counted from here, so later bounds measure only the searches.
    const std::size_t before = data.Paging().ReadBack;

    const auto next = NextCrossing(data, 0, 1.0, Direction::Rising, 0);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->Index, kPulse);
    // Reaching the pulse from row 0 must skip the quiet chunks before it without reading them.
    EXPECT_LE(data.Paging().ReadBack - before, 1U) << "the pulse's chunk alone";
    const auto down = NextCrossing(data, 0, 1.0, Direction::Falling, kPulse);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->Index, kPulse + 10);
    // This search passes the all-NaN chunk 12 to reach the spike.
    const auto spike = NextCrossing(data, 0, 1.0, Direction::Rising, kPulse + 10);
    ASSERT_TRUE(spike);
    EXPECT_EQ(spike->Index, kSpike);
    // The spike's fall at kSpike + 1 is the last crossing in the run.
    const auto last = PreviousCrossing(data, 0, 1.0, Direction::Either, data.Size());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->Index, kSpike + 1);
    EXPECT_FALSE(last->Rising);
    const auto back = PreviousCrossing(data, 0, 1.0, Direction::Rising, kSpike);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Index, kPulse);
    EXPECT_FALSE(NextCrossing(data, 0, 1.0, Direction::Either, kSpike + 2));
    // The bound of six allows each crossing chunk to be read several times under the two-chunk
    // budget.
    EXPECT_LE(data.Paging().ReadBack - before, 6U) << "the two chunks with crossings, now and then again";
}
