/*
 * Shows errors in a small box owned by the main window that does not take the keyboard: an icon,
 * an owner-drawn message and an OK button, sized to the text at the owner's DPI. ChangeBox is the
 * entry point. Show and Retext create the box on first use and centre it on the owner, or re-text
 * and resize a box already shown; Close destroys it. BoxProcedure binds each box to its
 * ErrorReporter through GWLP_USERDATA and routes messages to HandleBoxMessage. WM_NCDESTROY makes
 * the holder let go of the handle, and the destructor clears the binding so that no message
 * reaches a reporter that is gone.
 */
#include "app/win32/ErrorReporter.h"

#include "app/win32/Dpi.h"
#include "app/win32/Text16.h"

#include "app/Layout.h"
#include "acquisition/LogFile.h"

#include <algorithm>
#include <utility>

namespace pellomir::win32 {

namespace {

constexpr wchar_t kBoxClass[] = L"PellomirErrorBox";
constexpr DWORD kBoxStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kBoxExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
// Child control IDs of the icon and the text; OK uses IDOK so that the dialog manager's Enter and
// Esc reach it.
constexpr int kIconId = 100;
constexpr int kTextId = 101;

// Sizes at 96 dpi, close to the system's own message box.
constexpr int kMargin = 11;
constexpr int kGap = 10;
constexpr int kMaxTextWidth = 360;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;

// The message is measured and drawn by this one rule, which breaks a word
// longer than a line (a long path) instead of cutting it off.
constexpr UINT kTextFormat = DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL;

// The height of `text` in `font` broken into lines of `width` pixels, and the width it takes.
SIZE MeasureText(HWND window, HFONT font, const std::wstring& text, int width)
{
    // The width is fixed and the height starts at zero; DT_CALCRECT grows the bottom and may
    // narrow the right edge to the widest line. With no context, the result is the full width by
    // zero.
    RECT area {0, 0, width, 0};
    if (const HDC context = ::GetDC(window)) {
        const HGDIOBJ previous = ::SelectObject(context, font);
        ::DrawTextW(context, text.c_str(), static_cast<int>(text.size()), &area, kTextFormat | DT_CALCRECT);
        ::SelectObject(context, previous);
        ::ReleaseDC(window, context);
    }
    return {area.right - area.left, area.bottom - area.top};
}

bool RegisterBoxClass(HINSTANCE instance, WNDPROC procedure)
{
    WNDCLASSEXW windowClass {};
    windowClass.cbSize = sizeof windowClass;
    // A class registered by an earlier box is reused as it stands.
    if (::GetClassInfoExW(instance, kBoxClass, &windowClass))
        return true;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kBoxClass;
    return ::RegisterClassExW(&windowClass) != 0;
}

} // namespace

std::wstring ApplicationTitle(std::wstring_view executablePath)
{
    // Path separators are backslash, slash and colon; the remaining name is lowercased with the
    // system's own case rules.
    return pellomir::ApplicationTitle<wchar_t>(executablePath, L"\\/:", [](std::wstring rest) {
        ::CharLowerBuffW(rest.data(), static_cast<DWORD>(rest.size()));
        return rest;
    });
}

std::wstring ApplicationTitle()
{
    std::wstring path(MAX_PATH, L'\0');
    // A length equal to the buffer size means the path was cut, so the buffer doubles from
    // MAX_PATH: 260, 520, … 33280, after which the fixed title is given.
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return L"Pellomir";
        if (length < path.size()) {
            path.resize(length);
            return ApplicationTitle(path);
        }
        if (path.size() >= 32768)
            return L"Pellomir";
        path.resize(path.size() * 2);
    }
}

ErrorReporter::ErrorReporter(HWND owner, std::wstring title, std::function<void()> closed)
    : Owner(owner)
    , Title(std::move(title))
    , ClosedByUser(std::move(closed))
{
}

ErrorReporter::~ErrorReporter()
{
    // The box goes with its holder, without calling back into it.
    if (Shown)
        ::SetWindowLongPtrW(Shown.Get(), GWLP_USERDATA, 0);
}

void ErrorReporter::ChangeBox(BoxChange change, const std::string& message)
{
    switch (change) {
    // Show and Retext share one path: each shows a box if none is up and otherwise re-texts the
    // one shown.
    case BoxChange::None:
        return;
    case BoxChange::Close:
        Destroy();
        return;
    case BoxChange::Show:
    case BoxChange::Retext:
        break;
    }
    Message = FromSystemText(message);
    if (Shown) {
        ::SetWindowTextW(Label, Message.c_str());
        // Not centred again: the box keeps its top-left corner and only changes size, so it does
        // not jump while on screen.
        Arrange(false);
        ::InvalidateRect(Label, nullptr, TRUE);
        return;
    }
    // A box the system refuses is tried again at the next report.
    if (!Create())
        return;
    Arrange(true);
    ::MessageBeep(MB_ICONHAND);
    // Not activated: a box that took the keyboard would swallow the Enter
    // and Esc meant for Go and Stop.
    ::ShowWindow(Shown.Get(), SW_SHOWNOACTIVATE);
}

std::wstring ErrorReporter::Text() const
{
    // Empty while no box is up, even though Message keeps the last text.
    return Shown ? Message : std::wstring();
}

bool ErrorReporter::HandleDialogMessage(MSG& message)
{
    return Shown && ::IsDialogMessageW(Shown.Get(), &message);
}

bool ErrorReporter::Create()
{
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    // Returning false leaves Shown empty, so ChangeBox tries again at the next report.
    if (!RegisterBoxClass(instance, &ErrorReporter::BoxProcedure))
        return false;
    // Owned by the window: it stays above it, goes with it and has no
    // taskbar button of its own.
    const HWND box = ::CreateWindowExW(kBoxExStyle, kBoxClass, Title.c_str(), kBoxStyle, CW_USEDEFAULT, CW_USEDEFAULT,
        100, 100, Owner, nullptr, instance, this);
    if (box == nullptr)
        return false;
    // From here the holder owns the box; `this`, passed as the creation parameter, is bound to it
    // at WM_NCCREATE. Arrange gives the real size.
    Shown.Reset(box);
    const UINT dpi = WindowDpi(Owner);
    LOGFONTW font = MessageFont(dpi);
    Font.Reset(::CreateFontIndirectW(&font));

    Icon = ::CreateWindowExW(0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON, 0, 0, 0, 0, box,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIconId)), instance, nullptr);
    // LR_SHARED gives the system's shared error icon at the metric size for this DPI, which is not
    // destroyed by its user.
    const HICON errorIcon = static_cast<HICON>(::LoadImageW(
        nullptr, IDI_ERROR, IMAGE_ICON, SystemMetric(SM_CXICON, dpi), SystemMetric(SM_CYICON, dpi), LR_SHARED));
    ::SendMessageW(Icon, STM_SETICON, reinterpret_cast<WPARAM>(errorIcon), 0);
    // SS_OWNERDRAW lets WM_DRAWITEM draw the text with kTextFormat, the same rule MeasureText
    // measures by.
    Label = ::CreateWindowExW(0, L"STATIC", Message.c_str(), WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, 0, 0, 0, 0, box,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTextId)), instance, nullptr);
    OkButton = ::CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 0, 0,
        box, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)), instance, nullptr);
    // No redraw here, since Arrange moves and repaints the children next; the icon gets no font.
    for (const HWND child : {Label, OkButton})
        ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(Font.Get()), FALSE);
    return true;
}

void ErrorReporter::Arrange(bool centre)
{
    const int dpi = static_cast<int>(WindowDpi(Owner));
    const int margin = layout::Scaled(kMargin, dpi);
    const int gap = layout::Scaled(kGap, dpi);
    // With a margin of 11, a gap of 10, a button of 75 by 23 left unchanged by scaling, an icon of
    // 32 and text measured at 200 by 30: the text is 200 wide and 32 high, and the client area is
    // 11+32+10+200+11 = 264 by 11+32+10+23+11 = 87.
    const int icon = SystemMetric(SM_CXICON, static_cast<UINT>(dpi));

    MONITORINFO monitor {};
    monitor.cbSize = sizeof monitor;
    const bool onMonitor = ::GetMonitorInfoW(::MonitorFromWindow(Owner, MONITOR_DEFAULTTONEAREST), &monitor) != FALSE;
    SIZE measured = MeasureText(Label, Font.Get(), Message, layout::Scaled(kMaxTextWidth, dpi));
    if (onMonitor) {
        // A message too long for the screen at the usual width takes the screen's width.
        const RECT frame = WindowRectForClient({0, 0, 0, 0}, kBoxStyle, kBoxExStyle, static_cast<UINT>(dpi));
        // The height left for the text once the frame, both margins, the gap and the button are
        // taken from the work area.
        const int room = static_cast<int>(monitor.rcWork.bottom - monitor.rcWork.top) - (frame.bottom - frame.top)
            - 2 * margin - gap - layout::Scaled(kButtonHeight, dpi);
        const int widest = static_cast<int>(monitor.rcWork.right - monitor.rcWork.left) - (frame.right - frame.left)
            - 2 * margin - icon - gap;
        // Only a text too tall for the screen is measured again, and only when the work area
        // leaves more width than the first measure used.
        if (measured.cy > room && widest > measured.cx)
            measured = MeasureText(Label, Font.Get(), Message, widest);
    }
    const int measuredHeight = static_cast<int>(measured.cy);
    const int textWidth = std::max<int>(measured.cx, layout::Scaled(kButtonWidth, dpi));
    // A text shorter than the icon is centred on it vertically; a taller one starts at the top
    // margin.
    const int textHeight = std::max(measuredHeight, icon);
    const int buttonWidth = layout::Scaled(kButtonWidth, dpi);
    const int buttonHeight = layout::Scaled(kButtonHeight, dpi);
    const int clientWidth = margin + icon + gap + textWidth + margin;
    const int clientHeight = margin + textHeight + gap + buttonHeight + margin;

    ::MoveWindow(Icon, margin, margin, icon, icon, TRUE);
    ::MoveWindow(
        Label, margin + icon + gap, margin + std::max(0, (icon - measuredHeight) / 2), textWidth, measuredHeight, TRUE);
    ::MoveWindow(OkButton, (clientWidth - buttonWidth) / 2, margin + textHeight + gap, buttonWidth, buttonHeight, TRUE);

    const RECT outer
        = WindowRectForClient({0, 0, clientWidth, clientHeight}, kBoxStyle, kBoxExStyle, static_cast<UINT>(dpi));
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    RECT place {};
    ::GetWindowRect(centre ? Owner : Shown.Get(), &place);
    // When centring, the box is placed over the middle of the owner; otherwise it keeps its own
    // current corner.
    int left = centre ? (place.left + place.right - width) / 2 : place.left;
    int top = centre ? (place.top + place.bottom - height) / 2 : place.top;
    if (onMonitor) {
        // Kept within the work area; a box wider or taller than the area is pinned to its left or
        // top edge.
        left = std::max<int>(monitor.rcWork.left, std::min<int>(left, monitor.rcWork.right - width));
        top = std::max<int>(monitor.rcWork.top, std::min<int>(top, monitor.rcWork.bottom - height));
    }
    ::SetWindowPos(Shown.Get(), nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void ErrorReporter::Destroy()
{
    // A box the user clicked into hands the keyboard back to the window
    // before it goes, so that no key falls between them: with no window
    // manager to pass it on, the keys would reach no window at all.
    if (Shown && ::GetActiveWindow() == Shown.Get())
        ::SetActiveWindow(Owner);
    Shown.Reset();
}

// The callback runs only for a close the user asked for, never for ChangeBox's Close.
void ErrorReporter::CloseByUser()
{
    Destroy();
    if (ClosedByUser)
        ClosedByUser();
}

LRESULT CALLBACK ErrorReporter::BoxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_NCCREATE is the first message that carries the creation parameter; any message before it
    // finds no reporter and goes to DefWindowProc.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* reporter = reinterpret_cast<ErrorReporter*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Also null once the destructor or WM_NCDESTROY has cleared the binding.
    if (reporter == nullptr)
        return ::DefWindowProcW(window, message, wParam, lParam);
    return reporter->HandleBoxMessage(window, message, wParam, lParam);
}

LRESULT ErrorReporter::HandleBoxMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        // Esc arrives through the dialog manager as IDCANCEL; both close the box.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            CloseByUser();
        return 0;
    case WM_CLOSE:
        CloseByUser();
        return 0;
    case DM_GETDEFID:
        // Enter clicks OK.
        return MAKELRESULT(IDOK, DC_HASDEFID);
    case WM_DRAWITEM:
        // Only the message label is drawn here; other items go to the default handling.
        if (const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam); item->hwndItem == Label) {
            RECT area = item->rcItem;
            ::FillRect(item->hDC, &area, ::GetSysColorBrush(COLOR_BTNFACE));
            ::SetBkMode(item->hDC, TRANSPARENT);
            ::SetTextColor(item->hDC, ::GetSysColor(COLOR_WINDOWTEXT));
            const HGDIOBJ previous = ::SelectObject(item->hDC, Font.Get());
            ::DrawTextW(item->hDC, Message.c_str(), static_cast<int>(Message.size()), &area, kTextFormat);
            ::SelectObject(item->hDC, previous);
            return TRUE;
        }
        break;
    case WM_NCDESTROY:
        // Destroyed with its owner, or by CloseByUser: the holder lets go.
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        // Release lets go without destroying, since the window is already going; the handle check
        // leaves a different box alone.
        if (Shown.Get() == window)
            Shown.Release();
        break;
    default:
        break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

} // namespace pellomir::win32
