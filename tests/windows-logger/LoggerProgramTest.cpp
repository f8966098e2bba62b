// pellomir-log.exe started as a Windows program, on the stand-in's simulated
// boards: its options and statuses, a run of N rows with its side file, split
// logs, the rows on standard output, the share modes it keeps with the window
// and with a second logger, and the console control events that end a run.
#include "tests/support/LogCheck.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WindowsProcess.h"

#include "acquisition/LogFile.h"
#include "acquisition/RowTimes.h"
#include "acquisition/Text.h"
#include <Version.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

HANDLE Inheritable(const fs::path& path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES inherit {sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(path.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// How the logger is started: its output in stdout.txt and stderr.txt of the
// working folder, either on the test's console or on a console of its own,
// which the test can attach to for its control events.
enum class Console { Shared, OwnNew };

class Logger {
public:
    explicit Logger(const std::vector<std::string>& args, Console console = Console::Shared,
        const fs::path& program = ProgramFolder() / "pellomir-log.exe")
    {
        const fs::path folder = fs::current_path();
        std::wstring commandLine = L"\"" + program.wstring() + L"\"";
        for (const std::string& arg : args)
            commandLine += L" \"" + fs::path(arg).wstring() + L"\"";
        const HANDLE input = Inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
        const HANDLE output = Inheritable(folder / "stdout.txt", GENERIC_WRITE, CREATE_ALWAYS);
        const HANDLE errors = Inheritable(folder / "stderr.txt", GENERIC_WRITE, CREATE_ALWAYS);
        STARTUPINFOW startup {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input;
        startup.hStdOutput = output;
        startup.hStdError = errors;
        // In a process group of its own, which a new group's Ctrl+C reaches
        // only when the program switches it back on, as it does.
        const DWORD flags = console == Console::OwnNew ? CREATE_NEW_CONSOLE | CREATE_NEW_PROCESS_GROUP : 0;
        Started = Process.Start(commandLine, folder, program, flags, &startup);
        for (const HANDLE handle : {input, output, errors})
            ::CloseHandle(handle);
    }

    std::optional<DWORD> Wait(std::chrono::milliseconds timeout = 60s) { return Process.Wait(timeout); }

    // Sends a console control event to the logger's own console and process
    // group, as a user's key press there would; the test itself ignores it
    // meanwhile.
    std::string SendControl(DWORD event)
    {
        ::FreeConsole();
        if (!::AttachConsole(Process.Info.dwProcessId))
            return "cannot attach to the logger's console: error " + std::to_string(::GetLastError());
        ::SetConsoleCtrlHandler(nullptr, TRUE);
        const bool sent = ::GenerateConsoleCtrlEvent(event, Process.Info.dwProcessId) != 0;
        const DWORD error = ::GetLastError();
        ::FreeConsole();
        ::SetConsoleCtrlHandler(nullptr, FALSE);
        return sent ? "" : "the event was refused: error " + std::to_string(error);
    }

    bool Started = false;

private:
    WindowsProcess Process;
};

// The stand-in's configuration for the loggers started while this lives.
class SimulatorConfiguration {
public:
    explicit SimulatorConfiguration(const fs::path& file)
    {
        ::SetEnvironmentVariableW(L"TARVIX_SIM_CONFIG", file.wstring().c_str());
    }
    ~SimulatorConfiguration() { ::SetEnvironmentVariableW(L"TARVIX_SIM_CONFIG", nullptr); }
    SimulatorConfiguration(const SimulatorConfiguration&) = delete;
    SimulatorConfiguration& operator=(const SimulatorConfiguration&) = delete;
};

using logcheck::Lines;

// The exact header, then at least `atLeast` whole rows numbered from 0.
void ExpectWholeRows(const std::string& log, std::size_t atLeast)
{
    std::vector<std::int64_t> numbers;
    ASSERT_EQ(logcheck::CheckWholeLog(log, ".", numbers), "");
    EXPECT_EQ(logcheck::CheckNumberedFromZero(numbers), "");
    EXPECT_GE(numbers.size(), atLeast);
}

bool WaitForRows(const TempWorkingFolder& folder, std::size_t rows, const std::string& name = "Log.csv")
{
    return WaitFor([&] { return Lines(folder.Read(name)).size() > rows; });
}

TEST(WindowsLogger, ListsTheBoardsAndSaysItsVersion)
{
    TempWorkingFolder folder;
    // Both name the driver library the loader bound, so a user sees whether
    // the boards are the maker's or the simulated ones.
    const std::string library = "\\TARVIX.dll\r\n";
    struct Case {
        const char* Option;
        std::string Output;
        std::string Errors;
    };
    for (const Case& c : {Case {"--list", "[0] Simulated board 0\r\n[1] Simulated board 1\r\n",
                              "pellomir-log: the boards of the driver library "},
             Case {"--version", std::string("pellomir-log ") + PELLOMIR_VERSION + "\r\ndriver library: ", ""}}) {
        SCOPED_TRACE(c.Option);
        Logger logger({c.Option});
        ASSERT_TRUE(logger.Started);
        EXPECT_EQ(logger.Wait(), 0u);
        const std::string output = folder.Read("stdout.txt");
        const std::string errors = folder.Read("stderr.txt");
        if (c.Errors.empty()) {
            EXPECT_TRUE(output.starts_with(c.Output) && output.ends_with(library)) << output;
            EXPECT_EQ(errors, "");
        } else {
            EXPECT_EQ(output, c.Output);
            EXPECT_TRUE(errors.starts_with(c.Errors) && errors.ends_with(library)) << errors;
        }
    }
    EXPECT_FALSE(fs::exists(folder.Path() / "Log.csv"));
}

TEST(WindowsLogger, WrongCommandLinesExitWithStatusTwoAndWriteNothing)
{
    TempWorkingFolder folder;
    for (const std::vector<std::string>& args : {std::vector<std::string> {"--period=5ms"}, {"--board=7"}, {"Log.csv"},
             {"-r", "3V"}, {"--sync=never"}, {"--split=500ms"}, {"-o", "-", "-t"}, {"--nonsense"}}) {
        SCOPED_TRACE(args[0]);
        Logger logger(args);
        ASSERT_TRUE(logger.Started);
        EXPECT_EQ(logger.Wait(), 2u);
        EXPECT_TRUE(folder.Read("stderr.txt").starts_with("pellomir-log: ")) << folder.Read("stderr.txt");
        EXPECT_FALSE(fs::exists(folder.Path() / "Log.csv"));
    }
}

TEST(WindowsLogger, WritesTheRowsAskedForWithTheirTimes)
{
    TempWorkingFolder folder;
    // A sync after every row: FlushFileBuffers on the log and the side file.
    Logger logger({"--rows=5", "--period=20ms", "--times", "-o", "run.csv", "-r", "+-10", "--sync=10ms"});
    ASSERT_TRUE(logger.Started);
    EXPECT_EQ(logger.Wait(), 0u);
    // Not a console: no progress line, only the summary.
    const std::string summary = folder.Read("stderr.txt");
    EXPECT_TRUE(summary.starts_with("pellomir-log: 5 rows in ")) << summary;
    EXPECT_TRUE(summary.ends_with(" ms late at worst; stopped by --rows\r\n")) << summary;
    EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 1) << summary;
    const std::string log = folder.Read("run.csv");
    ExpectWholeRows(log, 5);
    EXPECT_EQ(Lines(log).size(), 6u);

    const std::vector<std::string> times = Lines(folder.Read("run.csv.times"));
    ASSERT_EQ(times.size(), 6u);
    EXPECT_EQ(times[0], "\"Row#\",\"UTC\",\"Elapsed\"");
    // Counted from the first scan, which may itself come a little after the
    // grid's start: the first at 0, then rising.
    std::int64_t lastElapsed = -1;
    for (std::size_t row = 1; row < times.size(); ++row) {
        const auto time = pellomir::ParseTimesLine(times[row]);
        ASSERT_TRUE(time) << times[row];
        EXPECT_EQ(time->RowNumber, static_cast<std::int64_t>(row - 1));
        ASSERT_TRUE(time->ElapsedUs);
        if (row == 1) {
            EXPECT_EQ(*time->ElapsedUs, 0) << times[row];
        }
        EXPECT_GT(*time->ElapsedUs, lastElapsed) << times[row];
        lastElapsed = *time->ElapsedUs;
    }
    EXPECT_FALSE(fs::exists(folder.Path() / "Log.csv"));
}

TEST(WindowsLogger, SplitsTheLogIntoFilesNamedByTheirStart)
{
    TempWorkingFolder folder;
    Logger logger({"--split=1s", "-d", "2500ms", "-t", "-o", "run.csv", "-q"});
    ASSERT_TRUE(logger.Started);
    EXPECT_EQ(logger.Wait(), 0u);
    EXPECT_EQ(folder.Read("stderr.txt"), "");
    std::vector<std::string> logs;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.Path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("run-") && name.ends_with(".csv"))
            logs.push_back(name);
    }
    std::sort(logs.begin(), logs.end());
    // One file per started second of the run, each from row 0 with its own times.
    ASSERT_EQ(logs.size(), 3u);
    std::size_t rows = 0;
    for (const std::string& name : logs) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.size(), std::string("run-20261217T044500Z.csv").size());
        std::vector<std::int64_t> numbers;
        ASSERT_EQ(logcheck::CheckWholeLog(folder.Read(name), ".", numbers), "");
        EXPECT_EQ(logcheck::CheckNumberedFromZero(numbers), "");
        rows += numbers.size();
        EXPECT_EQ(Lines(folder.Read(name + ".times")).size(), numbers.size() + 1);
    }
    // 25 grid points in 2.5 s at the default 100 ms; a loaded machine may miss some.
    EXPECT_LE(rows, 25u);
}

TEST(WindowsLogger, WritesTheRowsToStandardOutputByteForByte)
{
    TempWorkingFolder folder;
    Logger logger({"-o", "-", "-n", "5", "-p", "10ms", "-q"});
    ASSERT_TRUE(logger.Started);
    EXPECT_EQ(logger.Wait(), 0u);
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

TEST(WindowsLogger, AFailedScanEndsTheRunWithStatusThree)
{
    TempWorkingFolder folder;
    folder.Write("failing.conf", "boards = 1\nboard.0.scan_fail_from = 4\nboard.0.scan_fail_status = 0x80000007\n");
    const SimulatorConfiguration configuration(folder.Path() / "failing.conf");
    Logger logger({"-p", "10"});
    ASSERT_TRUE(logger.Started);
    EXPECT_EQ(logger.Wait(), 3u);
    const std::string errors = folder.Read("stderr.txt");
    EXPECT_TRUE(errors.starts_with("Error 2147483655.\r\npellomir-log: 3 rows in ")) << errors;
    EXPECT_TRUE(errors.ends_with("; stopped by a failed scan\r\n")) << errors;
    ExpectWholeRows(folder.Read(), 3);
    EXPECT_EQ(Lines(folder.Read()).size(), 4u);
}

// The share modes the window keeps: whoever holds Log.csv first keeps it, the
// window (the core's log, held here), a first logger or a second one.
TEST(WindowsLogger, OneRunHoldsTheLogAndEveryOtherStartIsRefused)
{
    TempWorkingFolder folder;
    const std::string busy = "Cannot create file \"" + (folder.Path() / "Log.csv").string() + "\". ";
    {
        pellomir::LogFile held = pellomir::LogFile::OpenForRun();
        held.Append("0, window row\r\n");
        Logger logger({"--rows=3", "--times"});
        ASSERT_TRUE(logger.Started);
        EXPECT_EQ(logger.Wait(), 1u);
        EXPECT_TRUE(folder.Read("stderr.txt").starts_with(busy)) << folder.Read("stderr.txt");
        EXPECT_FALSE(fs::exists(folder.Path() / "Log.csv.times"));
    }
    EXPECT_EQ(folder.Read(), std::string(pellomir::LogHeader()) + "0, window row\r\n");

    fs::create_directory(folder.Path() / "second");
    // Over the window's row, which a logger keeps unless told.
    Logger first({"--period=10ms", "--times", "--overwrite"});
    ASSERT_TRUE(first.Started);
    ASSERT_TRUE(WaitForRows(folder, 2));
    EXPECT_THROW(pellomir::LogFile::OpenForRun(), pellomir::FileError);
    {
        // The second logger's output apart, so that the first one's stays readable.
        fs::current_path(folder.Path() / "second");
        Logger second({"--rows=3", "--times", "-o", (folder.Path() / "Log.csv").string()});
        fs::current_path(folder.Path());
        ASSERT_TRUE(second.Started);
        EXPECT_EQ(second.Wait(), 1u);
        EXPECT_TRUE(folder.Read("second/stderr.txt").starts_with(busy)) << folder.Read("second/stderr.txt");
    }
    const std::size_t rowsThen = Lines(folder.Read()).size() - 1;
    ASSERT_TRUE(WaitForRows(folder, rowsThen + 2));
    EXPECT_EQ(first.Wait(0ms), std::nullopt);
    ExpectWholeRows(folder.Read(), rowsThen + 2);
    // The first run's side file still takes its rows.
    EXPECT_GE(Lines(folder.Read("Log.csv.times")).size(), rowsThen + 1);
}

bool UnderWine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

struct ControlCase {
    const char* Name;
    DWORD Event;
    const char* Cause;
};

void PrintTo(const ControlCase& control, std::ostream* out)
{
    *out << control.Name;
}

class ConsoleControl : public testing::TestWithParam<ControlCase> { };

TEST_P(ConsoleControl, EndsTheRunAfterAWholeRowWithStatusZero)
{
    TempWorkingFolder folder;
    Logger logger({"--period=10ms", "--times"}, Console::OwnNew);
    ASSERT_TRUE(logger.Started);
    ASSERT_TRUE(WaitForRows(folder, 3));
    const std::string refused = logger.SendControl(GetParam().Event);
    // Wine 8 delivers Ctrl+C to a console's processes but refuses to send
    // Ctrl+Break (ERROR_INVALID_HANDLE); Windows sends both.
    if (!refused.empty() && GetParam().Event == CTRL_BREAK_EVENT && UnderWine())
        GTEST_SKIP() << "Wine does not send Ctrl+Break: " << refused;
    ASSERT_EQ(refused, "");
    EXPECT_EQ(logger.Wait(), 0u);
    const std::string errors = folder.Read("stderr.txt");
    EXPECT_TRUE(errors.ends_with(std::string("; stopped by ") + GetParam().Cause + "\r\n")) << errors;
    const std::string log = folder.Read();
    ExpectWholeRows(log, 3);
    EXPECT_EQ(Lines(folder.Read("Log.csv.times")).size(), Lines(log).size());
    // Closed: the window could take the file now.
    EXPECT_NO_THROW(pellomir::LogFile::OpenForRun());
}

INSTANTIATE_TEST_SUITE_P(WindowsLogger, ConsoleControl,
    testing::Values(
        ControlCase {"CtrlC", CTRL_C_EVENT, "Ctrl+C"}, ControlCase {"CtrlBreak", CTRL_BREAK_EVENT, "Ctrl+Break"}),
    [](const testing::TestParamInfo<ControlCase>& info) { return std::string(info.param.Name); });

} // namespace
