// The real program, started as a user starts it, on the stand-in's simulated
// boards, driven by keys posted to its window from outside.
#include "tests/win32-window/FullDisk.h"
#include "tests/support/LogCheck.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

// A missing file reads as an empty string, because the stream fails at once.
std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Checks `done` every 20 ms and returns false only once the deadline has passed with `done` still
// false; with the default that takes 15 s.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 15000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::wstring ClassOf(HWND window)
{
    // Class names longer than 63 characters come back cut short, which is enough for the names
    // compared here.
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

std::wstring TextOf(HWND window)
{
    wchar_t text[512] = {};
    ::GetWindowTextW(window, text, 512);
    return text;
}

// The filter and the result of one EnumWindows pass: the process id, the exact class name, whether
// hidden windows are skipped, and the matches in the order they were enumerated.
struct WindowSearch {
    DWORD Process;
    std::wstring Class;
    bool Visible;
    std::vector<HWND> Found;
};

// Enumeration callbacks keep the system's calling convention, which a lambda
// does not have in a 32-bit program.
BOOL CALLBACK CollectWindow(HWND window, LPARAM context)
{
    // `context` is the address of the WindowSearch that WindowsOf passes in.
    auto& s = *reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == s.Process && ClassOf(window) == s.Class && (!s.Visible || ::IsWindowVisible(window)))
        s.Found.push_back(window);
    // Returning TRUE keeps the enumeration going, so every match is collected.
    return TRUE;
}

struct TextSearch {
    std::wstring Text;
    // Stays null when no child has the text.
    HWND Found;
};

BOOL CALLBACK FindText(HWND window, LPARAM context)
{
    auto& s = *reinterpret_cast<TextSearch*>(context);
    if (TextOf(window) == s.Text) {
        s.Found = window;
        // FALSE stops at the first match; EnumChildWindows also walks grandchildren, not only
        // direct children.
        return FALSE;
    }
    return TRUE;
}

// The windows of one process with a class name.
std::vector<HWND> WindowsOf(DWORD process, const std::wstring& className, bool visibleOnly = true)
{
    // EnumWindows visits only top-level windows, so the main form and the error boxes are found
    // but their controls are not.
    WindowSearch search {process, className, visibleOnly, {}};
    ::EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

HWND ChildWithText(HWND parent, const std::wstring& text)
{
    TextSearch search {text, nullptr};
    ::EnumChildWindows(parent, &FindText, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

// The scans the stand-in recorded in its trace at `path`.
int ScansIn(const std::filesystem::path& path)
{
    // A trace that does not exist yet counts as 0 scans; a line counts when it holds the call name
    // with a space on each side.
    std::ifstream in(path, std::ios::binary);
    int scans = 0;
    for (std::string line; std::getline(in, line);)
        scans += line.find(" ADC_GetImmediateScanV ") != std::string::npos ? 1 : 0;
    return scans;
}

// The box's message: the text of its one static control that is not the icon.
std::wstring BoxMessage(HWND box)
{
    // If the box has no such control, GetDlgItem gives null and the zeroed buffer comes back as an
    // empty string.
    return TextOf(::GetDlgItem(box, 101));
}

// The key-down lParam gives a repeat count of 1; 0xC0000001 also sets the previous-state and
// transition bits that a key-up carries. Posting to the control itself needs no focus.
void PostKey(HWND target, UINT key)
{
    ::PostMessageW(target, WM_KEYDOWN, key, 1);
    ::PostMessageW(target, WM_KEYUP, key, 0xC0000001);
}

class Program {
public:
    // The child gets `folder` as its working folder and inherits this process's environment. If no
    // visible TMainForm appears within 15 s, Form, Go and Stop stay null, and the tests assert on
    // that.
    explicit Program(const std::filesystem::path& folder)
    {
        const std::filesystem::path program = ProgramFolder() / "pellomir.exe";
        STARTUPINFOW startup {};
        startup.cb = sizeof startup;
        // CreateProcessW may write into the command line, so it is kept in a modifiable string
        // with the path quoted.
        std::wstring commandLine = L"\"" + program.wstring() + L"\"";
        if (!::CreateProcessW(program.wstring().c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                folder.wstring().c_str(), &startup, &Info))
            throw std::runtime_error("cannot start pellomir.exe");
        // The wait's result is ignored; the search below decides whether the form was found.
        WaitFor([this] { return !WindowsOf(Info.dwProcessId, L"TMainForm").empty(); });
        const auto forms = WindowsOf(Info.dwProcessId, L"TMainForm");
        if (!forms.empty()) {
            Form = forms.front();
            Go = ChildWithText(Form, L"&Go");
            Stop = ChildWithText(Form, L"&Stop");
        }
    }
    ~Program()
    {
        // A program still running at the end of a test is killed with exit code 99, so one failed
        // test cannot leave a copy holding the log.
        if (::WaitForSingleObject(Info.hProcess, 0) == WAIT_TIMEOUT)
            ::TerminateProcess(Info.hProcess, 99);
        ::CloseHandle(Info.hThread);
        ::CloseHandle(Info.hProcess);
    }

    std::vector<HWND> Boxes() const { return WindowsOf(Info.dwProcessId, L"PellomirErrorBox"); }
    // Closes the window and waits for the program to end; its exit code.
    DWORD Close()
    {
        ::PostMessageW(Form, WM_CLOSE, 0, 0);
        // STILL_ACTIVE comes back when the program has not ended within 15 s, and that fails the
        // tests' comparison with 0.
        if (::WaitForSingleObject(Info.hProcess, 15000) != WAIT_OBJECT_0)
            return STILL_ACTIVE;
        DWORD code = 0;
        ::GetExitCodeProcess(Info.hProcess, &code);
        return code;
    }

    PROCESS_INFORMATION Info {};
    HWND Form = nullptr;
    HWND Go = nullptr;
    HWND Stop = nullptr;
};

int RowCount(const std::string& log)
{
    // Every newline but the header's counts as a row, so "h\nr0\nr1\n" gives 2; an empty log gives
    // 0 rather than -1.
    return std::max(static_cast<int>(std::count(log.begin(), log.end(), '\n')) - 1, 0);
}

// The exact header, then whole rows, numbered from 0 with no gap unless
// `gaps` allows rising numbers with gaps (rows refused on a full disk).
void ExpectWholeRows(const std::string& log, bool gaps = false)
{
    std::vector<std::int64_t> numbers;
    // An empty string means the header and every row passed, and `numbers` then holds the row
    // numbers in order.
    ASSERT_EQ(logcheck::CheckWholeLog(log, ".", numbers), "");
    if (!gaps) {
        EXPECT_EQ(logcheck::CheckNumberedFromZero(numbers), "");
        return;
    }
    // With gaps allowed, the numbers need only rise strictly, so a refused row may leave a hole
    // but no number may repeat.
    for (std::size_t i = 1; i < numbers.size(); ++i)
        EXPECT_GT(numbers[i], numbers[i - 1]);
}

TEST(Program, EnterStartsARunOnTheSimulatedBoardsAndClosingWhileLoggingLeavesACompleteLog)
{
    TempWorkingFolder folder;
    Program program(folder.Path());
    ASSERT_NE(program.Form, nullptr) << "no window appeared";
    ASSERT_NE(program.Go, nullptr);
    PostKey(program.Go, VK_RETURN);
    // Eight rows show that the run has kept going, and the log is printed if it never gets there.
    ASSERT_TRUE(WaitFor([&] { return RowCount(folder.Read()) >= 8; })) << folder.Read();
    EXPECT_TRUE(program.Boxes().empty());
    // Exit code 0 shows that closing in the middle of logging is an orderly end.
    EXPECT_EQ(program.Close(), 0u);
    ExpectWholeRows(folder.Read());
}

TEST(Program, ASecondCopyIsRefusedInItsBoxAndTheHeldLogGoesOnUntouched)
{
    TempWorkingFolder folder;
    Program first(folder.Path());
    ASSERT_NE(first.Go, nullptr);
    PostKey(first.Go, VK_RETURN);
    ASSERT_TRUE(WaitFor([&] { return RowCount(folder.Read()) >= 3; }));

    // The second copy starts in the same folder, so it reaches for the same log file the first
    // copy holds.
    Program second(folder.Path());
    ASSERT_NE(second.Go, nullptr);
    PostKey(second.Go, VK_RETURN);
    ASSERT_TRUE(WaitFor([&] { return !second.Boxes().empty(); })) << "the refused start said nothing";
    // An rfind at position 0 tests for a prefix; on failure only the message's length is shown, as
    // question marks.
    EXPECT_EQ(BoxMessage(second.Boxes().front()).rfind(L"Cannot create file ", 0), 0u)
        << std::string(BoxMessage(second.Boxes().front()).size(), '?');
    const int rows = RowCount(folder.Read());
    // Three more rows after the refusal show that the first copy was not disturbed.
    ASSERT_TRUE(WaitFor([&] { return RowCount(folder.Read()) >= rows + 3; })) << "the first copy's run stopped";
    EXPECT_EQ(second.Close(), 0u);
    EXPECT_EQ(first.Close(), 0u);
    ExpectWholeRows(folder.Read());
}

TEST(Program, ARunOnAFullDiskShowsOneBoxLeavesWholeRowsAndAKeyboardUserCanStopIt)
{
    const auto disk = FullDiskFolder();
    if (!disk)
        GTEST_SKIP() << "PELLOMIR_FULL_DISK_FOLDER names no small file system";
    const std::filesystem::path folder = *disk / "program";
    // Clears what an earlier run left, so the log starts empty.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path log = folder / "Log.csv";
    // Room for the header and some 60 rows, then every row is refused.
    FillDisk(*disk, 2 * 4096);
    // The scans are counted in the stand-in's trace, on a disk with room.
    const std::filesystem::path trace = ProgramFolder() / "win32_program_tests-full-disk-trace.txt";
    std::filesystem::remove(trace);
    // The program is started with a null environment, so it inherits this variable and writes its
    // trace to the disk that has room.
    ASSERT_EQ(_putenv_s("TARVIX_SIM_TRACE", trace.string().c_str()), 0);

    {
        // The scope makes sure the program has ended before the log is read and the disk is freed.
        Program program(folder);
        ASSERT_NE(program.Go, nullptr);
        PostKey(program.Go, VK_RETURN);
        ASSERT_TRUE(WaitFor([&] { return !program.Boxes().empty(); }, 30000)) << "the full disk went unreported";
        const int scansAtBox = ScansIn(trace);
        // Fifteen more scans after the box appears mean more refused rows, yet only one box is
        // allowed.
        ASSERT_TRUE(WaitFor([&] { return ScansIn(trace) >= scansAtBox + 15; }, 30000)) << "the run stopped";
        const auto boxes = program.Boxes();
        ASSERT_EQ(boxes.size(), 1u) << "15 refused rows, one box";
        EXPECT_EQ(BoxMessage(boxes.front()), L"Stream write error.");

        // The user closes the box with Esc; the next refused rows do not bring it back.
        PostKey(::GetDlgItem(boxes.front(), IDOK), VK_ESCAPE);
        // Esc on the box's OK button must close the box.
        ASSERT_TRUE(WaitFor([&] { return program.Boxes().empty(); }));
        const int scansAtClose = ScansIn(trace);
        // Ten more scans with no box show that the same ongoing failure is not reported twice.
        ASSERT_TRUE(WaitFor([&] { return ScansIn(trace) >= scansAtClose + 10; }, 30000)) << "the run stopped";
        EXPECT_TRUE(program.Boxes().empty()) << "the box came back for the same failure";
        // Esc on Stop ends the run from the keyboard, before the window is closed.
        PostKey(program.Stop, VK_ESCAPE);
        EXPECT_EQ(program.Close(), 0u);
    }
    // Clearing the variable keeps later programs started by this process from writing the trace.
    _putenv_s("TARVIX_SIM_TRACE", "");
    std::filesystem::remove(trace);
    const std::string written = ReadAll(log);
    // Twenty rows or more survive, counting those written before the disk filled.
    EXPECT_GE(RowCount(written), 20);
    // Row numbers skip the rows that could not be written.
    ExpectWholeRows(written, true);
    FreeDisk(*disk);
    std::filesystem::remove_all(folder);
}

} // namespace
