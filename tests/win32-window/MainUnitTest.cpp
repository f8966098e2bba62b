// The Win32 window against the layout table and through its real message
// loop, on the scriptable driver double.
#include "app/win32/MainUnit.h"
#include "app/win32/MessageLoop.h"

#include "tests/support/FakeDriver.h"
#include "tests/support/TempFolder.h"

#include "app/Keys.h"
#include "app/Layout.h"
#include "acquisition/LogFile.h"
#include "acquisition/RangeTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

using namespace pellomir;
using namespace pellomir::win32;

namespace {

// Builds one answer of the board double with the given status and the same voltage on every
// channel, so a test can tell runs apart by value alone.
fake::ScanAnswer Scan(std::uint32_t status, double volts = 0.0)
{
    fake::ScanAnswer answer;
    answer.Status = status;
    answer.Volts.fill(volts);
    return answer;
}

// The tests use the number of immediate scans the double has recorded to wait for a run's progress
// and to check that nothing scanned.
std::size_t ScanCount()
{
    return fake::Board().CallsTo("ADC_GetImmediateScanV").size();
}

std::wstring TextOf(HWND window)
{
    // Reads at most 511 characters of the caption; longer text is cut.
    wchar_t text[512] = {};
    ::GetWindowTextW(window, text, 512);
    return text;
}

std::wstring ListLine(HWND list, int line)
{
    // Asks for the length first so the buffer fits; a line past the end gives LB_ERR and an empty
    // string instead of a read.
    const LRESULT length = ::SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(line), 0);
    if (length == LB_ERR)
        return {};
    // One more for the terminating null that LB_GETTEXT writes, cut off again after the read.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

int ListCount(HWND list)
{
    return static_cast<int>(::SendMessageW(list, LB_GETCOUNT, 0, 0));
}

// A control's rectangle in its parent's client area.
layout::Rect PlaceOf(HWND control)
{
    RECT rect {};
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    // Width and height come from the mapped corners: left 10 and right 85 give width 75.
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// Each test gets a fresh form in its own temporary working folder, with the board double reset,
// its highest index set to 1 and every scan by default answering 1.25 V on all channels.
class MainUnitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake::ResetBoard();
        fake::Board().HighestIndex = 1;
        fake::Board().Repeat = Scan(0, 1.25);
        // The double is configured before the form exists, so whatever the form asks of the board
        // while it is built sees these answers.
        Form = std::make_unique<TMainForm>();
        ::ShowWindow(Form->Handle(), SW_SHOW);
        ::SetForegroundWindow(Form->Handle());
        ::SetFocus(Form->GoButton);
        // One turn of the real loop so that showing and focusing are handled before the test
        // starts.
        Pump();
    }
    void TearDown() override
    {
        // The form goes before the queue is drained, so messages it posts while closing are
        // removed too and none reaches the next test's window.
        Form.reset();
        // Whatever the window left in the queue goes with it.
        MSG message {};
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) { }
    }

    // Runs the real loop until `done` holds or a few seconds pass.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000)
    {
        // The condition is checked before each turn, so one that already holds returns true
        // without running the loop.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int exitCode = 0;
        while (!done()) {
            // Past the deadline the result is false, so the caller's ASSERT fails instead of the
            // test hanging.
            if (std::chrono::steady_clock::now() > end)
                return false;
            // A false from RunOnce means the loop has ended, as after WM_CLOSE; the condition is
            // checked once more because that last turn may have met it.
            if (!RunOnce(*Form, 10, exitCode))
                return done();
        }
        return true;
    }
    void Pump()
    {
        int exitCode = 0;
        // One turn of the real loop, for messages already posted.
        RunOnce(*Form, 0, exitCode);
    }

    // A key as the keyboard gives it to the focused control.
    void Key(UINT key, bool shift = false)
    {
        BYTE state[256] = {};
        ::GetKeyboardState(state);
        if (shift) {
            // Shift is set in the thread's keyboard state, where GetKeyState reads it while the
            // key is handled; 0x80 marks a key as down.
            state[VK_SHIFT] = 0x80;
            ::SetKeyboardState(state);
        }
        // The key goes to the focused control as real input would, or to the form when nothing has
        // the focus.
        const HWND target = ::GetFocus() != nullptr ? ::GetFocus() : Form->Handle();
        ::PostMessageW(target, WM_KEYDOWN, key, 1);
        // The down is handled before the up is posted; lParam 0xC0000001 sets the previous-state
        // and transition bits of a release with repeat count 1.
        Pump();
        ::PostMessageW(target, WM_KEYUP, key, 0xC0000001);
        Pump();
        if (shift) {
            // Shift is released again so the test's later keys arrive unshifted.
            state[VK_SHIFT] = 0;
            ::SetKeyboardState(state);
        }
    }
    // Posts only the WM_SYSCHAR that Alt with a letter produces, with repeat count 1, to the
    // focused control or the form.
    void AltKey(wchar_t letter)
    {
        // Bit 29: Alt is down.
        ::PostMessageW(::GetFocus() != nullptr ? ::GetFocus() : Form->Handle(), WM_SYSCHAR, letter, 1 | (1 << 29));
        Pump();
    }

    void ResizeClient(int width, int height)
    {
        // Grows the wanted client size to the outer size that the window's current styles need, so
        // the client comes out width by height unless the form limits it, as with the 60 x 40
        // asked for below.
        RECT outer {0, 0, width, height};
        ::AdjustWindowRectEx(&outer, static_cast<DWORD>(::GetWindowLongPtrW(Form->Handle(), GWL_STYLE)), FALSE,
            static_cast<DWORD>(::GetWindowLongPtrW(Form->Handle(), GWL_EXSTYLE)));
        ::SetWindowPos(Form->Handle(), nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
            SWP_NOMOVE | SWP_NOZORDER);
        Pump();
    }

    // Declared before Form, so it is destroyed after it and the form has closed its log before the
    // folder goes.
    TempWorkingFolder Folder;
    std::unique_ptr<TMainForm> Form;
};

TEST(ApplicationTitle, IsTheFileNameCutAtItsFirstFullStopInLowerCaseAfterTheFirstLetter)
{
    // Forward slashes split too, dots in a folder name do not count, and Ä is lowered beyond
    // ASCII; a name that starts with a full stop gives an empty title.
    const struct {
        const wchar_t* Path;
        const wchar_t* Title;
    } cases[] = {
        {L"C:\\Program Files\\Pellomir\\pellomir.exe", L"pellomir"},
        {L"C:\\Program Files\\Pellomir\\Pellomir.exe", L"Pellomir"},
        {L"C:\\x\\PELLOMIR.EXE", L"Pellomir"},
        {L"Z:\\tmp\\my.logger.v2.exe", L"my"},
        {L"D:/mixed/Data\u00C4RGER.exe", L"Data\u00E4rger"},
        {L"noextension", L"noextension"},
        {L"C:\\folder.with.dots\\x.EXE", L"x"},
        {L"Z:\\tmp\\PeLLoMiR", L"Pellomir"},
        {L".hidden.exe", L""},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(ApplicationTitle(entry.Path), entry.Title) << std::wstring(entry.Path).size();
}

TEST_F(MainUnitTest, EveryControlLiesWhereTheTableArrangesItAtDesignSizeAndAfterResizing)
{
    ASSERT_EQ(Form->Dpi(), 96u) << "the geometry is checked at the design resolution";
    const struct {
        int Width;
        int Height;
    } sizes[] = {{442, 228}, {800, 500}, {420, 260}};
    for (const auto& size : sizes) {
        ResizeClient(size.Width, size.Height);
        RECT client {};
        ::GetClientRect(Form->Handle(), &client);
        // The exact client size is asserted first, so a window clamped by its minimum is not
        // mistaken for misplaced controls.
        ASSERT_EQ(client.right, size.Width);
        ASSERT_EQ(client.bottom, size.Height);
        const auto expected = layout::Arrange(size.Width, size.Height);
        // Entry 0 is skipped; every other entry must sit at its arranged rectangle inside the
        // parent the table names for it.
        for (std::size_t i = 1; i < layout::kControls.size(); ++i) {
            EXPECT_EQ(PlaceOf(Form->Control(i)), expected[i])
                << std::string(layout::kControls[i].Name) << " at " << size.Width << " x " << size.Height;
            EXPECT_EQ(::GetParent(Form->Control(i)), Form->Control(layout::IndexOf(layout::kControls[i].Parent)));
        }
    }
}

TEST_F(MainUnitTest, StartsAtItsDesignedPlaceAndCannotBeShrunkPastGoAndStop)
{
    RECT outer {};
    ::GetWindowRect(Form->Handle(), &outer);
    EXPECT_EQ(outer.left, 304);
    EXPECT_EQ(outer.top, 80);

    // Far less than the minimum: Go and Stop must still lie wholly inside the client area with
    // some height, and so must every range button.
    ResizeClient(60, 40);
    RECT client {};
    ::GetClientRect(Form->Handle(), &client);
    for (const HWND button : {Form->GoButton, Form->StopButton}) {
        RECT place {};
        ::GetWindowRect(button, &place);
        ::MapWindowPoints(nullptr, Form->Handle(), reinterpret_cast<POINT*>(&place), 2);
        EXPECT_GE(place.left, 0);
        EXPECT_GE(place.top, 0);
        EXPECT_LE(place.right, client.right);
        EXPECT_LE(place.bottom, client.bottom);
        EXPECT_GT(place.bottom - place.top, 0);
    }
    for (std::size_t position = 0; position < kRanges.size(); ++position)
        EXPECT_GT(PlaceOf(Form->RangeButton(position)).Height, 0) << position;
}

TEST_F(MainUnitTest, CaptionsFontsAndTheRangeChoiceAreTheTables)
{
    EXPECT_EQ(TextOf(Form->Handle()), L"Pellomir");
    EXPECT_EQ(TextOf(Form->GoButton), L"&Go");
    EXPECT_EQ(TextOf(Form->StopButton), L"&Stop");
    EXPECT_EQ(Form->RangePosition(), static_cast<int>(kDefaultRangePosition));
    EXPECT_EQ(TextOf(Form->RangeButton(0)), L"\u00b112V");
    EXPECT_EQ(TextOf(Form->RangeButton(6)), L"\u00b110V");

    LOGFONTW formFont {};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(Form->GoButton, WM_GETFONT, 0, 0)), sizeof formFont, &formFont);
    // A negative LOGFONT height gives the character height, here 11 pixels.
    EXPECT_EQ(formFont.lfHeight, -11);
    EXPECT_EQ(std::wstring(formFont.lfFaceName), L"MS Sans Serif");

    const HFONT listFont = reinterpret_cast<HFONT>(::SendMessageW(Form->VoltsList, WM_GETFONT, 0, 0));
    // The list must use the form's own list font, whose metrics are then read through a device
    // context of the list.
    ASSERT_EQ(listFont, Form->ListFont());
    const HDC context = ::GetDC(Form->VoltsList);
    const HGDIOBJ previous = ::SelectObject(context, listFont);
    TEXTMETRICW metrics {};
    ::GetTextMetricsW(context, &metrics);
    ::SelectObject(context, previous);
    ::ReleaseDC(Form->VoltsList, context);
    // The flag's name is the wrong way round: set means variable pitch.
    EXPECT_EQ(metrics.tmPitchAndFamily & TMPF_FIXED_PITCH, 0) << "the channel lines would not align";
    // Each list line must be at least as tall as the layout's item height.
    EXPECT_GE(::SendMessageW(Form->VoltsList, LB_GETITEMHEIGHT, 0, 0), layout::kListItemHeight);

    // Two boards from the double, the first selected.
    EXPECT_EQ(::SendMessageW(Form->DeviceCombo, CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(::SendMessageW(Form->DeviceCombo, CB_GETCURSEL, 0, 0), 0);
}

TEST_F(MainUnitTest, TabWalksGoStopTheChosenRangeTheDeviceListAndTheChannelList)
{
    // The controls that take the focus in the table's order, a radio group
    // entered at its chosen item, then round to the first again.
    std::vector<HWND> order;
    // Controls that cannot take the focus are left out; the radio group stands for its default
    // button, where Tab enters it.
    for (const std::size_t control : layout::TabSequence()) {
        if (keys::TakesFocus(layout::kControls[control].Type))
            order.push_back(layout::kControls[control].Type == layout::Kind::RadioGroup
                    ? Form->RangeButton(kDefaultRangePosition)
                    : Form->Control(control));
    }
    ASSERT_EQ(order.front(), Form->GoButton);
    ASSERT_EQ(::GetFocus(), order.front());
    // Rotated so the first Tab from Go expects the second control and the last Tab expects Go
    // again.
    std::rotate(order.begin(), order.begin() + 1, order.end());
    for (const HWND next : order) {
        Key(VK_TAB);
        EXPECT_EQ(::GetFocus(), next);
    }
    // Shift+Tab from Go wraps back to the last stop, the channel list.
    Key(VK_TAB, true);
    EXPECT_EQ(::GetFocus(), Form->VoltsList) << "Shift+Tab goes back";

    // A newly chosen range is where Tab enters the group.
    Form->SetRangePosition(4);
    ::SetFocus(Form->StopButton);
    Key(VK_TAB);
    // Tab from Stop now enters the group at button 4 rather than at the default.
    EXPECT_EQ(::GetFocus(), Form->RangeButton(4));
}

// Every key of the shared table, with the focus on every control Tab
// reaches, through the real message loop: it clicks the button the table says.
TEST_F(MainUnitTest, EveryKeyOfTheTableClicksItsButtonWhereverTheFocusIs)
{
    for (const keys::Binding& binding : keys::kBindings) {
        for (const std::size_t control : layout::TabSequence()) {
            if (!keys::TakesFocus(layout::kControls[control].Type))
                continue;
            const std::string_view name = layout::kControls[control].Name;
            const bool radios = layout::kControls[control].Type == layout::Kind::RadioGroup;
            // Only StopButton is told apart here; any other answer is expected to act as Go.
            const std::string_view clicks = keys::Clicks(binding, name);
            const bool stops = clicks == "StopButton";
            SCOPED_TRACE(std::string(binding.Name) + " on " + std::string(name));
            // Each case starts idle, or running when the key should stop it, so the key must flip
            // LogOpen either way.
            Form->StopButtonClick();
            if (stops)
                Form->GoButtonClick();
            ASSERT_EQ(Form->LogOpen(), stops);
            ::SetFocus(radios ? Form->RangeButton(kDefaultRangePosition) : Form->Control(control));
            switch (binding.Pressed) {
            case keys::Key::Enter:
                Key(VK_RETURN);
                break;
            case keys::Key::Escape:
                Key(VK_ESCAPE);
                break;
            case keys::Key::Alt:
                AltKey(static_cast<wchar_t>(binding.Letter - 'A' + 'a'));
                break;
            }
            // After the key the run is on exactly when Go was meant, and no error box came up.
            EXPECT_EQ(Form->LogOpen(), !stops);
            EXPECT_EQ(Form->RunState().Polling, !stops);
            EXPECT_EQ(Form->Reporter().Box(), nullptr);
        }
    }
}

// Go and Stop as fast as keys come, queued before the loop runs, and with an
// error box up: each takes effect, in order. The box never takes the
// keyboard, so Esc pressed while it shows stops the run.
TEST_F(MainUnitTest, QuickGoAndStopPairsEachTakeEffectInOrderAlsoWithABoxUp)
{
    Key(VK_RETURN);
    ASSERT_TRUE(Form->LogOpen());
    Key(VK_RETURN); // refused: this run holds the log
    // The refused Enter puts up a box, yet the window stays active with Go focused.
    ASSERT_NE(Form->Reporter().Box(), nullptr);
    EXPECT_EQ(::GetActiveWindow(), Form->Handle()) << "the box took the keyboard";
    EXPECT_EQ(::GetFocus(), Form->GoButton);
    Key(VK_ESCAPE);
    ASSERT_FALSE(Form->LogOpen()) << "Esc went to the box, not to Stop";

    constexpr int kPairs = 10;
    const std::size_t resets = fake::Board().CallsTo("BRD_Reset").size();
    // Ten Enter and Esc pairs and a last Enter are all posted before any is handled, so only the
    // loop's ordering keeps them apart.
    for (int pair = 0; pair < kPairs; ++pair) {
        for (const UINT key : {VK_RETURN, VK_ESCAPE}) {
            ::PostMessageW(Form->GoButton, WM_KEYDOWN, key, 1);
            ::PostMessageW(Form->GoButton, WM_KEYUP, key, 0xC0000001);
        }
    }
    ::PostMessageW(Form->GoButton, WM_KEYDOWN, VK_RETURN, 1);
    // Each Go is counted by the double's BRD_Reset calls: ten pairs and the last Enter make eleven
    // more.
    ASSERT_TRUE(PumpUntil([&] { return fake::Board().CallsTo("BRD_Reset").size() == resets + kPairs + 1; }));
    // One more turn, so an extra Go would show as a twelfth reset.
    Pump();
    EXPECT_EQ(fake::Board().CallsTo("BRD_Reset").size(), resets + kPairs + 1);
    EXPECT_TRUE(Form->LogOpen()) << "the last key was Enter";
    EXPECT_EQ(Form->Reporter().Box(), nullptr) << "a new run closes the box of the refusal";

    // Alt+S clicks Stop and leaves the focus where it was, so the next Enter
    // is Go's again.
    AltKey(L's');
    EXPECT_FALSE(Form->LogOpen());
    EXPECT_EQ(::GetFocus(), Form->GoButton);
    Key(VK_RETURN);
    EXPECT_TRUE(Form->LogOpen()) << "Enter after Alt+S clicked Stop";
    // Alt+S and Alt+G alternate and end on G, so the run is on.
    AltKey(L's');
    AltKey(L'g');
    AltKey(L's');
    AltKey(L'g');
    EXPECT_TRUE(Form->LogOpen());

    // With the log held elsewhere, every Enter says why.
    Form->StopButtonClick();
    // The test holds a second LogFile open, so every Go is refused.
    LogFile held = LogFile::OpenForRun();
    for (int attempt = 0; attempt < 3; ++attempt) {
        Key(VK_RETURN);
        ASSERT_NE(Form->Reporter().Box(), nullptr) << attempt;
        Key(VK_ESCAPE);
        // Esc still belongs to Stop and leaves the refusal box up.
        EXPECT_NE(Form->Reporter().Box(), nullptr) << "Esc is Stop's, the box stays";
    }
}

bool DrawnAsDefault(HWND button)
{
    // The button reports in its dialog-code bits whether it is now the default push button.
    return (::SendMessageW(button, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) != 0;
}

TEST_F(MainUnitTest, EnterClicksTheButtonTabReachedAndGoFromAnywhereElse)
{
    // Idle: Tab to Stop, Enter stops nothing and starts nothing.
    Key(VK_TAB);
    ASSERT_EQ(::GetFocus(), Form->StopButton);
    EXPECT_TRUE(DrawnAsDefault(Form->StopButton));
    EXPECT_FALSE(DrawnAsDefault(Form->GoButton));
    Key(VK_RETURN);
    EXPECT_FALSE(Form->LogOpen());
    // No scan means nothing was started.
    EXPECT_EQ(ScanCount(), 0u);

    // Back to Go and start; Tab to Stop and Enter ends the run with its rows kept.
    Key(VK_TAB, true);
    ASSERT_EQ(::GetFocus(), Form->GoButton);
    EXPECT_TRUE(DrawnAsDefault(Form->GoButton));
    Key(VK_RETURN);
    ASSERT_TRUE(Form->LogOpen());
    ASSERT_TRUE(PumpUntil([] { return ScanCount() >= 3; }));
    Key(VK_TAB);
    ASSERT_EQ(::GetFocus(), Form->StopButton);
    Key(VK_RETURN);
    EXPECT_FALSE(Form->LogOpen()) << "Enter on Stop clicked Go";
    EXPECT_EQ(Form->Reporter().Text(), L"");
    const std::string log = Folder.Read();
    // One line written at opening plus one row per scan: five scans give six newlines.
    EXPECT_EQ(static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')), ScanCount() + 1) << log;

    // From the range choice Enter is Go's again, drawn so.
    Key(VK_TAB);
    ASSERT_EQ(::GetFocus(), Form->RangeButton(kDefaultRangePosition));
    EXPECT_TRUE(DrawnAsDefault(Form->GoButton));
    EXPECT_FALSE(DrawnAsDefault(Form->StopButton));
    Key(VK_RETURN);
    EXPECT_TRUE(Form->LogOpen());
}

TEST_F(MainUnitTest, AnOpenDropDownKeepsEnterAndEsc)
{
    Key(VK_RETURN);
    ASSERT_TRUE(Form->LogOpen());
    ::SendMessageW(Form->DeviceCombo, CB_SHOWDROPDOWN, TRUE, 0);
    ::SetFocus(Form->DeviceCombo);
    // The list must really be dropped down, or the Esc below would prove nothing.
    ASSERT_TRUE(::SendMessageW(Form->DeviceCombo, CB_GETDROPPEDSTATE, 0, 0));
    Key(VK_ESCAPE);
    EXPECT_TRUE(Form->LogOpen()) << "Esc closed the list, not the run";
    EXPECT_FALSE(::SendMessageW(Form->DeviceCombo, CB_GETDROPPEDSTATE, 0, 0));
}

TEST_F(MainUnitTest, TheArrowsWalkTheRangesAndWrapAtBothEnds)
{
    const int last = static_cast<int>(kRanges.size()) - 1;
    // Two Tabs from Go reach Stop, then the range group at its default button.
    Key(VK_TAB);
    Key(VK_TAB);
    ASSERT_EQ(::GetFocus(), Form->RangeButton(kDefaultRangePosition));
    const struct {
        UINT Key;
        int Position;
    } steps[] = {{VK_UP, 0}, {VK_UP, last}, {VK_UP, last - 1}, {VK_DOWN, last}, {VK_DOWN, 0}, {VK_DOWN, 1}};
    for (const auto& step : steps) {
        Key(step.Key);
        EXPECT_EQ(::GetFocus(), Form->RangeButton(static_cast<std::size_t>(step.Position)))
            << "after " << (step.Key == VK_UP ? "Up" : "Down") << " to " << step.Position;
        EXPECT_EQ(Form->RangePosition(), step.Position);
    }
    // Tab enters the group again at the range last chosen.
    Key(VK_TAB);
    Key(VK_TAB, true);
    // Tab out and Shift+Tab back land on button 1, the position last chosen.
    EXPECT_EQ(::GetFocus(), Form->RangeButton(1));
}

TEST_F(MainUnitTest, ARunShowsSixteenLinesAndLogsWholeRowsThenAFailedScanLeavesItsLineAlone)
{
    // Three good scans, then a failing status after which the run is expected to stop polling.
    fake::Board().Scans = {Scan(0, 1.5), Scan(0, 1.5), Scan(0, 1.5), Scan(0x80000007u)};
    Form->GoButtonClick();
    ASSERT_TRUE(PumpUntil([this] { return !Form->RunState().Polling; }));

    ASSERT_EQ(ListCount(Form->VoltsList), 1);
    // The status shows as an unsigned decimal: 0x80000007 is 2147483655.
    EXPECT_EQ(ListLine(Form->VoltsList, 0), L"Error 2147483655.");
    EXPECT_EQ(ScanCount(), 4u);
    Form->StopButtonClick();
    const std::string log = Folder.Read();
    // One opening line and three rows; the failed scan added none.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");

    fake::Board().Scans = {Scan(0, -2.5)};
    Form->GoButtonClick();
    // The fifth scan overall is the first of this new run.
    ASSERT_TRUE(PumpUntil([] { return ScanCount() >= 5; }));
    ASSERT_EQ(ListCount(Form->VoltsList), 16);
    // Channel numbers are padded to two places and voltages have seven decimals.
    EXPECT_EQ(ListLine(Form->VoltsList, 0), L"Ch  0: -2.5000000 V");
    EXPECT_EQ(ListLine(Form->VoltsList, 15), L"Ch 15: -2.5000000 V");
}

// What the system asks the channel list to paint: each paint's region, and how
// often its background is erased.
struct PaintLog {
    // The update region of each WM_PAINT, in order.
    std::vector<RECT> Painted;
    int Erased = 0;
};

// The update region is read before the call is passed on, since the default painting validates it;
// erase messages are only counted.
LRESULT CALLBACK RecordPainting(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    auto* log = reinterpret_cast<PaintLog*>(data);
    if (message == WM_PAINT) {
        RECT region {};
        ::GetUpdateRect(window, &region, FALSE);
        log->Painted.push_back(region);
    } else if (message == WM_ERASEBKGND) {
        ++log->Erased;
    }
    return ::DefSubclassProc(window, message, wParam, lParam);
}

TEST_F(MainUnitTest, ATickRepaintsOnlyTheLinesWhoseTextChangedWithoutErasingAndKeepsTheSelection)
{
    fake::ScanAnswer changed = Scan(0, 1.25);
    changed.Volts[5] = -3.5;
    // Two unchanged scans, then channel 5 alone changes to -3.5 V and stays so for every scan
    // after.
    fake::Board().Scans = {Scan(0, 1.25), Scan(0, 1.25), changed};
    fake::Board().Repeat = changed;
    Form->GoButtonClick();
    ASSERT_TRUE(PumpUntil([] { return ScanCount() >= 1; }));
    ::SendMessageW(Form->VoltsList, LB_SETCURSEL, 3, 0);
    ::UpdateWindow(Form->VoltsList);

    PaintLog log;
    ::SetWindowSubclass(Form->VoltsList, &RecordPainting, 1, reinterpret_cast<DWORD_PTR>(&log));
    ASSERT_TRUE(PumpUntil([] { return ScanCount() >= 2; }));
    // The second scan had the same values as the first, so nothing may have been painted.
    EXPECT_TRUE(log.Painted.empty()) << "a tick that changed no line repainted the list";
    ASSERT_TRUE(PumpUntil([] { return ScanCount() >= 4; }));
    ::RemoveWindowSubclass(Form->VoltsList, &RecordPainting, 1);

    RECT line5 {};
    ::SendMessageW(Form->VoltsList, LB_GETITEMRECT, 5, reinterpret_cast<LPARAM>(&line5));
    ASSERT_EQ(log.Painted.size(), 1u) << "one paint for the one changed line";
    EXPECT_TRUE(::EqualRect(&log.Painted[0], &line5))
        << log.Painted[0].left << "," << log.Painted[0].top << " - " << log.Painted[0].right << ","
        << log.Painted[0].bottom << " is not line 5";
    EXPECT_EQ(log.Erased, 0);
    EXPECT_EQ(ListLine(Form->VoltsList, 5), L"Ch  5: -3.5000000 V");
    EXPECT_EQ(ListLine(Form->VoltsList, 4), L"Ch  4:  1.2500000 V");
    EXPECT_EQ(::SendMessageW(Form->VoltsList, LB_GETCURSEL, 0, 0), 3);

    // The arrows still move the selection, line by line.
    ::SetFocus(Form->VoltsList);
    Key(VK_DOWN);
    // Down moves the selection from 3 to 4.
    EXPECT_EQ(::SendMessageW(Form->VoltsList, LB_GETCURSEL, 0, 0), 4);
}

TEST_F(MainUnitTest, AtItsSmallestTheWindowShowsAWholeChannelLineOrTheListScrolls)
{
    ASSERT_EQ(Form->Dpi(), 96u);
    ResizeClient(60, 40);
    RECT client {};
    ::GetClientRect(Form->Handle(), &client);
    // The minimum for this many ranges at 96 dpi, which the 60 x 40 request must have been raised
    // to.
    const layout::Size least = layout::MinimumClientSize(static_cast<int>(kRanges.size()), 96);
    EXPECT_EQ(client.right, least.Width);
    EXPECT_EQ(client.bottom, least.Height);

    const struct {
        double Volts;
        bool Fits;
    } cases[] = {{-10.0, true}, {-1.0e9, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Volts);
        Form->StopButtonClick();
        fake::Board().Repeat = Scan(0, c.Volts);
        const std::size_t before = ScanCount();
        Form->GoButtonClick();
        ASSERT_TRUE(PumpUntil([before] { return ScanCount() > before; }));

        const std::wstring line = ListLine(Form->VoltsList, 15);
        SIZE extent {};
        const HDC context = ::GetDC(Form->VoltsList);
        const HGDIOBJ previous = ::SelectObject(context, Form->ListFont());
        ::GetTextExtentPoint32W(context, line.c_str(), static_cast<int>(line.size()), &extent);
        ::SelectObject(context, previous);
        ::ReleaseDC(Form->VoltsList, context);
        RECT list {};
        ::GetClientRect(Form->VoltsList, &list);
        // A pixel of room on either side of the text, as the list draws it.
        const bool fits = extent.cx + 2 <= list.right;
        SCROLLBARINFO bar {};
        bar.cbSize = sizeof bar;
        ::GetScrollBarInfo(Form->VoltsList, OBJID_HSCROLL, &bar);
        // The horizontal bar counts as shown when its first state lacks the invisible flag.
        const bool scrolls = (bar.rgstate[0] & STATE_SYSTEM_INVISIBLE) == 0;
        EXPECT_EQ(fits, c.Fits) << "\"" << std::string(line.begin(), line.end()) << "\" " << extent.cx << " in "
                                << list.right;
        EXPECT_EQ(scrolls, !fits) << "a line that does not fit must scroll, and only then";
    }
}

TEST_F(MainUnitTest, ControlCharactersInABoardNameShowAsPlaceholdersOnOneLine)
{
    // The names carry a tab, CR and LF, an escape and a bell.
    fake::Board().Names = {{0, "Tab\there", {}}, {0, "Two\r\nlines \x1b[1m\a", {}}};
    Form->FormCreate();
    const auto item = [this](int index) {
        const LRESULT length = ::SendMessageW(Form->DeviceCombo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
        // The maximum with 0 keeps CB_ERR, which is -1, from turning into a huge size.
        std::wstring text(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
        ::SendMessageW(
            Form->DeviceCombo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<std::size_t>(std::max<LRESULT>(length, 0)));
        return text;
    };
    EXPECT_EQ(item(0), L"[0] Tab\uFFFDhere");
    // Each control character becomes one U+FFFD and each item is prefixed with its index in
    // brackets; the printable characters after the escape stay.
    EXPECT_EQ(item(1), L"[1] Two\uFFFD\uFFFDlines \uFFFD[1m\uFFFD");
}

TEST_F(MainUnitTest, InputWaitingWhenATickFallsDueIsHandledBeforeTheScan)
{
    Form->GoButtonClick();
    // The deadline passes while the thread is busy elsewhere, as during a slow scan.
    while (!Form->PollTime.Due())
        ::Sleep(5);
    ::SetFocus(Form->GoButton);
    ::PostMessageW(Form->GoButton, WM_KEYDOWN, VK_ESCAPE, 1);
    // One turn: the queued Esc must be handled before the tick that is already due scans.
    Pump();
    EXPECT_FALSE(Form->RunState().Polling);
    EXPECT_EQ(ScanCount(), 0u) << "a scan began before Stop was handled";
}

TEST_F(MainUnitTest, ClosingTheWindowWhileLoggingEndsTheLoopWithACompleteLog)
{
    Form->GoButtonClick();
    ASSERT_TRUE(PumpUntil([] { return ScanCount() >= 3; }));
    ::PostMessageW(Form->Handle(), WM_CLOSE, 0, 0);
    // -1 until RunOnce sets it, so 0 below proves the loop gave an exit code.
    int exitCode = -1;
    bool running = true;
    // Up to 100 turns for the loop to end after WM_CLOSE.
    for (int turn = 0; turn < 100 && running; ++turn)
        running = RunOnce(*Form, 10, exitCode);
    EXPECT_FALSE(running);
    EXPECT_EQ(exitCode, 0);
    const std::size_t scans = ScanCount();
    // The form is destroyed before the log is read, so every row is in the file.
    Form.reset();
    const std::string log = Folder.Read();
    // The opening line plus one row per scan, the last row ended.
    EXPECT_EQ(static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')), scans + 1);
    EXPECT_EQ(log.back(), '\n');
}

// The schedule itself is tested on a fake clock; here the deadlines it hands
// over reach the loop's wait.
TEST(PollTimer, IsDueAtItsDeadlineOrAtOnceForOneThatHasPassed)
{
    using Clock = TPollTimer::Clock;
    TPollTimer timer;
    EXPECT_FALSE(timer.Due());
    timer.ArmAt(Clock::now() + std::chrono::milliseconds(100));
    EXPECT_TRUE(timer.Armed());
    EXPECT_FALSE(timer.Due()) << "a deadline 100 ms away";
    // The handle is signalled at the deadline; 2 seconds leaves ample room for the 100 ms.
    ASSERT_EQ(::WaitForSingleObject(timer.WaitHandle(), 2000), WAIT_OBJECT_0);
    EXPECT_TRUE(timer.Due());

    timer.ArmAt(Clock::now() - std::chrono::milliseconds(1));
    EXPECT_TRUE(timer.Due()) << "a deadline that has passed";
    timer.ArmAt(Clock::now() + std::chrono::seconds(10));
    // Arming again clears the signal of the deadline that has passed.
    EXPECT_FALSE(timer.Due()) << "armed again, the last signal is gone";

    timer.Disarm();
    EXPECT_FALSE(timer.Armed());
    EXPECT_FALSE(timer.Due());
}

// A window procedure's calling convention, which a lambda does not have in a 32-bit program.
BOOL CALLBACK CountBox(HWND window, LPARAM counter)
{
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    // Counts only visible windows of the error box class.
    if (std::wstring(name) == L"PellomirErrorBox" && ::IsWindowVisible(window))
        ++*reinterpret_cast<int*>(counter);
    // TRUE keeps the enumeration going over all of the thread's windows.
    return TRUE;
}

class ErrorBoxTest : public MainUnitTest {
protected:
    HWND Box() { return Form->Reporter().Box(); }
    // Counts the visible error boxes among this thread's top-level windows, to catch a second box.
    int VisibleBoxes()
    {
        int count = 0;
        ::EnumThreadWindows(::GetCurrentThreadId(), &CountBox, reinterpret_cast<LPARAM>(&count));
        return count;
    }
    void CloseBoxWithKey(UINT key)
    {
        ASSERT_NE(Box(), nullptr);
        ::SetFocus(::GetDlgItem(Box(), IDOK));
        Key(key);
    }
};

TEST_F(ErrorBoxTest, OneModelessBoxAtMostAFurtherErrorReplacingItsText)
{
    Form->Runs().Errors().Report("Stream write error");
    ASSERT_NE(Box(), nullptr);
    const HWND first = Box();
    EXPECT_EQ(TextOf(first), ApplicationTitle()) << "the title of this program";
    // A full stop is appended to the reported message.
    EXPECT_EQ(Form->Reporter().Text(), L"Stream write error.");
    EXPECT_EQ(::GetWindow(first, GW_OWNER), Form->Handle());
    // The window stays enabled because the box is modeless.
    EXPECT_TRUE(::IsWindowEnabled(Form->Handle())) << "the box blocks the window";
    EXPECT_NE(::GetDlgItem(first, IDOK), nullptr);

    // Twenty further reports reuse the same box, and only the last text remains.
    for (int repeat = 0; repeat < 20; ++repeat)
        Form->Runs().Errors().Report("Cannot create file Z:\\x\\Log.csv");
    EXPECT_EQ(Box(), first);
    EXPECT_EQ(VisibleBoxes(), 1);
    EXPECT_EQ(Form->Reporter().Text(), L"Cannot create file Z:\\x\\Log.csv.");

    // The run goes on under the box.
    Form->GoButtonClick();
    ASSERT_TRUE(PumpUntil([] { return ScanCount() >= 2; }));
}

TEST_F(ErrorBoxTest, AClosedBoxStaysClosedForTheSameTickFailureUntilARowIsWritten)
{
    const struct {
        UINT Key;
    } closings[] = {{VK_RETURN}, {VK_ESCAPE}};
    for (const auto& closing : closings) {
        // The previous row is marked written, so the first tick failure of each pass is shown.
        Form->Runs().Errors().RowWritten();
        Form->Runs().Errors().Report("Stream write error", ErrorOrigin::Tick);
        CloseBoxWithKey(closing.Key);
        EXPECT_EQ(Box(), nullptr);
        // The same tick failure again, with no row written in between, stays hidden.
        Form->Runs().Errors().Report("Stream write error", ErrorOrigin::Tick);
        EXPECT_EQ(Box(), nullptr) << "the box came back and took the keyboard again";

        // The keyboard is the window's again: Esc reaches Stop.
        Form->GoButtonClick();
        ASSERT_TRUE(Form->LogOpen());
        ::SetFocus(Form->GoButton);
        Key(VK_ESCAPE);
        EXPECT_FALSE(Form->LogOpen());
    }

    Form->Runs().Errors().Report("Stream write error", ErrorOrigin::Tick);
    CloseBoxWithKey(VK_RETURN);
    // A different failure is shown even though no row was written.
    Form->Runs().Errors().Report("Cannot create file Z:\\x\\Log.csv", ErrorOrigin::Tick);
    EXPECT_NE(Box(), nullptr) << "a different failure is shown";
    CloseBoxWithKey(VK_RETURN);
    Form->Runs().Errors().RowWritten();
    Form->Runs().Errors().Report("Cannot create file Z:\\x\\Log.csv", ErrorOrigin::Tick);
    EXPECT_NE(Box(), nullptr) << "after a row the same failure is shown again";
}

// Enter clicks Go, as a person presses it, while another run holds the log.
TEST_F(ErrorBoxTest, ARefusedGoSaysWhyEveryTimeAlsoAfterTheBoxWasClosed)
{
    LogFile held = LogFile::OpenForRun();
    std::wstring refusal;
    for (int attempt = 0; attempt < 3; ++attempt) {
        ::SetFocus(Form->GoButton);
        Key(VK_RETURN);
        ASSERT_NE(Box(), nullptr) << "Go number " << attempt << " said nothing";
        EXPECT_EQ(VisibleBoxes(), 1);
        if (attempt == 0)
            refusal = Form->Reporter().Text();
        EXPECT_EQ(Form->Reporter().Text(), refusal);
        EXPECT_FALSE(Form->LogOpen());
        // Closing by Enter, Esc, Enter tries both keys.
        CloseBoxWithKey(attempt == 1 ? VK_ESCAPE : VK_RETURN);
        EXPECT_EQ(Box(), nullptr);
    }
    // The refusal begins with the quoted file name.
    EXPECT_EQ(refusal.rfind(L"Cannot create file \"", 0), 0u);
}

TEST_F(ErrorBoxTest, ABoxWhoseFailureIsOverClosesByItself)
{
    // A run started: what the box said is over.
    Form->Runs().Errors().Report("Stream write error", ErrorOrigin::Tick);
    ASSERT_NE(Box(), nullptr);
    ::SetFocus(Form->GoButton);
    Key(VK_RETURN);
    ASSERT_TRUE(Form->LogOpen());
    // Starting a run closed the box of the earlier tick failure.
    EXPECT_EQ(Box(), nullptr);

    // A row written after a tick's failure.
    Form->Runs().Errors().Report("Stream write error", ErrorOrigin::Tick);
    ASSERT_NE(Box(), nullptr);
    const std::size_t scans = ScanCount();
    ASSERT_TRUE(PumpUntil([&] { return ScanCount() > scans; }));
    // The row written by the next scan closed it too.
    EXPECT_EQ(Box(), nullptr);
    EXPECT_EQ(VisibleBoxes(), 0);

    // The answer to the user's Go stays while the run writes its rows.
    Form->GoButtonClick();
    // Go while running is refused, and that answer is not closed by later rows.
    ASSERT_NE(Box(), nullptr);
    const std::size_t later = ScanCount();
    ASSERT_TRUE(PumpUntil([&] { return ScanCount() > later; }));
    EXPECT_NE(Box(), nullptr);
}

// Shown, the box leaves the keyboard to the window; clicked into, it has it
// until it goes, and gives it back whether the user closed it or its failure
// ended.
TEST_F(ErrorBoxTest, TheBoxTakesTheKeyboardOnlyWhenClickedAndGivesItBack)
{
    Form->GoButtonClick();
    Form->Runs().Errors().Report("Stream write error", ErrorOrigin::Tick);
    ASSERT_NE(Box(), nullptr);
    EXPECT_EQ(::GetActiveWindow(), Form->Handle());
    EXPECT_EQ(::GetFocus(), Form->GoButton);

    ::SetFocus(::GetDlgItem(Box(), IDOK)); // as a click on OK gives it
    // Focusing OK activates the box.
    ASSERT_EQ(::GetActiveWindow(), Box());
    const std::size_t scans = ScanCount();
    ASSERT_TRUE(PumpUntil([&] { return ScanCount() > scans; })); // a row written: the failure is over
    EXPECT_EQ(Box(), nullptr);
    EXPECT_EQ(::GetActiveWindow(), Form->Handle());
    // When the box goes, the window is active again with the focus on one of its controls, so Esc
    // reaches Stop.
    EXPECT_TRUE(::IsChild(Form->Handle(), ::GetFocus()));
    Key(VK_ESCAPE);
    EXPECT_FALSE(Form->LogOpen());
}

// The rows of `window` as it shows them on the screen that hold any text-coloured pixel.
std::vector<bool> InkedRows(HWND window)
{
    RECT client {};
    ::GetClientRect(window, &client);
    // One flag per client row.
    std::vector<bool> inked(static_cast<std::size_t>(client.bottom), false);
    const HDC screen = ::GetDC(window);
    const HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info {};
    // A top-down 32-bit DIB, its height negative, so row 0 is the top and each pixel is one 32-bit
    // word.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), client.right, -client.bottom, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    const HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ previous = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, client.right, client.bottom, screen, 0, 0, SRCCOPY);
    ::GdiFlush();
    const COLORREF text = ::GetSysColor(COLOR_WINDOWTEXT);
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    for (int y = 0; y < client.bottom; ++y) {
        for (int x = 0; x < client.right; ++x) {
            const std::uint32_t pixel = pixels[y * client.right + x];
            // Red sits in bits 16 to 23 and blue in the low byte; RGB rebuilds a COLORREF to
            // compare with the system text colour.
            const COLORREF colour = RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
            if (colour == text)
                inked[static_cast<std::size_t>(y)] = true;
        }
    }
    ::SelectObject(memory, previous);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(window, screen);
    return inked;
}

TEST_F(ErrorBoxTest, AMessageWithAPathLongerThanALineIsShownWhole)
{
    const std::string folder(120, 'x');
    const std::string message = "Cannot create file \"Z:\\" + folder + "\\Log.csv\". Access denied";
    // A longer path whose report replaces the first text in the same box.
    const std::string replaced = "Cannot create file \"Z:\\" + std::string(300, 'y') + "\\Log.csv\". Disk full";
    for (const std::string& text : {message, replaced}) {
        Form->Runs().Errors().Report(text);
        ASSERT_NE(Box(), nullptr);
        ::UpdateWindow(Box());
        const HWND label = ::GetDlgItem(Box(), 101);
        ASSERT_NE(label, nullptr);
        ::UpdateWindow(label);
        TEXTMETRICW metrics {};
        const HDC context = ::GetDC(label);
        const HGDIOBJ font = ::SelectObject(context, reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0)));
        ::GetTextMetricsW(context, &metrics);
        ::SelectObject(context, font);
        ::ReleaseDC(label, context);

        // Every line of the label's height carries text: none was measured for a tail that is not drawn.
        const std::vector<bool> inked = InkedRows(label);
        const int lineHeight = metrics.tmHeight;
        // The label's height in whole lines: a label 48 pixels tall with 16-pixel lines gives 3,
        // each of which must hold ink.
        const int lines = static_cast<int>(inked.size()) / lineHeight;
        ASSERT_GE(lines, 3) << "the long folder name was not broken";
        for (int line = 0; line < lines; ++line) {
            bool any = false;
            for (int y = line * lineHeight; y < (line + 1) * lineHeight; ++y)
                any = any || inked[static_cast<std::size_t>(y)];
            EXPECT_TRUE(any) << "line " << line << " of " << lines << " is empty";
        }
        RECT box {};
        ::GetWindowRect(Box(), &box);
        RECT work {};
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        // The box is no wider than the work area, so the long path was wrapped.
        EXPECT_LE(box.right - box.left, work.right - work.left);
    }
}

} // namespace
