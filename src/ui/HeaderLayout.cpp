// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/HeaderLayout.h"
#include "show/IslandTabs.h"
#include "ui/Theme.h"

#include <cmath>

namespace brenvik
{
HeaderLayout layoutHeader (int windowWidth, int windowHeight, float zoom, bool flatTheme)
{
    HeaderLayout l;
    // The zoom is snapped first, so the unscaled sizes and the transform built from it use the
    // same step.
    l.zoom = snapZoom (zoom);
    // Rounded up so the scaled content always reaches the window's edges.
    const auto w = (int) std::ceil ((float) windowWidth / l.zoom - 0.001f);
    // Example: width 1000 at zoom 1.25 gives 800, and the 0.001 stops float error from turning
    // 800.0001 into 801. Width 1001 gives 800.8, rounded up to 801.
    const auto h = (int) std::ceil ((float) windowHeight / l.zoom - 0.001f);
    l.content = { 0, 0, w, h };

    constexpr int y = 15, height = 30;
    // The controls run leftward from the right edge. The theme selector ends at w - 23, then gaps
    // of 4, 6 and 6 pixels separate the zoom selector, info button and LIVE button, all 30 high at
    // y 15.
    l.themeSelector = { w - 219, y, 196, height };
    l.zoomSelector = { l.themeSelector.getX() - 92, y, 88, height };
    l.infoButton = { l.zoomSelector.getX() - 36, y, 30, height };
    l.liveButton = { l.infoButton.getX() - 84, y, 78, height };

    if (! flatTheme)
        l.headerIsland = { l.liveButton.getX() - 5, 10, w - l.liveButton.getX() - 13, 40 };
    return l;
}

HeaderLayout layoutWindowChrome (const WindowChrome& chrome, int windowWidth, int windowHeight, float zoom)
{
    const auto l = layoutHeader (windowWidth, windowHeight, zoom, currentTheme().flat);
    const auto scale = juce::AffineTransform::scale (l.zoom);

    // Bounds are in unscaled units; the zoom transform makes them fill the window on screen. A
    // null child is skipped.
    auto place = [&] (juce::Component* c, juce::Rectangle<int> bounds)
    {
        if (c == nullptr)
            return;
        c->setTransform (scale);
        c->setBounds (bounds);
    };

    // The tab strip, quick guide and LIVE view all get the same whole-content rectangle.
    place (chrome.tabs, l.content);
    place (chrome.themeSelector, l.themeSelector);
    place (chrome.zoomSelector, l.zoomSelector);
    place (chrome.infoButton, l.infoButton);
    place (chrome.liveButton, l.liveButton);
    place (chrome.quickGuide, l.content);
    place (chrome.liveView, l.content);

    if (chrome.tabs != nullptr)
        chrome.tabs->setHeaderIsland (l.headerIsland);
    return l;
}
} // namespace brenvik
