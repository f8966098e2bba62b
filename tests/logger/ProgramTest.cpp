// The installed form of the command-line logger, started as a user starts
// it, on the simulated boards: the cases of every platform (ProgramCases.cpp)
// over POSIX processes and signals, and those of its own: refused starts, the
// loader without the library, side files that are no files, and standard
// descriptors closed or leading nowhere.
#include "acquisition/LogFile.h"
#include "acquisition/Text.h"
#include "tests/logger/ProgramCases.h"
#include "tests/support/LogCheck.h"
#include "tests/support/Spawn.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace loggercases {

struct LoggerProcess::Platform {
    Spawned Child;
};

LoggerProcess::LoggerProcess(const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& environment, bool /*stoppable: every run takes signals*/)
{
    SpawnOptions options = AsAUserStartsIt();
    options.Environment = environment;
    Process.reset(new Platform {{PELLOMIR_LOG, args, options}});
}

LoggerProcess::~LoggerProcess() = default;

bool LoggerProcess::Started() const
{
    return Process->Child.Started();
}

std::optional<int> LoggerProcess::Wait(std::chrono::milliseconds timeout)
{
    return Process->Child.WaitExit(timeout);
}

std::string LoggerProcess::Stop(int how)
{
    Process->Child.Kill(how);
    return "";
}

// SIGHUP: the terminal or ssh session the run was started from closed.
const std::vector<StopCase>& Stops()
{
    static const std::vector<StopCase> stops {
        {"SIGINT", SIGINT, "SIGINT"}, {"SIGTERM", SIGTERM, "SIGTERM"}, {"SIGHUP", SIGHUP, "SIGHUP"}};
    return stops;
}

const char* const kLineEnd = "\n";

std::string BusyReason()
{
    return std::strerror(EBUSY);
}

// By its place: the stand-in and a real driver have one name.
bool IsTheLibrary(const std::string& shown)
{
    return shown == std::filesystem::path(TARVIX_LIBRARY).lexically_normal().string();
}

} // namespace loggercases

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using loggercases::ExpectWholeRows;
using logcheck::Lines;

const std::string kProgram = PELLOMIR_LOG;

// What the program finds on its standard error.
enum class ErrorStream {
    File,             // stderr.txt in the working folder
    Closed,           // no descriptor 2 at all
    NoneOpen,         // nor 0 and 1
    ReaderGone,       // a pipe whose reading end is closed
    OutputReaderGone, // standard output such a pipe, standard error the file
    OutputClosed,     // no descriptor 1, standard error the file
};

// `program` started with its output in files of the working folder, or its
// streams as `streams` says.
Spawned Start(const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& environment = {},
    ErrorStream streams = ErrorStream::File)
{
    SpawnOptions options = AsAUserStartsIt();
    options.Environment = environment;
    switch (streams) {
    case ErrorStream::File:
        break;
    case ErrorStream::Closed:
        options.Error = Stream::Closed();
        break;
    case ErrorStream::NoneOpen:
        options.Input = options.Output = options.Error = Stream::Closed();
        break;
    case ErrorStream::ReaderGone:
        options.Error = Stream::ReaderGone();
        break;
    case ErrorStream::OutputReaderGone:
        options.Output = Stream::ReaderGone();
        break;
    case ErrorStream::OutputClosed:
        options.Output = Stream::Closed();
        break;
    }
    return Spawned(program, args, options);
}

// Refused before anything is touched: no boards, a board of no such name,
// standard output closed under --output=-.
TEST(LoggerProgram, AStartThatCannotLogTouchesNothing)
{
    TempWorkingFolder folder;
    folder.Write("none.conf", "boards = 0\n");
    const std::pair<std::string, std::string> none {"TARVIX_SIM_CONFIG", (folder.Path() / "none.conf").string()};
    struct Case {
        const char* Name;
        std::vector<std::string> Arguments;
        std::vector<std::pair<std::string, std::string>> Environment;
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
        Spawned child = Start(kProgram, c.Arguments, c.Environment, c.Streams);
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(child.WaitExit(), 2);
        EXPECT_TRUE(folder.Read("stderr.txt").starts_with(c.Begins)) << folder.Read("stderr.txt");
        EXPECT_EQ(folder.Read("Log.csv"), "earlier run\r\n");
    }
    // A board named as --list names it is logged.
    fs::remove(folder.Path() / "Log.csv");
    Spawned named = Start(kProgram, {"-b", "Simulated board 1", "-n", "2", "-q"});
    ASSERT_TRUE(named.Started());
    EXPECT_EQ(named.WaitExit(), 0);
    EXPECT_EQ(Lines(folder.Read("Log.csv")).size(), 3u);
}

// A reader gone before the header: a refused start, with a message and no
// signal.
TEST(LoggerProgram, AReaderOfTheRowsGoneBeforeTheHeaderRefusesTheStart)
{
    TempWorkingFolder folder;
    Spawned gone = Start(kProgram, {"-o", "-", "-p", "10ms"}, {}, ErrorStream::OutputReaderGone);
    ASSERT_TRUE(gone.Started());
    EXPECT_EQ(gone.WaitExit(), 1);
    EXPECT_EQ(folder.Read("stderr.txt"), "Cannot write to standard output. Broken pipe\n");
}

TEST(LoggerProgram, TheLoaderRefusesItWithoutTheLibrary)
{
    TempWorkingFolder folder;
    // No library where the run path points; one in the working folder is none of the program's.
    fs::create_directory(folder.Path() / "bin");
    fs::copy_file(kProgram, folder.Path() / "bin/pellomir-log");
    fs::copy_file(TARVIX_LIBRARY, folder.Path() / "libTARVIX.so");
    Spawned child = Start((folder.Path() / "bin/pellomir-log").string(), {"--rows=1"});
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.WaitExit(), 127);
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
        Spawned child = Start(kProgram, {"-o", "run.csv", "-t", "-n", "3"});
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(child.WaitExit(), 1);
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
        Spawned child = Start(kProgram, {"-t", "-n", "3"}, {}, ErrorStream::Closed);
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(child.WaitExit(), 1);
        EXPECT_EQ(folder.Read("Log.csv.times"), times);
        EXPECT_EQ(folder.Read(), pellomir::LogHeader());
    }
    Spawned listing = Start(kProgram, {"--list"}, {}, ErrorStream::NoneOpen);
    ASSERT_TRUE(listing.Started());
    EXPECT_EQ(listing.WaitExit(), 0);
}

// A reader of standard error that went away does not change the status.
TEST(LoggerProgram, AClosedErrorPipeKeepsTheStatus)
{
    TempWorkingFolder folder;
    folder.Write("failing.conf", "boards = 1\nboard.0.scan_fail_from = 2\nboard.0.scan_fail_status = 7\n");
    {
        Spawned child = Start(kProgram, {"-p", "10"}, {{"TARVIX_SIM_CONFIG", (folder.Path() / "failing.conf").string()}},
            ErrorStream::ReaderGone);
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(child.WaitExit(), 3);
    }
    const pellomir::LogFile held = pellomir::LogFile::OpenForRun();
    Spawned refused = Start(kProgram, {"-n", "1"}, {}, ErrorStream::ReaderGone);
    ASSERT_TRUE(refused.Started());
    EXPECT_EQ(refused.WaitExit(), 1);
}

} // namespace
