// pellomir-log.exe started as a Windows program, on the stand-in's simulated
// boards: the cases of every platform (ProgramCases.cpp) over Windows
// processes, their share modes and the console control events that end a run.
#include "tests/logger/ProgramCases.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/WindowsProcess.h"

#include "acquisition/SystemText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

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
    Logger(const std::vector<std::string>& args, Console console, const fs::path& program)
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

    std::optional<DWORD> Wait(std::chrono::milliseconds timeout) { return Process.Wait(timeout); }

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

// Variables set in this process while a program is started, which it
// inherits, then taken back.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::string>>& variables)
    {
        for (const auto& [name, value] : variables) {
            const std::wstring wide = fs::path(name).wstring();
            ::SetEnvironmentVariableW(wide.c_str(), fs::path(value).wstring().c_str());
            Names.push_back(wide);
        }
    }
    ~ScopedEnvironment()
    {
        for (const std::wstring& name : Names)
            ::SetEnvironmentVariableW(name.c_str(), nullptr);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::wstring> Names;
};

bool UnderWine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace

namespace loggercases {

struct LoggerProcess::Platform {
    Logger Process;
};

LoggerProcess::LoggerProcess(const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& environment, bool stoppable)
{
    const ScopedEnvironment variables(environment);
    Process.reset(new Platform {
        {args, stoppable ? Console::OwnNew : Console::Shared, ProgramFolder() / "pellomir-log.exe"}});
}

LoggerProcess::~LoggerProcess() = default;

bool LoggerProcess::Started() const
{
    return Process->Process.Started;
}

std::optional<int> LoggerProcess::Wait(std::chrono::milliseconds timeout)
{
    const std::optional<DWORD> code = Process->Process.Wait(timeout);
    if (!code)
        return std::nullopt;
    return static_cast<int>(*code);
}

std::string LoggerProcess::Stop(int how)
{
    const std::string refused = Process->Process.SendControl(static_cast<DWORD>(how));
    // Wine 8 delivers Ctrl+C to a console's processes but refuses to send
    // Ctrl+Break (ERROR_INVALID_HANDLE); Windows sends both.
    if (!refused.empty() && how == CTRL_BREAK_EVENT && UnderWine())
        [&] { GTEST_SKIP() << "Wine does not send Ctrl+Break: " << refused; }();
    return refused;
}

const std::vector<StopCase>& Stops()
{
    static const std::vector<StopCase> stops {
        {"CtrlC", CTRL_C_EVENT, "Ctrl+C"}, {"CtrlBreak", CTRL_BREAK_EVENT, "Ctrl+Break"}};
    return stops;
}

const char* const kLineEnd = "\r\n";

std::string BusyReason()
{
    return pellomir::SystemErrorText(ERROR_SHARING_VIOLATION);
}

// The place a user sees depends on how the system names the program's
// folder; the library is the one beside the program.
bool IsTheLibrary(const std::string& shown)
{
    return shown.ends_with("\\TARVIX.dll");
}

} // namespace loggercases
