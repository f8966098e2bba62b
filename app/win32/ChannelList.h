#pragma once

#include "app/win32/Win32.h"

#include <string>
#include <vector>

namespace pellomir::win32 {

// The channel list, drawn by the program line by line from the lines it
// holds: a tick repaints only the lines whose text changed, with nothing
// erased first, so it does not flicker. Selection and keys are the list
// box's own.
class TChannelList {
public:
    TChannelList() = default;
    TChannelList(const TChannelList&) = delete;
    TChannelList& operator=(const TChannelList&) = delete;

    // Takes over an owner-drawn list box, LBS_OWNERDRAWFIXED, that lives
    // no longer than this.
    void Attach(HWND list);
    HWND Handle() const { return List; }
    // Lines are `lineHeight` high in `font`, which the caller keeps.
    void SetFont(HFONT font, int lineHeight);

    // Another number of lines (an error line, or lines again) makes the list
    // anew; the same number changes the lines in place, keeping the selection.
    void Show(std::vector<std::wstring> lines);
    // One line, as the owner's WM_DRAWITEM asks for it.
    void Draw(const DRAWITEMSTRUCT& item) const;

private:
    void FitExtent();
    static LRESULT CALLBACK Procedure(
        HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data);

    HWND List = nullptr;
    HFONT Font = nullptr;
    std::vector<std::wstring> Lines; // the list's text, line by line
};

} // namespace pellomir::win32
