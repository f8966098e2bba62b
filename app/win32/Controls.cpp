#include "app/win32/Controls.h"

#include "app/win32/Text16.h"

#include "app/Keys.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace pellomir::win32 {

namespace {

constexpr wchar_t kPanelClass[] = L"TPanel";
constexpr DWORD kChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;

constexpr int kFirstControlId = 1000;
constexpr int kFirstRangeId = 2000;

// How many lines the open device list shows.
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

void RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure, HICON icon)
{
    WNDCLASSEXW windowClass {};
    windowClass.cbSize = sizeof windowClass;
    if (::GetClassInfoExW(instance, name, &windowClass))
        return;
    windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = icon;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = name;
    if (::RegisterClassExW(&windowClass) == 0)
        throw std::runtime_error("Cannot register the window class");
}

HWND TControls::Named(std::string_view name) const
{
    const std::size_t index = layout::IndexOf(name);
    return index < Controls.size() ? Controls[index] : nullptr;
}

std::string_view TControls::NameOf(HWND window) const
{
    for (std::size_t i = 0; i < Controls.size(); ++i) {
        if (Controls[i] != nullptr && Controls[i] == window)
            return layout::kControls[i].Name;
    }
    return {};
}

bool TControls::IsRangeId(int id) const
{
    return id >= kFirstRangeId && id < kFirstRangeId + static_cast<int>(RangeButtons.size());
}

void TControls::Create(HWND form)
{
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    RegisterWindowClass(instance, kPanelClass, &PanelProcedure);
    Controls[0] = form;
    // Children in tab order, each container's children before its next
    // sibling: the dialog keys walk the windows in creation order.
    const std::vector<std::size_t> order = layout::TabSequence();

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
            // The dialog keys find the default button as IDOK and Esc's as IDCANCEL.
            const bool isDefault = control.Name == keys::kDefaultButton;
            const bool isCancel = control.Name == keys::kCancelButton;
            const int id = isDefault ? IDOK : isCancel ? IDCANCEL : kFirstControlId + static_cast<int>(i);
            created = ::CreateWindowExW(0, L"BUTTON", caption.c_str(),
                kChildStyle | WS_TABSTOP | WS_GROUP | BS_NOTIFY | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                r.Left, r.Top, r.Width, r.Height, parent, ChildId(id), instance, nullptr);
            break;
        }
        case layout::Kind::DropDownList:
            created = ::CreateWindowExW(0, L"COMBOBOX", nullptr,
                kChildStyle | WS_TABSTOP | WS_GROUP | WS_VSCROLL | CBS_DROPDOWNLIST, r.Left, r.Top, r.Width,
                r.Height * kDropDownLines, parent, ChildId(kFirstControlId + static_cast<int>(i)), instance, nullptr);
            break;
        case layout::Kind::ListBox:
            // Drawn line by line by the channel list (ChannelList.h).
            created = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"LISTBOX", nullptr,
                kChildStyle | WS_TABSTOP | WS_GROUP | WS_VSCROLL | WS_HSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY
                    | LBS_OWNERDRAWFIXED,
                r.Left, r.Top, r.Width, r.Height, parent, ChildId(kFirstControlId + static_cast<int>(i)), instance,
                nullptr);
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
}

void TControls::ApplyFonts(UINT dpi)
{
    Fonts.Form = MakeFont(layout::kFormFont, DEFAULT_PITCH | FF_SWISS, dpi);
    // Where the family is missing, the pitch still picks a fixed-pitch face,
    // so that the channel lines align in columns.
    Fonts.List = MakeFont(layout::kListFont, FIXED_PITCH | FF_MODERN, dpi);
    const auto setFont = [](HWND control, HFONT font) {
        if (control != nullptr)
            ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    };
    const HWND list = Named("VoltsList");
    for (std::size_t i = 1; i < Controls.size(); ++i) {
        if (Controls[i] != list)
            setFont(Controls[i], Fonts.Form.Get());
        setFont(Frames[i], Fonts.Form.Get());
    }
    for (const HWND radio : RangeButtons)
        setFont(radio, Fonts.Form.Get());
    setFont(Controls[0], Fonts.Form.Get());
}

int TControls::ListLineHeight(UINT dpi) const
{
    // Lines are as high as the layout asks, unless the font needs more: a
    // cut-off descender would hide a decimal comma.
    return std::max(layout::Scaled(layout::kListItemHeight, static_cast<int>(dpi)),
        TextHeight(Named("VoltsList"), Fonts.List.Get()));
}

void TControls::FitComboHeight(UINT dpi)
{
    const HWND combo = Named("DeviceCombo");
    // The closed list is as high as the table says. Its height follows the
    // selection field's item height by a border the system decides, so the
    // item height is corrected until the field is right.
    const int target = layout::Scaled(Designed("DeviceCombo").Height, static_cast<int>(dpi));
    LRESULT item = ::SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
    for (int attempt = 0; attempt < 3 && item != CB_ERR; ++attempt) {
        RECT field {};
        ::GetWindowRect(combo, &field);
        const int difference = target - (field.bottom - field.top);
        if (difference == 0 || item + difference <= 0)
            return;
        item += difference;
        ::SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), item);
        // The field takes its new height when the window is next placed.
        ::SetWindowPos(combo, nullptr, 0, 0, field.right - field.left, target * kDropDownLines,
            SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void TControls::Arrange(int width, int height, UINT windowDpi)
{
    const int dpi = static_cast<int>(windowDpi);
    const auto placed = layout::ScaledArrangement(width, height, dpi);
    for (std::size_t i = 1; i < placed.size(); ++i) {
        const layout::Rect& r = placed[i];
        const HWND control = Controls[i];
        if (control == nullptr)
            continue;
        // A drop-down list's window height includes its open list.
        const int windowHeight = control == Named("DeviceCombo") ? r.Height * kDropDownLines : r.Height;
        ::SetWindowPos(control, nullptr, r.Left, r.Top, r.Width, windowHeight, SWP_NOZORDER | SWP_NOACTIVATE);
        if (Frames[i] != nullptr)
            ::SetWindowPos(Frames[i], nullptr, 0, 0, r.Width, r.Height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    FitComboHeight(windowDpi);

    const layout::Rect& group = placed[Index("RangeRadios")];
    const int count = static_cast<int>(RangeButtons.size());
    for (int position = 0; position < count; ++position) {
        const layout::Rect item = layout::RangeItem(group.Width, group.Height, position, count, dpi);
        ::SetWindowPos(RangeButtons[static_cast<std::size_t>(position)], nullptr, item.Left, item.Top, item.Width,
            item.Height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

int TControls::RangePosition() const
{
    for (std::size_t position = 0; position < RangeButtons.size(); ++position) {
        if (::SendMessageW(RangeButtons[position], BM_GETCHECK, 0, 0) == BST_CHECKED)
            return static_cast<int>(position);
    }
    return -1;
}

void TControls::SetRangePosition(int position)
{
    // Tab enters the group at the selected range; the arrows move within it.
    for (std::size_t i = 0; i < RangeButtons.size(); ++i) {
        const bool selected = static_cast<int>(i) == position;
        ::SendMessageW(RangeButtons[i], BM_SETCHECK, selected ? BST_CHECKED : BST_UNCHECKED, 0);
        const LONG_PTR style = ::GetWindowLongPtrW(RangeButtons[i], GWL_STYLE);
        ::SetWindowLongPtrW(RangeButtons[i], GWL_STYLE, selected ? style | WS_TABSTOP : style & ~WS_TABSTOP);
    }
}

} // namespace pellomir::win32
