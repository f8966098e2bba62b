#include "viewer/PlotNavigation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace pellomir::view;

namespace {

// Rows 0 to 1000, at least 5 rows on show, drawn across 500 pixels from 100.
constexpr XBounds kRun {0, 1000, 5};
constexpr PlotNavigation::Pixels kArea {100, 500};

void ExpectRange(const std::optional<XRange>& got, const XRange& expected)
{
    ASSERT_TRUE(got);
    EXPECT_NEAR(got->Left, expected.Left, 1e-9);
    EXPECT_NEAR(got->Right, expected.Right, 1e-9);
}

// The navigation after a redraw that showed `shown` while following.
PlotNavigation DrawnAt(XRange shown)
{
    PlotNavigation navigation;
    navigation.Drew(shown);
    return navigation;
}

} // namespace

TEST(PlotNavigation, SpanControlsSayWhatIsFollowedAndNothingWhileHeld)
{
    PlotNavigation navigation = DrawnAt({0, 1000});
    struct Step {
        const char* Name;
        bool (*Do)(PlotNavigation&);
        bool Changed, Following, WholeTicked, SecondsOpen;
    } const steps[] = {
        {"LastSecondsAtFirst", [](PlotNavigation&) { return false; }, false, true, false, true},
        {"WholeAsked", [](PlotNavigation& n) { return n.AskSpan(true); }, false, true, true, false},
        {"Held",
            [](PlotNavigation& n) {
                return n.Hold({100, 200}, XMode::Row);
            },
            true, false, false, false},
        {"HeldAgainTheSame",
            [](PlotNavigation& n) {
                return n.Hold({100, 200}, XMode::Row);
            },
            false, false, false, false},
        // Following again returns to the whole run, as it was asked.
        {"Followed", [](PlotNavigation& n) { return n.Follow(); }, true, true, true, false},
        {"FollowedAgain", [](PlotNavigation& n) { return n.Follow(); }, false, true, true, false},
        {"HeldThenLastSeconds",
            [](PlotNavigation& n) {
                n.Hold({100, 200}, XMode::Row);
                return n.AskSpan(false);
            },
            true, true, false, true},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(step.Do(navigation), step.Changed) << step.Name;
        EXPECT_EQ(navigation.Following(), step.Following) << step.Name;
        EXPECT_EQ(navigation.Choice().WholeTicked, step.WholeTicked) << step.Name;
        EXPECT_EQ(navigation.Choice().SecondsOpen, step.SecondsOpen) << step.Name;
    }
}

TEST(PlotNavigation, ZoomKeepsTheValueUnderThePointerWhenThePlotAreaMoves)
{
    PlotNavigation navigation = DrawnAt({0, 1000});
    // Pixel 225 is a quarter across: row 250.
    ASSERT_TRUE(navigation.ZoomAt(225, 0.5, kArea, kRun, XMode::Row));
    ExpectRange(navigation.HeldSpan(), {125, 625});
    ASSERT_TRUE(navigation.AnchorPending());

    // Wider labels pushed the area's left edge 20 pixels right: row 250 goes
    // back under pixel 225, the width kept.
    const PlotNavigation::Pixels moved {120, 480};
    EXPECT_TRUE(navigation.KeepAnchor(moved, kRun));
    const double width = 500;
    ExpectRange(navigation.HeldSpan(), {250 - 105.0 / 480 * width, 250 + (480 - 105.0) / 480 * width});
    // Once only: a second layout change is not the zoom's.
    EXPECT_FALSE(navigation.AnchorPending());
    EXPECT_FALSE(navigation.KeepAnchor({140, 460}, kRun));

    // A zoom from the keys has no pointer, so nothing to keep; nor has one
    // once the run is followed again.
    navigation.Drew(*navigation.HeldSpan());
    navigation.ZoomAt(std::nan(""), 0.5, kArea, kRun, XMode::Row);
    EXPECT_FALSE(navigation.AnchorPending());
    navigation.ZoomAt(300, 0.5, kArea, kRun, XMode::Row);
    navigation.Follow();
    EXPECT_FALSE(navigation.AnchorPending());
    EXPECT_FALSE(navigation.KeepAnchor(moved, kRun));
}

TEST(PlotNavigation, ADragPansFromWhereItBeganHoweverOftenTheSpanWasRedrawn)
{
    PlotNavigation navigation = DrawnAt({400, 600});
    navigation.StartPan();
    // 50 pixels right of where it began: the rows 20 back, a tenth of the span.
    for (const double dx : {10.0, 30.0, 50.0}) {
        navigation.PanDragged(dx, kArea, kRun, XMode::Row);
        navigation.Drew(*navigation.HeldSpan());
    }
    ExpectRange(navigation.HeldSpan(), {380, 580});
    // Past the start it stops there; an area of no width moves nothing.
    navigation.PanDragged(5000, kArea, kRun, XMode::Row);
    ExpectRange(navigation.HeldSpan(), {0, 200});
    EXPECT_FALSE(navigation.PanDragged(10, {100, 0}, kRun, XMode::Row));
}

TEST(PlotNavigation, CentresOnAValueHoldingTheWidthOnShow)
{
    struct {
        const char* Name;
        double At;
        XRange Expected;
    } const cases[] = {
        {"Inside", 500, {450, 550}},
        {"NearTheStart", 10, {0, 100}},
        {"AtTheLastRow", 1000, {900, 1000}},
        {"BeyondTheRun", 5000, {900, 1000}},
    };
    for (const auto& c : cases) {
        PlotNavigation navigation = DrawnAt({200, 300});
        EXPECT_TRUE(navigation.CentreOn(c.At, kRun, XMode::Row)) << c.Name;
        ExpectRange(navigation.HeldSpan(), c.Expected);
        EXPECT_EQ(navigation.HeldMode(), XMode::Row) << c.Name;
    }
    PlotNavigation navigation = DrawnAt({200, 300});
    EXPECT_FALSE(navigation.CentreOn(std::nan(""), kRun, XMode::Row));
    EXPECT_TRUE(navigation.Following());
}

TEST(PlotNavigation, CarriesTheSpanToAnotherAxisOrLetsItGo)
{
    PlotNavigation navigation = DrawnAt({0, 1000});
    navigation.Hold({100, 200}, XMode::Row);
    EXPECT_TRUE(navigation.HeldOnOther(XMode::Elapsed));
    EXPECT_FALSE(navigation.HeldOnOther(XMode::Row));
    // Row n is n / 10 seconds in.
    navigation.CarryTo(XMode::Elapsed, [](double row) { return std::optional(row / 10); });
    ExpectRange(navigation.HeldSpan(), {10, 20});
    EXPECT_EQ(navigation.HeldMode(), XMode::Elapsed);

    // An edge without a time, or edges that meet, give nothing to hold.
    navigation.CarryTo(XMode::Clock, [](double) -> std::optional<double> { return std::nullopt; });
    EXPECT_TRUE(navigation.Following());
    navigation.Hold({100, 200}, XMode::Row);
    navigation.CarryTo(XMode::Elapsed, [](double) { return std::optional(4.0); });
    EXPECT_TRUE(navigation.Following());
}

TEST(PlotNavigation, TellsWhenTheSpanHeldIsNotYetDrawnOrTold)
{
    PlotNavigation navigation = DrawnAt({0, 1000});
    navigation.Stated();
    EXPECT_FALSE(navigation.StatusStale());
    EXPECT_FALSE(navigation.HeldAsDrawn(XMode::Row)); // following: rows arriving change what is drawn

    navigation.Hold({100, 200}, XMode::Row);
    EXPECT_TRUE(navigation.StatusStale());
    EXPECT_FALSE(navigation.HeldAsDrawn(XMode::Row));
    navigation.Drew(*navigation.HeldSpan());
    navigation.Stated();
    EXPECT_FALSE(navigation.StatusStale());
    EXPECT_TRUE(navigation.HeldAsDrawn(XMode::Row));
    EXPECT_FALSE(navigation.HeldAsDrawn(XMode::Elapsed));

    // A new run forgets what was held and drawn, but the status bar still
    // tells the old span until it is told anew.
    navigation.Forget();
    EXPECT_TRUE(navigation.Following());
    EXPECT_TRUE(navigation.StatusStale());
}
