// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's header layout and zoom transforms, without the main window.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "show/InfoPanel.h"
#include "show/IslandTabs.h"
#include "ui/HeaderLayout.h"

using namespace brenvik;

TEST (HeaderLayout, At150PercentOnA1560PixelWindowTheThemeSelectorStartsAt821)
{
    // At 150 % zoom the window's 1560 x 860 becomes 1040 x 574 units of content, since 860 / 1.5 =
    // 573.3 is rounded up. The controls then run right to left: the theme selector ends at 1017
    // (23 short of 1040), the zoom selector ends at 817 (4 before 821), the info button ends at
    // 723 and the live button ends at 687 (each 6 before its neighbour). With the last argument
    // true, no header island is laid out.
    const auto l = layoutHeader (1560, 860, 1.5f, true);
    EXPECT_EQ (l.content, juce::Rectangle<int> (0, 0, 1040, 574));
    EXPECT_EQ (l.themeSelector, juce::Rectangle<int> (821, 15, 196, 30));
    EXPECT_EQ (l.zoomSelector, juce::Rectangle<int> (729, 15, 88, 30));
    EXPECT_EQ (l.infoButton, juce::Rectangle<int> (693, 15, 30, 30));
    EXPECT_EQ (l.liveButton, juce::Rectangle<int> (609, 15, 78, 30));
    EXPECT_TRUE (l.headerIsland.isEmpty());
}

TEST (HeaderLayout, GlassThemesGetAHeaderIslandBehindTheControls)
{
    struct Case { int width; float zoom; int themeX; int liveX; };
    // For the first case the island is (1124, 10, 418, 40): it starts 5 units left of the live
    // button at 1129, and its width 1560 - 1129 - 13 puts its right edge at 1542.
    const Case cases[] = { { 1560, 1.0f, 1341, 1129 }, { 1560, 1.2f, 1029, 817 }, { 1000, 0.75f, 1115, 903 } };
    for (auto& c : cases)
    {
        const auto l = layoutHeader (c.width, 860, c.zoom, false);
        EXPECT_EQ (l.themeSelector.getX(), c.themeX) << c.width << " @ " << c.zoom;
        EXPECT_EQ (l.liveButton.getX(), c.liveX);
        EXPECT_EQ (l.headerIsland, juce::Rectangle<int> (c.liveX - 5, 10, l.content.getWidth() - c.liveX - 13, 40));
        // The island reaches 13 units short of the right edge, past the theme selector.
        EXPECT_GT (l.headerIsland.getRight(), l.themeSelector.getRight());
    }
}

TEST (HeaderLayout, OverlaysAndTabsCoverTheWindowAtEveryZoom)
{
    test::ScopedAppLookAndFeel laf;
    juce::Component window;
    IslandTabs tabs;
    InfoPanel guide;
    juce::Component liveView, theme, zoom, info, live;
    // Each piece is a child of the window, so its bounds in the parent show where it lands after
    // its transform.
    for (auto* c : std::initializer_list<juce::Component*> { &tabs, &theme, &zoom, &info, &live, &guide, &liveView })
        window.addAndMakeVisible (c);

    const WindowChrome chrome { &tabs, &theme, &zoom, &info, &live, &guide, &liveView };
    // The size is set again on every step, so each zoom is laid out from the same 1560 x 860
    // window.
    for (auto z : zoomSteps())
    {
        window.setSize (1560, 860);
        const auto l = layoutWindowChrome (chrome, window.getWidth(), window.getHeight(), z);
        for (auto* overlay : std::initializer_list<juce::Component*> { &tabs, &guide, &liveView })
        {
            // The overlays are sized in unscaled units and then scaled by z, so bounds in the
            // parent are the scaled area; 2 pixels of slack allow for rounding.
            const auto covered = overlay->getBoundsInParent();
            EXPECT_TRUE (covered.contains (window.getLocalBounds())) << z << ": " << covered.toString();
            EXPECT_LE (covered.getRight(), window.getWidth() + 2);
            EXPECT_EQ (overlay->getTransform(), juce::AffineTransform::scale (z));
        }
        // The theme selector's right end keeps 23 unscaled units from the window's edge.
        EXPECT_NEAR ((float) theme.getBoundsInParent().getRight(), 1560.0f - 23.0f * z, 2.0f * z);
        // The untransformed bounds are the layout's rectangle as given, so the scaling comes only
        // from the transform.
        EXPECT_EQ (theme.getBounds(), l.themeSelector);
    }
}
