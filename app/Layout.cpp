/*
 * Works out the window's geometry from the kControls table, which these functions take to list
 * parents before their children. ScaledArrangement scales each designed rectangle by its edges,
 * and PlaceChildren then walks the parent tree, carving each parent's client area into strips over
 * five passes and recursing into every child it places. TabSequence walks the same tree depth
 * first, ordering siblings by TabOrder. The remaining functions size the range group's items, the
 * smallest client area and the frame's place on the screen.
 */
#include "app/Layout.h"

#include <algorithm>

namespace pellomir::layout {

namespace {

using Placement = std::array<Rect, kControls.size()>;

// Places the children of `parent`, whose client area is `area`, and theirs in
// turn, each from its entry in `designed`. Strips are taken top first, then
// bottom, then left, each in table order; the client child gets what remains.
void PlaceChildren(const Placement& designed, std::size_t parent, Rect area, Placement& placed)
{
    // Children are placed in the parent's own client coordinates, so the free area starts at 0, 0.
    Rect free {0, 0, area.Width, area.Height};
    // Pass order decides who gets room first; at 442 x 228, Panel1 (Left) takes {0,0,249,228} and
    // VoltsList (Client) the rest, {249,0,193,228}.
    for (const Align pass : {Align::Top, Align::Bottom, Align::Left, Align::Client, Align::None}) {
        for (std::size_t i = parent + 1; i < kControls.size(); ++i) {
            const Control& control = kControls[i];
            if (control.Alignment != pass || IndexOf(control.Parent) != parent)
                continue;
            const Rect& own = designed[i];
            Rect bounds = own;
            switch (pass) {
            case Align::Top:
                // Clamping keeps the free area from going negative: a 38-high strip in a 30-high
                // area gets 30 and leaves 0.
                bounds = {free.Left, free.Top, free.Width, std::min(own.Height, free.Height)};
                free.Top += bounds.Height;
                free.Height -= bounds.Height;
                break;
            case Align::Bottom: {
                const int height = std::min(own.Height, free.Height);
                // Inside Panel1 (249 x 228), after GroupBox1's 38 the free area is 38..228, so
                // Panel2 lands at 228 - 36 = 192 and RangeRadios gets {0,38,249,154}.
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
            // A None child keeps its designed bounds, and its own children are still placed inside
            // them.
            PlaceChildren(designed, i, bounds, placed);
        }
    }
}

Placement ArrangeFrom(const Placement& designed, int width, int height)
{
    Placement placed {};
    // A negative client size is treated as zero.
    placed[0] = {0, 0, std::max(width, 0), std::max(height, 0)};
    PlaceChildren(designed, 0, placed[0], placed);
    return placed;
}

} // namespace

namespace {

void AppendInTabOrder(std::size_t parent, std::vector<std::size_t>& sequence)
{
    std::vector<std::size_t> children;
    for (std::size_t i = parent + 1; i < kControls.size(); ++i) {
        if (IndexOf(kControls[i].Parent) == parent)
            children.push_back(i);
    }
    // Stable sort keeps table order among siblings with equal TabOrder.
    std::stable_sort(children.begin(), children.end(),
        [](std::size_t a, std::size_t b) { return kControls[a].TabOrder < kControls[b].TabOrder; });
    for (const std::size_t child : children) {
        sequence.push_back(child);
        // Depth first: Panel1, Panel2, GoButton, StopButton, RangeRadios, GroupBox1, DeviceCombo,
        // VoltsList.
        AppendInTabOrder(child, sequence);
    }
}

} // namespace

std::vector<std::size_t> TabSequence()
{
    std::vector<std::size_t> sequence;
    AppendInTabOrder(0, sequence);
    return sequence;
}

Size MinimumClientSize(const Measured& measured, int dpi)
{
    const auto scaled = [dpi](int length) { return Scaled(length, dpi); };
    const auto bounds = [](std::string_view name) { return kControls[IndexOf(name)].Bounds; };
    // With chrome 20, item height 16 and 4 items at 96 dpi: 38 + 36 + 20 + 64 = 158.
    const int leftSide = scaled(bounds("GroupBox1").Height) + scaled(bounds("Panel2").Height)
        + scaled(measured.RangeChrome) + measured.RangeItems * scaled(measured.RangeItemHeight);
    return {
        scaled(bounds("Panel1").Width) + scaled(measured.List.Width), std::max(leftSide, scaled(measured.List.Height))};
}

std::vector<Rect> RadioItems(const Rect& inside, int count, int itemHeight)
{
    std::vector<Rect> items;
    if (count <= 0)
        return items;
    // Integer shares: a height of 100 over 3 items gives shares of 33, items 16 high at offsets 8,
    // 41 and 74; the leftover pixel stays at the bottom.
    const int share = std::max(inside.Height, 0) / count;
    // A share smaller than itemHeight shrinks the item to the share, so items never overlap.
    const int height = std::min(share, itemHeight);
    for (int position = 0; position < count; ++position)
        items.push_back(
            {inside.Left, inside.Top + position * share + (share - height) / 2, std::max(inside.Width, 0), height});
    return items;
}

Rect PlaceOnScreen(const Rect& frame, const Rect& work, const Size& minimum)
{
    Rect placed = frame;
    placed.Width = std::max(std::min(frame.Width, work.Width), minimum.Width);
    placed.Height = std::max(std::min(frame.Height, work.Height), minimum.Height);
    // The max is applied last, so when the frame is wider than the work area its left edge stays
    // on the screen.
    placed.Left = std::max(std::min(frame.Left, work.Right() - placed.Width), work.Left);
    placed.Top = std::max(std::min(frame.Top, work.Bottom() - placed.Height), work.Top);
    return placed;
}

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
    // With no items there is nothing to index, so an empty rectangle at the caption's corner is
    // returned.
    if (count <= 0)
        return {Scaled(kRangeItemLeft, dpi), Scaled(kRangeCaptionHeight, dpi), 0, 0};
    const int left = Scaled(kRangeItemLeft, dpi);
    const int top = Scaled(kRangeCaptionHeight, dpi);
    const Rect inside {left, top, width - 2 * left, height - top - Scaled(kRangeBottomMargin, dpi)};
    // position must lie in 0..count-1; the vector is indexed without a check.
    return RadioItems(inside, count, Scaled(kRangeItemHeight, dpi))[static_cast<std::size_t>(position)];
}

Size MinimumClientSize(int rangeCount, int dpi)
{
    // The caption and the bottom margin scale as one length here: at the
    // usual DPIs both are whole pixels, so the sum is the same.
    return MinimumClientSize(
        Measured {kRangeCaptionHeight + kRangeBottomMargin, kRangeItemHeight, rangeCount, {kListMinWidth, 0}}, dpi);
}

} // namespace pellomir::layout
