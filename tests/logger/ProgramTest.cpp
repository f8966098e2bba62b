// The installed form of the command-line logger, started as a user starts
// it, on the simulated boards: a run, its stop signals, a failed scan, the
// lock it shares with the window, and the loader without the library.
#include "acquisition/LogFile.h"
#include "acquisition/RowTimes.h"
#include "acquisition/Text.h"
#include "tests/support/LogCheck.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kProgram = PELLOMIR_LOG;

// When a run that should have ended or written counts as hung: generous, for a
// sanitized program on a busy machine.
constexpr auto kHung = 120s;

// What the program finds on its standard error.
enum class ErrorStream {
    File,             // stderr.txt in the working folder
    Closed,           // no descriptor 2 at all
    NoneOpen,         // nor 0 and 1
    ReaderGone,       // a pipe whose reading end is closed
    OutputReaderGone, // standard output such a pipe, standard error the file
    OutputClosed,     // no descriptor 1, standard error the file
};

// One started program with its output in files of the working folder.
class Child {
public:
    Child(const std::string& program, const std::vector<std::string>& args,
        const std::vector<std::string>& environment = {}, ErrorStream errorStream = ErrorStream::File)
    {
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view text(*entry);
            if (text.starts_with("TARVIX_SIM_") || text.starts_with("LD_LIBRARY_PATH="))
                continue;
            env.emplace_back(text);
        }
        env.insert(env.end(), environment.begin(), environment.end());
        std::vector<char*> envp;
        for (std::string& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<std::string> argv_text {program};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : argv_text)
            argv.push_back(arg.data());
        argv.push_back(nullptr);

        int pipeEnds[2] = {-1, -1};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        switch (errorStream) {
        case ErrorStream::File:
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 1, "stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_addopen(&actions, 2, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            break;
        case ErrorStream::Closed:
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 1, "stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_addclose(&actions, 2);
            break;
        case ErrorStream::OutputClosed:
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addclose(&actions, 1);
            posix_spawn_file_actions_addopen(&actions, 2, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            break;
        case ErrorStream::NoneOpen:
            for (const int fd : {0, 1, 2})
                posix_spawn_file_actions_addclose(&actions, fd);
            break;
        case ErrorStream::ReaderGone:
            if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
                return;
            ::close(pipeEnds[0]);
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 1, "stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
            break;
        case ErrorStream::OutputReaderGone:
            if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
                return;
            ::close(pipeEnds[0]);
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
            posix_spawn_file_actions_addopen(&actions, 2, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            break;
        }
        if (posix_spawn(&Pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (pipeEnds[1] != -1)
            ::close(pipeEnds[1]);
    }
    ~Child()
    {
        if (Pid > 0 && !Status) {
            ::kill(Pid, SIGKILL);
            Wait(10s);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return Pid > 0; }
    void Signal(int signal) { ::kill(Pid, signal); }

    // The exit status, or nothing when it did not exit normally in time.
    std::optional<int> Wait(std::chrono::milliseconds timeout = kHung)
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (!Status) {
            int status = 0;
            const pid_t done = ::waitpid(Pid, &status, WNOHANG);
            if (done == Pid)
                Status = status;
            else if (std::chrono::steady_clock::now() > until)
                return std::nullopt;
            else
                std::this_thread::sleep_for(5ms);
        }
        if (!WIFEXITED(*Status))
            return std::nullopt;
        return WEXITSTATUS(*Status);
    }

private:
    pid_t Pid = -1;
    std::optional<int> Status;
};

using logcheck::Lines;

// The exact header, then whole rows numbered from 0 without a gap.
void ExpectWholeRows(const std::string& log, std::size_t atLeast)
{
    std::vector<std::int64_t> numbers;
    ASSERT_EQ(logcheck::CheckWholeLog(log, ".", numbers), "");
    EXPECT_EQ(logcheck::CheckNumberedFromZero(numbers), "");
    EXPECT_GE(numbers.size(), atLeast);
}

// Waits until the log holds `rows` rows.
bool WaitForRows(const TempWorkingFolder& folder, std::size_t rows, const std::string& name = "Log.csv")
{
    const auto until = std::chrono::steady_clock::now() + kHung;
    while (std::chrono::steady_clock::now() < until) {
        if (Lines(folder.Read(name)).size() > rows)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The closing line of a run, taken apart. How long the run took and how late
// its scans were depend on the machine; the counts must agree with the rows.
struct Summary {
    std::int64_t Rows = -1;
    std::int64_t Missed = -1;
    std::string StoppedBy;
    std::int64_t WorstLateMs = -1;
};

std::optional<Summary> ParseSummary(const std::string& line)
{
    static const std::regex kLine("pellomir-log: ([0-9]+) rows? in [^;]+; ([0-9]+) grid points? missed; "
                                  "latest scan ([0-9]+) ms late at worst; stopped by ([^\n]+)\n");
    std::smatch parts;
    if (!std::regex_match(line, parts, kLine))
        return std::nullopt;
    return Summary {std::stoll(parts[1]), std::stoll(parts[2]), parts[4], std::stoll(parts[3])};
}

TEST(LoggerProgram, ListsTheBoards)
{
    TempWorkingFolder folder;
    Child child(kProgram, {"--list"});
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(folder.Read("stdout.txt"), "[0] Simulated board 0\n[1] Simulated board 1\n");
    // Which library reports them, by its place: the stand-in and a real
    // driver have one name.
    const std::string library = fs::path(TARVIX_LIBRARY).lexically_normal().string();
    EXPECT_EQ(folder.Read("stderr.txt"), "pellomir-log: the boards of the driver library " + library + "\n");

    Child version(kProgram, {"--version"});
    ASSERT_TRUE(version.Started());
    EXPECT_EQ(version.Wait(), 0);
    EXPECT_EQ(folder.Read("stdout.txt"), "pellomir-log 1.0.0.0\ndriver library: " + library + "\n");
}

// Refused before anything is touched: no boards, a board of no such name,
// standard output closed under --output=-.
TEST(LoggerProgram, AStartThatCannotLogTouchesNothing)
{
    TempWorkingFolder folder;
    folder.Write("none.conf", "boards = 0\n");
    const std::string none = "TARVIX_SIM_CONFIG=" + (folder.Path() / "none.conf").string();
    struct Case {
        const char* Name;
        std::vector<std::string> Arguments;
        std::vector<std::string> Environment;
        ErrorStream Streams;
        std::string Begins;
    };
    const Case cases[] = {
        {"NoBoards", {"-n", "3"}, {none}, ErrorStream::File, "pellomir-log: the driver reports no boards ("},
        {"NoSuchName", {"-b", "/dev/comedi9", "-n", "3"}, {}, ErrorStream::File,
            "pellomir-log: --board: no board is named '/dev/comedi9'; the driver reports 2 boards:\n"
            "  [0] Simulated board 0\n  [1] Simulated board 1\n"},
        {"OutputClosed", {"-o", "-", "-n", "3"}, {}, ErrorStream::OutputClosed,
            "pellomir-log: --output=-: standard output is closed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        folder.Write("Log.csv", "earlier run\r\n");
        Child child(kProgram, c.Arguments, c.Environment, c.Streams);
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(child.Wait(), 2);
        EXPECT_TRUE(folder.Read("stderr.txt").starts_with(c.Begins)) << folder.Read("stderr.txt");
        EXPECT_EQ(folder.Read("Log.csv"), "earlier run\r\n");
    }
    // A board named as --list names it is logged.
    fs::remove(folder.Path() / "Log.csv");
    Child named(kProgram, {"-b", "Simulated board 1", "-n", "2", "-q"});
    ASSERT_TRUE(named.Started());
    EXPECT_EQ(named.Wait(), 0);
    EXPECT_EQ(Lines(folder.Read("Log.csv")).size(), 3u);
}

TEST(LoggerProgram, WritesTheRowsAskedForWithTheirTimes)
{
    TempWorkingFolder folder;
    // A sync after every row, the log and the side file.
    Child child(kProgram, {"--rows=5", "--period=20ms", "--times", "-o", "run.csv", "-r", "+-10", "--sync=10ms"});
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(), 0);
    // Not a terminal: no progress line, only the summary.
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

TEST(LoggerProgram, SplitsTheLogIntoFilesNamedByTheirStart)
{
    TempWorkingFolder folder;
    Child child(kProgram, {"--split=1s", "-d", "2500ms", "-t", "-o", "run.csv"});
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(), 0);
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
        EXPECT_EQ(name[12], 'T');
        std::tm start {};
        ASSERT_NE(::strptime(name.c_str(), "run-%Y%m%dT%H%M%SZ.csv", &start), nullptr);
        periods.push_back(static_cast<std::int64_t>(::timegm(&start)));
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

TEST(LoggerProgram, WritesTheRowsToStandardOutputAsToAFile)
{
    TempWorkingFolder folder;
    Child child(kProgram, {"-o", "-", "-n", "5", "-p", "10ms", "-q"});
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(folder.Read("stderr.txt"), "");
    const std::string rows = folder.Read("stdout.txt");
    ExpectWholeRows(rows, 5);
    EXPECT_EQ(Lines(rows).size(), 6u);
    EXPECT_FALSE(fs::exists(folder.Path() / "-"));
    EXPECT_FALSE(fs::exists(folder.Path() / "Log.csv"));

    // A reader gone before the header: a refused start, with a message and
    // no signal.
    Child gone(kProgram, {"-o", "-", "-p", "10ms"}, {}, ErrorStream::OutputReaderGone);
    ASSERT_TRUE(gone.Started());
    EXPECT_EQ(gone.Wait(), 1);
    EXPECT_EQ(folder.Read("stderr.txt"), "Cannot write to standard output. Broken pipe\n");
}

class StopSignal : public testing::TestWithParam<int> { };

TEST_P(StopSignal, EndsTheRunAfterAWholeRow)
{
    TempWorkingFolder folder;
    Child child(kProgram, {"--period=10ms"});
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(WaitForRows(folder, 3));
    child.Signal(GetParam());
    EXPECT_EQ(child.Wait(), 0);
    const std::string errors = folder.Read("stderr.txt");
    EXPECT_TRUE(errors.ends_with(std::string("; stopped by SIG") + sigabbrev_np(GetParam()) + "\n")) << errors;
    const std::string log = folder.Read();
    ExpectWholeRows(log, 3);
    EXPECT_TRUE(log.ends_with("\r\n"));
    // Closed: the window could take the file now.
    EXPECT_NO_THROW(pellomir::LogFile::OpenForRun());
}

// SIGHUP: the terminal or ssh session the run was started from closed.
INSTANTIATE_TEST_SUITE_P(LoggerProgram, StopSignal, testing::Values(SIGINT, SIGTERM, SIGHUP),
    [](const testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

TEST(LoggerProgram, AFailedScanEndsTheRunWithStatusThree)
{
    TempWorkingFolder folder;
    folder.Write("failing.conf", "boards = 1\nboard.0.scan_fail_from = 4\nboard.0.scan_fail_status = 0x80000007\n");
    Child child(kProgram, {"-p", "10"}, {"TARVIX_SIM_CONFIG=" + (folder.Path() / "failing.conf").string()});
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(), 3);
    const std::string errors = folder.Read("stderr.txt");
    ASSERT_TRUE(errors.starts_with("Error 2147483655.\n")) << errors;
    const std::optional<Summary> summary = ParseSummary(errors.substr(errors.find('\n') + 1));
    ASSERT_TRUE(summary) << errors;
    EXPECT_EQ(summary->Rows, 3);
    EXPECT_EQ(summary->StoppedBy, "a failed scan");
    ExpectWholeRows(folder.Read(), 3);
    EXPECT_EQ(Lines(folder.Read()).size(), 4u);

    // Quiet: the error alone, the status unchanged.
    Child quiet(kProgram, {"-p", "10", "-q", "--overwrite"},
        {"TARVIX_SIM_CONFIG=" + (folder.Path() / "failing.conf").string()});
    ASSERT_TRUE(quiet.Started());
    EXPECT_EQ(quiet.Wait(), 3);
    EXPECT_EQ(folder.Read("stderr.txt"), "Error 2147483655.\n");
}

TEST(LoggerProgram, AWindowsRunAndACommandLineRunExcludeEachOther)
{
    TempWorkingFolder folder;
    {
        // The window's lock first: the core's own log, held by this process.
        pellomir::LogFile held = pellomir::LogFile::OpenForRun();
        held.Append("0, window row\r\n");
        Child child(kProgram, {"--rows=3", "--times"});
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(child.Wait(), 1);
        EXPECT_EQ(folder.Read("stderr.txt"),
            "Cannot create file \"" + (folder.Path() / "Log.csv").string() + "\". Device or resource busy\n");
        EXPECT_EQ(folder.Read(), std::string(pellomir::LogHeader()) + "0, window row\r\n");
        EXPECT_FALSE(fs::exists(folder.Path() / "Log.csv.times"));
    }
    // The command line first: the window's start is refused and the run goes on.
    Child child(kProgram, {"--period=10ms", "--overwrite"});
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(WaitForRows(folder, 2));
    try {
        pellomir::LogFile::OpenForRun();
        ADD_FAILURE() << "the window's start was not refused";
    } catch (const pellomir::FileError& error) {
        EXPECT_EQ(std::string(error.what()),
            "Cannot create file \"" + (folder.Path() / "Log.csv").string() + "\". Device or resource busy");
    }
    const std::size_t rowsThen = Lines(folder.Read()).size() - 1;
    ASSERT_TRUE(WaitForRows(folder, rowsThen + 2));
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(), 0);
    ExpectWholeRows(folder.Read(), rowsThen + 2);
}

TEST(LoggerProgram, WrongCommandLinesExitWithStatusTwo)
{
    TempWorkingFolder folder;
    for (const std::vector<std::string>& args : {std::vector<std::string> {"--period=5ms"}, {"--board=7"}, {"Log.csv"},
             {"-r", "3V"}, {"--sync=never"}, {"--split=500ms"}}) {
        SCOPED_TRACE(args[0]);
        Child child(kProgram, args);
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(child.Wait(), 2);
        EXPECT_TRUE(folder.Read("stderr.txt").starts_with("pellomir-log: ")) << folder.Read("stderr.txt");
        EXPECT_FALSE(fs::exists(folder.Path() / "Log.csv"));
    }
}

TEST(LoggerProgram, TheLoaderRefusesItWithoutTheLibrary)
{
    TempWorkingFolder folder;
    // No library where the run path points; one in the working folder is none of the program's.
    fs::create_directory(folder.Path() / "bin");
    fs::copy_file(kProgram, folder.Path() / "bin/pellomir-log");
    fs::copy_file(TARVIX_LIBRARY, folder.Path() / "libTARVIX.so");
    Child child((folder.Path() / "bin/pellomir-log").string(), {"--rows=1"});
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(), 127);
    const std::string errors = folder.Read("stderr.txt");
    EXPECT_NE(errors.find("libTARVIX.so"), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(folder.Path() / "Log.csv"));
}

// A side file of row times that is no regular file is refused before the log
// is touched, at once: a FIFO with no reader must not hold the start.
TEST(LoggerProgram, ASideFileThatIsNoFileIsRefusedAndTheOldLogKept)
{
    struct Kind {
        const char* Name;
        void (*Make)(const fs::path& times);
        const char* Reason;
    };
    const Kind kinds[] = {
        {"Fifo", [](const fs::path& times) { ASSERT_EQ(::mkfifo(times.c_str(), 0644), 0); }, "Not a regular file"},
        {"Device", [](const fs::path& times) { fs::create_symlink("/dev/full", times); }, "Not a regular file"},
        {"Folder", [](const fs::path& times) { fs::create_directory(times); }, "Is a directory"},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.Name);
        TempWorkingFolder folder;
        folder.Write("run.csv", "earlier run\r\n");
        kind.Make(folder.Path() / "run.csv.times");
        Child child(kProgram, {"-o", "run.csv", "-t", "-n", "3"});
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(child.Wait(), 1);
        EXPECT_EQ(
            folder.Read("stderr.txt"), std::string("Cannot create file \"run.csv.times\". ") + kind.Reason + "\n");
        EXPECT_EQ(folder.Read("run.csv"), "earlier run\r\n");
    }
}

// Started with no standard descriptors, the program's files do not take
// their numbers: the message of a refused start would otherwise land in the
// side file of the run that holds the log, and a listing would fail.
TEST(LoggerProgram, WithoutStandardDescriptorsMessagesGoNowhere)
{
    TempWorkingFolder folder;
    const std::string times = "\"Row#\",\"UTC\"\r\n0,2026-03-01T08:15:00.000Z\r\n";
    {
        const pellomir::LogFile held = pellomir::LogFile::OpenForRun();
        folder.Write("Log.csv.times", times);
        Child child(kProgram, {"-t", "-n", "3"}, {}, ErrorStream::Closed);
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(child.Wait(), 1);
        EXPECT_EQ(folder.Read("Log.csv.times"), times);
        EXPECT_EQ(folder.Read(), pellomir::LogHeader());
    }
    Child listing(kProgram, {"--list"}, {}, ErrorStream::NoneOpen);
    ASSERT_TRUE(listing.Started());
    EXPECT_EQ(listing.Wait(), 0);
}

// A reader of standard error that went away does not change the status.
TEST(LoggerProgram, AClosedErrorPipeKeepsTheStatus)
{
    TempWorkingFolder folder;
    folder.Write("failing.conf", "boards = 1\nboard.0.scan_fail_from = 2\nboard.0.scan_fail_status = 7\n");
    {
        Child child(kProgram, {"-p", "10"}, {"TARVIX_SIM_CONFIG=" + (folder.Path() / "failing.conf").string()},
            ErrorStream::ReaderGone);
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(child.Wait(), 3);
    }
    const pellomir::LogFile held = pellomir::LogFile::OpenForRun();
    Child refused(kProgram, {"-n", "1"}, {}, ErrorStream::ReaderGone);
    ASSERT_TRUE(refused.Started());
    EXPECT_EQ(refused.Wait(), 1);
}

} // namespace
