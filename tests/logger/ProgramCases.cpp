// The logger program's cases for every platform: a run of N rows with its
// side file, split logs, the rows on standard output, a failed scan, the log
// one run holds, the stops a user has, wrong command lines, the listing and
// the version. LOGGER_SUITE names them as the platform's other cases.
#include "tests/logger/ProgramCases.h"

#include "acquisition/LogFile.h"
#include "acquisition/RowTimes.h"
#include "acquisition/Text.h"
#include "tests/support/LogCheck.h"

#include <Version.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <regex>

namespace loggercases {

namespace fs = std::filesystem;
using logcheck::Lines;

void ExpectWholeRows(const std::string& log, std::size_t atLeast)
{
    std::vector<std::int64_t> numbers;
    ASSERT_EQ(logcheck::CheckWholeLog(log, ".", numbers), "");
    EXPECT_EQ(logcheck::CheckNumberedFromZero(numbers), "");
    EXPECT_GE(numbers.size(), atLeast);
}

bool WaitForRows(const TempWorkingFolder& folder, std::size_t rows, const std::string& name)
{
    return WaitUntil([&] { return Lines(folder.Read(name)).size() > rows; });
}

namespace {

const std::regex& SummaryPattern()
{
    static const std::regex line(std::string("pellomir-log: ([0-9]+) rows? in [^;]+; ([0-9]+) grid points? missed; "
                                             "latest scan ([0-9]+) ms late at worst; stopped by ([^\r\n]+)")
        + kLineEnd);
    return line;
}

Summary FromParts(const std::smatch& parts)
{
    return Summary {std::stoll(parts[1]), std::stoll(parts[2]), parts[4], std::stoll(parts[3])};
}

// Seconds since the epoch of a split log's name, run-YYYYMMDDTHHMMSSZ.csv.
std::optional<std::int64_t> StartOfName(const std::string& name)
{
    int year = 0;
    unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char end[8] = {};
    if (std::sscanf(name.c_str(), "run-%4d%2u%2uT%2u%2u%2uZ%7s", &year, &month, &day, &hour, &minute, &second, end)
            != 7
        || std::string(end) != ".csv")
        return std::nullopt;
    const std::chrono::year_month_day date {std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
    if (!date.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const auto days = std::chrono::sys_days(date).time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(days).count() + hour * 3600 + minute * 60 + second;
}

} // namespace

std::optional<Summary> ParseSummary(const std::string& text)
{
    std::smatch parts;
    if (!std::regex_match(text, parts, SummaryPattern()))
        return std::nullopt;
    return FromParts(parts);
}

std::optional<Summary> FindSummary(const std::string& text)
{
    std::smatch parts;
    if (!std::regex_search(text, parts, SummaryPattern()))
        return std::nullopt;
    return FromParts(parts);
}

void PrintTo(const StopCase& stop, std::ostream* out)
{
    *out << stop.Name;
}

namespace {

const std::string eol = kLineEnd;

TEST(LOGGER_SUITE, ListsTheBoardsAndSaysItsVersion)
{
    TempWorkingFolder folder;
    // Both name the driver library the loader bound, so a user sees whether
    // the boards are the maker's or the simulated ones.
    LoggerProcess listing({"--list"});
    ASSERT_TRUE(listing.Started());
    EXPECT_EQ(listing.Wait(), 0);
    EXPECT_EQ(folder.Read("stdout.txt"), "[0] Simulated board 0" + eol + "[1] Simulated board 1" + eol);
    const std::string listed = "pellomir-log: the boards of the driver library ";
    std::string errors = folder.Read("stderr.txt");
    ASSERT_TRUE(errors.starts_with(listed) && errors.ends_with(eol)) << errors;
    EXPECT_TRUE(IsTheLibrary(errors.substr(listed.size(), errors.size() - listed.size() - eol.size()))) << errors;

    LoggerProcess version({"--version"});
    ASSERT_TRUE(version.Started());
    EXPECT_EQ(version.Wait(), 0);
    const std::string said = std::string("pellomir-log ") + PELLOMIR_VERSION + eol + "driver library: ";
    const std::string output = folder.Read("stdout.txt");
    ASSERT_TRUE(output.starts_with(said) && output.ends_with(eol)) << output;
    EXPECT_TRUE(IsTheLibrary(output.substr(said.size(), output.size() - said.size() - eol.size()))) << output;
    EXPECT_EQ(folder.Read("stderr.txt"), "");
    EXPECT_FALSE(fs::exists(folder.Path() / "Log.csv"));
}

TEST(LOGGER_SUITE, WrongCommandLinesExitWithStatusTwoAndWriteNothing)
{
    TempWorkingFolder folder;
    for (const std::vector<std::string>& args : {std::vector<std::string> {"--period=5ms"}, {"--board=7"}, {"Log.csv"},
             {"-r", "3V"}, {"--sync=never"}, {"--split=500ms"}, {"-o", "-", "-t"}, {"--nonsense"}}) {
        SCOPED_TRACE(args[0]);
        LoggerProcess logger(args);
        ASSERT_TRUE(logger.Started());
        EXPECT_EQ(logger.Wait(), 2);
        EXPECT_TRUE(folder.Read("stderr.txt").starts_with("pellomir-log: ")) << folder.Read("stderr.txt");
        EXPECT_FALSE(fs::exists(folder.Path() / "Log.csv"));
    }
}

TEST(LOGGER_SUITE, WritesTheRowsAskedForWithTheirTimes)
{
    TempWorkingFolder folder;
    // A sync after every row, the log and the side file.
    LoggerProcess logger({"--rows=5", "--period=20ms", "--times", "-o", "run.csv", "-r", "+-10", "--sync=10ms"});
    ASSERT_TRUE(logger.Started());
    EXPECT_EQ(logger.Wait(), 0);
    // Not a terminal nor a console: no progress line, only the summary.
    const std::string errors = folder.Read("stderr.txt");
    const std::optional<Summary> summary = ParseSummary(errors);
    ASSERT_TRUE(summary) << errors;
    EXPECT_EQ(summary->Rows, 5);
    EXPECT_EQ(summary->StoppedBy, "--rows");
    const std::string log = folder.Read("run.csv");
    ExpectWholeRows(log, 5);
    EXPECT_EQ(Lines(log).size(), 6u);

    const std::vector<std::string> times = Lines(folder.Read("run.csv.times"));
    ASSERT_EQ(times.size(), 6u);
    EXPECT_EQ(times[0], "\"Row#\",\"UTC\",\"Elapsed\"");
    std::int64_t lastElapsed = -1;
    for (std::size_t row = 1; row < times.size(); ++row) {
        const std::string& line = times[row];
        // 0,2026-03-01T08:15:00.000Z,0.000000
        EXPECT_EQ(line.size(), 2 + 24u + 9) << line;
        const auto time = pellomir::ParseTimesLine(line);
        ASSERT_TRUE(time) << line;
        EXPECT_EQ(time->RowNumber, static_cast<std::int64_t>(row - 1)) << line;
        ASSERT_TRUE(time->ElapsedUs) << line;
        // The first at the start; the others on the 20 ms grid, or late.
        // Elapsed counts from the first scan, which may itself have come
        // late (by no more than the worst lateness), so a row on time can
        // read that much under its point.
        if (row == 1)
            EXPECT_EQ(*time->ElapsedUs, 0) << line;
        else
            EXPECT_GE(*time->ElapsedUs + (summary->WorstLateMs + 1) * 1000, static_cast<std::int64_t>(row - 1) * 20'000)
                << line;
        EXPECT_GT(*time->ElapsedUs, lastElapsed) << line;
        lastElapsed = *time->ElapsedUs;
    }
    EXPECT_FALSE(fs::exists(folder.Path() / "Log.csv"));
}

TEST(LOGGER_SUITE, SplitsTheLogIntoFilesNamedByTheirStart)
{
    TempWorkingFolder folder;
    LoggerProcess logger({"--split=1s", "-d", "2500ms", "-t", "-o", "run.csv"});
    ASSERT_TRUE(logger.Started());
    EXPECT_EQ(logger.Wait(), 0);
    const std::string errors = folder.Read("stderr.txt");
    const std::optional<Summary> summary = ParseSummary(errors);
    ASSERT_TRUE(summary) << errors;
    EXPECT_EQ(summary->StoppedBy, "--duration");
    std::vector<std::string> logs;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.Path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("run-") && name.ends_with(".csv"))
            logs.push_back(name);
    }
    std::sort(logs.begin(), logs.end());
    // A file for each of the three periods that had a row: on a busy machine
    // a period's grid points may all have been missed. The name is
    // run-YYYYMMDDTHHMMSSZ.csv, the first the run's start, the others whole
    // seconds after it.
    ASSERT_GE(logs.size(), 1u);
    ASSERT_LE(logs.size(), 3u);
    if (summary->Missed == 0) {
        EXPECT_EQ(logs.size(), 3u);
    }
    std::vector<std::int64_t> periods;
    std::int64_t rows = 0;
    for (const std::string& name : logs) {
        SCOPED_TRACE(name);
        ASSERT_EQ(name.size(), std::string("run-20261217T044500Z.csv").size());
        const std::optional<std::int64_t> start = StartOfName(name);
        ASSERT_TRUE(start);
        periods.push_back(*start);
        std::vector<std::int64_t> numbers;
        ASSERT_EQ(logcheck::CheckWholeLog(folder.Read(name), ".", numbers), "");
        EXPECT_EQ(logcheck::CheckNumberedFromZero(numbers), "");
        rows += static_cast<std::int64_t>(numbers.size());
        EXPECT_EQ(Lines(folder.Read(name + ".times")).size(), numbers.size() + 1);
    }
    const std::int64_t first = periods.front();
    for (std::int64_t& period : periods)
        period -= first;
    EXPECT_TRUE(std::is_sorted(periods.begin(), periods.end()) && periods.back() <= 2)
        << testing::PrintToString(periods);
    // At most a row for each of the 25 grid points from 0 to 2.4 s, and each
    // of them a row or a miss.
    EXPECT_EQ(rows, summary->Rows);
    EXPECT_LE(rows, 25);
    EXPECT_GE(summary->Rows + summary->Missed, 25) << errors;
    EXPECT_FALSE(fs::exists(folder.Path() / "run.csv"));
}

TEST(LOGGER_SUITE, WritesTheRowsToStandardOutputByteForByte)
{
    TempWorkingFolder folder;
    LoggerProcess logger({"-o", "-", "-n", "5", "-p", "10ms", "-q"});
    ASSERT_TRUE(logger.Started());
    EXPECT_EQ(logger.Wait(), 0);
    EXPECT_EQ(folder.Read("stderr.txt"), "");
    const std::string rows = folder.Read("stdout.txt");
    // CR LF stays CR LF: no text mode turns it into CR CR LF.
    EXPECT_EQ(rows.find("\r\r"), std::string::npos);
    EXPECT_TRUE(rows.starts_with(pellomir::LogHeader()));
    ExpectWholeRows(rows, 5);
    EXPECT_EQ(Lines(rows).size(), 6u);
    EXPECT_FALSE(fs::exists(folder.Path() / "-"));
    EXPECT_FALSE(fs::exists(folder.Path() / "Log.csv"));
}

TEST(LOGGER_SUITE, AFailedScanEndsTheRunWithStatusThree)
{
    TempWorkingFolder folder;
    folder.Write("failing.conf", "boards = 1\nboard.0.scan_fail_from = 4\nboard.0.scan_fail_status = 0x80000007\n");
    const std::vector<std::pair<std::string, std::string>> failing {
        {"TARVIX_SIM_CONFIG", (folder.Path() / "failing.conf").string()}};
    LoggerProcess logger({"-p", "10"}, failing);
    ASSERT_TRUE(logger.Started());
    EXPECT_EQ(logger.Wait(), 3);
    const std::string errors = folder.Read("stderr.txt");
    const std::string failed = "Error 2147483655." + eol;
    ASSERT_TRUE(errors.starts_with(failed)) << errors;
    const std::optional<Summary> summary = ParseSummary(errors.substr(failed.size()));
    ASSERT_TRUE(summary) << errors;
    EXPECT_EQ(summary->Rows, 3);
    EXPECT_EQ(summary->StoppedBy, "a failed scan");
    ExpectWholeRows(folder.Read(), 3);
    EXPECT_EQ(Lines(folder.Read()).size(), 4u);

    // Quiet: the error alone, the status unchanged.
    LoggerProcess quiet({"-p", "10", "-q", "--overwrite"}, failing);
    ASSERT_TRUE(quiet.Started());
    EXPECT_EQ(quiet.Wait(), 3);
    EXPECT_EQ(folder.Read("stderr.txt"), failed);
}

// Whoever holds Log.csv first keeps it: the window (the core's log, held
// here), a first logger or a second one.
TEST(LOGGER_SUITE, OneRunHoldsTheLogAndEveryOtherStartIsRefused)
{
    TempWorkingFolder folder;
    const std::string busy = "Cannot create file \"" + (folder.Path() / "Log.csv").string() + "\". " + BusyReason();
    {
        pellomir::LogFile held = pellomir::LogFile::OpenForRun();
        held.Append("0, window row\r\n");
        LoggerProcess logger({"--rows=3", "--times"});
        ASSERT_TRUE(logger.Started());
        EXPECT_EQ(logger.Wait(), 1);
        EXPECT_EQ(folder.Read("stderr.txt"), busy + eol);
        EXPECT_FALSE(fs::exists(folder.Path() / "Log.csv.times"));
    }
    EXPECT_EQ(folder.Read(), std::string(pellomir::LogHeader()) + "0, window row\r\n");

    // Over the window's row, which a logger keeps unless told. The run
    // refused just now may still hold its share of the file for a moment
    // after it ended (Wine lets go of an ended process's handles in its own
    // time): a start refused as busy then is made again; any other end fails
    // with what the run said.
    std::unique_ptr<LoggerProcess> first;
    for (int attempt = 0;; ++attempt) {
        first = std::make_unique<LoggerProcess>(std::vector<std::string> {"--period=10ms", "--times", "--overwrite"});
        ASSERT_TRUE(first->Started());
        std::optional<int> ended;
        ASSERT_TRUE(WaitUntil([&] {
            if (!ended)
                ended = first->Wait(0ms);
            return ended.has_value() || Lines(folder.Read()).size() > 2;
        }));
        if (!ended)
            break;
        const std::string said = folder.Read("stderr.txt");
        ASSERT_TRUE(*ended == 1 && said == busy + eol && attempt < 4) << "status " << *ended << ": " << said;
    }
    try {
        pellomir::LogFile::OpenForRun();
        ADD_FAILURE() << "the window's start was not refused";
    } catch (const pellomir::FileError& error) {
        EXPECT_EQ(std::string(error.what()), busy);
    }
    {
        // The second logger's output apart, so that the first one's stays readable.
        fs::create_directory(folder.Path() / "second");
        fs::current_path(folder.Path() / "second");
        LoggerProcess second({"--rows=3", "--times", "-o", (folder.Path() / "Log.csv").string()});
        fs::current_path(folder.Path());
        ASSERT_TRUE(second.Started());
        EXPECT_EQ(second.Wait(), 1);
        EXPECT_EQ(folder.Read("second/stderr.txt"), busy + eol);
    }
    const std::size_t rowsThen = Lines(folder.Read()).size() - 1;
    ASSERT_TRUE(WaitForRows(folder, rowsThen + 2));
    // Still going, whole rows up to the one being written, and its side file
    // in step.
    EXPECT_EQ(first->Wait(0ms), std::nullopt);
    std::string log = folder.Read();
    log.erase(log.rfind("\r\n") + 2);
    ExpectWholeRows(log, rowsThen + 2);
    EXPECT_GE(Lines(folder.Read("Log.csv.times")).size(), rowsThen + 1);
}

class StopAsAUserDoes : public testing::TestWithParam<StopCase> { };

TEST_P(StopAsAUserDoes, EndsTheRunAfterAWholeRowWithStatusZero)
{
    TempWorkingFolder folder;
    LoggerProcess logger({"--period=10ms", "--times"}, {}, true);
    ASSERT_TRUE(logger.Started());
    ASSERT_TRUE(WaitForRows(folder, 3));
    const std::string refused = logger.Stop(GetParam().How);
    if (IsSkipped())
        return;
    ASSERT_EQ(refused, "");
    EXPECT_EQ(logger.Wait(), 0);
    const std::string errors = folder.Read("stderr.txt");
    EXPECT_TRUE(errors.ends_with(std::string("; stopped by ") + GetParam().Cause + eol)) << errors;
    const std::string log = folder.Read();
    ExpectWholeRows(log, 3);
    EXPECT_TRUE(log.ends_with("\r\n"));
    EXPECT_EQ(Lines(folder.Read("Log.csv.times")).size(), Lines(log).size());
    // Closed: the window could take the file now.
    EXPECT_NO_THROW(pellomir::LogFile::OpenForRun());
}

INSTANTIATE_TEST_SUITE_P(LOGGER_SUITE, StopAsAUserDoes, testing::ValuesIn(Stops()),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.Name); });

} // namespace

} // namespace loggercases
