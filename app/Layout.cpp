#include "Layout.h"

#include <algorithm>

namespace pellomir::layout {

namespace {

using Placement = std::array<Rect, kControls.size()>;

// Places the children of `parent`, whose client area is `area`, and theirs in
// turn. Strips are taken top first, then bottom, then left, each in table
// order; the client child gets what remains.
void PlaceChildren(std::size_t parent, Rect area, Placement& placed)
{
    Rect free {0, 0, area.Width, area.Height};
    for (const Align pass : {Align::Top, Align::Bottom, Align::Left, Align::Client, Align::None}) {
        for (std::size_t i = parent + 1; i < kControls.size(); ++i) {
            const Control& control = kControls[i];
            if (control.Alignment != pass || IndexOf(control.Parent) != parent)
                continue;
            Rect bounds = control.Bounds;
            switch (pass) {
            case Align::Top:
                bounds = {free.Left, free.Top, free.Width, std::min(control.Bounds.Height, free.Height)};
                free.Top += bounds.Height;
                free.Height -= bounds.Height;
                break;
            case Align::Bottom: {
                const int height = std::min(control.Bounds.Height, free.Height);
                bounds = {free.Left, free.Bottom() - height, free.Width, height};
                free.Height -= height;
                break;
            }
            case Align::Left:
                bounds = {free.Left, free.Top, std::min(control.Bounds.Width, free.Width), free.Height};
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
            PlaceChildren(i, bounds, placed);
        }
    }
}

} // namespace

std::array<Rect, kControls.size()> Arrange(int width, int height)
{
    Placement placed {};
    placed[0] = {0, 0, std::max(width, 0), std::max(height, 0)};
    PlaceChildren(0, placed[0], placed);
    return placed;
}

} // namespace pellomir::layout
