#pragma once

#include "app/win32/Handles.h"

#include "app/Layout.h"
#include "acquisition/RangeTable.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace pellomir::win32 {

// Registers a window class of the window's face colour and arrow cursor,
// once. Throws std::runtime_error when the system refuses it.
void RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure, HICON icon = nullptr);

// The window's controls, built from the shared layout table: created in tab
// order below the form, captioned from the table, with its fonts scaled to
// the window's DPI and placed by its anchors.
class TControls {
public:
    // Creates every control of the table below `form`. Throws
    // std::runtime_error when the system refuses one.
    void Create(HWND form);

    // The window of the table's entry `index`; the form's own at 0.
    HWND operator[](std::size_t index) const { return Controls[index]; }
    HWND Named(std::string_view name) const;
    // The table's name of a control; empty for a window that is none.
    std::string_view NameOf(HWND window) const;
    HWND RangeButton(std::size_t position) const { return RangeButtons[position]; }
    bool IsRangeId(int id) const;

    // The fonts of the table at `dpi`, given to every control but the
    // channel list, whose font and line height are its own (ListFont,
    // ListLineHeight).
    void ApplyFonts(UINT dpi);
    HFONT ListFont() const { return Fonts.List.Get(); }
    int ListLineHeight(UINT dpi) const;

    // Places every control for a client area of width x height pixels.
    void Arrange(int width, int height, UINT dpi);

    // The range choice's selected position, -1 for none.
    int RangePosition() const;
    void SetRangePosition(int position);

private:
    struct FontSet {
        UniqueFont Form;
        UniqueFont List;
    };

    void FitComboHeight(UINT dpi);

    std::array<HWND, layout::kControls.size()> Controls {};
    std::array<HWND, layout::kControls.size()> Frames {}; // the group boxes' drawn frames
    std::array<HWND, kRanges.size()> RangeButtons {};
    FontSet Fonts;
};

} // namespace pellomir::win32
