// The packages Windows users get, used as they use them: the MSI installed,
// upgraded and removed with msiexec, the installed programs started from the
// shortcut's working folder, the loader's choice of TARVIX.dll, and the
// portable zip unpacked.
#include "tests/support/LogCheck.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WindowsProcess.h"

#include <Version.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <msi.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr DWORD kDllNotFound = 0xC0000135; // STATUS_DLL_NOT_FOUND
constexpr wchar_t kUpgradeCode[] = L"{1F95C451-4D2B-4F17-BFF2-AE0D9E3994F4}";
// What the planted DLL leaves in the folder it was loaded from when it is.
constexpr char kPlantedMark[] = "planted-TARVIX-was-loaded";

std::wstring Version()
{
    return fs::path(PELLOMIR_VERSION).wstring();
}

fs::path Msi()
{
    return ProgramFolder() / PELLOMIR_MSI;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path KnownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    fs::path result;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path)))
        result = path;
    ::CoTaskMemFree(path);
    return result;
}

fs::path InstallFolder()
{
    return KnownFolder(FOLDERID_ProgramFilesX86) / "Pellomir";
}

fs::path WorkingFolder()
{
    return KnownFolder(FOLDERID_Documents) / "Pellomir";
}

// Windows puts a per-machine package's shortcuts in every user's Start menu;
// Wine 8 puts them in the installing user's.
std::vector<fs::path> ShortcutFolders()
{
    return {KnownFolder(FOLDERID_CommonPrograms) / "Pellomir", KnownFolder(FOLDERID_Programs) / "Pellomir"};
}

fs::path ShortcutFile()
{
    for (const fs::path& folder : ShortcutFolders()) {
        if (fs::exists(folder / "Pellomir.lnk"))
            return folder / "Pellomir.lnk";
    }
    return ShortcutFolders().front() / "Pellomir.lnk";
}

// A program started in `folder`: `application` when given, else the command
// line's first word as the system searches for it.
class Process : public WindowsProcess {
public:
    Process(const std::wstring& commandLine, const fs::path& folder, const fs::path& application = {})
    {
        Start(commandLine, folder, application);
    }
    std::optional<DWORD> Wait(std::chrono::milliseconds timeout = 120s) { return WindowsProcess::Wait(timeout); }
};

std::optional<DWORD> Msiexec(const std::wstring& arguments)
{
    Process msiexec(L"msiexec.exe " + arguments + L" /qn", ProgramFolder());
    return msiexec.Wait(300s);
}

std::wstring Quoted(const fs::path& path)
{
    return L"\"" + path.wstring() + L"\"";
}

// The installed products of this upgrade code, each with its version.
std::vector<std::wstring> InstalledVersions()
{
    std::vector<std::wstring> versions;
    wchar_t product[39] = {};
    for (DWORD i = 0; ::MsiEnumRelatedProductsW(kUpgradeCode, 0, i, product) == ERROR_SUCCESS; ++i) {
        wchar_t version[64] = {};
        DWORD length = 64;
        ::MsiGetProductInfoW(product, L"VersionString", version, &length);
        versions.emplace_back(version);
    }
    return versions;
}

struct Link {
    fs::path Target;
    fs::path WorkingFolder;
};

std::optional<Link> ReadShortcut(const fs::path& file)
{
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::optional<Link> link;
    IShellLinkW* shell = nullptr;
    if (SUCCEEDED(::CoCreateInstance(
            CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, reinterpret_cast<void**>(&shell)))) {
        IPersistFile* persist = nullptr;
        if (SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
            wchar_t target[MAX_PATH] = {};
            wchar_t folder[MAX_PATH] = {};
            if (SUCCEEDED(persist->Load(file.wstring().c_str(), STGM_READ))
                && SUCCEEDED(shell->GetPath(target, MAX_PATH, nullptr, 0))
                && SUCCEEDED(shell->GetWorkingDirectory(folder, MAX_PATH)))
                link = Link {target, folder};
            persist->Release();
        }
        shell->Release();
    }
    ::CoUninitialize();
    return link;
}

std::size_t Rows(const std::string& log)
{
    std::vector<std::int64_t> numbers;
    return logcheck::CheckWholeLog(log, ".", numbers).empty() ? numbers.size() : 0;
}

struct TextSearch {
    const wchar_t* Text;
    HWND Found;
};

// Enumeration callbacks keep the system's calling convention, which a lambda
// does not have in a 32-bit program.
BOOL CALLBACK FindText(HWND window, LPARAM context)
{
    auto& search = *reinterpret_cast<TextSearch*>(context);
    wchar_t text[64] = {};
    ::GetWindowTextW(window, text, 64);
    if (std::wstring_view(text) != search.Text)
        return TRUE;
    search.Found = window;
    return FALSE;
}

HWND ChildWithText(HWND parent, const wchar_t* text)
{
    TextSearch search {text, nullptr};
    ::EnumChildWindows(parent, &FindText, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

// The window program started in `folder` as its shortcut starts it; Enter
// on Go, rows logged, the window closed: its exit status, or what went wrong.
std::string LogWithTheWindow(const fs::path& program, const fs::path& folder)
{
    Process window(Quoted(program), folder, program);
    if (!window.Started)
        return "cannot start " + program.string();
    HWND form = nullptr;
    const auto findForm = [&] {
        form = ::FindWindowW(L"TMainForm", nullptr);
        return form != nullptr && ::IsWindowVisible(form);
    };
    if (!WaitFor(findForm))
        return "no window appeared";
    const HWND go = ChildWithText(form, L"&Go");
    if (go == nullptr)
        return "no Go button";
    ::PostMessageW(go, WM_KEYDOWN, VK_RETURN, 1);
    ::PostMessageW(go, WM_KEYUP, VK_RETURN, 0xC0000001);
    if (!WaitFor([&] { return Rows(ReadAll(folder / "Log.csv")) >= 3; }))
        return "no rows in " + (folder / "Log.csv").string() + ": " + ReadAll(folder / "Log.csv");
    ::PostMessageW(form, WM_CLOSE, 0, 0);
    const auto status = window.Wait(30s);
    if (status != 0u)
        return "the window ended with status " + (status ? std::to_string(*status) : std::string("(still running)"));
    return "";
}

// pellomir-log.exe's status for a short run in `folder`.
std::optional<DWORD> LogFromTheCommandLine(const fs::path& program, const fs::path& folder)
{
    // Over the rows an earlier step left: each step counts its own.
    Process logger(Quoted(program) + L" -n 3 -p 10ms -q --overwrite", folder, program);
    return logger.Wait();
}

class Installer : public testing::Test {
protected:
    void SetUp() override
    {
        // The loader's refusal becomes an exit code, not a dialog box.
        ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
        ASSERT_TRUE(fs::exists(Msi())) << Msi();
        ASSERT_TRUE(InstalledVersions().empty()) << "a Pellomir is installed already";
    }
    void TearDown() override
    {
        if (!InstalledVersions().empty())
            Msiexec(L"/x " + Quoted(Msi()));
        std::error_code ignored;
        fs::remove_all(WorkingFolder(), ignored);
    }
};

TEST_F(Installer, InstallsForTheMachineAndUninstallsEverythingButTheUsersLogs)
{
    ASSERT_EQ(Msiexec(L"/i " + Quoted(Msi())), 0u);
    EXPECT_EQ(InstalledVersions(), std::vector<std::wstring> {Version()});
    const fs::path installed = InstallFolder();
    for (const char* file : {"pellomir.exe", "pellomir-log.exe", "License.txt", "README.txt", "Manual/pellomir.txt",
             "Manual/pellomir-log.txt"}) {
        EXPECT_TRUE(fs::is_regular_file(installed / file)) << file;
    }
    // The simulated boards are a feature left out unless asked for, and the
    // maker's DLL is never shipped.
    EXPECT_FALSE(fs::exists(installed / "TARVIX.dll"));

    const auto link = ReadShortcut(ShortcutFile());
    ASSERT_TRUE(link) << ShortcutFile();
    EXPECT_TRUE(fs::equivalent(link->Target, installed / "pellomir.exe")) << link->Target;
    // Made by the installer, for the user to write in.
    ASSERT_TRUE(fs::is_directory(WorkingFolder()));
    EXPECT_EQ((link->WorkingFolder / "").lexically_normal(), (WorkingFolder() / "").lexically_normal());

    // Without any TARVIX.dll the loader refuses both programs, and nothing is written.
    for (const char* program : {"pellomir.exe", "pellomir-log.exe"}) {
        Process refused(Quoted(installed / program), WorkingFolder(), installed / program);
        ASSERT_TRUE(refused.Started) << program;
        EXPECT_EQ(refused.Wait(), kDllNotFound) << program;
    }
    EXPECT_FALSE(fs::exists(WorkingFolder() / "Log.csv"));

    // What the user made stays.
    const std::string userLog = "\"Row#\",\"Ch0\"\r\n0, 1.0000\r\n";
    std::ofstream(WorkingFolder() / "Log.csv", std::ios::binary) << userLog;
    ASSERT_EQ(Msiexec(L"/x " + Quoted(Msi())), 0u);
    EXPECT_TRUE(InstalledVersions().empty());
    EXPECT_FALSE(fs::exists(installed));
    for (const fs::path& folder : ShortcutFolders())
        EXPECT_FALSE(fs::exists(folder)) << folder;
    EXPECT_EQ(ReadAll(WorkingFolder() / "Log.csv"), userLog);
}

TEST_F(Installer, AnUpgradeFromAnOlderVersionLeavesOneInstallation)
{
    const fs::path older = ProgramFolder() / PELLOMIR_OLDER_MSI;
    ASSERT_TRUE(fs::exists(older)) << older;
    ASSERT_EQ(Msiexec(L"/i " + Quoted(older)), 0u);
    EXPECT_EQ(InstalledVersions(), std::vector<std::wstring> {L"0.9.0.0"});
    ASSERT_EQ(Msiexec(L"/i " + Quoted(Msi())), 0u);
    EXPECT_EQ(InstalledVersions(), std::vector<std::wstring> {Version()});
    EXPECT_TRUE(fs::is_regular_file(InstallFolder() / "pellomir.exe"));
    EXPECT_TRUE(ReadShortcut(ShortcutFile()));
    ASSERT_EQ(Msiexec(L"/x " + Quoted(Msi())), 0u);
    EXPECT_TRUE(InstalledVersions().empty());
    EXPECT_FALSE(fs::exists(InstallFolder()));
}

// The loader looks beside the program, then in the system folder, and only
// then in the working folder, where anyone who can write a log can drop a
// TARVIX.dll. With the DLL in either of the first two places, a planted one
// is never loaded; with it only on PATH, the planted one would be.
TEST_F(Installer, TheSimulatedFeatureLogsRowsAndAPlantedDllInTheWorkingFolderIsNotLoaded)
{
    ASSERT_EQ(Msiexec(L"/i " + Quoted(Msi()) + L" ADDLOCAL=Pellomir,SimulatedBoards"), 0u);
    const fs::path installed = InstallFolder();
    ASSERT_TRUE(fs::is_regular_file(installed / "TARVIX.dll"));
    fs::copy_file(ProgramFolder() / PELLOMIR_PLANTED_DLL, WorkingFolder() / "TARVIX.dll");

    // Beside the program: the window and the logger log rows on the simulated boards.
    EXPECT_EQ(LogWithTheWindow(installed / "pellomir.exe", WorkingFolder()), "");
    fs::remove(WorkingFolder() / "Log.csv");
    EXPECT_EQ(LogFromTheCommandLine(installed / "pellomir-log.exe", WorkingFolder()), 0u);
    EXPECT_GE(Rows(ReadAll(WorkingFolder() / "Log.csv")), 3u);
    EXPECT_FALSE(fs::exists(WorkingFolder() / kPlantedMark));

    // In the system folder, as the maker's installer may put it.
    wchar_t system[MAX_PATH] = {};
    const fs::path systemDll = fs::path(std::wstring(system, ::GetSystemDirectoryW(system, MAX_PATH))) / "TARVIX.dll";
    ASSERT_FALSE(fs::exists(systemDll));
    fs::rename(installed / "TARVIX.dll", systemDll);
    EXPECT_EQ(LogFromTheCommandLine(installed / "pellomir-log.exe", WorkingFolder()), 0u);
    fs::remove(systemDll);
    EXPECT_FALSE(fs::exists(WorkingFolder() / kPlantedMark));

    // Neither: the planted one is loaded, which is what the test would see.
    LogFromTheCommandLine(installed / "pellomir-log.exe", WorkingFolder());
    EXPECT_TRUE(fs::exists(WorkingFolder() / kPlantedMark));
    fs::remove(WorkingFolder() / "TARVIX.dll");

    ASSERT_EQ(Msiexec(L"/x " + Quoted(Msi())), 0u);
    EXPECT_FALSE(fs::exists(installed));
}

// Unpacked as it comes, the programs run as README.txt says: refused alone,
// logging with the stand-in copied beside them.
TEST(PortableZip, RunsUnpackedAsItsReadmeSays)
{
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    TempWorkingFolder folder;
    const fs::path unpacked = ProgramFolder() / PELLOMIR_UNZIPPED;
    ASSERT_TRUE(fs::is_regular_file(unpacked / "README.txt")) << unpacked;
    const fs::path programs = folder.Path() / "Pellomir";
    fs::copy(unpacked, programs, fs::copy_options::recursive);
    ASSERT_TRUE(fs::is_regular_file(programs / "Simulated boards" / "TARVIX.dll"));
    EXPECT_FALSE(fs::exists(programs / "TARVIX.dll"));

    EXPECT_EQ(LogFromTheCommandLine(programs / "pellomir-log.exe", folder.Path()), kDllNotFound);
    fs::copy_file(programs / "Simulated boards" / "TARVIX.dll", programs / "TARVIX.dll");
    EXPECT_EQ(LogFromTheCommandLine(programs / "pellomir-log.exe", folder.Path()), 0u);
    EXPECT_GE(Rows(folder.Read()), 3u);
    fs::remove(folder.Path() / "Log.csv");
    EXPECT_EQ(LogWithTheWindow(programs / "pellomir.exe", folder.Path()), "");
}

} // namespace
