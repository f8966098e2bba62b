#include "MainUnit.h"

#include "Dpi.h"
#include "Text16.h"

#include <Discovery.h>
#include <SystemText.h>

#include <algorithm>
#include <cwchar>
#include <stdexcept>
#include <vector>

namespace pellomir::win32 {

TMainForm* MainForm = nullptr;

namespace {

constexpr wchar_t kFormClass[] = L"TMainForm";
constexpr wchar_t kPanelClass[] = L"TPanel";
constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_CONTROLPARENT;
constexpr DWORD kChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;

constexpr int kFirstControlId = 1000;
constexpr int kFirstRangeId = 2000;
constexpr UINT_PTR kModalTickId = 1;

// What the table leaves to the platform, at 96 dpi: the room a radio item
// needs, the least width of the channel list, and how many lines the open
// device list shows.
constexpr int kRangeItemMinHeight = 16;
constexpr int kRangeCaptionHeight = 16;
constexpr int kListMinWidth = 60;
constexpr int kDropDownLines = 8;

std::size_t Index(std::string_view name)
{
    return layout::IndexOf(name);
}

const layout::Rect& Designed(std::string_view name)
{
    return layout::kControls[Index(name)].Bounds;
}

HMENU ChildId(int id)
{
    return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id));
}

// Containers hand their children's notifications to the form, which owns
// every handler.
LRESULT CALLBACK PanelProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
        return ::SendMessageW(::GetAncestor(window, GA_ROOT), message, wParam, lParam);
    default:
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

void RegisterClasses(HINSTANCE instance, WNDPROC formProcedure)
{
    WNDCLASSEXW windowClass {};
    windowClass.cbSize = sizeof windowClass;
    if (!::GetClassInfoExW(instance, kFormClass, &windowClass)) {
        windowClass = {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = formProcedure;
        windowClass.hInstance = instance;
        windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = kFormClass;
        if (::RegisterClassExW(&windowClass) == 0)
            throw std::runtime_error("Cannot register the window class");
    }
    windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    if (!::GetClassInfoExW(instance, kPanelClass, &windowClass)) {
        windowClass = {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &PanelProcedure;
        windowClass.hInstance = instance;
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = kPanelClass;
        if (::RegisterClassExW(&windowClass) == 0)
            throw std::runtime_error("Cannot register the panel class");
    }
}

UniqueFont MakeFont(const layout::Font& font, DWORD pitchAndFamily, UINT dpi)
{
    const std::wstring family = FromUtf8(font.Family);
    return UniqueFont(
        ::CreateFontW(layout::Scaled(font.Height, static_cast<int>(dpi)), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
            DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, pitchAndFamily, family.c_str()));
}

int TextHeight(HWND window, HFONT font)
{
    TEXTMETRICW metrics {};
    if (const HDC context = ::GetDC(window)) {
        const HGDIOBJ previous = ::SelectObject(context, font);
        ::GetTextMetricsW(context, &metrics);
        ::SelectObject(context, previous);
        ::ReleaseDC(window, context);
    }
    return metrics.tmHeight;
}

// Every control's place at `dpi` for a client area of width x height pixels:
// the table's arrangement at 96 dpi, scaled, with edges that meet their
// parent's edge at 96 dpi meeting it after scaling too.
std::array<layout::Rect, layout::kControls.size()> ScaledArrangement(int width, int height, UINT dpi)
{
    const int d = static_cast<int>(dpi);
    if (d == layout::kDesignDpi)
        return layout::Arrange(width, height);
    const auto designed
        = layout::Arrange(::MulDiv(width, layout::kDesignDpi, d), ::MulDiv(height, layout::kDesignDpi, d));
    std::array<layout::Rect, layout::kControls.size()> placed {};
    placed[0] = {0, 0, width, height};
    for (std::size_t i = 1; i < designed.size(); ++i) {
        const std::size_t parent = layout::IndexOf(layout::kControls[i].Parent);
        layout::Rect rect = layout::Scaled(designed[i], d);
        if (designed[i].Right() == designed[parent].Width)
            rect.Width = std::max(placed[parent].Width - rect.Left, 0);
        if (designed[i].Bottom() == designed[parent].Height)
            rect.Height = std::max(placed[parent].Height - rect.Top, 0);
        placed[i] = rect;
    }
    return placed;
}

} // namespace

TMainForm::TMainForm()
{
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    RegisterClasses(instance, &TMainForm::WindowProcedure);
    Separator = SystemDecimalSeparator();

    const layout::Rect& form = Designed("MainForm");
    const RECT outer
        = WindowRectForClient({0, 0, form.Width, form.Height}, kFormStyle, kFormExStyle, layout::kDesignDpi);
    const std::wstring caption = FromUtf8(layout::kControls[0].Caption);
    // The window's own taskbar button: it has no owner.
    const HWND window = ::CreateWindowExW(kFormExStyle, kFormClass, caption.c_str(), kFormStyle, form.Left, form.Top,
        outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, instance, this);
    if (window == nullptr)
        throw std::runtime_error("Cannot create the window");
    // Errors from here on go to the box, which needs the window as its owner.
    FormCreate();
}

TMainForm::~TMainForm()
{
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
    auto* form = reinterpret_cast<TMainForm*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr)
        return ::DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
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
    case WM_GETMINMAXINFO:
        OnMinMaxInfo(*reinterpret_cast<MINMAXINFO*>(lParam));
        return 0;
    case DM_GETDEFID:
        return MAKELRESULT(IDOK, DC_HASDEFID);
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
        CurrentDpi = WindowDpi(Window.Get());
        Controls[0] = Window.Get();
        Errors = std::make_unique<ErrorReporter>(Window.Get(), ApplicationTitle());
        CreateControls();
        ApplyFonts();
        SetRangePosition(static_cast<int>(kDefaultRangePosition));
        PlaceOnScreen();
        return true;
    } catch (...) {
        return false;
    }
}

void TMainForm::CreateControls()
{
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    // Children in tab order, each container's children before its next
    // sibling: the dialog keys walk the windows in creation order.
    std::vector<std::size_t> order;
    const auto addChildren = [&](auto&& self, std::string_view parent) -> void {
        std::vector<std::size_t> children;
        for (std::size_t i = 0; i < layout::kControls.size(); ++i) {
            if (layout::kControls[i].Parent == parent && !parent.empty())
                children.push_back(i);
        }
        std::sort(children.begin(), children.end(),
            [](std::size_t a, std::size_t b) { return layout::kControls[a].TabOrder < layout::kControls[b].TabOrder; });
        for (const std::size_t child : children) {
            order.push_back(child);
            self(self, layout::kControls[child].Name);
        }
    };
    addChildren(addChildren, layout::kControls[0].Name);

    for (const std::size_t i : order) {
        const layout::Control& control = layout::kControls[i];
        const HWND parent = Controls[Index(control.Parent)];
        const std::wstring caption = FromUtf8(control.Caption);
        const layout::Rect& r = control.Bounds;
        HWND created = nullptr;
        switch (control.Type) {
        case layout::Kind::Form:
            break;
        case layout::Kind::Panel:
        case layout::Kind::RadioGroup:
        case layout::Kind::GroupBox:
            // A framed container paints the face behind its frame, which draws no background.
            created = ::CreateWindowExW(WS_EX_CONTROLPARENT, kPanelClass, nullptr,
                kChildStyle | (control.Type == layout::Kind::Panel ? WS_CLIPCHILDREN : 0), r.Left, r.Top, r.Width,
                r.Height, parent, ChildId(kFirstControlId + static_cast<int>(i)), instance, nullptr);
            break;
        case layout::Kind::PushButton: {
            const bool go = control.Name == "GoButton";
            created = ::CreateWindowExW(0, L"BUTTON", caption.c_str(),
                kChildStyle | WS_TABSTOP | WS_GROUP | BS_NOTIFY | (go ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), r.Left,
                r.Top, r.Width, r.Height, parent, ChildId(go ? IDOK : IDCANCEL), instance, nullptr);
            break;
        }
        case layout::Kind::DropDownList:
            created = ::CreateWindowExW(0, L"COMBOBOX", nullptr,
                kChildStyle | WS_TABSTOP | WS_GROUP | WS_VSCROLL | CBS_DROPDOWNLIST, r.Left, r.Top, r.Width,
                r.Height * kDropDownLines, parent, ChildId(kFirstControlId + static_cast<int>(i)), instance, nullptr);
            break;
        case layout::Kind::ListBox:
            created = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"LISTBOX", nullptr,
                kChildStyle | WS_TABSTOP | WS_GROUP | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY, r.Left, r.Top,
                r.Width, r.Height, parent, ChildId(kFirstControlId + static_cast<int>(i)), instance, nullptr);
            break;
        }
        if (created == nullptr)
            throw std::runtime_error("Cannot create the window's controls");
        Controls[i] = created;

        if (control.Type == layout::Kind::RadioGroup) {
            for (std::size_t position = 0; position < kRanges.size(); ++position) {
                const std::wstring item = FromUtf8(kRanges[position].Caption);
                RangeButtons[position] = ::CreateWindowExW(0, L"BUTTON", item.c_str(),
                    kChildStyle | BS_AUTORADIOBUTTON | (position == 0 ? WS_GROUP : 0), 0, 0, 0, 0, created,
                    ChildId(kFirstRangeId + static_cast<int>(position)), instance, nullptr);
                if (RangeButtons[position] == nullptr)
                    throw std::runtime_error("Cannot create the window's controls");
            }
        }
    }
    // The group frames come last in their containers, below what they frame.
    for (const std::size_t i : order) {
        const layout::Control& control = layout::kControls[i];
        if (control.Type != layout::Kind::RadioGroup && control.Type != layout::Kind::GroupBox)
            continue;
        const std::wstring caption = FromUtf8(control.Caption);
        Frames[i] = ::CreateWindowExW(0, L"BUTTON", caption.c_str(), kChildStyle | BS_GROUPBOX, 0, 0,
            control.Bounds.Width, control.Bounds.Height, Controls[i], ChildId(-1), instance, nullptr);
    }

    Panel1 = Controls[Index("Panel1")];
    Panel2 = Controls[Index("Panel2")];
    GoButton = Controls[Index("GoButton")];
    StopButton = Controls[Index("StopButton")];
    RangeRadios = Controls[Index("RangeRadios")];
    GroupBox1 = Controls[Index("GroupBox1")];
    DeviceCombo = Controls[Index("DeviceCombo")];
    VoltsList = Controls[Index("VoltsList")];
}

void TMainForm::ApplyFonts()
{
    Fonts.Form = MakeFont(layout::kFormFont, DEFAULT_PITCH | FF_SWISS, CurrentDpi);
    // Where the family is missing, the pitch still picks a fixed-pitch face,
    // so that the channel lines align in columns.
    Fonts.List = MakeFont(layout::kListFont, FIXED_PITCH | FF_MODERN, CurrentDpi);
    const auto setFont = [](HWND control, HFONT font) {
        if (control != nullptr)
            ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    };
    for (std::size_t i = 1; i < Controls.size(); ++i) {
        setFont(Controls[i], Controls[i] == VoltsList ? Fonts.List.Get() : Fonts.Form.Get());
        setFont(Frames[i], Fonts.Form.Get());
    }
    for (const HWND radio : RangeButtons)
        setFont(radio, Fonts.Form.Get());
    setFont(Window.Get(), Fonts.Form.Get());

    // Lines are as high as the layout asks, unless the font needs more: a
    // cut-off descender would hide a decimal comma.
    const int lineHeight = std::max(
        layout::Scaled(layout::kListItemHeight, static_cast<int>(CurrentDpi)), TextHeight(VoltsList, Fonts.List.Get()));
    ::SendMessageW(VoltsList, LB_SETITEMHEIGHT, 0, MAKELPARAM(lineHeight, 0));
}

void TMainForm::FitComboHeight()
{
    // The closed list is as high as the table says. Its height follows the
    // selection field's item height by a border the system decides, so the
    // item height is corrected until the field is right.
    const int target = layout::Scaled(Designed("DeviceCombo").Height, static_cast<int>(CurrentDpi));
    LRESULT item = ::SendMessageW(DeviceCombo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
    for (int attempt = 0; attempt < 3 && item != CB_ERR; ++attempt) {
        RECT field {};
        ::GetWindowRect(DeviceCombo, &field);
        const int difference = target - (field.bottom - field.top);
        if (difference == 0 || item + difference <= 0)
            return;
        item += difference;
        ::SendMessageW(DeviceCombo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), item);
        // The field takes its new height when the window is next placed.
        ::SetWindowPos(DeviceCombo, nullptr, 0, 0, field.right - field.left, target * kDropDownLines,
            SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void TMainForm::ArrangeControls(int width, int height)
{
    const auto placed = ScaledArrangement(width, height, CurrentDpi);
    const int dpi = static_cast<int>(CurrentDpi);
    for (std::size_t i = 1; i < placed.size(); ++i) {
        const layout::Rect& r = placed[i];
        const HWND control = Controls[i];
        if (control == nullptr)
            continue;
        // A drop-down list's window height includes its open list.
        const int windowHeight = control == DeviceCombo ? r.Height * kDropDownLines : r.Height;
        ::SetWindowPos(control, nullptr, r.Left, r.Top, r.Width, windowHeight, SWP_NOZORDER | SWP_NOACTIVATE);
        if (Frames[i] != nullptr)
            ::SetWindowPos(Frames[i], nullptr, 0, 0, r.Width, r.Height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    FitComboHeight();

    // The range items share the group's height below its caption, one column.
    const layout::Rect& group = placed[Index("RangeRadios")];
    const int left = layout::Scaled(8, dpi);
    const int top = layout::Scaled(kRangeCaptionHeight, dpi);
    const int bottom = layout::Scaled(4, dpi);
    const int count = static_cast<int>(RangeButtons.size());
    const int slot = std::max(group.Height - top - bottom, 0) / count;
    const int itemHeight = std::min(slot, layout::Scaled(kRangeItemMinHeight, dpi));
    for (int position = 0; position < count; ++position) {
        ::SetWindowPos(RangeButtons[static_cast<std::size_t>(position)], nullptr, left,
            top + position * slot + (slot - itemHeight) / 2, std::max(group.Width - 2 * left, 0), itemHeight,
            SWP_NOZORDER | SWP_NOACTIVATE);
    }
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
    ArrangeControls(client.right, client.bottom);
}

void TMainForm::OnSize(int width, int height)
{
    if (Controls[1] != nullptr)
        ArrangeControls(width, height);
}

void TMainForm::OnCommand(int id, int code, HWND control)
{
    if (id == IDOK && code == BN_CLICKED) {
        if (::IsWindowEnabled(GoButton))
            GoButtonClick();
    } else if (id == IDCANCEL && code == BN_CLICKED) {
        if (::IsWindowEnabled(StopButton))
            StopButtonClick();
    } else if ((id == IDOK || id == IDCANCEL) && (code == BN_SETFOCUS || code == BN_KILLFOCUS)) {
        FollowFocusWithDefault(code == BN_SETFOCUS ? control : nullptr);
    } else if (id >= kFirstRangeId && id < kFirstRangeId + static_cast<int>(RangeButtons.size())
        && code == BN_CLICKED) {
        SetRangePosition(RangePosition());
    }
}

void TMainForm::FollowFocusWithDefault(HWND focused)
{
    // Whichever button Enter would click is drawn as the default.
    const bool stopFocused = focused == StopButton;
    ::SendMessageW(StopButton, BM_SETSTYLE, stopFocused ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    ::SendMessageW(GoButton, BM_SETSTYLE, stopFocused ? BS_PUSHBUTTON : BS_DEFPUSHBUTTON, TRUE);
}

void TMainForm::OnTimer()
{
    if (TickDue())
        PollTimeTimer();
}

void TMainForm::OnDpiChanged(UINT dpi, const RECT& suggested)
{
    CurrentDpi = dpi;
    ApplyFonts();
    ::SetWindowPos(Window.Get(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
        suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client {};
    ::GetClientRect(Window.Get(), &client);
    ArrangeControls(client.right, client.bottom);
}

void TMainForm::OnActivate(bool active)
{
    // Focus comes back to the control that had it, as in a dialog.
    if (!active) {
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
    if (area != nullptr && std::wcscmp(area, L"intl") == 0)
        Separator = SystemDecimalSeparator();
}

void TMainForm::OnMinMaxInfo(MINMAXINFO& info) const
{
    // Go, Stop, every range and a strip of the channel list stay reachable.
    const int dpi = static_cast<int>(CurrentDpi);
    const int width = Designed("Panel1").Width + kListMinWidth;
    const int height = Designed("GroupBox1").Height + Designed("Panel2").Height + kRangeCaptionHeight
        + static_cast<int>(kRanges.size()) * kRangeItemMinHeight;
    const RECT outer = WindowRectForClient(
        {0, 0, layout::Scaled(width, dpi), layout::Scaled(height, dpi)}, kFormStyle, kFormExStyle, CurrentDpi);
    info.ptMinTrackSize = {outer.right - outer.left, outer.bottom - outer.top};
}

void TMainForm::OnDestroy()
{
    // Closing ends the program in any state; the log closes with the process.
    PollTime.Disarm();
    ModalTick.Stop();
    ::PostQuitMessage(0);
}

bool TMainForm::HandleDialogMessage(MSG& message)
{
    if (Errors && Errors->HandleDialogMessage(message))
        return true;
    return Window && ::IsDialogMessageW(Window.Get(), &message);
}

int TMainForm::RangePosition() const
{
    for (std::size_t position = 0; position < RangeButtons.size(); ++position) {
        if (::SendMessageW(RangeButtons[position], BM_GETCHECK, 0, 0) == BST_CHECKED)
            return static_cast<int>(position);
    }
    return -1;
}

void TMainForm::SetRangePosition(int position)
{
    // Tab enters the group at the selected range; the arrows move within it.
    for (std::size_t i = 0; i < RangeButtons.size(); ++i) {
        const bool selected = static_cast<int>(i) == position;
        ::SendMessageW(RangeButtons[i], BM_SETCHECK, selected ? BST_CHECKED : BST_UNCHECKED, 0);
        const LONG_PTR style = ::GetWindowLongPtrW(RangeButtons[i], GWL_STYLE);
        ::SetWindowLongPtrW(RangeButtons[i], GWL_STYLE, selected ? style | WS_TABSTOP : style & ~WS_TABSTOP);
    }
}

void TMainForm::FormCreate()
{
    Guarded(*Errors, [this] {
        const std::vector<std::string> entries = DiscoverDevices();
        ::SendMessageW(DeviceCombo, CB_RESETCONTENT, 0, 0);
        for (const std::string& entry : entries) {
            const std::wstring text = FromSystemText(entry);
            ::SendMessageW(DeviceCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        }
        ::SendMessageW(DeviceCombo, CB_SETCURSEL, entries.empty() ? static_cast<WPARAM>(-1) : 0, 0);
    });
}

void TMainForm::GoButtonClick()
{
    const LRESULT selected = ::SendMessageW(DeviceCombo, CB_GETCURSEL, 0, 0);
    const std::int32_t position = selected == CB_ERR ? -1 : static_cast<std::int32_t>(selected);
    // A run that polls already keeps its rhythm.
    const bool wasPolling = Run.Current().Polling;
    if (!Guarded(*Errors, [this, position] { Run.Start(position, RangePosition()); }))
        return;
    Errors->RunStarted();
    if (!wasPolling) {
        Schedule.Start(TickSchedule::Clock::now());
        ArmPollTimer();
    }
}

void TMainForm::StopButtonClick()
{
    Guarded(*Errors, [this] { Run.Stop(); });
    ArmPollTimer();
}

void TMainForm::PollTimeTimer()
{
    const TickSchedule::Clock::time_point began = TickSchedule::Clock::now();
    TickResult tick;
    const bool returned = Guarded(
        *Errors, [this, &tick] { tick = Run.Tick(Separator); }, ErrorOrigin::Tick);
    if (returned && tick.What == TickResult::Kind::RowWritten)
        Errors->RowWritten();
    Schedule.Scanned(began, TickSchedule::Clock::now());
    ArmPollTimer();
}

void TMainForm::ArmPollTimer()
{
    // The timer runs while the run polls, and only then.
    if (Run.Current().Polling)
        PollTime.ArmAt(Schedule.Due(TickSchedule::Clock::now()));
    else
        PollTime.Disarm();
}

void TMainForm::ShowChannelLines(const std::array<std::string, kChannelCount>& lines)
{
    const LRESULT selected = ::SendMessageW(VoltsList, LB_GETCURSEL, 0, 0);
    const LRESULT topLine = ::SendMessageW(VoltsList, LB_GETTOPINDEX, 0, 0);
    ::SendMessageW(VoltsList, WM_SETREDRAW, FALSE, 0);
    while (::SendMessageW(VoltsList, LB_GETCOUNT, 0, 0) < static_cast<LRESULT>(lines.size()))
        ::SendMessageW(VoltsList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L""));
    for (std::size_t channel = 0; channel < lines.size(); ++channel) {
        const std::wstring text = FromSystemText(lines[channel]);
        ::SendMessageW(VoltsList, LB_DELETESTRING, channel, 0);
        ::SendMessageW(VoltsList, LB_INSERTSTRING, channel, reinterpret_cast<LPARAM>(text.c_str()));
    }
    if (selected != LB_ERR)
        ::SendMessageW(VoltsList, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    ::SendMessageW(VoltsList, LB_SETTOPINDEX, static_cast<WPARAM>(std::max<LRESULT>(topLine, 0)), 0);
    ::SendMessageW(VoltsList, WM_SETREDRAW, TRUE, 0);
    // Drawn now, before the next scan blocks the thread.
    ::InvalidateRect(VoltsList, nullptr, TRUE);
    ::UpdateWindow(VoltsList);
}

void TMainForm::ShowErrorLine(const std::string& line)
{
    const std::wstring text = FromSystemText(line);
    ::SendMessageW(VoltsList, LB_RESETCONTENT, 0, 0);
    ::SendMessageW(VoltsList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    ::UpdateWindow(VoltsList);
}

} // namespace pellomir::win32
