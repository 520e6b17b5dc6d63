// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brenvik
{
class IslandTabs;

// Where the main window puts its top-level children. Everything is in
// unscaled units: the children carry a scale transform by the zoom and are
// laid out in the window size divided by it.
struct HeaderLayout
{
    float zoom = 1.0f;
    juce::Rectangle<int> content;        // tab strip, quick guide, LIVE view
    juce::Rectangle<int> themeSelector;
    juce::Rectangle<int> zoomSelector;
    juce::Rectangle<int> infoButton;
    juce::Rectangle<int> liveButton;
    juce::Rectangle<int> headerIsland;   // empty in flat themes
};

// The layout for a window of this size at this zoom (snapped to a step).
HeaderLayout layoutHeader (int windowWidth, int windowHeight, float zoom, bool flatTheme);

// The main window's top-level children; any may be null.
struct WindowChrome
{
    IslandTabs* tabs = nullptr;
    juce::Component* themeSelector = nullptr;
    juce::Component* zoomSelector = nullptr;
    juce::Component* infoButton = nullptr;
    juce::Component* liveButton = nullptr;
    juce::Component* quickGuide = nullptr;
    juce::Component* liveView = nullptr;
};

// Gives every child the zoom transform and its unscaled bounds, and the tab
// strip its header island (none in flat themes). Returns the layout used.
HeaderLayout layoutWindowChrome (const WindowChrome&, int windowWidth, int windowHeight, float zoom);
} // namespace brenvik
