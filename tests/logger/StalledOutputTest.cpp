// The real program against outputs that stop taking what it writes: a pipe
// nobody reads, a terminal stopped with Ctrl+S, the program itself stopped
// mid-run. It must stay stoppable, keep logging and count what it missed.
#include "acquisition/LogFile.h"
#include "tests/support/LogCheck.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

const std::string kProgram = PELLOMIR_LOG;

// The logger with its standard output and error on the descriptors given.
class Logger {
public:
    Logger(const std::vector<std::string>& args, int output, int errors)
    {
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view text(*entry);
            if (!text.starts_with("TARVIX_SIM_") && !text.starts_with("LD_LIBRARY_PATH="))
                env.emplace_back(text);
        }
        std::vector<char*> envp;
        for (std::string& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<std::string> text {kProgram};
        text.insert(text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : text)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, output, 1);
        posix_spawn_file_actions_adddup2(&actions, errors, 2);
        if (posix_spawn(&Pid, kProgram.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Logger()
    {
        if (Pid > 0 && !Status) {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, nullptr, 0);
        }
    }
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    bool Started() const { return Pid > 0; }
    void Signal(int signal) const { ::kill(Pid, signal); }
    bool Ended()
    {
        int status = 0;
        if (!Status && ::waitpid(Pid, &status, WNOHANG) == Pid)
            Status = status;
        return Status.has_value();
    }
    // The exit status once it ended by itself; nothing if it was killed.
    std::optional<int> ExitStatus() const
    {
        if (!Status || !WIFEXITED(*Status))
            return std::nullopt;
        return WEXITSTATUS(*Status);
    }

private:
    pid_t Pid = -1;
    std::optional<int> Status;
};

// Polls `done` until it holds; false when it never did in a generous time.
template <typename Condition> bool WaitFor(Condition done)
{
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// What is waiting in a descriptor, without waiting for more.
std::string Available(int fd)
{
    std::string text;
    char buffer[4096];
    pollfd readable {fd, POLLIN, 0};
    while (::poll(&readable, 1, 0) == 1 && (readable.revents & POLLIN) != 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

struct Summary {
    std::int64_t Rows = -1;
    std::int64_t Missed = -1;
    std::int64_t WorstLateMs = -1;
    std::string StoppedBy;
};

Summary SummaryIn(const std::string& errors)
{
    static const std::regex line(
        R"(pellomir-log: (\d+) rows? in [^;]+; (\d+) grid points? missed; latest scan (\d+) ms late at worst; stopped by ([^\n]+)\n)");
    std::smatch found;
    Summary summary;
    if (std::regex_search(errors, found, line)) {
        summary.Rows = std::stoll(found[1]);
        summary.Missed = std::stoll(found[2]);
        summary.WorstLateMs = std::stoll(found[3]);
        summary.StoppedBy = found[4];
    }
    return summary;
}

std::size_t RowsIn(const std::string& log)
{
    std::vector<std::int64_t> numbers;
    EXPECT_EQ(logcheck::CheckWholeLog(log, ".", numbers), "");
    EXPECT_EQ(logcheck::CheckNumberedFromZero(numbers), "");
    return numbers.size();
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
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    // One page: full after a few dozen rows.
    ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    const int errors = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<std::string> args {"-o", "-", "-p", "10ms"};
    if (stop.Signal == 0)
        args.insert(args.end(), {"-d", "2s"});
    Logger logger(args, ends[1], errors);
    ASSERT_TRUE(logger.Started());
    // Full: not room for another row.
    ASSERT_TRUE(WaitFor([&] {
        int held = 0;
        return (::ioctl(ends[0], FIONREAD, &held) == 0 && held > 4096 - 200) || logger.Ended();
    }));
    if (stop.Signal != 0)
        logger.Signal(stop.Signal);
    ASSERT_TRUE(WaitFor([&] { return logger.Ended(); })) << "the run did not end";
    EXPECT_EQ(logger.ExitStatus(), 0);

    const Summary summary = SummaryIn(folder.Read("stderr.txt"));
    EXPECT_EQ(summary.StoppedBy, stop.Signal == 0 ? "--duration" : "SIG" + std::string(sigabbrev_np(stop.Signal)))
        << folder.Read("stderr.txt");
    // Every row the summary counts reached the reader whole, and none more.
    EXPECT_EQ(static_cast<std::int64_t>(RowsIn(Available(ends[0]))), summary.Rows);
    // The time it could not write is missed: every point of the two seconds
    // has a row or is counted.
    if (stop.Signal == 0) {
        EXPECT_EQ(summary.Rows + summary.Missed, 200);
    }
    ::close(ends[0]);
    ::close(ends[1]);
    ::close(errors);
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
    int terminal = -1;
    int side = -1;
    ASSERT_EQ(::openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
    ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
    ::fcntl(side, F_SETFD, FD_CLOEXEC);
    const int output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    Logger logger({"-p", "10ms"}, output, side);
    ASSERT_TRUE(logger.Started());
    std::string shown;
    ASSERT_TRUE(WaitFor([&] {
        shown += Available(terminal);
        return shown.find(" rows  ") != std::string::npos && LogRows(folder) >= 5;
    }));
    // Ctrl+S: the terminal takes nothing more until Ctrl+Q.
    ASSERT_EQ(::write(terminal, "\x13", 1), 1);
    const std::size_t rowsThen = LogRows(folder);
    // Several progress updates would have been due in this many rows.
    EXPECT_TRUE(WaitFor([&] { return LogRows(folder) >= rowsThen + 200; })) << LogRows(folder) << " rows";
    logger.Signal(SIGTERM);
    // The run ends and lets go of its log while its summary waits for the
    // terminal.
    std::string log;
    ASSERT_TRUE(WaitFor([&] {
        try {
            log = folder.Read();
            pellomir::LogFile::OpenForRun();
            return true;
        } catch (const pellomir::FileError&) {
            return false;
        }
    }));
    EXPECT_GE(RowsIn(log), rowsThen + 200);
    ASSERT_EQ(::write(terminal, "\x11", 1), 1);
    ASSERT_TRUE(WaitFor([&] {
        shown += Available(terminal);
        return logger.Ended();
    }));
    shown += Available(terminal);
    EXPECT_EQ(logger.ExitStatus(), 0);
    EXPECT_NE(shown.find("; stopped by SIGTERM"), std::string::npos) << shown;
    ::close(terminal);
    ::close(side);
    ::close(output);
}

TEST(LoggerProgram, AStallIsCountedAgainstTheSideFilesTimes)
{
    TempWorkingFolder folder;
    const int output = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int errors = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    constexpr std::int64_t kRows = 40;
    constexpr std::int64_t kPeriodUs = 20000;
    Logger logger({"-p", "20ms", "-n", std::to_string(kRows), "-t"}, output, errors);
    ASSERT_TRUE(logger.Started());
    ASSERT_TRUE(WaitFor([&] { return LogRows(folder) >= 10 || logger.Ended(); }));
    // Stopped as a suspended job is, for some periods.
    logger.Signal(SIGSTOP);
    std::this_thread::sleep_for(300ms);
    logger.Signal(SIGCONT);
    ASSERT_TRUE(WaitFor([&] { return logger.Ended(); }));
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
    ::close(output);
    ::close(errors);
}

} // namespace
