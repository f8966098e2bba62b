/*
 * Tests how a run logged in parts, one file per period stamped with its start, is named, gathered
 * and read as a single run. ReadPartName parses stamped names. OpenSplitRun orders the parts
 * given, or finds them from the run's name, and refuses files that belong to no run or to another
 * one. SplitRun then follows the parts through a Sink, numbering rows on across parts, taking
 * times from each part's side file, and reporting boundaries, parts read and malformed lines.
 * Files come from the SplitFolder fixture and are read by polling until MoreToRead is false, while
 * PartFits is checked on its own.
 */
#include "viewer/SplitRun.h"
#include "tests/viewer/SplitFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

using namespace pellomir;
using namespace pellomir::view;
using pellomir::view::fixture::SplitFolder;

namespace {

std::string NameOf(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

// Only file names are kept, so expectations do not depend on the temporary folder's path.
std::vector<std::string> NamesOf(const SplitParts& run)
{
    std::vector<std::string> names;
    for (const SplitPart& part : run.Parts)
        names.push_back(NameOf(part.Path));
    return names;
}

// What a run hands on, as the window's rows and times would hold it.
struct Collected final : LogFollower::Sink {
    std::vector<LogSample> Rows;
    std::vector<RowTime> Times;
    int NewRuns = 0;
    void NewRun() override
    {
        ++NewRuns;
        Rows.clear();
        Times.clear();
    }
    void Take(const LogSample& row) override { Rows.push_back(row); }

    // Polls as the run asks to, until it has read all there is.
    void Poll(SplitRun& run)
    {
        // Each round polls rows, then times. A Restarted times update clears the held times before
        // its records are added. The 100 rounds bound a run that never reports it is done.
        for (int polls = 0; polls < 100; ++polls) {
            run.PollRows(*this);
            TimesFollower::Update times = run.PollTimes();
            if (times.Restarted)
                Times.clear();
            Times.insert(Times.end(), times.Records.begin(), times.Records.end());
            if (!run.MoreToRead())
                return;
        }
        ADD_FAILURE() << "still more to read after 100 polls";
    }
    std::vector<std::int64_t> RowNumbers() const
    {
        std::vector<std::int64_t> numbers;
        for (const LogSample& row : Rows)
            numbers.push_back(row.RowNumber);
        return numbers;
    }
};

std::vector<std::int64_t> Count(std::int64_t from, std::int64_t to)
{
    std::vector<std::int64_t> numbers;
    for (std::int64_t number = from; number < to; ++number)
        numbers.push_back(number);
    return numbers;
}

// Opening by the run's stem makes OpenSplitRun find the parts by name. On failure the EXPECTs
// record it, and an empty SplitParts is followed instead.
SplitRun Follow(const SplitFolder& folder)
{
    SplitOpening opening = OpenSplitRun({folder.Stem()});
    EXPECT_EQ(opening.Error, "");
    EXPECT_TRUE(opening.Run.has_value());
    return SplitRun(opening.Run ? std::move(*opening.Run) : SplitParts {});
}

// A name is read as stem, extension and start seconds when a dash and a full basic UTC stamp
// ending in Z stand right before the extension. The stem may hold dots or dashes and the extension
// may be absent, but side files, unstamped names, missing dashes or Z, invalid dates and times,
// and non-digits are refused.
TEST(ReadPartName, TheLoggersNamesAndNoOthers)
{
    constexpr std::int64_t start = 1'797'486'300; // 2026-12-17T05:45:00Z
    struct {
        const char* Name;
        std::optional<PartName> Read;
    } const cases[] = {
        {"night-20261217T054500Z.csv", PartName {"night", ".csv", start}},
        {"night-20261217T054500Z", PartName {"night", "", start}},
        {"a.b-20261217T054500Z.csv", PartName {"a.b", ".csv", start}},
        {"x-y-20261217T054500Z.log", PartName {"x-y", ".log", start}},
        {"night-20261217T054500Z.csv.times", std::nullopt}, // a side file
        {"night.csv", std::nullopt},
        {"night20261217T054500Z.csv", std::nullopt},
        {"night-20261217T054500.csv", std::nullopt},
        {"night-20261317T054500Z.csv", std::nullopt},
        {"night-20260230T054500Z.csv", std::nullopt},
        {"night-20261217T254500Z.csv", std::nullopt},
        {"night-2026121XT054500Z.csv", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<PartName> read = ReadPartName(c.Name);
        ASSERT_EQ(read.has_value(), c.Read.has_value()) << c.Name;
        if (!read)
            continue;
        EXPECT_EQ(read->Stem, c.Read->Stem) << c.Name;
        EXPECT_EQ(read->Extension, c.Read->Extension) << c.Name;
        EXPECT_EQ(read->StartS, c.Read->StartS) << c.Name;
    }
}

// Whatever the order, duplicates or stem form given, the parts come out sorted by start and each
// appears once. The run is named with * in place of the stamp, and Mark takes the first part's
// start.
TEST(OpenSplitRun, PartsGivenOrNamedByTheRunsName)
{
    SplitFolder folder;
    ASSERT_TRUE(folder.Valid());
    for (int index = 0; index < 3; ++index)
        folder.Write(index, 0, 10);
    const std::vector<std::string> inOrder = {NameOf(folder.Part(0)), NameOf(folder.Part(1)), NameOf(folder.Part(2))};
    const std::string stemWithoutExtension = folder.Path("night");
    struct {
        const char* Name;
        std::vector<std::string> Files;
    } const cases[] = {
        {"OutOfOrder", {folder.Part(2), folder.Part(0), folder.Part(1)}},
        {"OneTwice", {folder.Part(0), folder.Part(1), folder.Part(0), folder.Part(2)}},
        {"TheRunsName", {folder.Stem()}},
        {"TheRunsNameWithoutExtension", {stemWithoutExtension}},
    };
    for (const auto& c : cases) {
        const SplitOpening opening = OpenSplitRun(c.Files);
        ASSERT_EQ(opening.Error, "") << c.Name;
        ASSERT_TRUE(opening.Run) << c.Name;
        EXPECT_EQ(NamesOf(*opening.Run), inOrder) << c.Name;
        EXPECT_EQ(opening.Run->Name(), "night-*.csv") << c.Name;
        ASSERT_TRUE(opening.Run->Mark) << c.Name;
        EXPECT_EQ(opening.Run->Mark->StartS, SplitFolder::kStartS) << c.Name;
    }

    // One log is followed as it is: a part on its own, a log not there yet.
    for (const std::string& file : {folder.Part(1), folder.Path("Log.csv"), folder.Path("day.csv")}) {
        // An empty Error together with no Run means the file is not opened as a split run.
        const SplitOpening opening = OpenSplitRun({file});
        EXPECT_EQ(opening.Error, "") << file;
        EXPECT_FALSE(opening.Run) << file;
    }
}

// Each refusal names the offending file first: a name without a stamp, another stem, a part that
// does not exist, and a folder bearing a part's name.
TEST(OpenSplitRun, FilesThatAreNoPartsOfOneRunAreRefusedByName)
{
    SplitFolder folder;
    ASSERT_TRUE(folder.Valid());
    folder.Write(0, 0, 10);
    folder.Write(1, 0, 10);
    std::ofstream(folder.Path("plain.csv")) << LogHeader();
    std::ofstream(folder.Path("day-20261217T044500Z.csv")) << LogHeader();
    std::filesystem::create_directory(folder.Path("night-20261217T050000Z.csv"));
    const std::string notOfTheRun
        = ": not of the run of " + folder.Part(0) + " (its rows' elapsed time does not go on from that run's)";
    struct {
        std::vector<std::string> Files;
        std::string Error;
    } const cases[] = {
        {{folder.Part(0), folder.Path("plain.csv")},
            folder.Path("plain.csv")
                + ": not a part of a split run (its name has no start such as -20261217T044500Z before the "
                  "extension)"},
        {{folder.Part(0), folder.Path("day-20261217T044500Z.csv")},
            folder.Path("day-20261217T044500Z.csv") + ": not a part of the same run as " + folder.Part(0)
                + " (another name or folder)"},
        {{folder.Part(0), folder.Part(5)}, folder.Part(5) + ": No such file or directory"},
        {{folder.Part(0), folder.Path("night-20261217T050000Z.csv")},
            folder.Path("night-20261217T050000Z.csv") + ": Is a directory"},
    };
    for (const auto& c : cases) {
        const SplitOpening opening = OpenSplitRun(c.Files);
        EXPECT_EQ(opening.Error, c.Error);
        EXPECT_FALSE(opening.Run);
    }

    // A second run logged under the same name, begun after the first ended:
    // its elapsed time starts again from 0.
    const std::int64_t secondRun = SplitFolder::kStartS + 25;
    // This part is stamped 25 s after the first run's start and so sorts after part 1 at +10 s,
    // but its elapsed time starts from 0.
    folder.Write(0, 0, 10, true, secondRun);
    for (const std::vector<std::string>& files :
        {std::vector {folder.Part(0), folder.Part(1), folder.Part(0, secondRun)}, std::vector {folder.Stem()}}) {
        // Listing the parts and giving the stem fail alike, and both name the later run's file.
        const SplitOpening opening = OpenSplitRun(files);
        EXPECT_EQ(opening.Error, folder.Part(0, secondRun) + notOfTheRun);
        EXPECT_FALSE(opening.Run);
    }
}

TEST(SplitRun, PartsReadAsOneRunTheirRowsNumberedOn)
{
    SplitFolder folder;
    ASSERT_TRUE(folder.Valid());
    for (int index = 0; index < 3; ++index)
        folder.Write(index, 0, 10);
    SplitRun run = Follow(folder);
    Collected got;
    got.Poll(run);

    // Channel 0 is index + row / 100, so row 9 of part 0 reads 0.09, the first row of part 1 reads
    // 1.0 and the last row of part 2 reads 2.09.
    EXPECT_EQ(got.RowNumbers(), Count(0, 30));
    ASSERT_EQ(got.Rows.size(), 30u);
    EXPECT_FLOAT_EQ(got.Rows[9].Volts[0], 0.09f);
    EXPECT_FLOAT_EQ(got.Rows[10].Volts[0], 1.0f);
    EXPECT_FLOAT_EQ(got.Rows[29].Volts[0], 2.09f);
    // The times carry the same numbers; the elapsed time runs on as logged.
    ASSERT_EQ(got.Times.size(), 30u);
    // Rows are a second apart and parts 10 s apart, so run row n has elapsed time n seconds and
    // UTC of start + n.
    for (std::size_t at = 0; at < got.Times.size(); ++at) {
        EXPECT_EQ(got.Times[at].RowNumber, static_cast<std::int64_t>(at));
        EXPECT_EQ(got.Times[at].ElapsedUs, static_cast<std::int64_t>(at) * 1'000'000);
        EXPECT_EQ(got.Times[at].UtcMs, (SplitFolder::kStartS + static_cast<std::int64_t>(at)) * 1000);
    }
    // Each boundary pairs the run row number where a part begins with that part's index.
    EXPECT_EQ(run.Boundaries(), (std::vector<SplitRun::Boundary> {{10, 1}, {20, 2}}));
    EXPECT_TRUE(run.TimesFollowed());
    // Reading straight through the parts never calls NewRun.
    EXPECT_EQ(got.NewRuns, 0);
}

TEST(SplitRun, TheLastPartFollowedAndTheNextTakenUp)
{
    SplitFolder folder;
    ASSERT_TRUE(folder.Valid());
    folder.Write(0, 0, 10);
    folder.Write(1, 0, 5);
    SplitRun run = Follow(folder);
    Collected got;
    got.Poll(run);
    EXPECT_EQ(got.RowNumbers(), Count(0, 15));

    // Rows appended to the last part are taken up on the next poll.
    folder.Write(1, 5, 3);
    got.Poll(run);
    EXPECT_EQ(got.RowNumbers(), Count(0, 18));

    // The logger opens the next part ahead: header lines alone, no row yet.
    folder.Begin(2);
    got.Poll(run);
    // With side files in use, a part that holds only headers is not yet counted among the parts
    // read.
    EXPECT_EQ(run.PartsRead(), 2u);

    // The last rows of a part, then the next part's first, all since the
    // last poll: the part's rows come first.
    folder.Write(1, 8, 2);
    folder.Write(2, 0, 4);
    got.Poll(run);
    EXPECT_EQ(got.RowNumbers(), Count(0, 24));
    EXPECT_EQ(got.Times.size(), 24u);
    EXPECT_EQ(got.Times.back().RowNumber, 23);
    EXPECT_EQ(got.Times.back().ElapsedUs, 23'000'000);
    EXPECT_EQ(run.PartsRead(), 3u);
    EXPECT_EQ(run.Boundaries(), (std::vector<SplitRun::Boundary> {{10, 1}, {20, 2}}));
    // After taking up the third part, Log() follows it.
    EXPECT_EQ(NameOf(run.Log().Path()), NameOf(folder.Part(2)));
}

TEST(SplitRun, PartsGivenFromTheMiddleOfARunAreAllThatIsRead)
{
    SplitFolder folder;
    ASSERT_TRUE(folder.Valid());
    for (int index = 0; index < 3; ++index)
        folder.Write(index, 0, 10);
    // Given parts 0 and 1 by path, neither the existing part 2 nor a later part 3 is read.
    SplitOpening opening = OpenSplitRun({folder.Part(0), folder.Part(1)});
    ASSERT_TRUE(opening.Run);
    SplitRun run(std::move(*opening.Run));
    Collected got;
    got.Poll(run);
    folder.Write(3, 0, 10);
    got.Poll(run);
    EXPECT_EQ(run.PartsRead(), 2u);
    EXPECT_EQ(got.RowNumbers(), Count(0, 20));
}

TEST(SplitRun, APartMissingInTheMiddleBreaksTheRowNumbers)
{
    SplitFolder folder;
    ASSERT_TRUE(folder.Valid());
    for (int index : {0, 1, 3})
        folder.Write(index, 0, 10);
    SplitRun run = Follow(folder);
    // The stamps step 10 s, then 20 s, so the third part is taken to have one part missing before
    // it.
    ASSERT_EQ(run.PartList().size(), 3u);
    EXPECT_EQ(run.PartList()[1].MissingBefore, 0);
    EXPECT_EQ(run.PartList()[2].MissingBefore, 1);
    Collected got;
    got.Poll(run);
    // One number left out, so that the curve breaks there.
    std::vector<std::int64_t> numbers = Count(0, 20);
    const std::vector<std::int64_t> after = Count(21, 31);
    numbers.insert(numbers.end(), after.begin(), after.end());
    // Row 20 is left unused, and the third part's rows start at 21.
    EXPECT_EQ(got.RowNumbers(), numbers);
    EXPECT_EQ(run.Boundaries(), (std::vector<SplitRun::Boundary> {{10, 1}, {21, 2}}));
    // The elapsed time tells the gap as it was.
    ASSERT_EQ(got.Times.size(), 30u);
    EXPECT_EQ(got.Times[20].RowNumber, 21);
    EXPECT_EQ(got.Times[20].ElapsedUs, 30'000'000);

    // Two parts alone cannot tell a missing one from the run's period.
    SplitFolder two;
    ASSERT_TRUE(two.Valid());
    two.Write(0, 0, 10);
    two.Write(2, 0, 10);
    SplitRun twoParts = Follow(two);
    // With only two parts, the 20 s gap is taken as the period itself, so nothing is counted as
    // missing.
    EXPECT_EQ(twoParts.PartList()[1].MissingBefore, 0);
}

TEST(SplitRun, APartWithoutSideFileHasRowsWithoutTimes)
{
    SplitFolder folder;
    ASSERT_TRUE(folder.Valid());
    folder.Write(0, 0, 10);
    // Part 1 has no side file, so its rows 10 to 19 come without times while the parts around it
    // still give theirs.
    folder.Write(1, 0, 10, false);
    folder.Write(2, 0, 10);
    SplitRun run = Follow(folder);
    Collected got;
    got.Poll(run);
    EXPECT_EQ(got.RowNumbers(), Count(0, 30));
    std::vector<std::int64_t> timed;
    for (const RowTime& time : got.Times)
        timed.push_back(time.RowNumber);
    std::vector<std::int64_t> expected = Count(0, 10);
    const std::vector<std::int64_t> last = Count(20, 30);
    expected.insert(expected.end(), last.begin(), last.end());
    EXPECT_EQ(timed, expected);
    EXPECT_TRUE(run.TimesFollowed());
}

TEST(SplitRun, ARewrittenPartReadsTheRunAgain)
{
    SplitFolder folder;
    ASSERT_TRUE(folder.Valid());
    folder.Write(0, 0, 10);
    folder.Write(1, 0, 10);
    SplitRun run = Follow(folder);
    Collected got;
    got.Poll(run);
    ASSERT_EQ(got.Rows.size(), 20u);

    // Part 1 is replaced by a shorter file.
    folder.Remove(1);
    folder.Write(1, 0, 4);
    got.Poll(run);
    // The run calls NewRun once and hands on all 14 rows again from row 0.
    EXPECT_EQ(got.NewRuns, 1);
    EXPECT_EQ(got.RowNumbers(), Count(0, 14));
    EXPECT_EQ(got.Times.size(), 14u);
    EXPECT_EQ(run.Boundaries(), (std::vector<SplitRun::Boundary> {{10, 1}}));
}

TEST(SplitRun, AHeaderWithinAPartIsReadOnce)
{
    SplitFolder folder;
    ASSERT_TRUE(folder.Valid());
    folder.Write(0, 0, 10);
    folder.Write(1, 0, 5);
    // A header is written again in the middle of part 1.
    std::ofstream(folder.Part(1), std::ios::binary | std::ios::app) << LogHeader();
    folder.Write(1, 5, 5);
    SplitRun run = Follow(folder);
    Collected got;
    got.Poll(run);
    EXPECT_FALSE(run.MoreToRead());
    // That inner header causes one NewRun, after which the whole run, rows 0 to 19, is handed on
    // again. Reading still comes to an end.
    EXPECT_EQ(got.NewRuns, 1);
    EXPECT_EQ(got.RowNumbers(), Count(0, 20));
}

TEST(SplitRun, MalformedLinesCountOverEveryPartAndAfreshWhenReadAgain)
{
    SplitFolder folder;
    ASSERT_TRUE(folder.Valid());
    const auto append = [](const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::app) << text;
    };
    // Skipped lines in the first part's log and side file, one in the
    // second before a header within it, and one in the part read last.
    folder.Write(0, 0, 5);
    // One malformed line each goes into part 0's log, part 0's side file, part 1 before its inner
    // header, and part 2.
    append(folder.Part(0), "garbage\r\n");
    append(TimesFileName(folder.Part(0)), "x\r\n");
    folder.Write(0, 5, 5);
    folder.Write(1, 0, 5);
    append(folder.Part(1), "1,2\r\n");
    append(folder.Part(1), std::string(LogHeader()));
    folder.Write(1, 5, 5);
    folder.Write(2, 0, 5);
    append(folder.Part(2), "garbage\r\n");
    SplitRun run = Follow(folder);
    Collected got;
    got.Poll(run);
    ASSERT_EQ(got.Rows.size(), 25u);
    EXPECT_EQ(run.PartsRead(), 3u);
    // The inner header makes the run be read again, yet each malformed line is counted once: 3 log
    // lines and 1 times line.
    EXPECT_EQ(run.MalformedLines(), 3u);
    EXPECT_EQ(run.MalformedTimes(), 1u);

    // The last part replaced: the run is read again, each line counted once.
    folder.Remove(2);
    folder.Write(2, 0, 2);
    append(folder.Part(2), "garbage\r\ngarbage\r\n");
    got.Poll(run);
    EXPECT_EQ(got.RowNumbers(), Count(0, 22));
    // The replaced part 2 holds two malformed lines, so the total becomes 1 + 1 + 2 = 4, while the
    // side file's count stays at 1.
    EXPECT_EQ(run.MalformedLines(), 4u);
    EXPECT_EQ(run.MalformedTimes(), 1u);
}

TEST(SplitRun, APartOpenedAheadAndRemovedAgainIsLetGo)
{
    // Without side files a part is taken up as soon as it is there.
    SplitFolder folder;
    ASSERT_TRUE(folder.Valid());
    folder.Write(0, 0, 5, false);
    SplitParts parts;
    {
        // Naming the same part twice still opens it as a split run.
        SplitOpening opening = OpenSplitRun({folder.Part(0), folder.Part(0)});
        ASSERT_TRUE(opening.Run);
        parts = std::move(*opening.Run);
    }
    SplitRun run(std::move(parts));
    Collected got;
    got.Poll(run);
    // Without side files, part 1 is taken up as soon as its header exists.
    folder.Begin(1, false);
    got.Poll(run);
    EXPECT_EQ(run.PartsRead(), 2u);
    // The run ended before that part's period.
    folder.Remove(1);
    // Once part 1 is gone, the run falls back to part 0 and keeps its 5 rows.
    got.Poll(run);
    EXPECT_EQ(run.PartsRead(), 1u);
    EXPECT_EQ(got.RowNumbers(), Count(0, 5));
    EXPECT_EQ(NameOf(run.Log().Path()), NameOf(folder.Part(0)));
    EXPECT_FALSE(run.TimesFollowed());
}

TEST(SplitRun, APartOfAnotherRunUnderTheSameNameIsNotTakenUp)
{
    SplitFolder folder;
    ASSERT_TRUE(folder.Valid());
    folder.Write(0, 0, 10);
    folder.Write(1, 0, 10);
    SplitRun run = Follow(folder);
    Collected got;
    got.Poll(run);

    const std::int64_t secondRun = SplitFolder::kStartS + 25;
    // A part of a later run under the same stem does not continue the first run's elapsed time, so
    // it is not taken up.
    folder.Write(0, 0, 3, true, secondRun);
    got.Poll(run);
    EXPECT_EQ(run.PartsRead(), 2u);
    EXPECT_EQ(got.RowNumbers(), Count(0, 20));
}

// The mark is start 1000 with elapsed 0. A part stamped 1010 fits at elapsed 9.4, the stamp cut to
// whole seconds, and at 18, after a stall, but not at 40 with a 10 s period, nor at 0. A part
// stamped 1100 at 30 s does not fit. With period 0, elapsed 400 fits while 0 still does not.
TEST(PartFits, ThePartsPlaceByBothClocks)
{
    const ElapsedMark mark {1000, 0};
    struct {
        const char* Name;
        std::int64_t StartS;
        double ElapsedS;
        std::int64_t PeriodS;
        bool Fits;
    } const cases[] = {
        {"OnTime", 1010, 10.0, 10, true},
        {"NameCutToTheSecond", 1010, 9.4, 10, true},
        {"FirstRowLateByAStall", 1010, 18.0, 10, true},
        {"AnotherRunFromZero", 1010, 0.0, 10, false},
        {"AnotherRunLater", 1100, 30.0, 10, false},
        {"FarBeyondItsPeriod", 1010, 40.0, 10, false},
        {"PeriodNotKnown", 1010, 400.0, 0, true},
        {"PeriodNotKnownFromZero", 1010, 0.0, 0, false},
    };
    // Elapsed seconds are rounded to whole microseconds before the call.
    for (const auto& c : cases)
        EXPECT_EQ(
            PartFits(mark, c.StartS, static_cast<std::int64_t>(std::llround(c.ElapsedS * 1e6)), c.PeriodS), c.Fits)
            << c.Name;
}

} // namespace
