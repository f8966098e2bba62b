#include "Layout.h"

#include <gtest/gtest.h>

#include <string>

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
