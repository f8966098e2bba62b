/*
 * Drives RunControl through a fake driver and a view that records its lines. Each test checks what
 * Start, Tick and Stop send to the board, show, and write to Log.csv in a temporary working
 * folder. A run is a Start, then Ticks that each scan once, show sixteen channel lines and append
 * a numbered row, then a Stop that releases the log. The tests fix the failure rules: a failed
 * scan halts polling but keeps the log, and a refused Start changes neither the running run nor
 * the board. Write and removal errors are reported while polling goes on.
 */
#include "acquisition/RunControl.h"
#include "acquisition/RangeTable.h"
#include "acquisition/Text.h"

#include "tests/support/FakeDriver.h"
#include "tests/support/FileErrorOf.h"
#include "tests/support/RecordingView.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include "tests/support/ChildProcess.h"
#include "tests/support/FileSizeLimit.h"

#include <cerrno>
#endif

using namespace pellomir;

namespace {

// Builds a good scan whose first channels hold the given volts. The other channels keep the
// answer's default values, which show as 0.0000000 V below.
fake::ScanAnswer Volts(std::initializer_list<double> firstChannels)
{
    fake::ScanAnswer answer;
    std::copy(firstChannels.begin(), firstChannels.end(), answer.Volts.begin());
    return answer;
}

// Builds a scan answer that carries only a driver status. Each status used here makes Tick report
// ScanFailed with "Error <status>.".
fake::ScanAnswer Failure(std::uint32_t status)
{
    fake::ScanAnswer answer;
    answer.Status = status;
    return answer;
}

class RunControlTest : public testing::Test {
protected:
    // The fake board is shared state, so each test starts from a reset one with HighestIndex at 1.
    void SetUp() override
    {
        fake::ResetBoard();
        fake::Board().HighestIndex = 1;
    }

    std::string Log() const { return Folder.Read(); }
    // Builds the expected log row with the same LogRow the run uses and the fixture's current
    // separator.
    std::string RowOf(std::int32_t number, const fake::ScanAnswer& scan) const
    {
        return LogRow(number, scan.Volts, Separator);
    }

    // Declaration order matters. Folder is built first and destroyed last, so the run's log lives
    // inside it and is released before the folder goes. View must exist before Run, which is built
    // from it.
    TempWorkingFolder Folder;
    RecordingView View;
    // This decimal separator is handed to each Tick, and a test may change it between ticks.
    std::string Separator = ".";
    RunControl Run {View};
};

TEST_F(RunControlTest, StartResetsTheChosenBoardCreatesTheLogAndEnablesPolling)
{
    Run.Start(1, 6);

    EXPECT_EQ(Run.Current().DeviceIndex, 1);
    EXPECT_EQ(Run.Current().RangeCode, 0x3032E142u);
    EXPECT_EQ(Run.Current().RowNum, 0);
    EXPECT_TRUE(Run.Current().Polling);
    const auto resets = fake::Board().CallsTo("BRD_Reset");
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].DeviceIndex, 1);
    // A fresh start writes only the header; no row appears before the first tick.
    EXPECT_EQ(Log(), std::string(LogHeader()));
}

TEST_F(RunControlTest, EveryRangePositionReachesTheScanAsItsCode)
{
    const std::uint32_t expected[]
        = {0x3432E142u, 0x3031E142u, 0x3530E142u, 0xBD32E142u, 0xBC31E142u, 0x3835E142u, 0x3032E142u};
    // Each pass stops the run so the next Start can take the log again. The last scan call shows
    // the code that the position became.
    for (std::ptrdiff_t position = 0; position < 7; ++position) {
        Run.Start(0, position);
        Run.Tick(Separator);
        Run.Stop();
        EXPECT_EQ(fake::Board().CallsTo("ADC_GetImmediateScanV").back().RangeCode,
            expected[static_cast<std::size_t>(position)])
            << "position " << position;
    }
    // Only positions 0 to 6 exist, and anything outside them throws.
    EXPECT_THROW(Run.Start(0, 7), std::invalid_argument);
    EXPECT_THROW(Run.Start(0, -1), std::invalid_argument);
}

TEST_F(RunControlTest, NothingSelectedScansDeviceMinusOneAndHaltsOnTheFirstError)
{
    fake::Board().HighestIndex = -1;
    fake::Board().Repeat = Failure(3);

    Run.Start(-1, kDefaultRangePosition);
    const TickResult failed = Run.Tick(Separator);

    EXPECT_EQ(fake::Board().CallsTo("BRD_Reset").at(0).DeviceIndex, -1);
    const auto scans = fake::Board().CallsTo("ADC_GetImmediateScanV");
    ASSERT_EQ(scans.size(), 1u);
    // The -1 index reaches the scan call sign-extended.
    EXPECT_EQ(static_cast<std::uint64_t>(scans[0].DeviceIndex), 0xFFFFFFFFFFFFFFFFull) << "all 64 bits set";
    // A failed scan replaces the sixteen channel lines with the one error line.
    EXPECT_EQ(View.Lines, std::vector<std::string> {"Error 3."});
    EXPECT_EQ(failed.What, TickResult::Kind::ScanFailed);
    EXPECT_EQ(failed.ErrorLine, "Error 3.");
    EXPECT_FALSE(Run.Current().Polling);
    // A tick that was already due when polling stopped does nothing.
    EXPECT_EQ(Run.Tick(Separator).What, TickResult::Kind::Stopped);
    EXPECT_EQ(fake::Board().CallsTo("ADC_GetImmediateScanV").size(), 1u);
}

TEST_F(RunControlTest, GoodTicksShowSixteenLinesAndAppendNumberedRows)
{
    const auto first = Volts({1.5, -0.25, 12.0});
    const auto second = Volts({0.15625});
    fake::Board().Scans = {first, second};

    Run.Start(0, 1);
    for (int tick = 0; tick < 2; ++tick) {
        const TickResult result = Run.Tick(Separator);
        EXPECT_EQ(result.What, TickResult::Kind::RowWritten);
        EXPECT_EQ(result.ErrorLine, "");
    }

    const auto scans = fake::Board().CallsTo("ADC_GetImmediateScanV");
    ASSERT_EQ(scans.size(), 2u);
    for (const auto& scan : scans) {
        EXPECT_TRUE(scan.ValuesZeroed) << "each tick hands the driver a zeroed buffer";
        EXPECT_EQ(scan.DeviceIndex, 0);
        EXPECT_EQ(scan.RangeCode, 0x3031E142u);
    }
    // Lines are replaced each tick rather than appended, one per channel, so only the second scan
    // shows.
    ASSERT_EQ(View.Lines.size(), 16u);
    // 0.15625 is shown with seven decimals; channels left unset show zero.
    EXPECT_EQ(View.Lines[0], "Ch  0:  0.1562500 V");
    EXPECT_EQ(View.Lines[15], "Ch 15:  0.0000000 V");
    EXPECT_EQ(Run.Current().RowNum, 2);
    // Rows are numbered from 0, so two good ticks leave RowNum at 2.
    EXPECT_EQ(Log(), std::string(LogHeader()) + RowOf(0, first) + RowOf(1, second));
}

TEST_F(RunControlTest, EachTickUsesTheSeparatorItIsHanded)
{
    Run.Start(0, 1);
    Run.Tick(Separator);
    // The new separator applies from the next tick on. The log row shows the row number, then each
    // value with four decimals, separated by ", ".
    Separator = ",";
    fake::Board().Repeat = Volts({1.5});
    Run.Tick(Separator);
    EXPECT_EQ(View.Lines[0], "Ch  0:  1,5000000 V");
    EXPECT_NE(Log().find("\r\n1, 1,5000, 0,0000"), std::string::npos) << Log();
}

TEST_F(RunControlTest, FailedScanHaltsWithTheErrorLineAndTheLogStaysOpen)
{
    fake::Board().Scans = {Volts({1.0}), Failure(0x80000007u)};
    Run.Start(0, 1);
    Run.Tick(Separator);
    const TickResult failed = Run.Tick(Separator);

    EXPECT_EQ(failed.What, TickResult::Kind::ScanFailed);
    // 0x80000007 is printed as the unsigned decimal 2147483655.
    EXPECT_EQ(failed.ErrorLine, "Error 2147483655.");
    EXPECT_EQ(View.Lines, std::vector<std::string> {"Error 2147483655."});
    EXPECT_FALSE(Run.Current().Polling);
    // The failed tick wrote no row, so RowNum counts only the one good row.
    EXPECT_EQ(Run.Current().RowNum, 1);
    EXPECT_TRUE(Run.LogOpen());
    EXPECT_EQ(Log(), std::string(LogHeader()) + RowOf(0, Volts({1.0})));

    // Halted still holds the log: Start is refused and stays halted.
    EXPECT_TRUE(FileErrorOf([&] { Run.Start(0, 1); }));
    EXPECT_FALSE(Run.Current().Polling);

    // Stop, then Start grows the list back from the error line to 16 lines.
    Run.Stop();
    EXPECT_FALSE(Run.LogOpen());
    fake::Board().Repeat = Volts({2.0});
    Run.Start(0, 1);
    Run.Tick(Separator);
    ASSERT_EQ(View.Lines.size(), 16u);
    EXPECT_EQ(View.Lines[0], "Ch  0:  2.0000000 V");
    EXPECT_EQ(Log(), std::string(LogHeader()) + RowOf(0, Volts({2.0}))) << "a new run rewrites the log from row 0";
}

TEST_F(RunControlTest, FirstScanFailingLeavesTheHeaderAlone)
{
    fake::Board().Repeat = Failure(7);
    Run.Start(0, 1);
    Run.Tick(Separator);
    EXPECT_EQ(View.Lines, std::vector<std::string> {"Error 7."});
    Run.Stop();
    EXPECT_EQ(Log(), std::string(LogHeader()));
}

// A failed start while running must not redirect the run that goes on: its
// rows would come from another board or range, unmarked, in the same file.
TEST_F(RunControlTest, StartWhileRunningFailsAndTheRunKeepsItsBoardAndRange)
{
    Run.Start(0, 1);
    Run.Tick(Separator);
    Run.Tick(Separator);
    const std::string before = Log();

    // The run still holds Log.csv in this folder, so Start fails at creating the log, before it
    // touches the board or the run's settings.
    const auto message = FileErrorOf([&] { Run.Start(1, 6); });
    ASSERT_TRUE(message);
    EXPECT_EQ(message->rfind("Cannot create file \"", 0), 0u);
    EXPECT_EQ(Log(), before) << "the held log is untouched";
    EXPECT_EQ(fake::Board().CallsTo("BRD_Reset").size(), 1u) << "no board is reset by a refused start";
    EXPECT_EQ(Run.Current().DeviceIndex, 0);
    EXPECT_EQ(Run.Current().RangeCode, 0x3031E142u);
    EXPECT_EQ(Run.Current().RowNum, 2) << "not reset";
    EXPECT_TRUE(Run.Current().Polling);

    Run.Tick(Separator);
    const auto lastScan = fake::Board().CallsTo("ADC_GetImmediateScanV").back();
    EXPECT_EQ(lastScan.DeviceIndex, 0);
    EXPECT_EQ(lastScan.RangeCode, 0x3031E142u);
    // The third tick gets an empty answer from the fake and is logged as row 2 of the same run.
    EXPECT_EQ(Log(), before + RowOf(2, fake::ScanAnswer {}));
}

TEST_F(RunControlTest, StopBeforeStartOrTwiceOnlyStopsPolling)
{
    Run.Stop();
    Run.Stop();
    EXPECT_FALSE(Run.Current().Polling);
    EXPECT_EQ(Run.Tick(Separator).What, TickResult::Kind::Stopped);
    // Stop on an idle run calls no driver function and creates no file.
    EXPECT_TRUE(fake::Board().Calls.empty());
    EXPECT_FALSE(std::filesystem::exists(Folder.Path() / "Log.csv"));

    Run.Start(0, 1);
    Run.Stop();
    Run.Stop();
    EXPECT_FALSE(Run.LogOpen());
    EXPECT_EQ(Run.Tick(Separator).What, TickResult::Kind::Stopped);
    EXPECT_TRUE(fake::Board().CallsTo("ADC_GetImmediateScanV").empty());
    EXPECT_NO_THROW(Run.Start(0, 1)) << "the log was released";
}

TEST_F(RunControlTest, StartInAFolderThatRefusesTheLogStaysIdle)
{
#ifdef _WIN32
    // Windows cannot remove a working folder; a folder in the log's place refuses it as well.
    std::filesystem::create_directory(Folder.Path() / "Log.csv");
    EXPECT_TRUE(FileErrorOf([&] { Run.Start(1, 2); }));
#else
    const std::filesystem::path gone = Folder.Path() / "gone";
    std::filesystem::create_directory(gone);
    // Making the working folder a directory that has been removed makes creating Log.csv fail. The
    // working folder is restored afterwards so that later steps work in Folder again.
    std::filesystem::current_path(gone);
    std::filesystem::remove(gone);

    EXPECT_TRUE(FileErrorOf([&] { Run.Start(1, 2); }));
    std::filesystem::current_path(Folder.Path());
#endif
    // A failed create leaves the run as if never started: device 0, range code 0 and no board
    // reset, because the log is opened before the board is reset.
    EXPECT_FALSE(Run.Current().Polling);
    EXPECT_FALSE(Run.LogOpen());
    EXPECT_EQ(Run.Current().DeviceIndex, 0);
    EXPECT_EQ(Run.Current().RangeCode, 0u);
    EXPECT_TRUE(fake::Board().CallsTo("BRD_Reset").empty()) << "no board is reset for a log that cannot be opened";
}

// The reopen fails through the log file's seam. A run going on in another
// folder is the one way a start gets that far while a run holds a log.
TEST_F(RunControlTest, StartWhoseReopenFailsLeavesTheRunningRunAsItWas)
{
    Run.Start(0, 1);
    Run.Tick(Separator);
    const std::string before = Log();
    const std::filesystem::path other = Folder.Path() / "other";
    std::filesystem::create_directory(other);
    // In another folder Log.csv is a different path, so Start passes the create check and fails
    // only at the reopen that the seam makes fail.
    std::filesystem::current_path(other);
#ifdef _WIN32
    FailNextReopenForTest(ERROR_ACCESS_DENIED);
#else
    FailNextReopenForTest(EACCES);
#endif
    const auto message = FileErrorOf([&] { Run.Start(1, 6); });
    std::filesystem::current_path(Folder.Path());

    ASSERT_TRUE(message);
    // Only the start of the message is fixed, and it names the full path in the other folder; the
    // OS error text after it is not checked.
    EXPECT_EQ(message->rfind("Cannot open file \"" + (other / "Log.csv").string() + "\". ", 0), 0u) << *message;
    EXPECT_EQ(fake::Board().CallsTo("BRD_Reset").size(), 1u) << "no board is reset by a refused start";
    EXPECT_EQ(Run.Current().DeviceIndex, 0);
    EXPECT_EQ(Run.Current().RangeCode, 0x3031E142u);
    EXPECT_EQ(Run.Current().RowNum, 1);
    EXPECT_TRUE(Run.Current().Polling);
    Run.Tick(Separator);
    EXPECT_EQ(Log(), before + RowOf(1, fake::ScanAnswer {})) << "the run writes on into its own log";
    // The refused start left an empty file behind but does not hold it, as the restart below
    // shows.
    EXPECT_EQ(TempWorkingFolder::ReadFile((other / "Log.csv").string()), "") << "the refused log holds no header";

    Run.Stop();
    std::filesystem::current_path(other);
    EXPECT_NO_THROW(Run.Start(1, 6)) << "the refused log is not held";
    std::filesystem::current_path(Folder.Path());
    Run.Stop();
}

#ifndef _WIN32
// A second copy of the program logging from the same board: its refused Go
// must not reach the driver at all.
TEST_F(RunControlTest, StartRefusedInASecondProcessResetsNoBoard)
{
    Run.Start(0, 1);
    Run.Tick(Separator);
    // The child is a second process with its own RunControl. Its Start must be refused with
    // "Cannot create file" while this process holds the log, and its count of board resets must
    // not grow. An empty report means every check passed.
    const std::string report = RunInChild([]() -> std::string {
        const std::size_t resetsBefore = fake::Board().CallsTo("BRD_Reset").size();
        RecordingView secondView;
        RunControl second(secondView);
        const auto message = FileErrorOf([&] { second.Start(0, 1); });
        if (!message || message->rfind("Cannot create file", 0) != 0)
            return "the second start was not refused: " + message.value_or("no error");
        if (fake::Board().CallsTo("BRD_Reset").size() != resetsBefore)
            return "the second start reset the board";
        return "";
    });
    EXPECT_EQ(report, "");
    Run.Tick(Separator);
    // The parent's run goes on untouched and writes its second row.
    EXPECT_EQ(Run.Current().RowNum, 2);
}

// POSIX lets a held log be removed; every row after it says so.
TEST_F(RunControlTest, RemovedLogIsReportedAtEveryRowAndPollingGoesOn)
{
    Run.Start(0, 1);
    Run.Tick(Separator);
    // With the held file removed, every later tick shows its scan and then throws RemovedMessage
    // for the path.
    std::filesystem::remove(Folder.Path() / "Log.csv");
    for (int tick = 0; tick < 2; ++tick) {
        const auto message = FileErrorOf([&] { Run.Tick(Separator); });
        ASSERT_TRUE(message);
        EXPECT_EQ(*message, RemovedMessage((Folder.Path() / "Log.csv").string()));
    }
    EXPECT_EQ(View.Lines.size(), 16u) << "the scans are still shown";
    EXPECT_TRUE(Run.Current().Polling);
    // One good row plus two unsaved ticks leaves RowNum at 3.
    EXPECT_EQ(Run.Current().RowNum, 3) << "row numbers skip the rows not saved";
    Run.Stop();
    EXPECT_NO_THROW(Run.Start(0, 1)) << "a new run makes a new log";
}

// File size limits are POSIX; set in a child so the test process keeps its own.
TEST_F(RunControlTest, WriteErrorKeepsPollingAndTheNextTickTriesItsOwnRow)
{
    const std::string report = RunInChild([&]() -> std::string {
        Run.Start(0, 1);
        // The limit allows the header and 10 more bytes, fewer than a row, so the first row's
        // write fails.
        std::optional<ScopedFileSizeLimit> full(std::in_place, LogHeader().size() + 10);
        if (!full->Applied())
            return "cannot limit the file size";

        fake::Board().Repeat = Volts({3.0});
        // Tick throws kStreamWriteError, yet the view shows the scan, and the run stays open and
        // polling with its row number advanced.
        if (FileErrorOf([&] { Run.Tick(Separator); }) != std::string(kStreamWriteError))
            return "no stream write error";
        if (View.Lines.size() != 16 || View.Lines[0] != "Ch  0:  3.0000000 V")
            return "the lines do not show the scan";
        if (Run.Current().RowNum != 1 || !Run.Current().Polling || !Run.LogOpen())
            return "the run did not go on";

        // Lifting the limit lets the next tick write. The file must hold the header and then row 1
        // directly, so the failed row 0 is neither retried nor left in part.
        full.reset();
        Run.Tick(Separator);
        if (TempWorkingFolder::ReadFile("Log.csv") != std::string(LogHeader()) + LogRow(1, Volts({3.0}).Volts, "."))
            return "the retried tick did not write its own row after the header";
        return "";
    });
    EXPECT_EQ(report, "");
}
#endif

} // namespace
