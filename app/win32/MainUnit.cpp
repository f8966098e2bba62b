/*
 * Builds the program's only window by hand on the Win32 API and routes its messages. The static
 * procedure binds the HWND to its TMainForm through GWLP_USERDATA from WM_NCCREATE to
 * WM_NCDESTROY, and HandleMessage passes each message to one On member. OnCreate makes the
 * controls and the error reporter, and the constructor then fills the device list. Go, Stop and
 * each due tick go to the shared WindowRun, whose answer arms or disarms the poll timer. The run
 * writes back through the RunView and ErrorBoxView overrides.
 */
#include "app/win32/MainUnit.h"

#include "app/win32/DialogKeys.h"
#include "app/win32/Dpi.h"
#include "app/win32/Text16.h"

#include "acquisition/Discovery.h"
#include "acquisition/SystemText.h"

#include <algorithm>
#include <cwchar>
#include <stdexcept>
#include <vector>

namespace pellomir::win32 {

TMainForm* MainForm = nullptr;

namespace {

constexpr wchar_t kFormClass[] = L"TMainForm";
constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_CONTROLPARENT;

// The window's only message-loop timer, running only during the system's size, move and menu
// loops.
constexpr UINT_PTR kModalTickId = 1;

const layout::Rect& Designed(std::string_view name)
{
    return layout::kControls[layout::IndexOf(name)].Bounds;
}

} // namespace

TMainForm::TMainForm()
{
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    RegisterWindowClass(instance, kFormClass, &TMainForm::WindowProcedure, ::LoadIconW(instance, MAKEINTRESOURCEW(1)));
    Separator = SystemDecimalSeparator();

    // The window is made first at the designed size for the design DPI; PlaceOnScreen in OnCreate
    // then resizes it for the real DPI.
    const layout::Rect& form = Designed("MainForm");
    const RECT outer
        = WindowRectForClient({0, 0, form.Width, form.Height}, kFormStyle, kFormExStyle, layout::kDesignDpi);
    const std::wstring caption = FromUtf8(layout::kControls[0].Caption);
    // The window's own taskbar button: it has no owner.
    const HWND window = ::CreateWindowExW(kFormExStyle, kFormClass, caption.c_str(), kFormStyle, form.Left, form.Top,
        outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, instance, this);
    // Also reached when OnCreate fails, since WM_CREATE answering -1 makes CreateWindowExW return
    // null.
    if (window == nullptr)
        throw std::runtime_error("Cannot create the window");
    // Errors from here on go to the box, which needs the window as its owner.
    FormCreate();
}

TMainForm::~TMainForm()
{
    // The reporter goes first, while its owner window still exists and while Run, which its
    // closing callback calls, is still alive; member order alone would destroy Run first.
    Errors.reset();
    Window.Reset();
    if (MainForm == this)
        MainForm = nullptr;
}

LRESULT CALLBACK TMainForm::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* form = static_cast<TMainForm*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->Window.Reset(window);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    // Messages sent before WM_NCCREATE, such as the first WM_GETMINMAXINFO, find no form yet and
    // get default handling.
    auto* form = reinterpret_cast<TMainForm*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr)
        return ::DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        // The system is destroying the window itself, so the holder forgets the handle rather than
        // destroying it a second time.
        form->Window.Release();
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    return form->HandleMessage(message, wParam, lParam);
}

LRESULT TMainForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND window = Window.Get();
    switch (message) {
    case WM_CREATE:
        return OnCreate() ? 0 : -1;
    case WM_SIZE:
        if (wParam != SIZE_MINIMIZED)
            OnSize(LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_TIMER:
        OnTimer();
        return 0;
    case WM_ENTERSIZEMOVE:
    case WM_ENTERMENULOOP:
        // During the system's own sizing, moving or menu loop, RunOnce is stuck inside the
        // dispatch, so a minimum-interval timer calls OnTimer to keep checking whether a poll is
        // due.
        ModalTick.Start(window, kModalTickId, USER_TIMER_MINIMUM);
        return 0;
    case WM_EXITSIZEMOVE:
    case WM_EXITMENULOOP:
        ModalTick.Stop();
        return 0;
    case WM_DPICHANGED:
        OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_ACTIVATE:
        OnActivate(LOWORD(wParam) != WA_INACTIVE);
        return 0;
    case WM_SETTINGCHANGE:
        OnSettingChange(reinterpret_cast<const wchar_t*>(lParam));
        return 0;
    case WM_MEASUREITEM:
        // Asked once as the list is made; the fonts then set the real height.
        reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight
            = static_cast<UINT>(layout::Scaled(layout::kListItemHeight, static_cast<int>(CurrentDpi)));
        return TRUE;
    case WM_DRAWITEM:
        if (const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam); item->hwndItem == VoltsList) {
            List.Draw(*item);
            return TRUE;
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    case WM_GETMINMAXINFO:
        OnMinMaxInfo(*reinterpret_cast<MINMAXINFO*>(lParam));
        return 0;
    case DM_GETDEFID:
        // Asked by the dialog keys for Enter's button.
        return EnterButtonAnswer(Controls, ::GetFocus());
    case WM_DESTROY:
        OnDestroy();
        return 0;
    default:
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

bool TMainForm::OnCreate() noexcept
{
    // No exception may cross the system's frames; a failure here refuses the window.
    try {
        // Order matters: the reporter needs the window as its owner, the named handles exist only
        // after Controls.Create, the list must be attached before fonts reach it, and placement
        // arranges the finished controls.
        CurrentDpi = WindowDpi(Window.Get());
        Errors = std::make_unique<ErrorReporter>(Window.Get(), ApplicationTitle(), [this] { Run.Errors().Closed(); });
        Controls.Create(Window.Get());
        Panel1 = Controls.Named("Panel1");
        Panel2 = Controls.Named("Panel2");
        GoButton = Controls.Named("GoButton");
        StopButton = Controls.Named("StopButton");
        RangeRadios = Controls.Named("RangeRadios");
        GroupBox1 = Controls.Named("GroupBox1");
        DeviceCombo = Controls.Named("DeviceCombo");
        VoltsList = Controls.Named("VoltsList");
        List.Attach(VoltsList);
        ApplyFonts();
        SetRangePosition(static_cast<int>(kDefaultRangePosition));
        PlaceOnScreen();
        return true;
    } catch (...) {
        return false;
    }
}

void TMainForm::ApplyFonts()
{
    Controls.ApplyFonts(CurrentDpi);
    List.SetFont(Controls.ListFont(), Controls.ListLineHeight(CurrentDpi));
}

void TMainForm::PlaceOnScreen()
{
    const layout::Rect& form = Designed("MainForm");
    const int dpi = static_cast<int>(CurrentDpi);
    const RECT outer = WindowRectForClient({0, 0, layout::Scaled(form.Width, dpi), layout::Scaled(form.Height, dpi)},
        kFormStyle, kFormExStyle, CurrentDpi);
    int width = outer.right - outer.left;
    int height = outer.bottom - outer.top;
    int left = form.Left;
    int top = form.Top;
    // Scaled up, the designed place may run off a small screen: keep the
    // window on its monitor, moving it only as far as needed.
    MONITORINFO monitor {};
    monitor.cbSize = sizeof monitor;
    // Example: work area 0 to 1280, width 600, designed left 900 gives left = max(0, min(900,
    // 680)) = 680. A window wider than the work area is first cut to its width and then starts at
    // its left edge.
    if (::GetMonitorInfoW(::MonitorFromPoint({left, top}, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const RECT& work = monitor.rcWork;
        width = std::min<int>(width, work.right - work.left);
        height = std::min<int>(height, work.bottom - work.top);
        left = std::max<int>(work.left, std::min<int>(left, work.right - width));
        top = std::max<int>(work.top, std::min<int>(top, work.bottom - height));
    }
    ::SetWindowPos(Window.Get(), nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client {};
    ::GetClientRect(Window.Get(), &client);
    Controls.Arrange(client.right, client.bottom, CurrentDpi);
}

void TMainForm::OnSize(int width, int height)
{
    // Entry 1, the first control after the form, is null until Controls.Create runs, so an early
    // WM_SIZE arranges nothing.
    if (Controls[1] != nullptr)
        Controls.Arrange(width, height, CurrentDpi);
}

void TMainForm::OnCommand(int id, int code, HWND control)
{
    if (id == IDOK && code == BN_CLICKED) {
        // Enter and Esc arrive as IDOK and IDCANCEL; the enabled check keeps a key from acting for
        // a disabled button.
        if (::IsWindowEnabled(GoButton))
            GoButtonClick();
    } else if (id == IDCANCEL && code == BN_CLICKED) {
        if (::IsWindowEnabled(StopButton))
            StopButtonClick();
    } else if ((id == IDOK || id == IDCANCEL) && (code == BN_SETFOCUS || code == BN_KILLFOCUS)) {
        // The focused button becomes the default; when it loses focus, null is passed instead.
        FollowFocusWithDefault(Controls, code == BN_SETFOCUS ? control : nullptr);
    } else if (Controls.IsRangeId(id) && code == BN_CLICKED) {
        SetRangePosition(RangePosition());
    }
}

void TMainForm::OnTimer()
{
    // Only a due tick of a polling run polls; early or stray timer messages are ignored.
    if (TickDue())
        PollTimeTimer();
}

void TMainForm::OnDpiChanged(UINT dpi, const RECT& suggested)
{
    // Fonts change first, so the WM_SIZE that the move sends arranges at the new DPI; the explicit
    // Arrange covers a suggested rectangle of unchanged size, which sends no WM_SIZE.
    CurrentDpi = dpi;
    ApplyFonts();
    ::SetWindowPos(Window.Get(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
        suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client {};
    ::GetClientRect(Window.Get(), &client);
    Controls.Arrange(client.right, client.bottom, CurrentDpi);
}

void TMainForm::OnActivate(bool active)
{
    // Focus comes back to the control that had it, as in a dialog.
    if (!active) {
        // Focus is remembered on deactivation and restored on activation, falling back to Go when
        // the remembered control is no longer a child.
        const HWND focus = ::GetFocus();
        if (focus != nullptr && ::IsChild(Window.Get(), focus))
            LastFocus = focus;
        return;
    }
    const HWND target = LastFocus != nullptr && ::IsChild(Window.Get(), LastFocus) ? LastFocus : GoButton;
    ::SetFocus(target);
}

void TMainForm::OnSettingChange(const wchar_t* area)
{
    // Only a change of regional settings re-reads the separator that ticks format with.
    if (area != nullptr && std::wcscmp(area, L"intl") == 0)
        Separator = SystemDecimalSeparator();
}

void TMainForm::OnMinMaxInfo(MINMAXINFO& info) const
{
    const layout::Size least
        = layout::MinimumClientSize(static_cast<int>(kRanges.size()), static_cast<int>(CurrentDpi));
    const RECT outer = WindowRectForClient({0, 0, least.Width, least.Height}, kFormStyle, kFormExStyle, CurrentDpi);
    info.ptMinTrackSize = {outer.right - outer.left, outer.bottom - outer.top};
}

void TMainForm::OnDestroy()
{
    // Closing ends the program in any state; the log closes with the process.
    PollTime.Disarm();
    // Both timers stop before quitting, so nothing polls while the loop winds down; the 0 becomes
    // RunMessageLoop's exit code.
    ModalTick.Stop();
    ::PostQuitMessage(0);
}

bool TMainForm::HandleDialogMessage(MSG& message)
{
    // Once the window is gone, every message is left to the loop to dispatch.
    return Window && HandleDialogKeys(Controls, Errors.get(), message);
}

void TMainForm::FormCreate()
{
    Run.Guarded([this] {
        // Each entry is cut to one line for the list. With no devices the selection is cleared to
        // -1; otherwise the first device is chosen.
        const std::vector<std::string> entries = DiscoverDevices();
        ::SendMessageW(DeviceCombo, CB_RESETCONTENT, 0, 0);
        for (const std::string& entry : entries) {
            const std::wstring text = ListEntryText(entry);
            ::SendMessageW(DeviceCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        }
        ::SendMessageW(DeviceCombo, CB_SETCURSEL, entries.empty() ? static_cast<WPARAM>(-1) : 0, 0);
    });
}

void TMainForm::GoButtonClick()
{
    const LRESULT selected = ::SendMessageW(DeviceCombo, CB_GETCURSEL, 0, 0);
    // No selection (CB_ERR) reaches the run as -1.
    ArmPollTimer(Run.Go(selected == CB_ERR ? -1 : static_cast<std::int32_t>(selected), RangePosition()));
}

void TMainForm::StopButtonClick()
{
    ArmPollTimer(Run.Stop());
}

void TMainForm::PollTimeTimer()
{
    ArmPollTimer(Run.Tick(Separator));
}

void TMainForm::ArmPollTimer(WindowRun::NextTick next)
{
    // The timer runs while the run polls, and only then.
    if (next)
        PollTime.ArmAt(*next);
    else
        PollTime.Disarm();
}

void TMainForm::ShowChannelLines(const std::array<std::string, kChannelCount>& lines)
{
    std::vector<std::wstring> shown;
    shown.reserve(lines.size());
    for (const std::string& line : lines)
        shown.push_back(FromSystemText(line));
    List.Show(std::move(shown));
}

void TMainForm::ShowErrorLine(const std::string& line)
{
    List.Show({FromSystemText(line)});
}

void TMainForm::ChangeBox(BoxChange change, const std::string& message)
{
    // Null before OnCreate has made the reporter or after the destructor has released it; the
    // change is then dropped.
    if (Errors)
        Errors->ChangeBox(change, message);
}

} // namespace pellomir::win32
