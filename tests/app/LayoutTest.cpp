/*
 * Tests the control table and the pure geometry functions that place the window's controls, both
 * at the designed 96 dpi and scaled to other dpi. Arrange and ScaledArrangement return one
 * rectangle per table row, in table order, so tests reach a control's result through IndexOf and
 * the Placed helper. The parameterised suites hold expected rectangles traced by hand through the
 * anchors. In those anchors the left side keeps 249 pixels, the button strip keeps 36 at its
 * bottom and the device box keeps 38 at its top, while the list takes what is left. The PrintTo
 * overloads make failures show rectangles and sizes as numbers.
 */
#include "app/Layout.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace pellomir::layout;

namespace pellomir::layout {
// Gtest finds PrintTo by argument-dependent lookup, so these overloads must sit in the namespace
// of Rect and Size to be used in failure messages.
void PrintTo(const Rect& rect, std::ostream* out)
{
    *out << "{" << rect.Left << ", " << rect.Top << ", " << rect.Width << ", " << rect.Height << "}";
}
void PrintTo(const Size& size, std::ostream* out)
{
    *out << size.Width << " x " << size.Height;
}
} // namespace pellomir::layout

namespace {

// Uses at() so that a misspelled name, for which IndexOf returns kControls.size(), throws
// std::out_of_range instead of reading past the array.
Rect Placed(const std::array<Rect, kControls.size()>& placed, std::string_view name)
{
    return placed.at(IndexOf(name));
}

TEST(Layout, EveryParentComesBeforeItsChildren)
{
    // Parents come first in index order, so a single pass in table order can have each parent's
    // rectangle ready before any of its children's.
    for (std::size_t i = 0; i < kControls.size(); ++i) {
        if (kControls[i].Parent.empty())
            continue;
        EXPECT_LT(IndexOf(kControls[i].Parent), i) << kControls[i].Name;
    }
    // An unknown name yields kControls.size(), one past the last valid index.
    EXPECT_EQ(IndexOf("NoSuchControl"), kControls.size());
}

// At the designed size the anchors put every control exactly where the table has it.
TEST(Layout, DesignedSizeGivesTheTablesBounds)
{
    const Control& form = kControls[IndexOf("MainForm")];
    const auto placed = Arrange(form.Bounds.Width, form.Bounds.Height);
    // Starts at 1 because index 0 has no parent, as the ordering test forces, since no index comes
    // before it.
    for (std::size_t i = 1; i < kControls.size(); ++i)
        EXPECT_EQ(placed[i], kControls[i].Bounds) << kControls[i].Name;
}

// A client size with the expected rectangles of the four controls whose anchors stretch them.
struct ResizeCase {
    const char* Name;
    int Width;
    int Height;
    Rect Panel1;
    Rect Panel2;
    Rect RangeRadios;
    Rect VoltsList;
};

class LayoutResize : public testing::TestWithParam<ResizeCase> { };

TEST_P(LayoutResize, LeftSideKeepsItsWidthAndTheListTakesTheRest)
{
    const ResizeCase& c = GetParam();
    const auto placed = Arrange(c.Width, c.Height);
    EXPECT_EQ(Placed(placed, "Panel1"), c.Panel1);
    EXPECT_EQ(Placed(placed, "Panel2"), c.Panel2);
    EXPECT_EQ(Placed(placed, "RangeRadios"), c.RangeRadios);
    EXPECT_EQ(Placed(placed, "VoltsList"), c.VoltsList);
    // The device box stays at the top, the buttons where they were in their panel.
    EXPECT_EQ(Placed(placed, "GroupBox1"), (Rect {0, 0, c.Panel1.Width, std::min(38, c.Height)}));
    EXPECT_EQ(Placed(placed, "GoButton"), (Rect {3, 6, 112, 24}));
    EXPECT_EQ(Placed(placed, "StopButton"), (Rect {121, 6, 112, 24}));
    // No rectangle may go negative, even at 0 x 0 or when the window is narrower than the left
    // side.
    for (const Rect& rect : placed) {
        EXPECT_GE(rect.Width, 0);
        EXPECT_GE(rect.Height, 0);
    }
}

// In Larger, 600 x 400, Panel1 keeps width 249 and full height. Panel2, 36 high, sits at 400 - 36
// = 364, and RangeRadios fills 38 to 364, so it is 326 high. VoltsList takes 600 - 249 = 351. At
// 60 high Panel2 cannot rise above the device box's bottom at 38, so it keeps 60 - 38 = 22 and the
// ranges get 0.
INSTANTIATE_TEST_SUITE_P(Table, LayoutResize,
    testing::Values(
        ResizeCase {"Larger", 600, 400, {0, 0, 249, 400}, {0, 364, 249, 36}, {0, 38, 249, 326}, {249, 0, 351, 400}},
        ResizeCase {"Narrower", 300, 228, {0, 0, 249, 228}, {0, 192, 249, 36}, {0, 38, 249, 154}, {249, 0, 51, 228}},
        ResizeCase {"NarrowerThanTheLeftSide", 200, 228, {0, 0, 200, 228}, {0, 192, 200, 36}, {0, 38, 200, 154},
            {200, 0, 0, 228}},
        ResizeCase {
            "TooLowForTheRange", 442, 60, {0, 0, 249, 60}, {0, 38, 249, 22}, {0, 38, 249, 0}, {249, 0, 193, 60}},
        ResizeCase {"Empty", 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}),
    [](const testing::TestParamInfo<ResizeCase>& info) { return std::string(info.param.Name); });

// In the expected order Panel2's two buttons come straight after Panel2 and before RangeRadios,
// and the form itself is not in the sequence.
TEST(Layout, TabVisitsEachParentsChildrenByTabPosition)
{
    std::vector<std::string_view> names;
    for (const std::size_t i : TabSequence())
        names.push_back(kControls[i].Name);
    EXPECT_EQ(names,
        (std::vector<std::string_view> {
            "Panel1", "Panel2", "GoButton", "StopButton", "RangeRadios", "GroupBox1", "DeviceCombo", "VoltsList"}));
}

// The left side's need against the list's: whichever is larger sets the
// height; the width is the left side and one whole channel line.
TEST(Layout, MinimumClientSizeKeepsBothSidesWhole)
{
    // The expected sums show how Measured is used: 20 is added to the left side's height, 16 is
    // multiplied by the 7 items, and the pair gives the list's width and height. The left side
    // needs 38 + 36 + 20 + 112 = 206, which beats 100; against a list 212 high, the list wins.
    const Measured leftTaller {20, 16, 7, {140, 100}};
    EXPECT_EQ(MinimumClientSize(leftTaller), (Size {249 + 140, 38 + 36 + 20 + 7 * 16}));
    const Measured listTaller {20, 16, 7, {150, 16 * 13 + 4}};
    EXPECT_EQ(MinimumClientSize(listTaller), (Size {249 + 150, 16 * 13 + 4}));
}

struct RadioCase {
    const char* Name;
    Rect Inside;
    int Count;
    int ItemHeight;
    std::vector<Rect> Items;
};

class LayoutRadioItems : public testing::TestWithParam<RadioCase> { };

TEST_P(LayoutRadioItems, ShareTheGroupsHeight)
{
    const RadioCase& c = GetParam();
    EXPECT_EQ(RadioItems(c.Inside, c.Count, c.ItemHeight), c.Items);
}

// In RoomToSpare, 63 / 3 gives a 21-pixel slot with the 16-pixel item centred (21 - 16) / 2 = 2
// down, so the tops are 22, 43 and 64. In Squeezed, 30 / 3 = 10 shrinks each item to 10 high. A
// negative inside size gives zero-sized items at its corner.
INSTANTIATE_TEST_SUITE_P(Table, LayoutRadioItems,
    testing::Values(
        RadioCase {"RoomToSpare", {8, 20, 200, 63}, 3, 16, {{8, 22, 200, 16}, {8, 43, 200, 16}, {8, 64, 200, 16}}},
        RadioCase {"Squeezed", {8, 20, 200, 30}, 3, 16, {{8, 20, 200, 10}, {8, 30, 200, 10}, {8, 40, 200, 10}}},
        RadioCase {"NoRoom", {8, 20, -4, -2}, 2, 16, {{8, 20, 0, 0}, {8, 20, 0, 0}}},
        RadioCase {"NoItems", {8, 20, 200, 63}, 0, 16, {}}),
    [](const testing::TestParamInfo<RadioCase>& info) { return std::string(info.param.Name); });

struct ScreenCase {
    const char* Name;
    Rect Frame;
    Rect Work;
    Size Minimum;
    Rect Placed;
};

class LayoutPlaceOnScreen : public testing::TestWithParam<ScreenCase> { };

TEST_P(LayoutPlaceOnScreen, MovesAndShrinksOnlyAsFarAsItTakes)
{
    const ScreenCase& c = GetParam();
    EXPECT_EQ(PlaceOnScreen(c.Frame, c.Work, c.Minimum), c.Placed);
}

// PastTheRightAndBottom keeps its size and moves to 1024 - 900 = 124 and 768 - 700 = 68.
// ScaledThreeTimes narrows to 427, still above the 400 minimum, at left 0, and rises to 341 - 268
// = 73. A minimum larger than the work area wins, placed at the work area's corner. A work area
// starting at 30 pushes a frame at 0 down to 30.
INSTANTIATE_TEST_SUITE_P(Table, LayoutPlaceOnScreen,
    testing::Values(ScreenCase {"Fits", {304, 80, 450, 268}, {0, 0, 1024, 768}, {400, 250}, {304, 80, 450, 268}},
        ScreenCase {"PastTheRightAndBottom", {304, 80, 900, 700}, {0, 0, 1024, 768}, {400, 250}, {124, 68, 900, 700}},
        ScreenCase {"WiderThanTheScreen", {304, 80, 1334, 724}, {0, 0, 1280, 1024}, {965, 700}, {0, 80, 1280, 724}},
        ScreenCase {"ScaledThreeTimes", {304, 80, 450, 268}, {0, 0, 427, 341}, {400, 250}, {0, 73, 427, 268}},
        ScreenCase {"MinimumLargerThanTheScreen", {304, 80, 450, 268}, {0, 0, 300, 200}, {400, 250}, {0, 0, 400, 250}},
        ScreenCase {"WorkAreaBelowAPanel", {10, 0, 450, 268}, {0, 30, 1024, 738}, {400, 250}, {10, 30, 450, 268}}),
    [](const testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.Name); });

// Scaled multiplies by dpi / 96 and rounds halves away from zero, so 442 * 144 / 96 gives exactly
// 663.
TEST(Layout, ScalingRoundsToTheNearestPixel)
{
    EXPECT_EQ(Scaled(442, 96), 442);
    EXPECT_EQ(Scaled(442, 144), 663);
    EXPECT_EQ(Scaled(249, 144), 374); // 373.5 rounds up
    EXPECT_EQ(Scaled(-11, 144), -17); // 16.5 away from zero, as font heights need
    EXPECT_EQ(Scaled(228, 192), 456);
    // The edges are scaled: left 3 becomes 3.75, so 4, and top 6 becomes 7.5, so 8. Right 115
    // becomes 143.75, so 144, and bottom 30 becomes 37.5, so 38. That gives width 140 and height
    // 30.
    EXPECT_EQ(Scaled(Rect {3, 6, 112, 24}, 120), (Rect {4, 8, 140, 30}));
    // Edges, not sizes: 38 + 154 at 120 dpi ends at 240, where a rounded size would end at 241.
    EXPECT_EQ(Scaled(Rect {0, 38, 249, 154}, 120), (Rect {0, 48, 311, 192}));
}

// Every control inside its parent, and the strips that meet at 96 dpi (device
// box and ranges, ranges and buttons, left side and list) meeting to the pixel.
void ExpectNeighboursMeet(const std::array<Rect, kControls.size()>& placed, int width, int height)
{
    // Rectangles are relative to their parent, so staying inside means Right() within parent.Width
    // and Bottom() within parent.Height.
    for (std::size_t i = 1; i < kControls.size(); ++i) {
        const Rect& parent = placed[IndexOf(kControls[i].Parent)];
        EXPECT_GE(placed[i].Left, 0) << kControls[i].Name;
        EXPECT_GE(placed[i].Top, 0) << kControls[i].Name;
        EXPECT_LE(placed[i].Right(), parent.Width) << kControls[i].Name;
        EXPECT_LE(placed[i].Bottom(), parent.Height) << kControls[i].Name;
    }
    EXPECT_EQ(Placed(placed, "GroupBox1").Bottom(), Placed(placed, "RangeRadios").Top);
    EXPECT_EQ(Placed(placed, "RangeRadios").Bottom(), Placed(placed, "Panel2").Top);
    EXPECT_EQ(Placed(placed, "Panel2").Bottom(), Placed(placed, "Panel1").Height);
    EXPECT_EQ(Placed(placed, "Panel1").Right(), Placed(placed, "VoltsList").Left);
    EXPECT_EQ(Placed(placed, "VoltsList").Right(), width);
    EXPECT_EQ(Placed(placed, "VoltsList").Bottom(), height);
}

TEST(Layout, ScaledArrangementKeepsNeighboursTogetherAtEveryDpi)
{
    const Control& form = kControls[IndexOf("MainForm")];
    // These five dpi are 100% to 200% in steps of 25%.
    for (const int dpi : {96, 120, 144, 168, 192}) {
        SCOPED_TRACE(dpi);
        const int width = Scaled(form.Bounds.Width, dpi);
        const int height = Scaled(form.Bounds.Height, dpi);
        const auto placed = ScaledArrangement(width, height, dpi);
        ExpectNeighboursMeet(placed, width, height);
        // The fixed sizes are the table's, scaled.
        EXPECT_EQ(Placed(placed, "Panel1").Width, Scaled(249, dpi));
        EXPECT_EQ(Placed(placed, "Panel2").Height, Scaled(36, dpi));
        EXPECT_EQ(Placed(placed, "GroupBox1").Height, Scaled(38, dpi));
        EXPECT_EQ(Placed(placed, "GoButton"), Scaled(Rect {3, 6, 112, 24}, dpi));
        // Resized by a pixel at a time the edges still meet.
        for (int extra = 1; extra <= 3; ++extra)
            ExpectNeighboursMeet(ScaledArrangement(width + extra, height + extra, dpi), width + extra, height + extra);
    }
    // At 120 dpi the group ends where the button panel begins, not a pixel below.
    const auto placed = ScaledArrangement(553, 285, 120);
    // 553 x 285 is 442 x 228 at 120 dpi, since 552.5 rounds to 553 and 285 is exact. Panel2 is
    // Scaled(36) = 45 high from 285 - 45 = 240, the row where RangeRadios ends.
    EXPECT_EQ(Placed(placed, "RangeRadios"), (Rect {0, 48, 311, 192}));
    EXPECT_EQ(Placed(placed, "Panel2"), (Rect {0, 240, 311, 45}));
    // At 96 dpi scaling is the identity, so both arrangements must agree.
    EXPECT_EQ(ScaledArrangement(600, 400, 96), Arrange(600, 400));
}

TEST(Layout, RangeItemsShareTheGroupBelowItsCaptionAndNeverOverlap)
{
    // Each case is a group's width, height and dpi, with the expected first and last of seven
    // items.
    const struct {
        const char* Name;
        int Width;
        int Height;
        int Dpi;
        Rect First;
        Rect Last;
    } cases[] = {
        // 154 - 16 - 4 = 134 shared by 7: 19 each, the 16-pixel item centred.
        {"designed", 249, 154, 96, {8, 17, 233, 16}, {8, 131, 233, 16}},
        {"exactly full", 249, 132, 96, {8, 16, 233, 16}, {8, 112, 233, 16}},
        {"squeezed", 249, 55, 96, {8, 16, 233, 5}, {8, 46, 233, 5}},
        {"no room", 249, 10, 96, {8, 16, 233, 0}, {8, 16, 233, 0}},
        {"narrower than the margins", 10, 154, 96, {8, 17, 0, 16}, {8, 131, 0, 16}},
        {"120 dpi", 311, 192, 120, {10, 21, 291, 20}, {10, 159, 291, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // At 120 dpi the 8-pixel margin becomes 10, the caption and the item 20, and the 4 becomes
        // 5. Then 192 - 20 - 5 = 167 over 7 floors to 23 per slot. The first item sits at 20 + (23
        // - 20) / 2 = 21, the last at 20 + 6 * 23 + 1 = 159, and the width is 311 - 20 = 291.
        EXPECT_EQ(RangeItem(c.Width, c.Height, 0, 7, c.Dpi), c.First);
        EXPECT_EQ(RangeItem(c.Width, c.Height, 6, 7, c.Dpi), c.Last);
        // Each item starts at or below the previous one's bottom, even when squeezed to zero
        // height.
        for (int position = 1; position < 7; ++position) {
            EXPECT_GE(RangeItem(c.Width, c.Height, position, 7, c.Dpi).Top,
                RangeItem(c.Width, c.Height, position - 1, 7, c.Dpi).Bottom());
        }
    }
    // A count of zero must give a zero-height item rather than dividing by it.
    EXPECT_EQ(RangeItem(249, 154, 0, 0, 96).Height, 0) << "no items, no division by zero";
}

// The smallest window keeps every range at full height and a whole channel line in the list.
TEST(Layout, TheSmallestClientAreaHoldsTheWholeLeftSideAndOneWholeChannelLine)
{
    // The widest line, a two-digit channel at -10 V, has 20 characters and must match the cell
    // count the list's width is checked against below.
    EXPECT_EQ(std::string_view("Ch 15: -10.0000000 V").size(), static_cast<std::size_t>(kWidestChannelLineCells));
    for (const int dpi : {96, 120, 144, 168, 192}) {
        SCOPED_TRACE(dpi);
        const Size least = MinimumClientSize(7, dpi);
        const auto placed = ScaledArrangement(least.Width, least.Height, dpi);
        const Rect group = Placed(placed, "RangeRadios");
        for (int position = 0; position < 7; ++position)
            EXPECT_EQ(RangeItem(group.Width, group.Height, position, 7, dpi).Height, Scaled(kRangeItemHeight, dpi));
        EXPECT_EQ(Placed(placed, "Panel1").Width, Scaled(249, dpi)) << "the left side is cut";
        EXPECT_GE(Placed(placed, "VoltsList").Width, Scaled(kWidestChannelLineCells * kListCellWidth, dpi) + 23);
        EXPECT_GT(Placed(placed, "DeviceCombo").Height, 0);
    }
    // At 96 dpi the height is 38 + 36 plus the range group's 132 from the exactly full case (16 +
    // 4 + 7 * 16), 206 in all.
    EXPECT_EQ(MinimumClientSize(7, 96), (Size {249 + 163, 38 + 36 + 16 + 4 + 7 * 16}));
}

} // namespace
