// SPDX-License-Identifier: GPL-3.0-or-later
// The page tab strip: island snapping, the flat glide, the glass spring and painting.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "show/IslandTabs.h"
#include "ui/PlaceholderPage.h"

using namespace brenvik;

namespace
{
// Each test starts from five tabs with placeholder pages under the "linear" theme. The pages are
// passed with false, so the vector keeps ownership. Members are destroyed in reverse order, so the
// tabs go before the pages they show.
struct IslandTabsFixture : ::testing::Test
{
    test::ScopedAppLookAndFeel laf;
    std::vector<std::unique_ptr<PlaceholderPage>> pages;
    IslandTabs tabs;

    void SetUp() override { build ("linear"); }

    void build (const char* theme)
    {
        laf.lookAndFeel.selectTheme (theme);
        for (auto* name : { "Rack", "Nodos", "Fx Mixer", "Plugins", "Audio / MIDI" })
        {
            pages.push_back (std::make_unique<PlaceholderPage> (name));
            tabs.addTab (name, laf.lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId), pages.back().get(), false);
        }
        tabs.setSize (1200, 700);
        // The refresh comes after the size is set, so the first layout uses the final 1200 x 700
        // bounds.
        tabs.refreshTabs();
    }

    void useTheme (const char* theme)
    {
        // Changing the theme alone does not update the tabs that already exist; refreshTabs
        // applies it to them.
        laf.lookAndFeel.selectTheme (theme);
        tabs.refreshTabs();
    }

    juce::TabBarButton& button (int i) { return *tabs.getTabbedButtonBar().getTabButton (i); }
    // Reads the island geometry that the component stores in the button bar's properties,
    // converting it from var to double to float.
    float published (const char* name) { return (float) (double) tabs.getTabbedButtonBar().getProperties()[name]; }
};

// The timing curve solved by bisection, independently of the component's Newton steps.
float easeByBisection (float t)
{
    // One coordinate of a cubic Bezier curve whose ends are 0 and 1 and whose inner control points
    // are p1 and p2.
    auto curve = [] (float s, float p1, float p2)
    {
        const auto u = 1.0f - s;
        return 3.0f * u * u * s * p1 + 3.0f * u * s * s * p2 + s * s * s;
    };
    float lo = 0.0f, hi = 1.0f;
    // Bisection finds the s where the x curve (controls 0.23, 0.32) equals t; 60 halvings go far
    // past float precision, and this works because x rises steadily on [0, 1].
    for (int i = 0; i < 60; ++i)
    {
        const auto mid = 0.5f * (lo + hi);
        (curve (mid, 0.23f, 0.32f) < t ? lo : hi) = mid;
    }
    // The y curve with both inner controls at 1 climbs steeply at first, which gives the fast
    // start.
    return curve (0.5f * (lo + hi), 1.0f, 1.0f);
}
} // namespace

TEST_F (IslandTabsFixture, FirstLayoutPutsTheIslandOnRackWithoutAGlide)
{
    auto& bar = tabs.getTabbedButtonBar();
    EXPECT_EQ (tabs.getCurrentTabIndex(), 0);
    EXPECT_FALSE (tabs.isAnimating());
    EXPECT_EQ (tabs.getIslandX(), (float) button (0).getX());
    EXPECT_EQ (tabs.getIslandW(), (float) button (0).getWidth());
    EXPECT_EQ (published ("islandX"), tabs.getIslandX());
    EXPECT_EQ (published ("islandW"), tabs.getIslandW());

    int widths = 0;
    for (int i = 0; i < 5; ++i)
        widths += laf.lookAndFeel.getTabButtonBestWidth (button (i), 40);
    // The bar sits 18 in and 10 down and is 40 high, with 8 units beyond the sum of the tab
    // widths. The pages therefore start at y 60 and fill the remaining 640.
    EXPECT_EQ (bar.getBounds(), juce::Rectangle<int> (18, 10, widths + 8, 40));
    EXPECT_EQ (button (4).getRight(), widths) << "tabs sit edge to edge at their best widths";
    EXPECT_EQ (tabs.getTabContentComponent (0)->getBounds(), juce::Rectangle<int> (0, 60, 1200, 640));
}

TEST_F (IslandTabsFixture, FlatGlideFollowsTheEaseAndARedirectStartsWhereTheIslandIs)
{
    const auto startX = tabs.getIslandX(), startW = tabs.getIslandW();
    tabs.setCurrentTabIndex (3);
    ASSERT_TRUE (tabs.isAnimating());
    EXPECT_EQ (tabs.getIslandX(), startX) << "a tab change does not snap";

    const auto t0 = tabs.getGlideStart();
    const auto targetX = (float) button (3).getX(), targetW = (float) button (3).getWidth();
    // 90 ms after the start gives the eased value for t = 0.5, so the flat glide lasts 180 ms; the
    // step at t1 + 180 below lands exactly on the target.
    tabs.animationStep (t0 + 90.0);
    const auto e = IslandTabs::easeGlide (0.5f);
    EXPECT_NEAR (tabs.getIslandX(), startX + (targetX - startX) * e, 1e-3f);
    EXPECT_NEAR (tabs.getIslandW(), startW + (targetW - startW) * e, 1e-3f);
    EXPECT_TRUE (tabs.isAnimating());

    // Redirected halfway: the new glide starts from the island's present place.
    const auto midX = tabs.getIslandX();
    tabs.setCurrentTabIndex (1);
    const auto t1 = tabs.getGlideStart();
    // A step with no elapsed time leaves the island where the redirect found it, not at the old
    // glide's start.
    tabs.animationStep (t1);
    EXPECT_NEAR (tabs.getIslandX(), midX, 1e-3f);
    tabs.animationStep (t1 + 180.0);
    EXPECT_EQ (tabs.getIslandX(), (float) button (1).getX());
    EXPECT_EQ (tabs.getIslandW(), (float) button (1).getWidth());
    EXPECT_FALSE (tabs.isAnimating());
    EXPECT_EQ (published ("islandX"), (float) button (1).getX());
}

TEST_F (IslandTabsFixture, EaseCurveStartsFastAndEndsExactly)
{
    EXPECT_FLOAT_EQ (IslandTabs::easeGlide (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (IslandTabs::easeGlide (1.0f), 1.0f);
    // Times past the end are clamped, so a late animation step never overshoots in the flat glide.
    EXPECT_FLOAT_EQ (IslandTabs::easeGlide (2.0f), 1.0f);
    float previous = 0.0f;
    for (int i = 1; i <= 100; ++i)
    {
        const auto t = (float) i / 100.0f;
        const auto e = IslandTabs::easeGlide (t);
        EXPECT_GE (e, previous) << t;
        EXPECT_NEAR (e, easeByBisection (t), 2e-3f) << t;
        previous = e;
    }
    // At a fifth of the time, more than 60 % of the distance is already covered.
    EXPECT_GT (IslandTabs::easeGlide (0.2f), 0.6f);
}

TEST_F (IslandTabsFixture, GlassSpringOvershootsThenSettlesExactly)
{
    useTheme ("vanguard-aurora");
    tabs.setCurrentTabIndex (4);
    const auto targetX = (float) button (4).getX();

    float furthest = 0.0f;
    int steps = 0;
    // The timestamp is ignored here. The 2000-step cap only stops a spring that never settles, and
    // 240 steps at 1/120 s is the two seconds asserted below.
    while (tabs.isAnimating() && steps < 2000)
    {
        tabs.animationStep (0.0); // the spring runs on fixed steps of 1/120 s
        furthest = juce::jmax (furthest, tabs.getIslandX());
        ++steps;
    }
    EXPECT_FALSE (tabs.isAnimating());
    EXPECT_LT (steps, 240) << "settles within two seconds";
    // Tab 4 lies to the right of tab 0, so an overshoot shows as x passing the target by more than
    // half a unit.
    EXPECT_GT (furthest, targetX + 0.5f) << "a spring overshoots";
    EXPECT_EQ (tabs.getIslandX(), targetX);
    EXPECT_EQ (tabs.getIslandW(), (float) button (4).getWidth());
}

TEST_F (IslandTabsFixture, ResizingSnapsDuringAGlide)
{
    tabs.setCurrentTabIndex (2);
    ASSERT_TRUE (tabs.isAnimating());
    // A resize during the glide jumps the island to the new tab's place and ends the animation.
    tabs.setSize (1000, 600);
    EXPECT_EQ (tabs.getIslandX(), (float) button (2).getX());
    EXPECT_FALSE (tabs.isAnimating());
}

TEST_F (IslandTabsFixture, FlatThemesDrawAHairlineAndTheGlassThemeAHeaderIsland)
{
    const juce::Rectangle<int> island (900, 10, 280, 40);
    tabs.setHeaderIsland (island);

    struct Case { const char* theme; bool hairline; bool headerIsland; };
    for (auto c : { Case { "linear", true, false }, Case { "galeria-claro", true, false }, Case { "vanguard-aurora", false, true } })
    {
        useTheme (c.theme);
        const auto shot = tabs.createComponentSnapshot (tabs.getLocalBounds());
        const auto& t = currentTheme();
        test::savePicture (shot, juce::String ("tabs-") + c.theme);

        // Row 59 is the last row above the pages at y 60; only the flat themes paint the hairline
        // colour there.
        EXPECT_EQ (shot.getPixelAt (1100, 59) == juce::Colour (t.hairline), c.hairline) << c.theme;

        // The island's effect is measured by comparing a snapshot taken without it. The glass
        // theme must change more than half of the 280 x 40 = 11200 pixels, and the flat themes
        // must change none.
        tabs.setHeaderIsland ({});
        const auto without = tabs.createComponentSnapshot (tabs.getLocalBounds());
        tabs.setHeaderIsland (island);
        int differing = 0;
        for (int y = island.getY(); y < island.getBottom(); ++y)
            for (int x = island.getX(); x < island.getRight(); ++x)
                differing += shot.getPixelAt (x, y) != without.getPixelAt (x, y) ? 1 : 0;
        if (c.headerIsland)
            EXPECT_GT (differing, island.getWidth() * island.getHeight() / 2) << c.theme;
        else
            EXPECT_EQ (differing, 0) << c.theme;
    }

    // The current tab's pill: solid accent with accentTabs.
    useTheme ("galeria-claro");
    const auto shot = tabs.createComponentSnapshot (tabs.getLocalBounds());
    // Button coordinates are relative to the bar, which starts at x 18; y 30 is the middle of the
    // bar, which runs from 10 to 50. Tab 0 is current, so only its pill has the accent colour.
    EXPECT_EQ (shot.getPixelAt (18 + button (0).getX() + 4, 30), juce::Colour (currentTheme().accent));
    EXPECT_NE (shot.getPixelAt (18 + button (2).getX() + 4, 30), juce::Colour (currentTheme().accent));
}
