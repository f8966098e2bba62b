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

// How many lines the open device list shows.
constexpr int kDropDownLines = 8;
// Pixels between the list's edge and its text, as the system's own list draws it.
constexpr int kListTextInset = 1;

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
    case WM_MEASUREITEM:
        // Asked once as the list is made; the fonts then set the real height.
        reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight
            = static_cast<UINT>(layout::Scaled(layout::kListItemHeight, static_cast<int>(CurrentDpi)));
        return TRUE;
    case WM_DRAWITEM:
        if (const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam); item->hwndItem == VoltsList) {
            DrawListLine(*item);
            return TRUE;
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    case WM_GETMINMAXINFO:
        OnMinMaxInfo(*reinterpret_cast<MINMAXINFO*>(lParam));
        return 0;
    case DM_GETDEFID:
        // Asked by the dialog keys for Enter's button: the focused one, else Go.
        return MAKELRESULT(::GetFocus() == StopButton ? IDCANCEL : IDOK, DC_HASDEFID);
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
            // Drawn by the form, line by line, from the lines it holds: a tick
            // repaints only the lines whose text changed.
            created = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"LISTBOX", nullptr,
                kChildStyle | WS_TABSTOP | WS_GROUP | WS_VSCROLL | WS_HSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY
                    | LBS_OWNERDRAWFIXED,
                r.Left, r.Top, r.Width, r.Height, parent, ChildId(kFirstControlId + static_cast<int>(i)), instance,
                nullptr);
            if (created != nullptr)
                ::SetWindowSubclass(created, &TMainForm::ListProcedure, 0, reinterpret_cast<DWORD_PTR>(this));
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
        // A group of its own: the arrows wrap within the items before it.
        Frames[i] = ::CreateWindowExW(0, L"BUTTON", caption.c_str(), kChildStyle | WS_GROUP | BS_GROUPBOX, 0, 0,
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
    // The lines' width follows the font.
    FitListExtent();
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
    const int dpi = static_cast<int>(CurrentDpi);
    const auto placed = layout::ScaledArrangement(width, height, dpi);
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

    const layout::Rect& group = placed[Index("RangeRadios")];
    const int count = static_cast<int>(RangeButtons.size());
    for (int position = 0; position < count; ++position) {
        const layout::Rect item = layout::RangeItem(group.Width, group.Height, position, count, dpi);
        ::SetWindowPos(RangeButtons[static_cast<std::size_t>(position)], nullptr, item.Left, item.Top, item.Width,
            item.Height, SWP_NOZORDER | SWP_NOACTIVATE);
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
    // Whichever button Enter would click is drawn as the default. A button
    // already drawn right is left alone, so that keys do not repaint it.
    const bool stopFocused = focused == StopButton;
    const auto setDefault = [](HWND button, bool isDefault) {
        const bool drawnDefault = (::SendMessageW(button, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) != 0;
        if (drawnDefault != isDefault)
            ::SendMessageW(button, BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    };
    setDefault(StopButton, stopFocused);
    setDefault(GoButton, !stopFocused);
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
    const layout::Size least
        = layout::MinimumClientSize(static_cast<int>(kRanges.size()), static_cast<int>(CurrentDpi));
    const RECT outer = WindowRectForClient({0, 0, least.Width, least.Height}, kFormStyle, kFormExStyle, CurrentDpi);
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
    if (!Window || !::IsDialogMessageW(Window.Get(), &message))
        return false;
    // Moving the focus with Tab takes the default look from every button and
    // gives it back only to a direct child; Go and Stop sit in a panel.
    if (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN || message.message == WM_SYSCHAR)
        FollowFocusWithDefault(::GetFocus());
    return true;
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
            const std::wstring text = ListEntryText(entry);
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
    std::vector<std::wstring> shown;
    shown.reserve(lines.size());
    for (const std::string& line : lines)
        shown.push_back(FromSystemText(line));
    ShowListLines(std::move(shown));
}

void TMainForm::ShowErrorLine(const std::string& line)
{
    ShowListLines({FromSystemText(line)});
}

void TMainForm::ShowListLines(std::vector<std::wstring> lines)
{
    const auto count = static_cast<LRESULT>(lines.size());
    if (::SendMessageW(VoltsList, LB_GETCOUNT, 0, 0) != count) {
        // Another number of lines (an error line, or lines again): the whole list anew.
        const LRESULT selected = ::SendMessageW(VoltsList, LB_GETCURSEL, 0, 0);
        const LRESULT topLine = ::SendMessageW(VoltsList, LB_GETTOPINDEX, 0, 0);
        ListLines = std::move(lines);
        ::SendMessageW(VoltsList, WM_SETREDRAW, FALSE, 0);
        ::SendMessageW(VoltsList, LB_RESETCONTENT, 0, 0);
        for (LRESULT line = 0; line < count; ++line)
            ::SendMessageW(VoltsList, LB_ADDSTRING, 0, 0);
        if (selected != LB_ERR && selected < count)
            ::SendMessageW(VoltsList, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
        ::SendMessageW(VoltsList, LB_SETTOPINDEX, static_cast<WPARAM>(std::clamp<LRESULT>(topLine, 0, count)), 0);
        ::SendMessageW(VoltsList, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(VoltsList, nullptr, TRUE);
    } else {
        for (std::size_t line = 0; line < lines.size(); ++line) {
            if (lines[line] == ListLines[line])
                continue;
            ListLines[line] = std::move(lines[line]);
            RECT place {};
            // Each line paints its whole cell, so nothing is erased first.
            if (::SendMessageW(VoltsList, LB_GETITEMRECT, line, reinterpret_cast<LPARAM>(&place)) != LB_ERR)
                ::InvalidateRect(VoltsList, &place, FALSE);
        }
    }
    FitListExtent();
    // Drawn now, before the next scan blocks the thread.
    ::UpdateWindow(VoltsList);
}

void TMainForm::FitListExtent()
{
    // A line wider than the list (a larger font than the table's, a longer
    // separator) scrolls instead of being cut.
    int widest = 0;
    if (const HDC context = ::GetDC(VoltsList)) {
        const HGDIOBJ previous = ::SelectObject(context, Fonts.List.Get());
        for (const std::wstring& line : ListLines) {
            SIZE size {};
            if (::GetTextExtentPoint32W(context, line.c_str(), static_cast<int>(line.size()), &size))
                widest = std::max<int>(widest, size.cx);
        }
        ::SelectObject(context, previous);
        ::ReleaseDC(VoltsList, context);
    }
    const int extent = widest + 2 * kListTextInset;
    if (::SendMessageW(VoltsList, LB_GETHORIZONTALEXTENT, 0, 0) != extent)
        ::SendMessageW(VoltsList, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(extent), 0);
}

void TMainForm::DrawListLine(const DRAWITEMSTRUCT& item) const
{
    const RECT& cell = item.rcItem;
    const int width = cell.right - cell.left;
    const int height = cell.bottom - cell.top;
    // A paint asks for every visible line; only those in the repainted region are drawn.
    if (width <= 0 || height <= 0 || !::RectVisible(item.hDC, &cell))
        return;
    // Drawn off screen and copied in one step: the cell never shows half drawn.
    const HDC memory = ::CreateCompatibleDC(item.hDC);
    const HBITMAP bitmap = memory != nullptr ? ::CreateCompatibleBitmap(item.hDC, width, height) : nullptr;
    const HDC target = bitmap != nullptr ? memory : item.hDC;
    const HGDIOBJ previousBitmap = bitmap != nullptr ? ::SelectObject(memory, bitmap) : nullptr;
    const POINT origin = bitmap != nullptr ? POINT {0, 0} : POINT {cell.left, cell.top};
    const RECT area {origin.x, origin.y, origin.x + width, origin.y + height};

    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    const bool enabled = ::IsWindowEnabled(item.hwndItem) != FALSE;
    ::SetBkColor(target, ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    ::SetTextColor(target,
        ::GetSysColor(!enabled ? COLOR_GRAYTEXT
                : selected     ? COLOR_HIGHLIGHTTEXT
                               : COLOR_WINDOWTEXT));
    const HGDIOBJ previousFont = ::SelectObject(target, Fonts.List.Get());
    const std::wstring* text = item.itemID < ListLines.size() ? &ListLines[item.itemID] : nullptr;
    ::ExtTextOutW(target, area.left + kListTextInset, area.top, ETO_OPAQUE | ETO_CLIPPED, &area,
        text != nullptr ? text->c_str() : L"", text != nullptr ? static_cast<UINT>(text->size()) : 0, nullptr);
    if ((item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0)
        ::DrawFocusRect(target, &area);
    ::SelectObject(target, previousFont);

    if (bitmap != nullptr) {
        ::BitBlt(item.hDC, cell.left, cell.top, width, height, memory, 0, 0, SRCCOPY);
        ::SelectObject(memory, previousBitmap);
        ::DeleteObject(bitmap);
    }
    if (memory != nullptr)
        ::DeleteDC(memory);
}

LRESULT CALLBACK TMainForm::ListProcedure(
    HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    // The list holds no strings of its own: its text is the form's lines.
    const auto* form = reinterpret_cast<const TMainForm*>(data);
    switch (message) {
    case LB_GETTEXTLEN:
        return wParam < form->ListLines.size() ? static_cast<LRESULT>(form->ListLines[wParam].size()) : LB_ERR;
    case LB_GETTEXT:
        if (wParam >= form->ListLines.size())
            return LB_ERR;
        std::copy(form->ListLines[wParam].begin(), form->ListLines[wParam].end(), reinterpret_cast<wchar_t*>(lParam));
        reinterpret_cast<wchar_t*>(lParam)[form->ListLines[wParam].size()] = L'\0';
        return static_cast<LRESULT>(form->ListLines[wParam].size());
    case WM_NCDESTROY:
        ::RemoveWindowSubclass(list, &TMainForm::ListProcedure, 0);
        break;
    default:
        break;
    }
    return ::DefSubclassProc(list, message, wParam, lParam);
}

} // namespace pellomir::win32
