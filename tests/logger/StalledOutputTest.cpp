// The real program against outputs that stop taking what it writes: a pipe
// nobody reads, a terminal stopped with Ctrl+S, the program itself stopped
// mid-run. It must stay stoppable, keep logging and count what it missed.
#include "acquisition/LogFile.h"
#include "tests/logger/ProgramCases.h"
#include "tests/support/LogCheck.h"
#include "tests/support/Spawn.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using loggercases::Summary;

const std::string kProgram = PELLOMIR_LOG;

// The logger with its standard output as given.
Spawned StartLogger(const std::vector<std::string>& args, const Stream& output)
{
    SpawnOptions options = AsAUserStartsIt();
    options.Output = output;
    return Spawned(kProgram, args, options);
}

std::size_t RowsIn(const std::string& log)
{
    std::vector<std::int64_t> numbers;
    EXPECT_EQ(logcheck::CheckWholeLog(log, ".", numbers), "");
    EXPECT_EQ(logcheck::CheckNumberedFromZero(numbers), "");
    return numbers.size();
}

// The closing line's counts; -1 for those of a summary not found.
Summary SummaryIn(const std::string& errors)
{
    return loggercases::FindSummary(errors).value_or(Summary {});
}

struct Stop {
    const char* Name;
    int Signal; // 0: the duration ends the run
};

class APipeNobodyReads : public testing::TestWithParam<Stop> { };

TEST_P(APipeNobodyReads, NeitherHoldsTheRunNorCutsARow)
{
    const Stop& stop = GetParam();
    TempWorkingFolder folder;
    std::vector<std::string> args {"-o", "-", "-p", "10ms"};
    if (stop.Signal == 0)
        args.insert(args.end(), {"-d", "2s"});
    // One page: full after a few dozen rows.
    Spawned logger = StartLogger(args, Stream::Pipe(4096));
    ASSERT_TRUE(logger.Started());
    // Full: not room for another row.
    ASSERT_TRUE(WaitUntil([&] {
        int held = 0;
        return (::ioctl(logger.OutputDescriptor(), FIONREAD, &held) == 0 && held > 4096 - 200) || logger.Ended();
    }));
    if (stop.Signal != 0)
        logger.Kill(stop.Signal);
    ASSERT_TRUE(WaitUntil([&] { return logger.Ended(); })) << "the run did not end";
    EXPECT_EQ(logger.ExitStatus(), 0);

    const Summary summary = SummaryIn(folder.Read("stderr.txt"));
    EXPECT_EQ(summary.StoppedBy, stop.Signal == 0 ? "--duration" : "SIG" + std::string(sigabbrev_np(stop.Signal)))
        << folder.Read("stderr.txt");
    // Every row the summary counts reached the reader whole, and none more.
    EXPECT_EQ(static_cast<std::int64_t>(RowsIn(logger.Available())), summary.Rows);
    // The time it could not write is missed: every point of the two seconds
    // has a row or is counted.
    if (stop.Signal == 0) {
        EXPECT_EQ(summary.Rows + summary.Missed, 200);
    }
}

INSTANTIATE_TEST_SUITE_P(LoggerProgram, APipeNobodyReads,
    testing::Values(Stop {"SIGTERM", SIGTERM}, Stop {"SIGINT", SIGINT}, Stop {"SIGHUP", SIGHUP}, Stop {"Duration", 0}),
    [](const testing::TestParamInfo<Stop>& info) { return std::string(info.param.Name); });

std::size_t LogRows(const TempWorkingFolder& folder)
{
    const std::string log = folder.Read();
    std::size_t lines = 0;
    for (std::size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at + 2))
        ++lines;
    return lines > 0 ? lines - 1 : 0;
}

TEST(LoggerProgram, ATerminalStoppedWithCtrlSHoldsUpNoRow)
{
    TempWorkingFolder folder;
    const PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Opened());
    SpawnOptions options = AsAUserStartsIt();
    options.Output = Stream::Null();
    options.Error = Stream::Descriptor(terminal.Side);
    Spawned logger(kProgram, {"-p", "10ms"}, options);
    ASSERT_TRUE(logger.Started());
    std::string shown;
    ASSERT_TRUE(WaitUntil([&] {
        shown += ReadAvailable(terminal.Controller);
        return shown.find(" rows  ") != std::string::npos && LogRows(folder) >= 5;
    }));
    // Ctrl+S: the terminal takes nothing more until Ctrl+Q.
    ASSERT_EQ(::write(terminal.Controller, "\x13", 1), 1);
    const std::size_t rowsThen = LogRows(folder);
    // Several progress updates would have been due in this many rows.
    EXPECT_TRUE(WaitUntil([&] { return LogRows(folder) >= rowsThen + 200; })) << LogRows(folder) << " rows";
    logger.Kill(SIGTERM);
    // The run ends and lets go of its log while its summary waits for the
    // terminal.
    std::string log;
    ASSERT_TRUE(WaitUntil([&] {
        try {
            log = folder.Read();
            pellomir::LogFile::OpenForRun();
            return true;
        } catch (const pellomir::FileError&) {
            return false;
        }
    }));
    EXPECT_GE(RowsIn(log), rowsThen + 200);
    ASSERT_EQ(::write(terminal.Controller, "\x11", 1), 1);
    ASSERT_TRUE(WaitUntil([&] {
        shown += ReadAvailable(terminal.Controller);
        return logger.Ended();
    }));
    shown += ReadAvailable(terminal.Controller);
    EXPECT_EQ(logger.ExitStatus(), 0);
    EXPECT_NE(shown.find("; stopped by SIGTERM"), std::string::npos) << shown;
}

TEST(LoggerProgram, AStallIsCountedAgainstTheSideFilesTimes)
{
    TempWorkingFolder folder;
    constexpr std::int64_t kRows = 40;
    constexpr std::int64_t kPeriodUs = 20000;
    Spawned logger = StartLogger({"-p", "20ms", "-n", std::to_string(kRows), "-t"}, Stream::File("stdout.txt"));
    ASSERT_TRUE(logger.Started());
    ASSERT_TRUE(WaitUntil([&] { return LogRows(folder) >= 10 || logger.Ended(); }));
    // Stopped as a suspended job is, for some periods.
    logger.Kill(SIGSTOP);
    std::this_thread::sleep_for(300ms);
    logger.Kill(SIGCONT);
    ASSERT_TRUE(WaitUntil([&] { return logger.Ended(); }));
    EXPECT_EQ(logger.ExitStatus(), 0);

    const Summary summary = SummaryIn(folder.Read("stderr.txt"));
    EXPECT_EQ(summary.Rows, kRows) << folder.Read("stderr.txt");
    // The last row's Elapsed tells which grid point it stood for: every
    // point up to it has a row or is missed.
    const std::string times = folder.Read("Log.csv.times");
    const std::size_t lastLine = times.rfind("\r\n", times.size() - 3);
    ASSERT_NE(lastLine, std::string::npos);
    const std::string elapsed = times.substr(times.rfind(',') + 1);
    const std::int64_t lastUs = std::llround(std::stod(elapsed) * 1e6);
    // Elapsed counts from the first scan, which may itself have come late
    // (by no more than the worst lateness), so the last row's point lies
    // between the one its Elapsed names and the one that lateness reaches.
    const std::int64_t slackUs = (summary.WorstLateMs + 1) * 1000;
    EXPECT_GE(summary.Missed, lastUs / kPeriodUs + 1 - kRows) << times.substr(lastLine);
    EXPECT_LE(summary.Missed, (lastUs + slackUs) / kPeriodUs + 1 - kRows) << times.substr(lastLine);
    EXPECT_GT(summary.Missed, 0);
}

} // namespace
