#include "app/win32/ChannelList.h"

#include <algorithm>

namespace pellomir::win32 {

namespace {

// Pixels between the list's edge and its text, as the system's own list draws it.
constexpr int kListTextInset = 1;

} // namespace

void TChannelList::Attach(HWND list)
{
    List = list;
    ::SetWindowSubclass(List, &TChannelList::Procedure, 0, reinterpret_cast<DWORD_PTR>(this));
}

void TChannelList::SetFont(HFONT font, int lineHeight)
{
    Font = font;
    ::SendMessageW(List, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    ::SendMessageW(List, LB_SETITEMHEIGHT, 0, MAKELPARAM(lineHeight, 0));
    // The lines' width follows the font.
    FitExtent();
}

void TChannelList::Show(std::vector<std::wstring> lines)
{
    const auto count = static_cast<LRESULT>(lines.size());
    if (::SendMessageW(List, LB_GETCOUNT, 0, 0) != count) {
        // Another number of lines (an error line, or lines again): the whole list anew.
        const LRESULT selected = ::SendMessageW(List, LB_GETCURSEL, 0, 0);
        const LRESULT topLine = ::SendMessageW(List, LB_GETTOPINDEX, 0, 0);
        Lines = std::move(lines);
        ::SendMessageW(List, WM_SETREDRAW, FALSE, 0);
        ::SendMessageW(List, LB_RESETCONTENT, 0, 0);
        for (LRESULT line = 0; line < count; ++line)
            ::SendMessageW(List, LB_ADDSTRING, 0, 0);
        if (selected != LB_ERR && selected < count)
            ::SendMessageW(List, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
        ::SendMessageW(List, LB_SETTOPINDEX, static_cast<WPARAM>(std::clamp<LRESULT>(topLine, 0, count)), 0);
        ::SendMessageW(List, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(List, nullptr, TRUE);
    } else {
        for (std::size_t line = 0; line < lines.size(); ++line) {
            if (lines[line] == Lines[line])
                continue;
            Lines[line] = std::move(lines[line]);
            RECT place {};
            // Each line paints its whole cell, so nothing is erased first.
            if (::SendMessageW(List, LB_GETITEMRECT, line, reinterpret_cast<LPARAM>(&place)) != LB_ERR)
                ::InvalidateRect(List, &place, FALSE);
        }
    }
    FitExtent();
    // Drawn now, before the next scan blocks the thread.
    ::UpdateWindow(List);
}

void TChannelList::FitExtent()
{
    // A line wider than the list (a larger font than the table's, a longer
    // separator) scrolls instead of being cut.
    int widest = 0;
    if (const HDC context = ::GetDC(List)) {
        const HGDIOBJ previous = ::SelectObject(context, Font);
        for (const std::wstring& line : Lines) {
            SIZE size {};
            if (::GetTextExtentPoint32W(context, line.c_str(), static_cast<int>(line.size()), &size))
                widest = std::max<int>(widest, size.cx);
        }
        ::SelectObject(context, previous);
        ::ReleaseDC(List, context);
    }
    const int extent = widest + 2 * kListTextInset;
    if (::SendMessageW(List, LB_GETHORIZONTALEXTENT, 0, 0) != extent)
        ::SendMessageW(List, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(extent), 0);
}

void TChannelList::Draw(const DRAWITEMSTRUCT& item) const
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
    const HGDIOBJ previousFont = ::SelectObject(target, Font);
    const std::wstring* text = item.itemID < Lines.size() ? &Lines[item.itemID] : nullptr;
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

LRESULT CALLBACK TChannelList::Procedure(
    HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    // The list holds no strings of its own: its text is the lines held here.
    const auto* owner = reinterpret_cast<const TChannelList*>(data);
    switch (message) {
    case LB_GETTEXTLEN:
        return wParam < owner->Lines.size() ? static_cast<LRESULT>(owner->Lines[wParam].size()) : LB_ERR;
    case LB_GETTEXT:
        if (wParam >= owner->Lines.size())
            return LB_ERR;
        std::copy(owner->Lines[wParam].begin(), owner->Lines[wParam].end(), reinterpret_cast<wchar_t*>(lParam));
        reinterpret_cast<wchar_t*>(lParam)[owner->Lines[wParam].size()] = L'\0';
        return static_cast<LRESULT>(owner->Lines[wParam].size());
    case WM_NCDESTROY:
        ::RemoveWindowSubclass(list, &TChannelList::Procedure, 0);
        break;
    default:
        break;
    }
    return ::DefSubclassProc(list, message, wParam, lParam);
}

} // namespace pellomir::win32
