// One run of the window as both faces bind to it: Go, Stop and the tick on a
// clock the test moves, the box it is told to show, on the driver double.
#include "app/WindowRun.h"

#include "tests/support/FakeDriver.h"
#include "tests/support/RecordingView.h"
#include "tests/support/TempFolder.h"

#include "acquisition/LogFile.h"
#include "acquisition/Text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#ifndef _WIN32
#include "tests/support/FileSizeLimit.h"
#endif

using namespace pellomir;
using namespace std::chrono_literals;

namespace {

// The box as a face would show it: what it was told, in order.
class RecordingBox : public ErrorBoxView {
public:
    void ChangeBox(BoxChange change, const std::string& message) override
    {
        Changes.push_back(change);
        if (change == BoxChange::Close) {
            Open = false;
            return;
        }
        Open = true;
        Text = message;
    }

    std::vector<BoxChange> Changes;
    bool Open = false;
    std::string Text;
};

fake::ScanAnswer Failure(std::uint32_t status)
{
    fake::ScanAnswer answer;
    answer.Status = status;
    return answer;
}

std::size_t Count(const std::string& function)
{
    return fake::Board().CallsTo(function).size();
}

class WindowRunTest : public testing::Test {
protected:
    void SetUp() override
    {
        fake::ResetBoard();
        fake::Board().HighestIndex = 1;
    }

    std::size_t Rows() const
    {
        const std::string log = Folder.Read();
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')) - 1;
    }

    TempWorkingFolder Folder;
    RecordingView Lines;
    RecordingBox Box;
    WindowRun::Clock::time_point Now {std::chrono::seconds(1000)};
    WindowRun Run {Lines, Box, [this] { return Now; }};
};

TEST_F(WindowRunTest, GoArmsTheTickOnePeriodOnAndEachTickSaysWhenTheNextIsDue)
{
    EXPECT_EQ(Run.Next(), std::nullopt) << "no run, no timer";
    const auto anchor = Now;
    EXPECT_EQ(Run.Go(1, 6), anchor + 100ms);
    EXPECT_TRUE(Run.LogOpen());
    EXPECT_EQ(Run.State().DeviceIndex, 1);

    const struct {
        std::chrono::milliseconds FiredAt; // after the anchor
        std::chrono::milliseconds Scan;    // how long the scan takes
        std::chrono::milliseconds Due;     // the next, after the anchor
    } ticks[] = {
        {100ms, 2ms, 200ms}, {203ms, 0ms, 300ms},  // late by a little: the grid holds
        {300ms, 150ms, 450ms},                     // a slot passed during the scan: one scan at once
        {450ms, 0ms, 500ms}, {930ms, 0ms, 1000ms}, // late by four slots: no burst, the next slot half a period on
    };
    for (const auto& tick : ticks) {
        Now = anchor + tick.FiredAt;
        fake::Board().DuringScan = [this, scan = tick.Scan] { Now += scan; };
        EXPECT_EQ(Run.Tick("."), anchor + tick.Due) << "fired at " << tick.FiredAt.count() << " ms";
    }
    EXPECT_EQ(Rows(), std::size(ticks));
    EXPECT_EQ(Lines.Lines.size(), kChannelCount);

    // Go again while it polls: refused, since this run holds the log, and the
    // rhythm goes on as it was.
    Now = anchor + 1000ms;
    EXPECT_EQ(Run.Go(0, 0), anchor + 1000ms);
    ASSERT_TRUE(Box.Open);
    EXPECT_EQ(Box.Text.rfind("Cannot create file \"", 0), 0u) << Box.Text;
    EXPECT_EQ(Box.Text.back(), '.');

    EXPECT_EQ(Run.Stop(), std::nullopt);
    EXPECT_FALSE(Run.LogOpen());
    EXPECT_EQ(Run.Tick("."), std::nullopt) << "a tick after Stop scans nothing";
    EXPECT_EQ(Count("ADC_GetImmediateScanV"), std::size(ticks));
}

TEST_F(WindowRunTest, AFailedScanShowsItsLineAndEndsThePollingWithTheLogKept)
{
    fake::Board().Scans = {fake::ScanAnswer {}, Failure(0x80000007u)};
    Run.Go(0, 1);
    Now += 100ms;
    EXPECT_NE(Run.Tick("."), std::nullopt);
    Now += 100ms;
    EXPECT_EQ(Run.Tick("."), std::nullopt);
    EXPECT_EQ(Lines.Lines, std::vector<std::string> {"Error 2147483655."});
    EXPECT_TRUE(Run.LogOpen());
    EXPECT_FALSE(Box.Open) << "a scan's status is no file error";

    // Go while halted: the log is still held, so the start is refused and
    // nothing polls.
    EXPECT_EQ(Run.Go(0, 1), std::nullopt);
    EXPECT_TRUE(Box.Open);
    EXPECT_EQ(Run.Stop(), std::nullopt);
    EXPECT_NE(Run.Go(0, 1), std::nullopt);
    EXPECT_FALSE(Box.Open) << "the new run closed the box of the refusal";
}

// Go and Stop as fast as keys come: each takes effect, in order, and none
// leaves a box.
TEST_F(WindowRunTest, EveryGoAndStopOfQuickPairsTakesEffectInOrder)
{
    for (int pair = 0; pair < 10; ++pair) {
        Now += 30ms;
        ASSERT_NE(Run.Go(0, 1), std::nullopt) << "Go " << pair;
        EXPECT_EQ(Count("BRD_Reset"), static_cast<std::size_t>(pair) + 1);
        EXPECT_EQ(Folder.Read(), std::string(LogHeader())) << "each Go begins a new log";
        Now += 30ms;
        ASSERT_EQ(Run.Stop(), std::nullopt) << "Stop " << pair;
        EXPECT_FALSE(Run.LogOpen());
    }
    EXPECT_TRUE(Box.Changes.empty());

    // Another program holds the log now: the next Go says so.
    LogFile held = LogFile::OpenForRun();
    EXPECT_EQ(Run.Go(0, 1), std::nullopt);
    EXPECT_EQ(Box.Changes, std::vector<BoxChange> {BoxChange::Show});
    Run.Errors().Closed();
    Box.Open = false;
    EXPECT_EQ(Run.Go(0, 1), std::nullopt);
    EXPECT_TRUE(Box.Open) << "a refused Go answers also after its box was closed";
}

TEST_F(WindowRunTest, WhatEscapesTheFacesOwnWorkGoesToTheBox)
{
    EXPECT_FALSE(Run.Guarded([] { throw std::runtime_error("No room for the list"); }));
    EXPECT_EQ(Box.Text, "No room for the list.");
    EXPECT_FALSE(Run.Guarded([] { throw 7; }));
    EXPECT_EQ(Box.Text, "Unknown error.");
    EXPECT_EQ(Box.Changes, (std::vector<BoxChange> {BoxChange::Show, BoxChange::Retext}));
    EXPECT_TRUE(Run.Guarded([] {}));
}

#ifndef _WIN32
// A disk that refuses every row: one box for the run's repeated failure, quiet
// once closed, closed by itself when rows are written again.
TEST_F(WindowRunTest, ARunsWriteErrorOpensTheBoxOnceAndRowsWrittenAgainCloseIt)
{
    std::optional<ScopedFileSizeLimit> fullDisk(std::in_place, 104);
    ASSERT_TRUE(fullDisk->Applied());
    Run.Go(0, 1);
    for (int tick = 0; tick < 3; ++tick) {
        Now += 100ms;
        EXPECT_NE(Run.Tick("."), std::nullopt) << "polling goes on";
    }
    EXPECT_EQ(std::count(Box.Changes.begin(), Box.Changes.end(), BoxChange::Show), 1) << "one box, retexted";
    EXPECT_EQ(Box.Text, "Stream write error.");
    EXPECT_EQ(Run.State().RowNum, 3);

    Run.Errors().Closed();
    Box.Open = false;
    Now += 100ms;
    Run.Tick(".");
    EXPECT_FALSE(Box.Open) << "the closed box came back for the same failure";

    Run.Errors().Report("Stream write error", ErrorOrigin::Tick);
    EXPECT_FALSE(Box.Open);
    fullDisk.reset();
    Run.Errors().Report("Cannot open file \"x\". Gone", ErrorOrigin::Tick);
    ASSERT_TRUE(Box.Open) << "another failure is news";
    Now += 100ms;
    Run.Tick(".");
    EXPECT_FALSE(Box.Open) << "a row was written: the failure is over";
    EXPECT_EQ(Box.Changes.back(), BoxChange::Close);
}
#endif

} // namespace
