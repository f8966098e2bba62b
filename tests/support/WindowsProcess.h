#pragma once

// A program a Windows test starts; the destructor ends it if it still runs.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <windows.h>

#include "tests/support/WaitUntil.h"

// Polls `done` until it holds or `timeout` has passed; whether it held.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    return WaitUntil(done, timeout);
}

class WindowsProcess {
public:
    WindowsProcess() = default;
    ~WindowsProcess()
    {
        if (!Started)
            return;
        if (::WaitForSingleObject(Info.hProcess, 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(Info.hProcess, 99);
            ::WaitForSingleObject(Info.hProcess, 10000);
        }
        ::CloseHandle(Info.hThread);
        ::CloseHandle(Info.hProcess);
    }
    WindowsProcess(const WindowsProcess&) = delete;
    WindowsProcess& operator=(const WindowsProcess&) = delete;

    // Starts `commandLine` in `folder`: `program` when given, else the
    // command line's first word as the system searches for it. `startup`
    // with standard handles inherits them.
    bool Start(std::wstring commandLine, const std::filesystem::path& folder, const std::filesystem::path& program = {},
        DWORD flags = 0, STARTUPINFOW* startup = nullptr)
    {
        STARTUPINFOW plain {};
        plain.cb = sizeof plain;
        STARTUPINFOW& used = startup != nullptr ? *startup : plain;
        const BOOL inherit = (used.dwFlags & STARTF_USESTDHANDLES) != 0;
        Started = ::CreateProcessW(program.empty() ? nullptr : program.wstring().c_str(), commandLine.data(), nullptr,
                      nullptr, inherit, flags, nullptr, folder.wstring().c_str(), &used, &Info)
            != 0;
        return Started;
    }

    // The exit status, or nothing when the program did not end in time.
    std::optional<DWORD> Wait(std::chrono::milliseconds timeout)
    {
        if (!Started || ::WaitForSingleObject(Info.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        ::GetExitCodeProcess(Info.hProcess, &code);
        return code;
    }

    bool Started = false;
    PROCESS_INFORMATION Info {};
};
