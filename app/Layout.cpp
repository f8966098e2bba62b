#include "Layout.h"

#include <algorithm>

namespace pellomir::layout {

namespace {

using Placement = std::array<Rect, kControls.size()>;

// Places the children of `parent`, whose client area is `area`, and theirs in
// turn, each from its entry in `designed`. Strips are taken top first, then
// bottom, then left, each in table order; the client child gets what remains.
void PlaceChildren(const Placement& designed, std::size_t parent, Rect area, Placement& placed)
{
    Rect free {0, 0, area.Width, area.Height};
    for (const Align pass : {Align::Top, Align::Bottom, Align::Left, Align::Client, Align::None}) {
        for (std::size_t i = parent + 1; i < kControls.size(); ++i) {
            const Control& control = kControls[i];
            if (control.Alignment != pass || IndexOf(control.Parent) != parent)
                continue;
            const Rect& own = designed[i];
            Rect bounds = own;
            switch (pass) {
            case Align::Top:
                bounds = {free.Left, free.Top, free.Width, std::min(own.Height, free.Height)};
                free.Top += bounds.Height;
                free.Height -= bounds.Height;
                break;
            case Align::Bottom: {
                const int height = std::min(own.Height, free.Height);
                bounds = {free.Left, free.Bottom() - height, free.Width, height};
                free.Height -= height;
                break;
            }
            case Align::Left:
                bounds = {free.Left, free.Top, std::min(own.Width, free.Width), free.Height};
                free.Left += bounds.Width;
                free.Width -= bounds.Width;
                break;
            case Align::Client:
                bounds = free;
                break;
            case Align::None:
                break;
            }
            placed[i] = bounds;
            PlaceChildren(designed, i, bounds, placed);
        }
    }
}

Placement ArrangeFrom(const Placement& designed, int width, int height)
{
    Placement placed {};
    placed[0] = {0, 0, std::max(width, 0), std::max(height, 0)};
    PlaceChildren(designed, 0, placed[0], placed);
    return placed;
}

} // namespace

std::array<Rect, kControls.size()> Arrange(int width, int height)
{
    return ScaledArrangement(width, height, kDesignDpi);
}

std::array<Rect, kControls.size()> ScaledArrangement(int width, int height, int dpi)
{
    Placement designed {};
    for (std::size_t i = 0; i < kControls.size(); ++i)
        designed[i] = Scaled(kControls[i].Bounds, dpi);
    return ArrangeFrom(designed, width, height);
}

Rect RangeItem(int width, int height, int position, int count, int dpi)
{
    const int left = Scaled(kRangeItemLeft, dpi);
    const int top = Scaled(kRangeCaptionHeight, dpi);
    const int share = count > 0 ? std::max(height - top - Scaled(kRangeBottomMargin, dpi), 0) / count : 0;
    const int itemHeight = std::min(share, Scaled(kRangeItemHeight, dpi));
    return {left, top + position * share + (share - itemHeight) / 2, std::max(width - 2 * left, 0), itemHeight};
}

Size MinimumClientSize(int rangeCount, int dpi)
{
    const auto strip = [dpi](std::string_view name) {
        const Rect& bounds = kControls[IndexOf(name)].Bounds;
        return Scaled(bounds.Height, dpi);
    };
    const int width = Scaled(kControls[IndexOf("Panel1")].Bounds.Width, dpi) + Scaled(kListMinWidth, dpi);
    const int height = strip("GroupBox1") + strip("Panel2") + Scaled(kRangeCaptionHeight, dpi)
        + Scaled(kRangeBottomMargin, dpi) + rangeCount * Scaled(kRangeItemHeight, dpi);
    return {width, height};
}

} // namespace pellomir::layout
