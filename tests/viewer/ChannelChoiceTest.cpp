/*
 * Checks AfterDoubleClick: given which channels are shown and which was double-clicked, it returns
 * that channel alone, or every channel when it was already the only one shown.
 */
#include "viewer/ChannelChoice.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace pellomir::view;

namespace {

ChannelSet Of(std::initializer_list<std::size_t> channels)
{
    // The braces zero every entry, so only the listed channels end up true.
    ChannelSet set {};
    for (const std::size_t channel : channels)
        set[channel] = true;
    return set;
}

ChannelSet All()
{
    ChannelSet set;
    set.fill(true);
    return set;
}

TEST(ChannelChoice, DoubleClickShowsAChannelAloneOrAllAgain)
{
    struct Case {
        const char* Name;
        ChannelSet Shown;
        std::size_t Clicked;
        ChannelSet After;
    };
    for (const Case& c : {
             Case {"all shown", All(), 3, Of({3})},
             Case {"it alone: all again", Of({3}), 3, All()},
             Case {"another alone", Of({3}), 15, Of({15})},
             Case {"some, with it", Of({0, 3, 7}), 3, Of({3})},
             Case {"some, without it", Of({0, 7}), 3, Of({3})},
             Case {"none", Of({}), 0, Of({0})},
         }) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(AfterDoubleClick(c.Shown, c.Clicked), c.After);
    }
}

} // namespace
