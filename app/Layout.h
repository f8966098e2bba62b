#pragma once

// The main window's layout at 96 dpi, shared by both faces: the Win32 face
// builds its controls from it, and both faces' tests hold their real geometry
// against it, so the two cannot drift apart. Free of any toolkit.
#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace pellomir::layout {

enum class Kind { Form, Panel, PushButton, RadioGroup, GroupBox, DropDownList, ListBox };

// How a control follows its parent's size. Each Top, Bottom or Left child
// takes its strip from the room its parent has left (top strips first, then
// bottom, then left), Client takes what remains, None keeps its bounds.
enum class Align { None, Left, Top, Bottom, Client };

struct Rect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;

    constexpr int Right() const { return Left + Width; }
    constexpr int Bottom() const { return Top + Height; }
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

struct Control {
    std::string_view Name;
    Kind Type;
    std::string_view Parent; // empty for the form
    Align Alignment;
    // In the parent's client area at the designed size. The form's Left and Top
    // place its frame on the screen; its Width and Height are its client area.
    Rect Bounds;
    std::string_view Caption; // UTF-8; "&" marks the mnemonic
    int TabOrder;             // among the parent's children; -1 for the form
};

inline constexpr int kDesignDpi = 96;

// Parents come before their children; the form is first.
inline constexpr std::array<Control, 9> kControls {{
    {"MainForm", Kind::Form, "", Align::None, {304, 80, 442, 228}, "Pellomir", -1},
    {"Panel1", Kind::Panel, "MainForm", Align::Left, {0, 0, 249, 228}, "", 0},
    {"Panel2", Kind::Panel, "Panel1", Align::Bottom, {0, 192, 249, 36}, "", 0},
    {"GoButton", Kind::PushButton, "Panel2", Align::None, {3, 6, 112, 24}, "&Go", 0},
    {"StopButton", Kind::PushButton, "Panel2", Align::None, {121, 6, 112, 24}, "&Stop", 1},
    {"RangeRadios", Kind::RadioGroup, "Panel1", Align::Client, {0, 38, 249, 154}, "Range", 1},
    {"GroupBox1", Kind::GroupBox, "Panel1", Align::Top, {0, 0, 249, 38}, "Device", 2},
    {"DeviceCombo", Kind::DropDownList, "GroupBox1", Align::None, {3, 11, 240, 21}, "", 0},
    {"VoltsList", Kind::ListBox, "MainForm", Align::Client, {249, 0, 193, 228}, "", 1},
}};

// A negative height is the character height in pixels at 96 dpi (8 points).
struct Font {
    std::string_view Family;
    int Height;
};
inline constexpr Font kFormFont {"MS Sans Serif", -11};
inline constexpr Font kListFont {"Lucida Console", -11};
inline constexpr int kListItemHeight = 11;

// The position of `name` in kControls; kControls.size() when there is none.
constexpr std::size_t IndexOf(std::string_view name)
{
    for (std::size_t i = 0; i < kControls.size(); ++i) {
        if (kControls[i].Name == name)
            return i;
    }
    return kControls.size();
}

// Every control's bounds, in its parent's client area, for a form whose
// client area is width x height at 96 dpi; the form's own entry is 0, 0,
// width, height. Strips never grow negative: a control squeezed out gets
// zero width or height.
std::array<Rect, kControls.size()> Arrange(int width, int height);

// The controls in the order Tab visits them: each parent's children by their
// tab position, each followed by its own children. The form is not in it.
std::vector<std::size_t> TabSequence();

struct Size {
    int Width = 0;
    int Height = 0;
    friend constexpr bool operator==(const Size&, const Size&) = default;
};

// What a face measures of its own controls, at 96 dpi, for the smallest
// client area: the range group's caption, frame and margins together, the
// least height of one of its items, and the least size of the channel list
// (one whole line wide, every line high).
struct Measured {
    int RangeChrome = 0;
    int RangeItemHeight = 0;
    int RangeItems = 0;
    Size List;
};

// The smallest client area at `dpi` that keeps Go, Stop, the device list,
// every range item and the channel list whole; each length is scaled on its
// own, as the controls' edges are.
Size MinimumClientSize(const Measured& measured, int dpi = kDesignDpi);

// The range items in one column over `inside` (the group's client area less
// its margins): `count` equal shares of its height, each item as wide as
// `inside`, at most `itemHeight` high and centred in its share.
std::vector<Rect> RadioItems(const Rect& inside, int count, int itemHeight);

// Where a window whose frame is `frame` opens on a screen whose work area is
// `work`: as designed, moved only as far as it takes to stay inside, and
// made smaller, down to `minimum` (its frame's least size), where it is
// larger than the work area. A window whose minimum does not fit keeps its
// top left corner on the screen.
Rect PlaceOnScreen(const Rect& frame, const Rect& work, const Size& minimum);

// A 96-dpi length at `dpi`, rounded to the nearest pixel.
constexpr int Scaled(int length, int dpi)
{
    const long long product = static_cast<long long>(length) * dpi;
    const long long half = kDesignDpi / 2;
    return static_cast<int>(product >= 0 ? (product + half) / kDesignDpi : -((-product + half) / kDesignDpi));
}

// A 96-dpi rectangle at `dpi`. Its edges are scaled, not its size, so that
// two rectangles that meet at 96 dpi still meet after scaling.
constexpr Rect Scaled(const Rect& rect, int dpi)
{
    const int left = Scaled(rect.Left, dpi);
    const int top = Scaled(rect.Top, dpi);
    return {left, top, Scaled(rect.Right(), dpi) - left, Scaled(rect.Bottom(), dpi) - top};
}

// Arrange at `dpi` for a client area of width x height pixels: the table's
// sizes scaled, then the same anchors, so strips that meet at 96 dpi meet at
// every DPI and the client controls take what is left to the pixel.
std::array<Rect, kControls.size()> ScaledArrangement(int width, int height, int dpi);

// The range group's items, at 96 dpi: one column below the group's caption,
// sharing the height evenly, each as high as an item needs and centred in
// its share when there is more.
inline constexpr int kRangeItemLeft = 8;
inline constexpr int kRangeCaptionHeight = 16;
inline constexpr int kRangeBottomMargin = 4;
inline constexpr int kRangeItemHeight = 16;

// Item `position` of `count` in a range group whose client area is
// width x height pixels at `dpi`. Items overlap nothing when squeezed: a
// share too small gives a lower item, never a negative one.
Rect RangeItem(int width, int height, int position, int count, int dpi);

// The channel list's least width at 96 dpi: the widest channel line
// ("Ch 15: -10.0000000 V") in the list font's cells, a pixel of room on
// either side of the text, the list's two borders and a vertical scroll bar.
inline constexpr int kWidestChannelLineCells = 20;
inline constexpr int kListCellWidth = 7;
inline constexpr int kListMinWidth = kWidestChannelLineCells * kListCellWidth + 2 * 1 + 2 * 2 + 17;

// The smallest client area at `dpi` with `rangeCount` ranges, for a face that
// takes its measures from this table (the Win32 face): MinimumClientSize of
// the range group's caption and margin, kRangeItemHeight and kListMinWidth.
Size MinimumClientSize(int rangeCount, int dpi);

} // namespace pellomir::layout
