// SPDX-License-Identifier: GPL-3.0-or-later
// Timers that run only while their component is on screen, in a real window:
// hidden by a parent, taken out of the tree, a cover over it.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "X11Probe.h"
#include "support/TestServers.h"
#include "ui/ShowingWatch.h"

using namespace brenvik;

namespace
{
// A panel with a polling timer, as the pages have.
struct Polling : juce::Component, juce::Timer
{
    int shows = 0;
    TimerWhileShowing whileShowing { *this, *this, 40, [this] { ++shows; } };
    void timerCallback() override {}
};

struct ShowingWatchTest : ::testing::Test
{
    const bool hasDisplay = test::ensureDisplay();
    test::ScopedAppLookAndFeel laf;
    testplugins::x11::ScopedErrorTrap trap;
    juce::Component window, page, cover;
    Polling panel;

    void SetUp() override
    {
        ASSERT_TRUE (hasDisplay);
        window.setBounds (0, 0, 400, 300);
        page.setBounds (0, 0, 400, 300);
        panel.setBounds (10, 10, 100, 50);
        cover.setBounds (0, 0, 400, 300);
        page.addAndMakeVisible (panel);
        window.addAndMakeVisible (page);
        window.addChildComponent (cover);
    }

    void TearDown() override
    {
        if (window.isOnDesktop())
            window.removeFromDesktop();
    }
};
} // namespace

TEST_F (ShowingWatchTest, TheTimerFollowsWhetherTheComponentIsOnScreen)
{
    EXPECT_FALSE (panel.isTimerRunning()) << "not in a window yet";
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (panel.isShowing());
    EXPECT_TRUE (panel.isTimerRunning());
    EXPECT_EQ (panel.shows, 1);

    // Each step leaves the panel off screen, the next one brings it back.
    struct Step { const char* what; std::function<void()> change; bool running; };
    const Step steps[] = {
        { "a parent hidden", [&] { page.setVisible (false); }, false },
        { "the parent shown", [&] { page.setVisible (true); }, true },
        { "hidden itself", [&] { panel.setVisible (false); }, false },
        { "shown itself", [&] { panel.setVisible (true); }, true },
        { "its page taken out of the window", [&] { window.removeChildComponent (&page); }, false },
        { "put back", [&] { window.addAndMakeVisible (page, 0); }, true },
    };
    int expectedShows = 1;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.change();
        EXPECT_EQ (panel.isShowing(), step.running);
        EXPECT_EQ (panel.isTimerRunning(), step.running);
        EXPECT_EQ (panel.whileShowing.isShowing(), step.running);
        if (step.running)
            ++expectedShows;
        EXPECT_EQ (panel.shows, expectedShows) << "refreshed once each time it comes back";
    }

    // Changes that leave it on screen say nothing.
    panel.setBounds (20, 20, 100, 50);
    window.setBounds (10, 10, 420, 320);
    EXPECT_TRUE (panel.isTimerRunning());
    EXPECT_EQ (panel.shows, expectedShows);
}

TEST_F (ShowingWatchTest, ACoveringOverlayTakesThePageOffScreenUntilItLeaves)
{
    window.addToDesktop (0);
    window.setVisible (true);
    {
        HiddenWhileCovered underCover (cover, page);
        ASSERT_TRUE (panel.isTimerRunning());

        cover.setVisible (true);
        EXPECT_FALSE (page.isVisible());
        EXPECT_FALSE (panel.isTimerRunning()) << "the framework alone would count the covered panel as showing";

        cover.setVisible (false);
        EXPECT_TRUE (page.isVisible());
        EXPECT_TRUE (panel.isTimerRunning());
        EXPECT_EQ (panel.shows, 2);

        cover.setVisible (true);
    }
    // Gone with the cover still up: it no longer listens, and the page stays as it was left.
    cover.setVisible (false);
    EXPECT_FALSE (page.isVisible());
}
