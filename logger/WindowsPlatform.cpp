#include "logger/WindowsPlatform.h"

#include "acquisition/LogFile.h"
#include "acquisition/RowTimes.h"
#include "acquisition/SystemText.h"
#include "acquisition/WholeWrite.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <iostream>
#include <streambuf>

#include <windows.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace pellomir::logger {

namespace {

using namespace std::chrono_literals;

// A console needs the elapsed time to move even when rows are far apart, but
// not redrawn at every row of a fast run.
constexpr auto kIdleRedraw = 1s;

constexpr DWORD kNoStop = ~DWORD {0};

// The console control handler runs on a thread of its own that the system
// starts, so what it sets lives for the whole process.
std::atomic<DWORD> StopEvent {kNoStop};
HANDLE StopSignalled = nullptr; // manual-reset event, set at the first request

BOOL WINAPI OnConsoleControl(DWORD event)
{
    DWORD none = kNoStop;
    StopEvent.compare_exchange_strong(none, event);
    ::SetEvent(StopSignalled);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    // Closing the console, logging off or shutting down ends the process as
    // soon as this returns: hold it here while the run writes its last row
    // and closes its files. The program's own exit ends this thread; the
    // system's time limit ends a run that does not finish.
    ::Sleep(INFINITE);
    return TRUE;
}

bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

// The program's own texts are UTF-8; board names and file names come in the
// ANSI code page. Text that is valid UTF-8 is taken as such, the rest as ANSI.
std::wstring Decode(std::string_view text)
{
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX))
        return {};
    const int size = static_cast<int>(text.size());
    UINT codePage = CP_UTF8;
    int length = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) {
        codePage = CP_ACP;
        length = ::MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    }
    if (length <= 0)
        return std::wstring(text.size(), L'\uFFFD');
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
    return wide;
}

bool WriteToConsole(HANDLE console, std::wstring_view text)
{
    while (!text.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 16384));
        if (!::WriteConsoleW(console, text.data(), chunk, &written, nullptr) || written == 0)
            return false;
        text.remove_prefix(written);
    }
    return true;
}

// A stream buffer that shows its text on a console as characters, whatever
// the console's code page, one flush at a time.
class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE console)
        : Console(console)
    {
    }

protected:
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            Pending += traits_type::to_char_type(c);
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        Pending.append(text, static_cast<std::size_t>(count));
        return count;
    }
    int sync() override
    {
        const bool written = WriteToConsole(Console, Decode(Pending));
        Pending.clear();
        return written ? 0 : -1;
    }

private:
    HANDLE Console;
    std::string Pending;
};

class WindowsTimesFile : public TimesFile {
public:
    WindowsTimesFile(std::string name, HANDLE file, bool created)
        : Name(std::move(name))
        , File(file)
        , Created(created)
    {
    }
    ~WindowsTimesFile() override { Close(); }
    WindowsTimesFile(const WindowsTimesFile&) = delete;
    WindowsTimesFile& operator=(const WindowsTimesFile&) = delete;

    void Begin() override
    {
        if (!::SetFilePointerEx(File, LARGE_INTEGER {}, nullptr, FILE_BEGIN) || !::SetEndOfFile(File))
            throw Failed(::GetLastError());
        Append(TimesHeader());
    }

    void Append(std::string_view line) override
    {
        if (const unsigned long error = WriteWholeOrNothing(File, line); error != 0)
            throw Failed(error);
    }

    void Sync() override
    {
        if (!::FlushFileBuffers(File))
            throw Failed(::GetLastError());
    }

    void Abandon() noexcept override
    {
        Close();
        if (Created)
            ::DeleteFileA(Name.c_str());
    }

private:
    FileError Failed(unsigned long error) const { return FileError(CannotWriteMessage(Name, SystemErrorText(error))); }
    void Close() noexcept
    {
        if (File != INVALID_HANDLE_VALUE)
            ::CloseHandle(File);
        File = INVALID_HANDLE_VALUE;
    }

    std::string Name;
    HANDLE File;
    bool Created;
};

} // namespace

// The console's own streams, in place of the runtime's 8-bit ones while the
// platform lives.
struct WindowsPlatform::Console {
    struct Redirect {
        Redirect(std::ostream& stream, HANDLE handle)
            : Stream(stream)
            , Buffer(handle)
            , Previous(stream.rdbuf(&Buffer))
        {
        }
        ~Redirect()
        {
            Stream.flush();
            Stream.rdbuf(Previous);
        }
        Redirect(const Redirect&) = delete;
        Redirect& operator=(const Redirect&) = delete;

        std::ostream& Stream;
        ConsoleBuffer Buffer;
        std::streambuf* Previous;
    };

    std::unique_ptr<Redirect> Output;
    std::unique_ptr<Redirect> Errors;
};

WindowsPlatform::WindowsPlatform()
    : Streams(std::make_unique<Console>())
    , Progress(Clock::now())
{
    if (StopSignalled == nullptr)
        StopSignalled = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (StopSignalled == nullptr)
        throw std::runtime_error("cannot make the stop event: " + SystemErrorText(::GetLastError()));
    // A program started in a new process group inherits Ctrl+C switched off.
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE);

    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE errors = ::GetStdHandle(STD_ERROR_HANDLE);
    if (IsConsole(output))
        Streams->Output = std::make_unique<Console::Redirect>(std::cout, output);
    if (IsConsole(errors)) {
        Streams->Errors = std::make_unique<Console::Redirect>(std::cerr, errors);
        OnConsole = true;
    }

    // A high-resolution timer keeps the grid finer than the system's clock
    // tick where Windows has one (10, version 1803 and later).
    constexpr DWORD access = TIMER_MODIFY_STATE | SYNCHRONIZE;
    Timer = ::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, access);
    if (Timer == nullptr)
        Timer = ::CreateWaitableTimerExW(nullptr, nullptr, 0, access);
}

WindowsPlatform::~WindowsPlatform()
{
    if (Timer != nullptr)
        ::CloseHandle(Timer);
}

Clock::time_point WindowsPlatform::Now()
{
    return Clock::now();
}

std::chrono::system_clock::time_point WindowsPlatform::WallClock()
{
    return std::chrono::system_clock::now();
}

bool WindowsPlatform::WaitUntil(Clock::time_point deadline)
{
    for (;;) {
        if (StopRequested())
            return false;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return true;
        Clock::time_point wake = deadline;
        if (OnConsole)
            wake = std::min(wake, now + kIdleRedraw);
        const auto wait = wake - now;
        DWORD answer = WAIT_FAILED;
        if (Timer != nullptr) {
            // Relative due times (negative, in 100 ns) follow the performance
            // counter, not the wall clock.
            const auto hundredNs
                = std::chrono::duration_cast<std::chrono::duration<long long, std::ratio<1, 10'000'000>>>(wait);
            LARGE_INTEGER due {};
            due.QuadPart = -std::max<long long>(hundredNs.count(), 1);
            if (::SetWaitableTimer(Timer, &due, 0, nullptr, nullptr, FALSE)) {
                const HANDLE handles[] = {StopSignalled, Timer};
                answer = ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
            }
        }
        if (answer == WAIT_FAILED) {
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
            answer = ::WaitForSingleObject(StopSignalled, static_cast<DWORD>(std::max<long long>(ms, 1)));
        }
        if (answer == WAIT_OBJECT_0)
            return false;
        if (OnConsole && Clock::now() < deadline)
            DrawProgress(Clock::now());
    }
}

bool WindowsPlatform::StopRequested()
{
    return ::WaitForSingleObject(StopSignalled, 0) == WAIT_OBJECT_0;
}

std::string WindowsPlatform::StopCause()
{
    switch (StopEvent.load()) {
    case CTRL_C_EVENT:
        return "Ctrl+C";
    case CTRL_BREAK_EVENT:
        return "Ctrl+Break";
    case CTRL_CLOSE_EVENT:
        return "the console being closed";
    case CTRL_LOGOFF_EVENT:
        return "the user logging off";
    case CTRL_SHUTDOWN_EVENT:
        return "the system shutting down";
    default:
        return "a stop request";
    }
}

std::unique_ptr<TimesFile> WindowsPlatform::OpenTimesFile(const std::string& name)
{
    const auto refused = [&name](std::string_view why) { return FileError(CannotCreateMessage(name, why)); };
    // Shared as the log is, so a viewer may read it meanwhile; not emptied
    // here, so a refused start leaves a running run's file alone.
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
    bool created = false;
    HANDLE file
        = ::CreateFileA(name.c_str(), GENERIC_WRITE, kShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
        file = ::CreateFileA(name.c_str(), GENERIC_WRITE, kShare, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        created = file != INVALID_HANDLE_VALUE;
    }
    if (file == INVALID_HANDLE_VALUE)
        throw refused(SystemErrorText(::GetLastError()));
    // A device (NUL, CON, a COM port) or a pipe would take the lines as a
    // file does not.
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        throw refused(kNotRegularFile);
    }
    return std::make_unique<WindowsTimesFile>(name, file, created);
}

void WindowsPlatform::ShowProgress(std::int64_t rows, std::int64_t missed, Clock::duration)
{
    const Clock::time_point now = Clock::now();
    if (Progress.Update(rows, missed, now) && OnConsole)
        DrawProgress(now);
}

void WindowsPlatform::EndProgress()
{
    if (!Progress.Shown())
        return;
    DrawProgress(Clock::now());
    WriteToConsole(::GetStdHandle(STD_ERROR_HANDLE), L"\n");
    Progress.Ended();
}

void WindowsPlatform::DrawProgress(Clock::time_point now)
{
    // Back to the line's start and over the last one: a console takes no
    // erase sequence unless asked to, so blanks cover a longer old line.
    std::wstring shown = L"\r" + Decode(Progress.Draw(now));
    const std::size_t width = shown.size() - 1;
    if (width < ProgressWidth)
        shown.append(ProgressWidth - width, L' ');
    ProgressWidth = width;
    WriteToConsole(::GetStdHandle(STD_ERROR_HANDLE), shown);
}

} // namespace pellomir::logger
