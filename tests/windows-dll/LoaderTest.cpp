// The driver is linked at load time, so the system's loader, not the program,
// refuses a start without TARVIX.dll, before any of the program's code runs.
#include "tests/support/ProgramFolder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

// The tests compare the child's exit code with this status, because the loader's refusal ends the
// process with it before any of the program's code runs.
constexpr DWORD kDllNotFound = 0xC0000135; // STATUS_DLL_NOT_FOUND

// The result of one start: Created is false when CreateProcessA fails, and ExitCode then stays 0.
struct Started {
    bool Created = false;
    DWORD ExitCode = 0;
};

Started RunIn(const std::filesystem::path& folder, const std::filesystem::path& program)
{
    STARTUPINFOA startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process {};
    // CreateProcessA may write into the command-line buffer, so it gets a mutable string; the
    // quotes keep a path with spaces as one word.
    std::string commandLine = "\"" + program.string() + "\"";
    Started result;
    // The working folder is given separately, so files the child writes by relative name land in
    // `folder`.
    result.Created = ::CreateProcessA(program.string().c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                         CREATE_NO_WINDOW, nullptr, folder.string().c_str(), &startup, &process)
        != 0;
    if (!result.Created)
        return result;
    // A child still running after 60 seconds is killed with STILL_ACTIVE as its code, so a hang
    // never reads as 0 or kDllNotFound.
    if (::WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0)
        ::TerminateProcess(process.hProcess, STILL_ACTIVE);
    ::GetExitCodeProcess(process.hProcess, &result.ExitCode);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return result;
}

// The loader also searches the system folder, so a TARVIX.dll there would satisfy the import from
// anywhere and the refusal could not be observed.
bool InstalledSystemWide()
{
    char system[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryA(system, MAX_PATH);
    return std::filesystem::exists(std::filesystem::path(std::string(system, length)) / "TARVIX.dll");
}

TEST(Loader, RefusesTheProgramWithoutTarvixDllBesideItAndStartsItWithTheDll)
{
    if (InstalledSystemWide())
        GTEST_SKIP() << "a TARVIX.dll in the system folder would be found from anywhere";
    // The child inherits this: the loader's refusal becomes an exit code, not a dialog box.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    // The fresh folder holds only the copied probe, so nothing beside it supplies TARVIX.dll.
    TempWorkingFolder folder;
    const std::filesystem::path probe = folder.Path() / "tarvix_probe.exe";
    std::filesystem::copy_file(ProgramFolder() / "tarvix_probe.exe", probe);

    const Started alone = RunIn(folder.Path(), probe);
    // A failed creation also counts as a refusal; only a process that was created must end with
    // kDllNotFound.
    if (alone.Created) {
        EXPECT_EQ(alone.ExitCode, kDllNotFound);
    }
    // The probe creates probe-ran first thing in main, so its absence shows that none of its code
    // ran.
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "probe-ran")) << "the program's code ran";

    // With the DLL now beside the program, in the same folder, the loader finds it there.
    std::filesystem::copy_file(ProgramFolder() / "TARVIX.dll", folder.Path() / "TARVIX.dll");
    const Started withDll = RunIn(folder.Path(), probe);
    ASSERT_TRUE(withDll.Created);
    // The probe returns 0 once BRD_GetHighestBoardIndex answers -1 or more.
    EXPECT_EQ(withDll.ExitCode, 0u);
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "probe-ran"));
}

TEST(Loader, RefusesTheWindowProgramWithoutTarvixDllBesideIt)
{
    if (InstalledSystemWide())
        GTEST_SKIP() << "a TARVIX.dll in the system folder would be found from anywhere";
    if (!std::filesystem::exists(ProgramFolder() / "pellomir.exe"))
        GTEST_SKIP() << "the window program is not built in this form";
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    TempWorkingFolder folder;
    const std::filesystem::path program = folder.Path() / "pellomir.exe";
    std::filesystem::copy_file(ProgramFolder() / "pellomir.exe", program);

    const Started alone = RunIn(folder.Path(), program);
    if (alone.Created) {
        EXPECT_EQ(alone.ExitCode, kDllNotFound);
    }
    // The window program writes Log.csv when it logs, so its absence shows it never got that far.
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "Log.csv"));
}

} // namespace
