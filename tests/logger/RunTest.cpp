// Runs of the command-line logger on the driver double, with a clock the test
// moves: the rows, what ends a run, the grid, and the failures.
#include "logger/Run.h"

#include "logger/Boards.h"
#include "acquisition/Discovery.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/FakeDriver.h"
#include "tests/support/FileSizeLimit.h"
#include "acquisition/LogFile.h"
#include "acquisition/RowTimes.h"
#include "tests/support/TempFolder.h"
#include "acquisition/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <sstream>

using namespace pellomir;
using namespace pellomir::logger;
using namespace std::chrono_literals;

namespace {

class MemoryTimes : public TimesFile {
public:
    MemoryTimes(std::string& text, bool& abandoned, std::function<void()> synced)
        : Text(text)
        , Abandoned(abandoned)
        , Synced(std::move(synced))
    {
    }
    void Begin() override { Text = TimesHeader(); }
    void Append(std::string_view line) override { Text += line; }
    void Sync() override { Synced(); }
    void Abandon() noexcept override { Abandoned = true; }

private:
    std::string& Text;
    bool& Abandoned;
    std::function<void()> Synced;
};

// Time passes only when the run waits, or while a scan takes its scripted time.
// The wall clock follows it, but for the steps someone sets it by.
class FakePlatform : public RunPlatform {
public:
    Clock::time_point Now() override { return Time; }
    std::chrono::system_clock::time_point WallClock() override
    {
        // The clock is set just before scans, as many times as asked.
        for (; WallStepsTaken < WallSteps.size() && WallStepsTaken <= Scans; ++WallStepsTaken)
            WallSet += WallSteps[WallStepsTaken];
        return std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            kWallStart + WallSet + (Time - kStart));
    }
    // Inside each scan of the driver double.
    void Scanning()
    {
        if (Scans < ScanTimes.size())
            Time += ScanTimes[Scans];
        ++Scans;
    }
    bool WaitUntil(Clock::time_point deadline) override
    {
        Waits.push_back(deadline - kStart);
        Time = std::max(Time, deadline);
        // The process was stopped (SIGSTOP, a suspended laptop) in this wait.
        if (const auto stall = Stalls.find(Waits.size() - 1); stall != Stalls.end())
            Time += stall->second;
        return !StopRequested();
    }
    bool StopRequested() override { return StopAfterRows && Rows >= *StopAfterRows; }
    std::string StopCause() override { return "SIGTERM"; }
    std::unique_ptr<TimesFile> OpenTimesFile(const std::string& name) override
    {
        if (OpeningTimes)
            OpeningTimes(name);
        TimesName = name;
        return std::make_unique<MemoryTimes>(TimesFiles[name], TimesAbandoned, [this] {
            TimesSyncs.push_back(Time - kStart);
            if (TimesSyncFails)
                throw FileError("Cannot write file \"Log.csv.times\". Input/output error");
        });
    }
    // The log's sync, through the log file's hook: when, how long, and its answer.
    int LogSynced()
    {
        LogSyncs.push_back(Time - kStart);
        Time += SyncTakes;
        return LogSyncs.size() == FailLogSync ? EIO : 0;
    }
    void ShowProgress(std::int64_t rows, std::int64_t missed, Clock::duration) override
    {
        Rows = rows;
        MissedShown.push_back(missed);
    }
    void EndProgress() override { ++ProgressEnds; }

    static constexpr Clock::time_point kStart = Clock::time_point(1000h);
    // 2026-03-01 08:15:00 UTC
    static constexpr std::chrono::system_clock::time_point kWallStart
        = std::chrono::system_clock::time_point(std::chrono::seconds(1772352900));

    Clock::time_point Time = kStart;
    std::vector<Clock::duration> ScanTimes;                     // how long each scan takes, in order
    std::vector<std::chrono::system_clock::duration> WallSteps; // before each scan, in order
    std::chrono::system_clock::duration WallSet {};
    std::size_t WallStepsTaken = 0;
    std::size_t Scans = 0;
    std::vector<Clock::duration> Waits;            // deadlines asked for, from the start
    std::map<std::size_t, Clock::duration> Stalls; // by wait, counted from 0: how long past its deadline
    std::optional<std::int64_t> StopAfterRows;
    std::int64_t Rows = 0;
    std::string TimesName;
    std::map<std::string, std::string> TimesFiles;        // by name
    std::function<void(const std::string&)> OpeningTimes; // just before its log is opened
    bool TimesAbandoned = false;
    int ProgressEnds = 0;
    std::vector<std::int64_t> MissedShown; // at each row
    std::vector<Clock::duration> LogSyncs; // when each sync of the log began, from the start
    std::vector<Clock::duration> TimesSyncs;
    Clock::duration SyncTakes {};
    std::size_t FailLogSync = 0; // the sync that fails, counted from 1; 0 for none
    bool TimesSyncFails = false;
};

class LoggerRun : public testing::Test {
protected:
    void SetUp() override
    {
        fake::ResetBoard();
        fake::Board().HighestIndex = 1;
        fake::Board().Repeat.Volts.fill(0.5);
        fake::Board().Repeat.Volts[0] = 1.23456;
        fake::Board().Repeat.Volts[15] = -0.25;
        SetSyncHookForTest([this] { return Platform.LogSynced(); });
        fake::Board().DuringScan = [this] { Platform.Scanning(); };
    }
    void TearDown() override { SetSyncHookForTest({}); }

    int Run()
    {
        Errors.str("");
        return RunLogger(Chosen, Platform, Errors);
    }

    std::string ExpectedRows(int count) const
    {
        std::string rows(LogHeader());
        for (int row = 0; row < count; ++row)
            rows += LogRow(row, fake::Board().Repeat.Volts, ".");
        return rows;
    }

    TempWorkingFolder Folder;
    // Quiet unless a test looks at the summary; the runs of one test share
    // a folder, each replacing the last one's log.
    Options Chosen = [] {
        Options options;
        options.RangePosition = 1;
        options.Quiet = true;
        options.Overwrite = true;
        return options;
    }();
    FakePlatform Platform;
    std::ostringstream Errors;
};

TEST_F(LoggerRun, WritesTheWindowsRowsFromTheChosenBoardAndRange)
{
    Chosen.Board = "1";
    Chosen.RangePosition = 6;
    Chosen.Output = "run.csv";
    Chosen.Rows = 3;
    Chosen.Times = true;

    EXPECT_EQ(Run(), kExitDone);
    EXPECT_EQ(Errors.str(), "");
    EXPECT_EQ(Folder.Read("run.csv"), ExpectedRows(3));
    EXPECT_NE(ExpectedRows(3).find("0, 1.2346, 0.5000"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Folder.Path() / "Log.csv"));

    const auto resets = fake::Board().CallsTo("BRD_Reset");
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].DeviceIndex, 1);
    const auto scans = fake::Board().CallsTo("ADC_GetImmediateScanV");
    ASSERT_EQ(scans.size(), 3u);
    for (const fake::Call& scan : scans) {
        EXPECT_EQ(scan.DeviceIndex, 1);
        EXPECT_EQ(scan.RangeCode, 0x3032E142u);
        EXPECT_TRUE(scan.ValuesZeroed);
    }

    EXPECT_EQ(Platform.TimesName, "run.csv.times");
    EXPECT_EQ(Platform.TimesFiles[Platform.TimesName],
        "\"Row#\",\"UTC\",\"Elapsed\"\r\n"
        "0,2026-03-01T08:15:00.000Z,0.000000\r\n"
        "1,2026-03-01T08:15:00.100Z,0.100000\r\n"
        "2,2026-03-01T08:15:00.200Z,0.200000\r\n");
    EXPECT_EQ(Platform.Waits, (std::vector<Clock::duration> {0ms, 100ms, 200ms}));
    EXPECT_EQ(Platform.ProgressEnds, 1);
}

struct Ending {
    const char* Name;
    std::optional<std::int64_t> Rows;
    std::optional<std::chrono::nanoseconds> Duration;
    std::optional<std::int64_t> StopAfterRows;
    std::chrono::nanoseconds Period;
    int ExpectedRows;
};

void PrintTo(const Ending& ending, std::ostream* out)
{
    *out << ending.Name;
}

class RunEnding : public LoggerRun, public testing::WithParamInterface<Ending> { };

TEST_P(RunEnding, LeavesWholeRowsAndAClosedLog)
{
    const Ending& ending = GetParam();
    Chosen.Rows = ending.Rows;
    Chosen.Duration = ending.Duration;
    Chosen.Period = ending.Period;
    Platform.StopAfterRows = ending.StopAfterRows;

    EXPECT_EQ(Run(), kExitDone);
    EXPECT_EQ(Errors.str(), "");
    EXPECT_EQ(Folder.Read(), ExpectedRows(ending.ExpectedRows));
    EXPECT_EQ(fake::Board().CallsTo("ADC_GetImmediateScanV").size(), static_cast<std::size_t>(ending.ExpectedRows));
    // Closed: a new run may take the file.
    EXPECT_NO_THROW(LogFile::OpenForRun());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(LoggerRun, RunEnding, testing::Values(
    Ending {"RowCount", 4, std::nullopt, std::nullopt, 100ms, 4},
    Ending {"Duration", std::nullopt, 1s, std::nullopt, 100ms, 10},
    Ending {"DurationBetweenRows", std::nullopt, 250ms, std::nullopt, 100ms, 3},
    Ending {"DurationAtLongPeriod", std::nullopt, 1h, std::nullopt, 1h, 1},
    Ending {"CountBeforeDuration", 2, 10s, std::nullopt, 100ms, 2},
    Ending {"DurationBeforeCount", 50, 500ms, std::nullopt, 50ms, 10},
    Ending {"StopRequest", std::nullopt, std::nullopt, 2, 100ms, 2}
));
// clang-format on

TEST_F(LoggerRun, EndsWithAMessageBeforeItsRowNumbersWouldWrap)
{
    // Stands for the 2^31 rows a log numbers, which no test waits for.
    Chosen.MostRows = 3;
    EXPECT_EQ(Run(), kExitDone);
    EXPECT_EQ(Errors.str(), "pellomir-log: the run ends at row 2, the last number a log row can have\n");
    EXPECT_EQ(Folder.Read(), ExpectedRows(3));

    // A count that ends the run there ends it as asked, without a word.
    Chosen.Rows = 3;
    EXPECT_EQ(Run(), kExitDone);
    EXPECT_EQ(Errors.str(), "");
}

TEST_F(LoggerRun, ALateScanIsFollowedAtOnceThenTheGridGoesOn)
{
    Chosen.Rows = 6;
    // The second scan takes two and a half periods.
    Platform.ScanTimes = {0ms, 250ms, 0ms, 0ms, 30ms, 0ms};
    EXPECT_EQ(Run(), kExitDone);
    // Row 2 comes at once at 350 ms in place of the points at 200 and 300,
    // which are not made up for; then every 100 ms again, on the first grid.
    EXPECT_EQ(Platform.Waits, (std::vector<Clock::duration> {0ms, 100ms, 350ms, 400ms, 500ms, 600ms}));
    EXPECT_EQ(Folder.Read(), ExpectedRows(6));
}

// Seconds since the first scan, from the steady clock: a late scan shows
// when it began, and setting the wall clock back or on moves only the UTC.
TEST_F(LoggerRun, TheElapsedColumnFollowsTheSteadyClockWhateverTheWallClockDoes)
{
    Chosen.Rows = 5;
    Chosen.Times = true;
    Platform.ScanTimes = {0ms, 250ms};
    Platform.WallSteps = {0s, 0s, -1h, 3s};
    EXPECT_EQ(Run(), kExitDone);
    EXPECT_EQ(Platform.TimesFiles[Platform.TimesName],
        "\"Row#\",\"UTC\",\"Elapsed\"\r\n"
        "0,2026-03-01T08:15:00.000Z,0.000000\r\n"
        "1,2026-03-01T08:15:00.100Z,0.100000\r\n"
        "2,2026-03-01T07:15:00.350Z,0.350000\r\n"
        "3,2026-03-01T07:15:03.400Z,0.400000\r\n"
        "4,2026-03-01T07:15:03.500Z,0.500000\r\n");
    EXPECT_EQ(Folder.Read(), ExpectedRows(5));
}

struct SummaryCase {
    const char* Name;
    void (*Arrange)(Options&, FakePlatform&);
    int Status;
    std::string Errors;
};

TEST_F(LoggerRun, EndsEveryRunWithOneSummaryLine)
{
    const std::vector<SummaryCase> cases {
        {"a count, one 250 ms scan: one point missed, the next scan 50 ms late",
            [](Options& o, FakePlatform& p) {
                o.Rows = 6;
                p.ScanTimes = {0ms, 250ms, 0ms, 0ms, 0ms, 0ms};
            },
            kExitDone,
            "pellomir-log: 6 rows in 0.6 s; 1 grid point missed; latest scan 50 ms late at worst; stopped by --rows\n"},
        {"a duration of 25 min: the span rounded to the second",
            [](Options& o, FakePlatform&) {
                o.Duration = 25min;
                o.Sync.reset();
            },
            kExitDone,
            "pellomir-log: 15000 rows in 25 min 0 s; 0 grid points missed; latest scan 0 ms late at worst; "
            "stopped by --duration\n"},
        {"a scan passing the end of the duration misses nothing past it",
            [](Options& o, FakePlatform& p) {
                o.Duration = 300ms;
                p.ScanTimes = {0ms, 0ms, 340ms};
            },
            kExitDone,
            "pellomir-log: 3 rows in 0.5 s; 0 grid points missed; latest scan 0 ms late at worst; stopped by "
            "--duration\n"},
        {"one row, a stop signal", [](Options&, FakePlatform& p) { p.StopAfterRows = 1; }, kExitDone,
            "pellomir-log: 1 row in 0.1 s; 0 grid points missed; latest scan 0 ms late at worst; stopped by "
            "SIGTERM\n"},
        {"a failed scan: its line, then the summary",
            [](Options&, FakePlatform&) {
                fake::Board().Scans = {fake::Board().Repeat, fake::ScanAnswer {7, {}}};
            },
            kExitScanFailed,
            "Error 7.\npellomir-log: 1 row in 0.1 s; 0 grid points missed; latest scan 0 ms late at worst; "
            "stopped by a failed scan\n"},
        {"the last row number", [](Options& o, FakePlatform&) { o.MostRows = 2; }, kExitDone,
            "pellomir-log: the run ends at row 1, the last number a log row can have\npellomir-log: 2 rows in 0.1 "
            "s; 0 grid points missed; latest scan 0 ms late at worst; stopped by the last row number\n"},
        // Every point up to the end is counted, and lateness runs from the
        // point a scan was due, so a stall shows whole.
        {"a stall just before the last row",
            [](Options& o, FakePlatform& p) {
                o.Rows = 5;
                p.Stalls = {{4, 1900ms}};
            },
            kExitDone,
            "pellomir-log: 5 rows in 2.3 s; 19 grid points missed; latest scan 1900 ms late at worst; stopped by "
            "--rows\n"},
        {"a stall just before a stop signal",
            [](Options&, FakePlatform& p) {
                p.StopAfterRows = 3;
                p.Stalls = {{3, 1900ms}};
            },
            kExitDone,
            "pellomir-log: 3 rows in 2.2 s; 19 grid points missed; latest scan 0 ms late at worst; stopped by "
            "SIGTERM\n"},
        {"a stall inside a duration, then the grid again",
            [](Options& o, FakePlatform& p) {
                o.Duration = 1s;
                p.Stalls = {{3, 500ms}};
            },
            kExitDone,
            "pellomir-log: 5 rows in 0.9 s; 5 grid points missed; latest scan 500 ms late at worst; stopped by "
            "--duration\n"},
        {"a stall past the end of the duration: the points up to the end",
            [](Options& o, FakePlatform& p) {
                o.Duration = 1s;
                p.Stalls = {{2, 5s}};
            },
            kExitDone,
            "pellomir-log: 2 rows in 5.2 s; 8 grid points missed; latest scan 0 ms late at worst; stopped by "
            "--duration\n"},
        {"quiet: errors only",
            [](Options& o, FakePlatform&) {
                o.Quiet = true;
                fake::Board().Scans = {fake::ScanAnswer {7, {}}};
            },
            kExitScanFailed, "Error 7.\n"},
    };
    for (const SummaryCase& test : cases) {
        SCOPED_TRACE(test.Name);
        SetUp();
        Platform = FakePlatform();
        Chosen = Options();
        Chosen.Overwrite = true;
        test.Arrange(Chosen, Platform);
        EXPECT_EQ(Run(), test.Status);
        EXPECT_EQ(Errors.str(), test.Errors);
    }
}

TEST_F(LoggerRun, AnEarlierRunsLogIsKeptUnlessReplacingItIsAsked)
{
    Chosen.Overwrite = false;
    Chosen.Times = true;
    Chosen.Rows = 2;
    Folder.Write("Log.csv", "earlier run\r\n");
    EXPECT_EQ(Run(), kExitUsage);
    EXPECT_EQ(Errors.str(),
        "pellomir-log: \"" + (Folder.Path() / "Log.csv").string()
            + "\" is not empty; --overwrite replaces it, or name another file with -o\n");
    EXPECT_EQ(Folder.Read(), "earlier run\r\n");
    EXPECT_TRUE(Platform.TimesAbandoned);
    EXPECT_TRUE(fake::Board().CallsTo("BRD_Reset").empty());

    // An empty file holds nothing to lose.
    Folder.Write("Log.csv", "");
    EXPECT_EQ(Run(), kExitDone);
    EXPECT_EQ(Folder.Read(), ExpectedRows(2));

    Chosen.Overwrite = true;
    Platform = FakePlatform();
    EXPECT_EQ(Run(), kExitDone);
    EXPECT_EQ(Folder.Read(), ExpectedRows(2));
}

TEST_F(LoggerRun, TheProgressCountsMissedPointsAsTheyHappen)
{
    Chosen.Rows = 6;
    Platform.ScanTimes = {0ms, 250ms, 0ms, 160ms, 0ms, 0ms};
    EXPECT_EQ(Run(), kExitDone);
    // Row 1 passes the points at 200 and 300 ms: row 2 serves the later one
    // at once. Row 3 at 400 ms ends at 560; row 4 at once for 500 ms leaves
    // the point at 600 too close and skips it.
    EXPECT_EQ(Platform.Waits, (std::vector<Clock::duration> {0ms, 100ms, 350ms, 400ms, 560ms, 700ms}));
    EXPECT_EQ(Platform.MissedShown, (std::vector<std::int64_t> {0, 1, 1, 1, 2, 2}));
}

struct SyncCase {
    const char* Name;
    std::optional<std::chrono::nanoseconds> Interval;
    std::int64_t Rows;
    std::vector<Clock::duration> Syncs;
};

TEST_F(LoggerRun, HandsTheRowsToTheDiskAtTheIntervalAndAtTheEnd)
{
    const std::vector<SyncCase> cases {
        {"every second at 10 rows a second; the last row at 2.4 s", 1s, 25, {1s, 2s, 2400ms}},
        {"an interval between rows: at the first row after it", 250ms, 9, {300ms, 500ms, 800ms}},
        {"the end just synced: not twice", 1s, 11, {1s}},
        {"shorter than the period: after every row once it has passed", 10ms, 3, {100ms, 200ms}},
        {"a run shorter than the interval: at the end", 1s, 3, {200ms}},
        {"off", std::nullopt, 25, {}},
    };
    for (const SyncCase& test : cases) {
        SCOPED_TRACE(test.Name);
        Platform = FakePlatform();
        Chosen.Times = true;
        Chosen.Sync = test.Interval;
        Chosen.Rows = test.Rows;
        EXPECT_EQ(Run(), kExitDone);
        EXPECT_EQ(Platform.LogSyncs, test.Syncs);
        EXPECT_EQ(Platform.TimesSyncs, test.Syncs);
        EXPECT_EQ(Folder.Read(), ExpectedRows(static_cast<int>(test.Rows)));
    }
}

TEST_F(LoggerRun, ASlowSyncMakesTheNextScanLateWithoutMovingTheGrid)
{
    Chosen.Rows = 14;
    Platform.SyncTakes = 150ms;
    EXPECT_EQ(Run(), kExitDone);
    // The row at 1 s is written, then synced until 1.15 s: the point at 1.1 s
    // is served at once, and the grid goes on from 1.2 s.
    EXPECT_EQ(std::vector<Clock::duration>(Platform.Waits.begin() + 9, Platform.Waits.end()),
        (std::vector<Clock::duration> {900ms, 1000ms, 1150ms, 1200ms, 1300ms}));
    EXPECT_EQ(Platform.LogSyncs, (std::vector<Clock::duration> {1000ms, 1300ms}));
}

TEST_F(LoggerRun, AFailedSyncEndsTheRunAsAFailedWriteDoes)
{
    const std::string message
        = "Cannot write file \"" + (Folder.Path() / "Log.csv").string() + "\". Input/output error\n";
    // In the run: the rows written stay, and the end asks no second time.
    Chosen.Rows = 30;
    Platform.FailLogSync = 2;
    EXPECT_EQ(Run(), kExitWriteFailed);
    EXPECT_EQ(Errors.str(), message);
    EXPECT_EQ(Folder.Read(), ExpectedRows(21));
    EXPECT_EQ(Platform.LogSyncs.size(), 2u);

    // At the end, after a run that went as asked.
    Platform = FakePlatform();
    Chosen.Rows = 3;
    Platform.FailLogSync = 1;
    EXPECT_EQ(Run(), kExitWriteFailed);
    EXPECT_EQ(Errors.str(), message);
    EXPECT_EQ(Folder.Read(), ExpectedRows(3));

    // The side file's sync is the run's too.
    Platform = FakePlatform();
    Chosen.Times = true;
    Platform.TimesSyncFails = true;
    EXPECT_EQ(Run(), kExitWriteFailed);
    EXPECT_EQ(Errors.str(), "Cannot write file \"Log.csv.times\". Input/output error\n");

    // After a failed scan the scan's status stands, and both are said.
    Platform = FakePlatform();
    Chosen.Times = false;
    fake::Board().Scans = {fake::Board().Repeat, fake::ScanAnswer {7, {}}};
    Platform.FailLogSync = 1;
    EXPECT_EQ(Run(), kExitScanFailed);
    EXPECT_EQ(Errors.str(), "Error 7.\n" + message);
}

// Rows of a split run's file: its own header, numbered from 0.
std::string RowsNumbered(int count)
{
    std::string rows(LogHeader());
    for (int row = 0; row < count; ++row)
        rows += LogRow(row, fake::Board().Repeat.Volts, ".");
    return rows;
}

TEST_F(LoggerRun, SplitsTheLogAtEachPeriodsFirstGridPoint)
{
    Chosen.Output = "run.csv";
    Chosen.Split = 1s;
    Chosen.Times = true;
    Chosen.Rows = 25;
    // The scan at 0.9 s takes 250 ms: the point at 1 s is missed and the one
    // at 1.1 s, served at once, opens the second file.
    Platform.ScanTimes = std::vector<Clock::duration>(9, 0ms);
    Platform.ScanTimes.push_back(250ms);
    std::vector<std::string> heldAtScan;
    fake::Board().DuringScan = [&] {
        Platform.Scanning();
        // The new file is held by the time its first row is scanned.
        if (Platform.Scans == 11) {
            try {
                LogFile::OpenForRun("run-20260301T081501Z.csv");
            } catch (const FileError&) {
                heldAtScan.push_back("second");
            }
        }
    };
    EXPECT_EQ(Run(), kExitDone);
    EXPECT_EQ(heldAtScan, std::vector<std::string> {"second"});
    EXPECT_EQ(Folder.Read("run-20260301T081500Z.csv"), RowsNumbered(10));
    EXPECT_EQ(Folder.Read("run-20260301T081501Z.csv"), RowsNumbered(9));
    EXPECT_EQ(Folder.Read("run-20260301T081502Z.csv"), RowsNumbered(6));
    EXPECT_FALSE(std::filesystem::exists(Folder.Path() / "run.csv"));
    const std::vector<std::string> timesNames {
        "run-20260301T081500Z.csv.times", "run-20260301T081501Z.csv.times", "run-20260301T081502Z.csv.times"};
    ASSERT_EQ(Platform.TimesFiles.size(), 3u);
    // The elapsed seconds count from the run's first scan in every file.
    EXPECT_TRUE(Platform.TimesFiles[timesNames[1]].starts_with("\"Row#\",\"UTC\",\"Elapsed\"\r\n"
                                                               "0,2026-03-01T08:15:01.150Z,1.150000\r\n"
                                                               "1,2026-03-01T08:15:01.200Z,1.200000\r\n"));
    EXPECT_TRUE(Platform.TimesFiles[timesNames[2]].starts_with(
        "\"Row#\",\"UTC\",\"Elapsed\"\r\n0,2026-03-01T08:15:02.000Z,2.000000\r\n"));
    // All closed at the end.
    EXPECT_NO_THROW(LogFile::OpenForRun("run-20260301T081501Z.csv"));
}

TEST_F(LoggerRun, ASplitRunHoldsItsFilesAndLeavesNoneForAPeriodItDidNotReach)
{
    Chosen.Output = "run.csv";
    Chosen.Split = 1s;
    Chosen.Times = true;
    Chosen.Duration = 2s;
    Chosen.Overwrite = true;
    // In the second file, a second logger asked to replace the first one.
    std::string refused;
    fake::Board().DuringScan = [&] {
        Platform.Scanning();
        if (Platform.Scans == 15) {
            try {
                LogFile::OpenForRun("run-20260301T081500Z.csv");
            } catch (const FileError& error) {
                refused = error.what();
            }
        }
    };
    EXPECT_EQ(Run(), kExitDone);
    EXPECT_EQ(refused,
        "Cannot create file \"" + (Folder.Path() / "run-20260301T081500Z.csv").string()
            + "\". Device or resource busy");
    EXPECT_EQ(Folder.Read("run-20260301T081500Z.csv"), RowsNumbered(10));
    EXPECT_EQ(Folder.Read("run-20260301T081501Z.csv"), RowsNumbered(10));
    // The third file, opened ahead of its period, went with the end.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> {"run-20260301T081500Z.csv", "run-20260301T081501Z.csv"}));
    EXPECT_TRUE(Platform.TimesAbandoned);
    // All let go at the end.
    EXPECT_NO_THROW(LogFile::OpenForRun("run-20260301T081500Z.csv"));
}

TEST_F(LoggerRun, AtASplitTheOldFileIsSyncedAndTheNewOneWaitsAWholeInterval)
{
    Chosen.Split = 1s;
    Chosen.Times = true;
    Chosen.Rows = 25;
    Chosen.Sync = 1s;
    EXPECT_EQ(Run(), kExitDone);
    // Each file once when it is left, at its boundary, and the last at the
    // end: never a sync of a new file in the slots after its boundary.
    const std::vector<Clock::duration> syncs {1s, 2s, 2400ms};
    EXPECT_EQ(Platform.LogSyncs, syncs);
    EXPECT_EQ(Platform.TimesSyncs, syncs);
}

TEST_F(LoggerRun, ANewFileThatCannotBeOpenedEndsTheRunAndKeepsTheOldOne)
{
    Chosen.Split = 1s;
    Chosen.Times = true;
    Chosen.Rows = 25;
    const LogFile held = LogFile::OpenForRun("Log-20260301T081501Z.csv");
    EXPECT_EQ(Run(), kExitWriteFailed);
    EXPECT_EQ(Errors.str(),
        "Cannot create file \"" + (Folder.Path() / "Log-20260301T081501Z.csv").string()
            + "\". Device or resource busy\n");
    EXPECT_EQ(Folder.Read("Log-20260301T081500Z.csv"), RowsNumbered(10));
    EXPECT_EQ(Folder.Read("Log-20260301T081501Z.csv"), std::string(LogHeader()));
    EXPECT_TRUE(Platform.TimesAbandoned);
    EXPECT_EQ(Platform.TimesFiles["Log-20260301T081500Z.csv.times"].size(), 24 + 10 * 37u);
    // Synced before the switch was tried; nothing new after it.
    EXPECT_EQ(Platform.LogSyncs, (std::vector<Clock::duration> {1s}));
}

TEST_F(LoggerRun, AFullDiskAtASplitLeavesNoEmptyFileAndSaysWhy)
{
    Chosen.Split = 1s;
    Chosen.Times = true;
    Chosen.Rows = 25;
    // Every open of the second file, ahead of its period and at it, is refused.
    Platform.OpeningTimes = [](const std::string& name) {
        if (name == "Log-20260301T081501Z.csv.times")
            FailNextReopenForTest(ENOSPC);
    };
    EXPECT_EQ(Run(), kExitWriteFailed);
    EXPECT_EQ(Errors.str(),
        "Cannot open file \"" + (Folder.Path() / "Log-20260301T081501Z.csv").string()
            + "\". No space left on device\n");
    EXPECT_EQ(Folder.Read("Log-20260301T081500Z.csv"), RowsNumbered(10));
    EXPECT_FALSE(std::filesystem::exists(Folder.Path() / "Log-20260301T081501Z.csv"));
    EXPECT_TRUE(Platform.TimesAbandoned);
}

TEST(LoggerSplit, NamesEachFileByItsStartBeforeTheExtension)
{
    // 2026-12-17 04:45:00.9 UTC: cut to the second.
    const auto start = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797482700900));
    EXPECT_EQ(SplitLogName("Log.csv", start), "Log-20261217T044500Z.csv");
    EXPECT_EQ(SplitLogName("data/night.run.csv", start), "data/night.run-20261217T044500Z.csv");
    EXPECT_EQ(SplitLogName("my.folder/log", start), "my.folder/log-20261217T044500Z");
    EXPECT_EQ(SplitLogName(".csv", start), ".csv-20261217T044500Z");
}

struct FailedScan {
    std::uint32_t Status;
    const char* Message;
};

TEST_F(LoggerRun, AFailedScanEndsTheRunWithItsStatus)
{
    for (const FailedScan& failure : {FailedScan {7, "Error 7.\n"}, FailedScan {0x80000007u, "Error 2147483655.\n"}}) {
        SCOPED_TRACE(failure.Message);
        SetUp();
        Platform = FakePlatform();
        fake::Board().Scans = {fake::Board().Repeat, fake::Board().Repeat, fake::ScanAnswer {failure.Status, {}}};
        Chosen.Times = true;
        EXPECT_EQ(Run(), kExitScanFailed);
        EXPECT_EQ(Errors.str(), failure.Message);
        EXPECT_EQ(Folder.Read(), ExpectedRows(2));
        EXPECT_EQ(Platform.TimesFiles[Platform.TimesName],
            "\"Row#\",\"UTC\",\"Elapsed\"\r\n0,2026-03-01T08:15:00.000Z,0.000000\r\n"
            "1,2026-03-01T08:15:00.100Z,0.100000\r\n");
        EXPECT_EQ(fake::Board().CallsTo("ADC_GetImmediateScanV").size(), 3u);
        EXPECT_NO_THROW(LogFile::OpenForRun());
    }
}

TEST_F(LoggerRun, AHeldLogRefusesTheStartAndStaysAsItWas)
{
    LogFile held = LogFile::OpenForRun();
    held.Append("0, kept\r\n");
    const std::string before = Folder.Read();
    Chosen.Times = true;
    Chosen.Rows = 3;

    EXPECT_EQ(Run(), kExitStartRefused);
    const std::string expected
        = "Cannot create file \"" + (Folder.Path() / "Log.csv").string() + "\". Device or resource busy\n";
    EXPECT_EQ(Errors.str(), expected);
    EXPECT_EQ(Folder.Read(), before);
    EXPECT_TRUE(Platform.TimesAbandoned);
    EXPECT_TRUE(fake::Board().CallsTo("ADC_GetImmediateScanV").empty());
    EXPECT_TRUE(fake::Board().CallsTo("BRD_Reset").empty());
}

TEST_F(LoggerRun, ChoosesTheBoardByPositionOrName)
{
    // Device numbers with a gap, as a real driver names its boards.
    const auto boards = [] {
        fake::ResetBoard();
        fake::Board().HighestIndex = 5;
        fake::Board().Names = {fake::NameAnswer {0, "pci-6221 (/dev/comedi0)", {}},
            fake::NameAnswer {0, "pci-6221 (/dev/comedi2)", {}}, fake::NameAnswer {0, "usb-dux (/dev/comedi20)", {}},
            fake::NameAnswer {7, "", {}}, fake::NameAnswer {0, "Bench box", {}}, fake::NameAnswer {0, "Bench box", {}}};
    };
    Chosen.Rows = 1;
    struct Case {
        const char* Name;
        std::optional<std::string> Board;
        std::int64_t Index; // the board logged, or -1 when refused
        std::string Errors;
    };
    const std::string all = "\n  [0] pci-6221 (/dev/comedi0)\n  [1] pci-6221 (/dev/comedi2)\n"
                            "  [2] usb-dux (/dev/comedi20)\n  [3] <Error 7 from BRD_GetName>\n"
                            "  [4] Bench box\n  [5] Bench box";
    const Case cases[] = {
        {"TheFirstByDefault", std::nullopt, 0, ""},
        {"APosition", "2", 2, ""},
        {"APositionWithZeros", "003", 3, ""},
        {"TheDeviceOfAName", "/dev/comedi2", 1, ""},
        {"TheDeviceIsNoPrefixOfAnother", "/dev/comedi20", 2, ""},
        {"AWholeName", "usb-dux (/dev/comedi20)", 2, ""},
        {"APositionPastTheLast", "6", -1,
            "pellomir-log: --board: there is no board at position 6; the driver reports 6 boards (see --list)\n"},
        {"ANameOfNone", "/dev/comedi1", -1,
            "pellomir-log: --board: no board is named '/dev/comedi1'; the driver reports 6 boards:" + all + "\n"},
        {"APartThatIsNoDevice", "pci-6221", -1,
            "pellomir-log: --board: no board is named 'pci-6221'; the driver reports 6 boards:" + all + "\n"},
        {"ANameOfTwo", "Bench box", -1,
            "pellomir-log: --board: 'Bench box' names more than one board; give its whole name or its position:\n"
            "  [4] Bench box\n  [5] Bench box\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        boards();
        Errors.str("");
        Folder.Write("Log.csv", "");
        Chosen.Board = c.Board;
        if (c.Index < 0) {
            // A wrong board is a wrong command line; nothing is touched.
            Folder.Write("Log.csv", "earlier run\r\n");
            EXPECT_EQ(Run(), kExitUsage);
            EXPECT_EQ(Folder.Read(), "earlier run\r\n");
            EXPECT_TRUE(fake::Board().CallsTo("BRD_Reset").empty());
            EXPECT_EQ(Errors.str(), c.Errors);
            continue;
        }
        EXPECT_EQ(Run(), kExitDone);
        EXPECT_EQ(Errors.str(), c.Errors);
        EXPECT_EQ(fake::Board().CallsTo("ADC_GetImmediateScanV").at(0).DeviceIndex, c.Index);
    }
}

TEST_F(LoggerRun, NoBoardsIsRefusedBeforeAnythingIsTouched)
{
    fake::ResetBoard();
    Folder.Write("Log.csv", "earlier run\r\n");
    Chosen.Rows = 1;
    for (const std::optional<std::string>& board : {std::optional<std::string>(), std::optional<std::string>("0")}) {
        Errors.str("");
        Chosen.Board = board;
        EXPECT_EQ(Run(), kExitUsage);
        EXPECT_TRUE(Errors.str().starts_with("pellomir-log: the driver reports no boards (the driver library "))
            << Errors.str();
        EXPECT_EQ(Folder.Read(), "earlier run\r\n");
        EXPECT_TRUE(fake::Board().CallsTo("BRD_Reset").empty());
        EXPECT_TRUE(fake::Board().CallsTo("ADC_GetImmediateScanV").empty());
    }
}

TEST_F(LoggerRun, AFailedWriteEndsTheRunWithWholeRows)
{
    Chosen.Rows = 5;
    const std::size_t rowSize = LogRow(0, fake::Board().Repeat.Volts, ".").size();
    const std::string outcome = RunInChild([&]() -> std::string {
        // Room for the header, two rows and half of the third.
        if (!SetFileSizeLimit(LogHeader().size() + 2 * rowSize + rowSize / 2))
            return "no file size limit";
        const int status = Run();
        if (status != kExitWriteFailed)
            return "status " + std::to_string(status);
        // The file and the system's reason, not the window's bare words.
        if (Errors.str() != "Cannot write file \"" + (Folder.Path() / "Log.csv").string() + "\". File too large\n")
            return "message " + Errors.str();
        return {};
    });
    EXPECT_EQ(outcome, "");
    EXPECT_EQ(Folder.Read(), ExpectedRows(2));
}

// A full disk at the start leaves no log without a header, and says which
// file and why, as a refused start does.
TEST_F(LoggerRun, AHeaderThatCannotBeWrittenLeavesNoLog)
{
    Chosen.Rows = 1;
    Chosen.Output = "run.csv";
    const std::string full = (Folder.Path() / "run.csv").string();
    const std::string outcome = RunInChild([&]() -> std::string {
        if (!SetFileSizeLimit(LogHeader().size() / 2))
            return "no file size limit";
        const int status = Run();
        if (status != kExitStartRefused)
            return "status " + std::to_string(status);
        if (Errors.str() != "Cannot write file \"" + full + "\". File too large\n")
            return "message " + Errors.str();
        return {};
    });
    EXPECT_EQ(outcome, "");
    EXPECT_FALSE(std::filesystem::exists(full));
}

TEST(LoggerList, ShowsTheWindowsEntriesOneALine)
{
    fake::ResetBoard();
    fake::Board().HighestIndex = 3;
    // A name is shown up to its first NUL, as the window's list shows it; a
    // length reported past the name's end reaches only NULs.
    fake::Board().Names = {fake::NameAnswer {0, "abc", {}}, fake::NameAnswer {5, "", {}},
        fake::NameAnswer {0, std::string("two\nlines\0!", 11), {}}, fake::NameAnswer {0, "Long", 4000u}};
    std::ostringstream out;
    std::ostringstream errors;
    EXPECT_EQ(ListBoards(out, errors), kExitDone);
    EXPECT_EQ(out.str(), "[0] abc\n[1] <Error 5 from BRD_GetName>\n[2] two\\x0alines\n[3] Long\n");
    // The library that reports them, on the side, so the list stays a list.
    const std::string library = pellomir::DriverLibraryPath();
    EXPECT_FALSE(library.empty());
    EXPECT_EQ(errors.str(), "pellomir-log: the boards of the driver library " + library + "\n");

    fake::ResetBoard();
    out.str("");
    errors.str("");
    EXPECT_EQ(ListBoards(out, errors), kExitDone);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(errors.str(), "pellomir-log: the driver reports no boards (the driver library " + library + ")\n");
}

} // namespace
