#include "Layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pellomir::layout;

namespace {

Rect Placed(const std::array<Rect, kControls.size()>& placed, std::string_view name)
{
    return placed.at(IndexOf(name));
}

TEST(Layout, EveryParentComesBeforeItsChildren)
{
    for (std::size_t i = 0; i < kControls.size(); ++i) {
        if (kControls[i].Parent.empty())
            continue;
        EXPECT_LT(IndexOf(kControls[i].Parent), i) << kControls[i].Name;
    }
    EXPECT_EQ(IndexOf("NoSuchControl"), kControls.size());
}

// At the designed size the anchors put every control exactly where the table has it.
TEST(Layout, DesignedSizeGivesTheTablesBounds)
{
    const Control& form = kControls[IndexOf("MainForm")];
    const auto placed = Arrange(form.Bounds.Width, form.Bounds.Height);
    for (std::size_t i = 1; i < kControls.size(); ++i)
        EXPECT_EQ(placed[i], kControls[i].Bounds) << kControls[i].Name;
}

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
    for (const Rect& rect : placed) {
        EXPECT_GE(rect.Width, 0);
        EXPECT_GE(rect.Height, 0);
    }
}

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

INSTANTIATE_TEST_SUITE_P(Table, LayoutPlaceOnScreen,
    testing::Values(ScreenCase {"Fits", {304, 80, 450, 268}, {0, 0, 1024, 768}, {400, 250}, {304, 80, 450, 268}},
        ScreenCase {"PastTheRightAndBottom", {304, 80, 900, 700}, {0, 0, 1024, 768}, {400, 250}, {124, 68, 900, 700}},
        ScreenCase {"WiderThanTheScreen", {304, 80, 1334, 724}, {0, 0, 1280, 1024}, {965, 700}, {0, 80, 1280, 724}},
        ScreenCase {"ScaledThreeTimes", {304, 80, 450, 268}, {0, 0, 427, 341}, {400, 250}, {0, 73, 427, 268}},
        ScreenCase {"MinimumLargerThanTheScreen", {304, 80, 450, 268}, {0, 0, 300, 200}, {400, 250}, {0, 0, 400, 250}},
        ScreenCase {"WorkAreaBelowAPanel", {10, 0, 450, 268}, {0, 30, 1024, 738}, {400, 250}, {10, 30, 450, 268}}),
    [](const testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.Name); });

TEST(Layout, ScalingRoundsToTheNearestPixel)
{
    EXPECT_EQ(Scaled(442, 96), 442);
    EXPECT_EQ(Scaled(442, 144), 663);
    EXPECT_EQ(Scaled(249, 144), 374); // 373.5 rounds up
    EXPECT_EQ(Scaled(-11, 144), -17); // 16.5 away from zero, as font heights need
    EXPECT_EQ(Scaled(228, 192), 456);
    EXPECT_EQ(Scaled(Rect {3, 6, 112, 24}, 120), (Rect {4, 8, 140, 30}));
}

} // namespace
