#include "Layout.h"

#include <algorithm>

namespace pellomir::layout {

std::array<Rect, kControls.size()> Arrange(int width, int height)
{
    std::array<Rect, kControls.size()> placed {};
    // The room each control still has for its aligned children.
    std::array<Rect, kControls.size()> room {};
    for (std::size_t i = 0; i < kControls.size(); ++i) {
        const Control& control = kControls[i];
        if (control.Parent.empty()) {
            placed[i] = {0, 0, std::max(width, 0), std::max(height, 0)};
            room[i] = placed[i];
            continue;
        }
        const std::size_t parent = IndexOf(control.Parent);
        Rect& free = room[parent];
        Rect bounds = control.Bounds;
        switch (control.Alignment) {
        case Align::None:
            break;
        case Align::Left:
            bounds = {free.Left, free.Top, std::min(control.Bounds.Width, free.Width), free.Height};
            free.Left += bounds.Width;
            free.Width -= bounds.Width;
            break;
        case Align::Top:
            bounds = {free.Left, free.Top, free.Width, std::min(control.Bounds.Height, free.Height)};
            free.Top += bounds.Height;
            free.Height -= bounds.Height;
            break;
        case Align::Bottom:
            bounds = {free.Left, free.Bottom() - std::min(control.Bounds.Height, free.Height), free.Width,
                std::min(control.Bounds.Height, free.Height)};
            free.Height -= bounds.Height;
            break;
        case Align::Client:
            break; // placed below, once every strip has been taken
        }
        placed[i] = bounds;
        room[i] = {0, 0, bounds.Width, bounds.Height};
    }
    for (std::size_t i = 0; i < kControls.size(); ++i) {
        if (kControls[i].Alignment != Align::Client)
            continue;
        placed[i] = room[IndexOf(kControls[i].Parent)];
        // A client control's own children lie in its new area.
        room[i] = {0, 0, placed[i].Width, placed[i].Height};
    }
    return placed;
}

} // namespace pellomir::layout
